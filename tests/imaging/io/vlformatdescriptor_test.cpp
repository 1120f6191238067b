// The list of built-in formats and the sequence every per-format entry point runs: each row of the
// list is complete for what it claims, and the load and save sequences publish, report and
// protect files the same way for every format.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Walks the whole descriptor list and holds each row to its own flags: a claim such as CanRead or
// MultiFrame must come with the entry points, probes and extensions that make it work. A new
// format row is checked here without any edit to the test.
TEST(FormatList, EveryRowIsCompleteForWhatItClaims) {
    std::set<int32_t> types;
    std::vector<std::string> pending;
    for (const TVLFormatDescriptor& d : VLFormatDescriptors()) {
        // A row without a name is labelled by its type number, so a failure message still
        // identifies it.
        const std::string row = d.FullName.empty() ? std::to_string(d.FileType) : d.FullName;
        // insert().second is false when the type is already in the set, which catches a second row
        // for the same file type.
        EXPECT_TRUE(types.insert(d.FileType).second) << row << ": file type listed twice";
        if (d.Registered) {
            EXPECT_FALSE(d.FullName.empty()) << row;
            EXPECT_FALSE(d.Extensions.empty()) << row;
            EXPECT_NE(VLFileFormatGetInfo(d.FileType), nullptr) << row << ": not in the registry";
        }
        // Pending rows have already passed the duplicate and registry checks; only the codec
        // checks below are skipped for them. Their labels are collected for the test report.
        if (d.Pending) {
            pending.push_back(row);
            continue;
        }
        const TVLFormatEntryPoints& e = d.EntryPoints;
        if (d.CanRead) {
            EXPECT_NE(e.LoadFromFile, nullptr) << row;
            EXPECT_NE(e.ReadParams, nullptr) << row;
            // Any setting but Never needs a stream loader, while only Yes also demands a probe, so
            // a value in between may leave Probes empty.
            if (d.StreamLoad != TVLStreamLoad::Never) {
                EXPECT_NE(e.LoadFromStream, nullptr) << row;
            }
            if (d.StreamLoad == TVLStreamLoad::Yes) {
                EXPECT_FALSE(d.Probes.empty()) << row << ": no content probe";
            }
        }
        if (d.CanWrite) {
            EXPECT_NE(e.SaveToFile, nullptr) << row;
            EXPECT_NE(e.SaveToStream, nullptr) << row;
            EXPECT_FALSE(d.SaveExtensions.empty()) << row;
        }
        if (d.MultiFrame) {
            EXPECT_NE(d.CountFrames, nullptr) << row << ": frames cannot be counted";
        }
        const TVLMultiFrameIO& f = d.Frames;
        // Any one of a reader, a video or a preview other than Single means that several frames
        // are expected, so the row must also be able to count them and have an extension that
        // leads to them.
        if (f.Reader || f.Video || f.Preview != TVLFramePreview::Single) {
            EXPECT_TRUE(d.MultiFrame) << row << ": frames read but not counted";
            EXPECT_FALSE(d.Extensions.empty()) << row << ": no extension reaches the frames";
        }
        if (f.Reader) {
            EXPECT_TRUE(d.CanRead) << row;
        }
        if (f.Writer) {
            EXPECT_TRUE(d.CanWrite) << row << ": pages written by a format that cannot be written";
            EXPECT_FALSE(d.SaveExtensions.empty()) << row;
        }
        if (!d.SaveDialogFilters.empty()) {
            EXPECT_TRUE(d.CanWrite) << row;
        }
        for (const auto& [description, pattern] : d.SaveDialogFilters) {
            // rfind with start 0 can match only at the very beginning. This is an ASSERT because
            // the substr calls below rely on the two-character prefix; a failure ends the whole
            // test, not just this row.
            ASSERT_EQ(pattern.rfind("*.", 0), 0u) << row << ": " << pattern;
            // substr(1) drops the star but keeps the dot: "*.tif" is looked up as ".tif".
            EXPECT_TRUE(VLExtensionListHolds(d.SaveExtensions, pattern.substr(1)))
                << row << ": the save dialog offers " << pattern << ", which the writer is not reached by";
            // substr(2) drops the dot as well, so for "*.tif" the description has to contain
            // "(TIF)".
            EXPECT_NE(description.find("(" + plat::UpperCase(pattern.substr(2)) + ")"), std::string::npos)
                << row << ": " << description;
        }
    }
    std::string names;
    for (const std::string& n : pending) names += n + "; ";
    RecordProperty("PendingFormats", names);
    // These two may not be marked pending, since that would let them slip past the codec checks in
    // the loop above.
    for (int32_t built : {VLFileTypeJPEG, VLFileTypeTIFF}) {
        ASSERT_NE(VLFormatDescriptor(built), nullptr);
        EXPECT_FALSE(VLFormatDescriptor(built)->Pending) << built;
    }
}

