// The I/O component tells why its last load, parameter read or save failed (AbortReason): the
// codec's refusal, the text of an exception that ended the call, and nothing once a call succeeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using testing::HasSubstr;

// A small picture saved as a Targa file, to load after a refusal.
std::string GoodFile(const qmtest::TempDir& Dir) {
    TVelbrinIO Out(nullptr);
    Out.GetVLBitmap()->Allocate(3, 2, vl24RGB);
    Out.GetVLBitmap()->Fill(0);
    std::string Name = Dir.File("good.tga");
    Out.SaveToFile(Name);
    EXPECT_FALSE(Out.AbortRequested);
    return Name;
}

TEST(VelbrinIOReason, ARefusedLoadSaysWhyAndTheNextLoadForgetsIt) {
    qmtest::TempDir Dir;
    TVelbrinIO IO(nullptr);
    IO.LoadFromFileAuto(qmtest::TestDataPath("hostile/bmp/declares-30000-square-in-64-bytes.bmp"));
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "declared size 30000 x 30000 needs 2700000000 bytes of pixel data, 64 present");

    // A stream load by content: the same reason.
    const std::vector<uint8_t> Bytes =
        qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/pcx/declares-65535-square-in-200-bytes.pcx"));
    IO.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), 0);
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_THAT(IO.AbortReason(), HasSubstr("declared size 65535 x 65535 exceeds"));

    IO.LoadFromFileAuto(GoodFile(Dir));
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "");
}

// A JPEG file whose damage the decoder goes past loads, with a warning saying why its picture may
// not be whole (as decoders show such files); a call after it forgets the warning.
TEST(VelbrinIOReason, ALoadPastDamagedDataWarnsWhyAndTheNextCallForgetsIt) {
    qmtest::TempDir Dir;
    const std::string NoEnd = qmtest::TestDataPath("hostile/jpeg/without-its-end-of-image-marker.jpg");
    const std::string Garbled = qmtest::TestDataPath("hostile/jpeg/scan-with-40-garbled-bytes.jpg");
    TVelbrinIO IO(nullptr);
    IO.LoadFromFile(NoEnd);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "");
    EXPECT_EQ(IO.LoadWarning(), "the file ends without its end-of-image marker (Premature end of JPEG file)");
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 64);

    // A refused load has no warning, only its reason.
    IO.LoadFromFileAuto(qmtest::TestDataPath("hostile/bmp/declares-30000-square-in-64-bytes.bmp"));
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_EQ(IO.LoadWarning(), "");

    IO.LoadFromFile(Garbled);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_THAT(IO.LoadWarning(), HasSubstr("Corrupt JPEG data"));
    // A parameter read reads no picture data: nothing to warn of.
    IO.ParamsFromFile(Garbled);
    EXPECT_EQ(IO.LoadWarning(), "");
    IO.LoadFromFile(Garbled);
    IO.LoadFromFileAuto(GoodFile(Dir));
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.LoadWarning(), "");

#ifdef QM_QMREAD
    // The command-line reader loads it and says so.
    std::string Said;
    EXPECT_EQ(qmtest::RunCommand(std::string(QM_QMREAD) + " load '" + NoEnd + "' 2>&1", &Said), 0);
    EXPECT_THAT(Said, HasSubstr("was read with a warning: the file ends without its end-of-image marker"));
#endif
}

TEST(VelbrinIOReason, ARefusedParameterReadSaysWhy) {
    qmtest::TempDir Dir;
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(qmtest::TestDataPath("hostile/pxm/maximum-zero.pgm"));
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_EQ(IO.Params().FileType, 0);
    EXPECT_EQ(IO.AbortReason(), "maximum sample value 0 is out of range");

    // Data no format recognises.
    plat::TMemoryStream Garbage;
    Garbage.WriteBuffer("not a picture at all", 20);
    Garbage.SetPosition(0);
    IO.ParamsFromStream(Garbage);
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "the file's format is not recognised");

    // A missing file: the text of the exception the read caught.
    const std::string Missing = Dir.File("missing.png");
    IO.ParamsFromFile(Missing);
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_THAT(IO.AbortReason(), HasSubstr(Missing));

    IO.ParamsFromFile(GoodFile(Dir));
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "");
}

TEST(VelbrinIOReason, ARefusedSaveSaysWhyAndLeavesNoFile) {
    qmtest::TempDir Dir;
    TVelbrinIO IO(nullptr);
    IO.GetVLBitmap()->Allocate(70000, 1, vl24RGB);
    IO.GetVLBitmap()->Fill(0);
    const std::string Name = Dir.File("wide.tga");
    IO.SaveToFile(Name);
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "a picture of 70000 x 1 exceeds what Targa's 16-bit sizes can hold");
    EXPECT_FALSE(std::filesystem::exists(Name));

    // An extension nothing writes.
    IO.SaveToFile(Dir.File("wide.nothing"));
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "no format writes the extension \".nothing\"");

    // A folder that does not exist: the save raises, and the reason is the exception's text.
    const std::string Lost = Dir.File("no-such-folder/small.png");
    IO.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    std::string Raised;
    try {
        IO.SaveToFile(Lost);
    } catch (const std::exception& e) {
        Raised = e.what();
    }
    ASSERT_FALSE(Raised.empty());
    EXPECT_EQ(IO.AbortReason(), Raised);

    IO.SaveToFile(Dir.File("small.png"));
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.AbortReason(), "");
}

// A stream whose medium fails: every read or write that would reach beyond Limit raises.
class TFailingStream : public plat::TMemoryStream {
public:
    explicit TFailingStream(int64_t Limit) : FLimit(Limit) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        if (Position() + Count > FLimit) throw plat::EReadError("the medium went away");
        return plat::TMemoryStream::Read(Buffer, Count);
    }
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (FWriting && Position() + Count > FLimit) throw plat::EWriteError("the medium is full");
        return plat::TMemoryStream::Write(Buffer, Count);
    }
    bool FWriting = false;  // false while the test fills the stream

private:
    int64_t FLimit;
};

TEST(VelbrinIOReason, AStreamThatRaisesInsideACodecGivesItsTextAsTheReason) {
    for (const int32_t Type : {VLFileTypeJPEG, VLFileTypePNG}) {
        SCOPED_TRACE(Type);
        TVelbrinIO Out(nullptr);
        Out.GetVLBitmap()->Allocate(64, 64, vl24RGB);
        Out.GetVLBitmap()->Fill(0x336699);
        plat::TMemoryStream Coded;
        Out.SaveToStream(Coded, Type);
        ASSERT_FALSE(Out.AbortRequested);

        TFailingStream Failing(100);
        Failing.WriteBuffer(Coded.Memory(), Coded.Size());
        Failing.SetPosition(0);
        TVelbrinIO In(nullptr);
        try {
            In.LoadFromStreamFormat(Failing, Type);
        } catch (const std::exception&) {
            // the codec may let the stream's exception through: the reason is kept all the same
        }
        EXPECT_THAT(In.AbortReason(), HasSubstr("the medium went away"));

        TFailingStream Full(100);
        Full.FWriting = true;
        try {
            Out.SaveToStream(Full, Type);
        } catch (const std::exception&) {}
        EXPECT_THAT(Out.AbortReason(), HasSubstr("the medium is full"));
    }
}

}  // namespace
}  // namespace velbrin
