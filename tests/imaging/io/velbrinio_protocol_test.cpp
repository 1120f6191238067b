// The load and save sequence of the per-format entry points where formats differ: a missing
// working bitmap, a required stream header that is not there, the file name after a stopped save,
// and the abort flag after a save that raised.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

struct TEntryCase {
    const char* Name;
    std::function<void(TVelbrinIO&, plat::TStream&)> Run;
};

// Without a working bitmap nothing is read or written, and the abort flag says so.
TEST(VelbrinIOProtocol, NoWorkingBitmapSetsTheAbortFlag) {
    const std::vector<TEntryCase> Cases = {
        {"JPEG stream load", [](TVelbrinIO& IO, plat::TStream& S) { IO.LoadFromStreamJpeg(S); }},
        {"TIFF stream load", [](TVelbrinIO& IO, plat::TStream& S) { IO.LoadFromStreamTIFF(S); }},
        {"PCX stream load", [](TVelbrinIO& IO, plat::TStream& S) { IO.LoadFromStreamPCX(S); }},
        {"JPEG stream save", [](TVelbrinIO& IO, plat::TStream& S) { IO.SaveToStreamJpeg(S); }},
        {"TIFF stream save", [](TVelbrinIO& IO, plat::TStream& S) { IO.SaveToStreamTIFF(S); }},
        {"TIFF stream insert", [](TVelbrinIO& IO, plat::TStream& S) { IO.InsertToStreamTIFF(S); }},
    };
    for (const TEntryCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(nullptr);
        int Finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++Finished; };
        IO.AbortRequested = false;
        plat::TMemoryStream S;
        const uint8_t Data[4] = {1, 2, 3, 4};
        S.WriteBuffer(Data, 4);
        S.SetPosition(0);
        c.Run(IO, S);
        EXPECT_TRUE(IO.AbortRequested);
        EXPECT_EQ(Finished, 1);
        EXPECT_EQ(S.Size(), 4);
        EXPECT_EQ(S.Position(), 0);
    }
}

// A stream header that StreamHeaders requires and the stream lacks ends the load before anything
// is touched: the working bitmap keeps its pixels and alpha, Params its file name.
TEST(VelbrinIOProtocol, AMissingRequiredHeaderTouchesNothing) {
    TVelbrinIO Writer(nullptr);
    Writer.GetVLBitmap()->Allocate(5, 4, vl24RGB);
    Writer.GetVLBitmap()->Fill(0x102030);
    plat::TMemoryStream Tiff, Pcx;
    Writer.SaveToStreamTIFF(Tiff);
    Writer.SaveToStreamPCX(Pcx);
    ASSERT_FALSE(Writer.AbortRequested);

    const std::vector<TEntryCase> Cases = {
        {"TIFF", [](TVelbrinIO& IO, plat::TStream& S) { IO.LoadFromStreamTIFF(S); }},
        {"PCX", [](TVelbrinIO& IO, plat::TStream& S) { IO.LoadFromStreamPCX(S); }},
    };
    for (const TEntryCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        plat::TMemoryStream& S = std::string(c.Name) == "TIFF" ? Tiff : Pcx;
        S.SetPosition(0);
        TVelbrinIO IO(nullptr);
        IO.SetStreamHeaders(true);
        IO.GetVLBitmap()->Allocate(3, 2, vl24RGB);
        IO.GetVLBitmap()->GetAlphaChannel()->Fill(128);
        IO.Params().FileName = "earlier.pic";
        int Finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++Finished; };
        c.Run(IO, S);
        EXPECT_TRUE(IO.AbortRequested);
        EXPECT_EQ(Finished, 1);
        EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 3);
        EXPECT_TRUE(IO.GetVLBitmap()->GetHasAlphaChannel());
        EXPECT_EQ(IO.Params().FileName, "earlier.pic");
    }
}

// JPEG and TIFF file saves take the file's name only when the file was written; a page inserted
// into a file leaves the name as it was.
TEST(VelbrinIOProtocol, FileSavesNameTheFileOnlyWhenWritten) {
    qmtest::TempDir Dir;
    struct TSaveCase {
        const char* Name;
        std::function<void(TVelbrinIO&, const std::string&)> Run;
        bool NamesTheFile;
    };
    const std::vector<TSaveCase> Cases = {
        {"JPEG", [](TVelbrinIO& IO, const std::string& F) { IO.SaveToFileJpeg(F); }, true},
        {"TIFF", [](TVelbrinIO& IO, const std::string& F) { IO.SaveToFileTIFF(F); }, true},
        {"TIFF insert", [](TVelbrinIO& IO, const std::string& F) { IO.InsertToFileTIFF(F); }, false},
    };
    {
        TVelbrinIO Writer(nullptr);
        Writer.GetVLBitmap()->Allocate(8, 8, vl24RGB);
        Writer.SaveToFileTIFF(Dir.File("TIFF insert"));
        ASSERT_FALSE(Writer.AbortRequested);
    }
    for (const TSaveCase& c : Cases) {
        for (bool Stop : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (Stop ? " stopped" : " written"));
            TVelbrinIO IO(nullptr);
            IO.GetVLBitmap()->Allocate(8, 8, vl24RGB);
            IO.Params().FileName = "earlier.pic";
            if (Stop) IO.OnProgress = [&IO](plat::TObject*, int32_t) { IO.AbortRequested = true; };
            const std::string File = Dir.File(c.Name);
            c.Run(IO, File);
            EXPECT_EQ(IO.AbortRequested, Stop);
            EXPECT_EQ(IO.Params().FileName, c.NamesTheFile && !Stop ? File : "earlier.pic");
        }
    }
}

// A JPEG stream save whose metadata cannot be written raises with the abort flag set and writes
// nothing.
TEST(VelbrinIOProtocol, AJpegStreamSaveThatRaisesSetsTheAbortFlag) {
    TVelbrinIO IO(nullptr);
    IO.GetVLBitmap()->Allocate(8, 8, vl24RGB);
    IO.Params().EXIF_HasEXIF = true;
    IO.Params().EXIF_UserComment = std::string(70000, 'x');
    IO.SetStreamHeaders(true);
    plat::TMemoryStream S;
    EXPECT_ANY_THROW(IO.SaveToStreamJpeg(S));
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_EQ(S.Size(), 0);
}

}  // namespace
}  // namespace velbrin
