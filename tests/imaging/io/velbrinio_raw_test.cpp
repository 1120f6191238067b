// Entry points of camera RAW files: loads by name and by content, the parameters-only read, half
// size, the re-dispatch through the registry's "RAW" entry, and the JPEG preview of a CRW file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// A Creative PC-CAM 600 file: headerless, known by its size (787,456 bytes), 8-bit photosites.
std::vector<uint8_t> PcCam600() {
    std::vector<uint8_t> B(787456);
    for (size_t i = 0; i < B.size(); i++) B[i] = uint8_t((i * 131) >> 3);
    return B;
}

TEST(RawEntryPoints, LoadsByNameAndByContentAndReadsParameters) {
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("cam.raw");
    qmtest::WriteFileBytes(Path, PcCam600());

    TVelbrinIO IO(nullptr);
    IO.LoadFromFileRAW(Path);
    ASSERT_FALSE(IO.AbortRequested.load());
    EXPECT_EQ(IO.Params().FileType, VLFileTypeRAW);
    EXPECT_EQ(IO.Params().FileName, Path);
    // A mosaic loses a one-pixel border.
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 1022);
    EXPECT_EQ(IO.GetVLBitmap()->GetHeight(), 766);
    EXPECT_EQ(IO.Params().RAW_Camera, "Creative PC-CAM 600 ");
    EXPECT_EQ(IO.Params().DpiX, gDefaultDPIX);

    // Half size: each 2 x 2 block one pixel, nothing left to interpolate.
    TVelbrinIO Half(nullptr);
    Half.Params().RAW_HalfSize = true;
    Half.LoadFromFile(Path);
    ASSERT_FALSE(Half.AbortRequested.load());
    EXPECT_EQ(Half.GetVLBitmap()->GetWidth(), 512);
    EXPECT_EQ(Half.GetVLBitmap()->GetHeight(), 384);

    // By content, from a stream.
    plat::TFileStream S(Path, plat::fmOpenRead);
    TVelbrinIO ByContent(nullptr);
    ByContent.LoadFromStream(S);
    EXPECT_FALSE(ByContent.AbortRequested.load());
    EXPECT_EQ(ByContent.Params().FileType, VLFileTypeRAW);
    EXPECT_TRUE(ByContent.Params().FileName.empty());

    TVelbrinIO Reader(nullptr);
    Reader.ParamsFromFile(Path);
    EXPECT_EQ(Reader.Params().FileType, VLFileTypeRAW);
    EXPECT_EQ(Reader.Params().Width, 1022);
    EXPECT_EQ(Reader.Params().Height, 766);
}

TEST(RawEntryPoints, AnUnknownFileAndAMissingRawReaderSetTheAbortFlag) {
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    const std::string Unknown = Dir.File("x.nef");
    qmtest::WriteFileBytes(Unknown, std::vector<uint8_t>(5000, 7));
    TVelbrinIO IO(nullptr);
    IO.LoadFromFileRAW(Unknown);
    EXPECT_TRUE(IO.AbortRequested.load());

    const std::string Path = Dir.File("cam.raw");
    qmtest::WriteFileBytes(Path, PcCam600());
    // In a child process: the registry is process-wide.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VLFileFormatRemove(VLFileTypeRAW);
            TVelbrinIO NoReader(nullptr);
            NoReader.LoadFromFileRAW(Path);
            const int status = NoReader.AbortRequested.load() ? 0 : 1;
            // The child ran the test from its start and made a folder of its own, which exit
            // would leave behind.
            std::error_code ec;
            std::filesystem::remove_all(Dir.Path(), ec);
            std::exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RawEntryPoints, CrwPreviewNeedsAJpegInTheHeap) {
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    // A CIFF heap without records.
    std::vector<uint8_t> Crw = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
    Crw.resize(26, 0);
    const uint8_t Heap[] = {0, 0, 0, 0, 0, 0};  // table at 0: no records; table offset 0
    Crw.insert(Crw.end(), Heap, Heap + sizeof Heap);
    const std::string Path = Dir.File("a.crw");
    qmtest::WriteFileBytes(Path, Crw);
    TVelbrinIO IO(nullptr);
    IO.LoadJpegFromFileCRW("");
    EXPECT_FALSE(IO.AbortRequested.load());
    IO.LoadJpegFromFileCRW(Path);
    EXPECT_TRUE(IO.AbortRequested.load());
}

}  // namespace
}  // namespace velbrin