// The multi-image component reaches a format's frames and pages by these extensions, and by no
// other: a file of any other extension goes in as one picture or through the media framework, and
// a view saved under any other extension is not written.
TEST(FormatList, MultiImageLoadsAndSavesAreReachedByTheirExtensions) {
    struct Case {
        const char* Ext;
        int32_t Load, Save;  // the format reached, 0 for none
    };
    // Load and save are listed separately because they differ: ".ico" and ".XIF" only load, ".ps"
    // and ".pdf" only save. The upper-case rows show that letter case is ignored, and the last two
    // cover an empty extension and a lone dot.
    const Case cases[] = {
        {".gif", VLFileTypeGIF, VLFileTypeGIF},
        {".tif", VLFileTypeTIFF, VLFileTypeTIFF},
        {".TIFF", VLFileTypeTIFF, VLFileTypeTIFF},
        {".fax", VLFileTypeTIFF, VLFileTypeTIFF},
        {".g3f", VLFileTypeTIFF, VLFileTypeTIFF},
        {".g3n", VLFileTypeTIFF, VLFileTypeTIFF},
        {".XIF", VLFileTypeTIFF, 0},
        {".avi", VLFileTypeAVI, VLFileTypeAVI},
        {".ico", VLFileTypeICO, 0},
        {".dcx", VLFileTypeDCX, VLFileTypeDCX},
        {".ps", 0, VLFileTypePS},
        {".eps", 0, VLFileTypePS},
        {".pdf", 0, VLFileTypePDF},
        {".jpg", 0, 0},
        {".png", 0, 0},
        {".cur", 0, 0},
        {".mpg", 0, 0},
        {"", 0, 0},
        {".", 0, 0},
    };
    for (const Case& c : cases) {
        // Both lookups return null when no format is reached, which the comparisons below turn
        // into 0 to match the table.
        const TVLFormatDescriptor* load = VLFramesFormatOfExt(c.Ext);
        const TVLFormatDescriptor* save = VLPagesFormatOfExt(c.Ext);
        EXPECT_EQ(load ? load->FileType : 0, c.Load) << "load " << c.Ext;
        EXPECT_EQ(save ? save->FileType : 0, c.Save) << "save " << c.Ext;
    }
}

// A component whose per-format sequences tests can run with a codec of their own.
class ProtocolIO : public TVelbrinIO {
public:
    ProtocolIO() : TVelbrinIO(nullptr) {
        // The handler captures this, so the count belongs to one object, which must not be copied
        // or moved while the handler is set.
        OnFinishWork = [this](plat::TObject*) { ++Finished; };
    }
    using TVelbrinIO::RunLoad;
    using TVelbrinIO::RunSave;
    int Finished = 0;
};

