// Every file under tests/data/hostile/<codec>/ is named after a fault it once showed; each is read
// for its parameters and loaded whole through the I/O component, and must end as its row says,
// without the process's peak memory (temporary image files are mapped, so they count) growing by
// more than a bound far below what the declared sizes would take.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

struct Expectation {
    bool LoadRefused;          // the whole load ends with AbortRequested and no picture
    int32_t LoadedWidth;       // otherwise the picture's width
    bool WithLayers = false;   // the load asks for the layers (PSD_LoadLayers)
    int32_t ImageIndex = 0;    // the image of a multi-image file the load asks for
};

// Peak resident memory of the process so far, in bytes.
int64_t PeakMemory() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return int64_t(Usage.ru_maxrss) * 1024;
}

const std::map<std::string, Expectation>& Expected() {
    static const std::map<std::string, Expectation> Table = {
        {"bmp/declares-30000-square-in-64-bytes.bmp", {true, 0}},
        {"bmp/palette-index-beyond-the-palette.bmp", {true, 0}},
        {"bmp/rle8-move-leaves-the-image.bmp", {true, 0}},
        {"bmp/rle8-declares-32768-square-in-66-bytes.bmp", {true, 0}},
        {"bmp/row-size-product-overflows.bmp", {true, 0}},
        {"ico/declares-64-square-in-4-bytes.ico", {true, 0}},
        {"ico/png-compressed-image.ico", {true, 0}},
        {"gif/code-above-next-free-code.gif", {true, 0}},
        {"gif/declares-65535-square-in-35-bytes.gif", {true, 0}},
        {"gif/image-data-cut-off.gif", {true, 0}},
        {"gif/animation-screen-63508-by-65525-in-680-bytes.gif", {true, 0}},
        {"ico/image-index-beyond-the-directory.ico", {true, 0, false, 1}},
        {"jpeg/declares-65500-square.jpg", {true, 0}},
        {"jpeg2000/declares-2p20-square.j2k", {true, 0}},
        {"jpeg2000/truncated-in-tile-header.jp2", {true, 0}},
        {"jpeg2000/blank-32768-square-in-216-bytes.j2k", {true, 0}},
        {"psd/declares-2p20-square-in-40-bytes.psd", {true, 0}},
        {"psd/layer-count-beyond-data.psd", {false, 2}},  // layers not asked for: skipped
        {"psd/packbits-run-past-row.psd", {false, 2}},
        {"psd/layer-32768-square-without-channel-data.psd", {true, 0}},
        {"psd/four-layers-32768-square-without-channel-data.psd", {true, 0, true}},
        {"psd/mask-2p20-wide-with-empty-packbits-rows.psd", {true, 0}},
        {"psd/packbits-row-count-zero.psd", {true, 0}},
        {"jpeg/exif-thumbnail-declares-16000-square.jpg", {false, 16}},
        {"png/declares-30000-square-in-60-bytes.png", {true, 0}},
        {"png/truncated-in-the-pixel-data.png", {true, 0}},
        {"png/bad-checksum-of-the-pixel-data.png", {true, 0}},
        {"png/interlaced-rgba-4096-square-in-2-kb.png", {true, 0}},
        {"tga/declares-65535-square-in-22-bytes.tga", {true, 0}},
        {"tga/four-bit-pixels.tga", {true, 0}},
        {"tga/colour-map-past-entry-255.tga", {false, 2}},
        {"tga/truncated-run-length-data.tga", {true, 0}},
        {"pcx/declares-65535-square-in-200-bytes.pcx", {true, 0}},
        {"pcx/palette-outside-the-file.pcx", {true, 0}},
        {"pcx/lines-shorter-than-the-width.pcx", {false, 10}},
        {"pcx/run-past-the-end-of-the-data.pcx", {true, 0}},
        {"dcx/empty-page-table.dcx", {true, 0}},
        {"dcx/page-that-is-no-pcx.dcx", {true, 0}},
        {"dcx/pages-sharing-one-offset.dcx", {true, 0}},
        {"tiff/declares-16000-square-in-100-bytes.tif", {true, 0}},
        {"pxm/declares-40000-square-in-20-bytes.pbm", {true, 0}},
        {"pxm/maximum-zero.pgm", {true, 0}},
        {"pxm/16-bit-samples-above-the-maximum.pgm", {false, 2}},
        {"raw/crw-heap-contains-itself.crw", {true, 0}},
        {"raw/leaf-chain-loops-and-data-cut-short.tif", {true, 0}},
        {"raw/leaf-chain-loops.tif", {false, 2}},
        {"tiff/oldjpeg-larger-than-its-tags.tif", {true, 0}},
        {"png/ztxt-chunk-length-2-gib-in-46-bytes.png", {true, 0}},
        {"raw/xresolution-4294967295-per-centimetre.tif", {false, 1}},
        {"raw/x3f-height-1224736792.x3f", {true, 0}},
        {"tiff/jpeg-interchange-count-0-in-exif-directory.tif", {false, 1}},
        {"tiff/jpeg-interchange-count-0-in-first-directory.tif", {true, 0}},
        {"tiff/strip-offsets-without-byte-counts.tif", {false, 4}},
        {"tiff/strip-table-repeated-without-byte-counts.tif", {false, 4}},
        {"tiff/samples-per-pixel-20905987-in-237-bytes.tif", {true, 0}},
        {"tiff/jpeg-interchange-with-strip-byte-counts-beyond-it.tif", {true, 0}},
        {"tiff/jpeg-interchange-with-unreadable-strip-byte-counts.tif", {true, 0}},
    };
    return Table;
}