// Reads nothing; makes a 4 x 3 grey picture and, on request, a mask whose top row is set.
TVLLoadCodec FakeReader(bool WithMask, bool Abort = false) {
    // The flags are captured by value because the returned codec outlives this call.
    return [=](plat::TStream&, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
               std::unique_ptr<TVLMask>& Alpha) {
        Bitmap.Allocate(4, 3, vl8g);
        Params.DpiX = 0;  // below the minimum: the sequence's check replaces it
        Params.DpiY = 300;
        if (WithMask) {
            Alpha = std::make_unique<TVLMask>();
            Alpha->AllocateBits(4, 3, 8);
            Alpha->Fill(0);
            for (int32_t x = 0; x < 4; ++x) Alpha->SetPixel(x, 0, 255);
        }
        if (Abort) *Progress.AbortFlag = true;
    };
}

TEST(EntryPointSequence, LoadPublishesNameTypeResolutionAndMask) {
    qmtest::TempDir dir;
    const std::string file = dir.File("a.qm");
    qmtest::WriteFileBytes(file, {1, 2, 3});
    // Each source, file and stream, runs once with a mask and once without; the opening order
    // changes together with the mask.
    struct Case {
        bool FromFile, OpensAfterSetup, Mask;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        ProtocolIO io;
        TVLLoadRule rule;
        rule.FileType = 77;
        rule.OpensFileAfterSetup = c.OpensAfterSetup;
        plat::TMemoryStream mem;
        // A stale name is planted so that a stream load has to clear it; a file load has to
        // replace it with its own path.
        io.Params().FileName = "before";
        // Exactly one of the file name and the stream is passed; the other is null.
        io.RunLoad(rule, c.FromFile ? &file : nullptr, c.FromFile ? nullptr : &mem, FakeReader(c.Mask));
        const std::string what = std::string(c.FromFile ? "file" : "stream") + (c.Mask ? " with mask" : "");
        EXPECT_FALSE(io.AbortRequested) << what;
        EXPECT_EQ(io.Finished, 1) << what;
        EXPECT_EQ(io.Params().FileType, 77) << what;
        EXPECT_EQ(io.Params().FileName, c.FromFile ? file : "") << what;
        EXPECT_GE(io.Params().DpiX, 2) << what;
        EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 4) << what;
        // Fatal on mismatch, because the alpha reads below need the mask to be there.
        ASSERT_EQ(io.GetVLBitmap()->GetHasAlphaChannel(), c.Mask) << what;
        if (c.Mask) {
            EXPECT_EQ(io.GetVLBitmap()->GetAlpha(0, 0), 255) << what;
            // Only row 0 was set, so (0, 2) must be 0. If x and y were swapped on the way, this
            // would read (2, 0) and give 255.
            EXPECT_EQ(io.GetVLBitmap()->GetAlpha(0, 2), 0) << what;
        }
    }
}

TEST(EntryPointSequence, AMissingFileIsReportedAsTheRuleSays) {
    const std::string missing = "/nonexistent/dir/a.qm";
    {
        // Opened after the set-up: the end of work is reported and the abort flag stays set.
        ProtocolIO io;
        // Relies on the rule's default, which opens the file after the set-up; the second block
        // turns that off.
        TVLLoadRule rule;
        EXPECT_ANY_THROW(io.RunLoad(rule, &missing, nullptr, FakeReader(false)));
        EXPECT_TRUE(io.AbortRequested);
        EXPECT_EQ(io.Finished, 1);
    }
    {
        // Opened before the set-up: nothing runs.
        ProtocolIO io;
        TVLLoadRule rule;
        rule.OpensFileAfterSetup = false;
        EXPECT_ANY_THROW(io.RunLoad(rule, &missing, nullptr, FakeReader(false)));
        EXPECT_TRUE(io.AbortRequested);
        // The abort flag reads true in both blocks, so the count of finished works is what tells
        // them apart: 1 above, 0 here.
        EXPECT_EQ(io.Finished, 0);
    }
}