TEST(HostileFiles, EveryFileEndsAsItsRowSays) {
    namespace fs = std::filesystem;
    const fs::path Root = qmtest::TestDataPath("hostile");
    ASSERT_TRUE(fs::is_directory(Root)) << Root;
    size_t Seen = 0;
    for (const auto& Entry : fs::recursive_directory_iterator(Root)) {
        if (!Entry.is_regular_file()) continue;
        const std::string Name = fs::relative(Entry.path(), Root).string();
        SCOPED_TRACE(Name);
        const auto Row = Expected().find(Name);
        ASSERT_NE(Row, Expected().end()) << "a hostile file without a row in the table";
        ++Seen;
        const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Entry.path().string());

        TVelbrinIO IO(nullptr);
        plat::TMemoryStream Stream;
        Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        Stream.SetPosition(0);
        EXPECT_NO_THROW(IO.ParamsFromStream(Stream));
        // A thumbnail is never larger than the thumbnail limit, whatever its header declares.
        if (IO.Params().EXIF_Thumbnail) {
            EXPECT_LE(IO.Params().EXIF_Thumbnail->GetWidth(), 400);
            EXPECT_LE(IO.Params().EXIF_Thumbnail->GetHeight(), 400);
        }

        TVelbrinIO Loader(nullptr);
        Loader.Params().PSD_LoadLayers = Row->second.WithLayers;
        Loader.Params().SetImageIndex(Row->second.ImageIndex);
        const int64_t PeakBefore = PeakMemory();
        try {
            Loader.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), 0);
        } catch (const std::exception&) {
            EXPECT_TRUE(Row->second.LoadRefused) << "a load expected to succeed raised";
        }
        EXPECT_LT(PeakMemory() - PeakBefore, int64_t(48) << 20)
            << "the load took far more memory than the file holds";
        if (Row->second.LoadRefused) {
            EXPECT_TRUE(Loader.AbortRequested.load());
            EXPECT_LE(int64_t(Loader.GetVLBitmap()->GetWidth()) * Loader.GetVLBitmap()->GetHeight(), 64 * 64);
        } else {
            EXPECT_FALSE(Loader.AbortRequested.load());
            EXPECT_EQ(Loader.GetVLBitmap()->GetWidth(), Row->second.LoadedWidth);
        }
    }
    EXPECT_EQ(Seen, Expected().size()) << "a row whose file is missing";
}

}  // namespace
}  // namespace velbrin