TEST(EntryPointSequence, SaveConvertsAsTheRuleSaysAndPassesTheMask) {
    // To24OrBW keeps 1-bit pictures and turns the 8-bit grey and 48-bit ones into 24-bit; the Or48
    // variant lets 48-bit through unchanged.
    struct Case {
        TVLPixelFormat From;
        TVLSaveConversion Conversion;
        TVLPixelFormat Written;
    } cases[] = {{vl8g, TVLSaveConversion::None, vl8g},
                 {vl8g, TVLSaveConversion::To24OrBW, vl24RGB},
                 {vl1g, TVLSaveConversion::To24OrBW, vl1g},
                 {vl48RGB, TVLSaveConversion::To24OrBW, vl24RGB},
                 {vl48RGB, TVLSaveConversion::To24OrBWOr48, vl48RGB}};
    for (const Case& c : cases) {
        ProtocolIO io;
        io.GetVLBitmap()->Allocate(5, 2, c.From);
        // Puts alpha on the picture before the save, so that there is a mask to pass to the codec.
        io.GetVLBitmap()->SetAlpha(0, 0, 128);
        TVLSaveRule rule;
        rule.Conversion = c.Conversion;
        rule.AlphaMask = true;
        // No row expects vlnull, so a codec that is never called fails the comparison below.
        TVLPixelFormat written = vlnull;
        bool gotMask = false;
        plat::TMemoryStream out;
        io.RunSave(rule, nullptr, &out,
                   [&](plat::TStream&, TVLBitmap& Bitmap, TIOParamsVals&, TProgressRec&, TVLMask* Alpha) {
                       written = Bitmap.PixelFormat();
                       gotMask = Alpha != nullptr && Alpha->Width() == 5;
                   });
        EXPECT_EQ(written, c.Written) << int(c.From) << " " << int(c.Conversion);
        EXPECT_TRUE(gotMask);
        EXPECT_EQ(io.Finished, 1);
    }
}

TEST(EntryPointSequence, AFileSaveThatStopsLeavesTheFileAsItWas) {
    qmtest::TempDir dir;
    const std::string file = dir.File("kept.qm");
    qmtest::WriteFileBytes(file, {9, 9, 9});
    // Both passes use the same file, so the second also depends on the first having left it
    // intact.
    for (bool raise : {false, true}) {
        ProtocolIO io;
        io.GetVLBitmap()->Allocate(2, 2, vl24RGB);
        auto writer = [&](plat::TStream& Out, TVLBitmap&, TIOParamsVals&, TProgressRec& Progress, TVLMask*) {
            const uint8_t junk[4] = {1, 2, 3, 4};
            // Bytes are written before the stop, so a save that wrote straight into the target
            // would show up as changed content.
            Out.WriteBuffer(junk, 4);
            if (raise) throw plat::EWriteError("disk full");
            *Progress.AbortFlag = true;
        };
        // An exception from the codec has to reach the caller, while a stop through the abort flag
        // returns normally.
        if (raise)
            EXPECT_ANY_THROW(io.RunSave(TVLSaveRule(), &file, nullptr, writer));
        else
            io.RunSave(TVLSaveRule(), &file, nullptr, writer);
        EXPECT_EQ(qmtest::ReadFileBytes(file), (std::vector<uint8_t>{9, 9, 9})) << raise;
        EXPECT_EQ(io.Finished, 1) << raise;
        if (!raise) {
            EXPECT_TRUE(io.AbortRequested);
        }
    }
    // The counterpart: a save that completes does replace the file. Two bytes take the place of
    // three, so a leftover tail of the old content would fail the comparison.
    ProtocolIO io;
    io.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    io.RunSave(TVLSaveRule(), &file, nullptr,
               [](plat::TStream& Out, TVLBitmap&, TIOParamsVals&, TProgressRec&, TVLMask*) {
                   const uint8_t data[2] = {7, 7};
                   Out.WriteBuffer(data, 2);
               });
    EXPECT_FALSE(io.AbortRequested);
    EXPECT_EQ(qmtest::ReadFileBytes(file), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(io.Params().FileName, file);
}

}  // namespace
