// Every file under tests/data/hostile/<codec>/ is named after a fault it once showed; each is read
// for its parameters and loaded through the I/O component, whole or at the size its row asks for
// (as the previews ask), and must end as its row says (a refused load with the reason its row
// names), without the process's peak memory (temporary image files are mapped, so they count)
// growing by more than a bound far below what the declared sizes would take. Formats known only by
// their name are read from the file (WBMP); headerless raw pixels are read with the layout their
// row gives, as a caller sets it in the parameters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/tiff/tiffinject.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/addresssanitizer.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

// The layout a caller gives headerless raw pixels in the parameters (the BMPRAW fields).
struct RawLayout {
    int32_t Width = 0, Height = 0, BitsPerSample = 8, SamplesPerPixel = 1;
    int32_t RowAlign = 8, HeaderSize = 0;  // bits; bytes
    bool Planar = false;
};

struct Expectation {
    bool LoadRefused;         // the whole load ends with AbortRequested and no picture
    int32_t LoadedWidth;      // otherwise the picture's width
    const char* Reason;       // a refused load: words its reason holds (nullptr for a load that succeeds)
    bool WithLayers = false;  // the load asks for the layers (PSD_LoadLayers)
    int32_t ImageIndex = 0;   // the image of a multi-image file the load asks for
    // The size the load asks for, as the previews ask (JPEG_Scale ioJPEG_AUTOCALC); 0: the whole
    // picture.
    int32_t WantedWidth = 0, WantedHeight = 0;
    bool Framework = false;  // an AVI file whose frames the media framework decodes
    int32_t Frames = 0;      // when above 0: the images the parameters count, and the load too
    // A load that succeeds with damage the decoder went past: words its warning holds (nullptr: a
    // load that succeeds has no warning).
    const char* Warning = nullptr;
    std::optional<RawLayout> Raw = std::nullopt;  // headerless raw pixels read with this layout
};

// Peak resident memory of the process so far, in bytes.
int64_t PeakMemory() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return int64_t(Usage.ru_maxrss) * 1024;
}

// Headerless raw pixels read with Layout: refused with Reason, or (Reason nullptr) loaded Width wide.
Expectation RawPixels(const char* Reason, RawLayout Layout, int32_t Width = 0) {
    Expectation e{Reason != nullptr, Width, Reason};
    e.Raw = Layout;
    return e;
}

const std::map<std::string, Expectation>& Expected() {
    static const std::map<std::string, Expectation> Table = {
        {"bmp/declares-30000-square-in-64-bytes.bmp", {true, 0, "declared size 30000 x 30000 needs"}},
        {"bmp/palette-index-beyond-the-palette.bmp", {true, 0, "palette index beyond the palette"}},
        {"bmp/rle8-move-leaves-the-image.bmp", {true, 0, "run-length data that move"}},
        {"bmp/rle8-declares-32768-square-in-66-bytes.bmp",
         {true, 0, "declared size 32768 x 32768 exceeds what the data can hold"}},
        {"bmp/row-size-product-overflows.bmp", {true, 0, "exceeds the limit"}},
        {"ico/declares-64-square-in-4-bytes.ico", {true, 0, "pixel data beyond the data"}},
        {"ico/png-compressed-image.ico", {true, 0, "not a bitmap"}},
        {"gif/code-above-next-free-code.gif", {true, 0, "LZW code past the table"}},
        {"gif/declares-65535-square-in-35-bytes.gif", {true, 0, "declared size 65535 x 65535 exceeds the limit"}},
        {"gif/image-data-cut-off.gif", {true, 0, "image data cut off"}},
        // "GIF89a" alone: a GIF by its signature, cut inside its header.
        {"gif/6-byte-header-alone.gif", {true, 0, "the file ends inside the GIF header (6 of its 13 bytes)"}},
        {"gif/animation-screen-63508-by-65525-in-680-bytes.gif", {true, 0, "declared screen 63508 x 65525"}},
        {"gif/gif-200-frames-1000sq-last-frame-slow.gif", {false, 1000, nullptr, false, 199}},
        {"gif/gif-50-frames-1000sq-optimize-slow.gif", {false, 1000, nullptr, false, 49}},
        // A graphic control extension whose sub-blocks are damaged: passed over as the frames are
        // counted, whichever frame is asked for: one frame of 1 x 1 (an index beyond the last
        // frame gives the last, as in any animation).
        {"gif/damaged-control-extension-frame-0.gif", {false, 1, nullptr, false, 0, 0, 0, false, 1}},
        {"gif/damaged-control-extension-frame-1.gif", {false, 1, nullptr, false, 1, 0, 0, false, 1}},
        {"ico/image-index-beyond-the-directory.ico", {true, 0, "image index 1 beyond", false, 1}},
        {"jpeg/declares-65500-square.jpg", {true, 0, "declared size 65500 x 65500 exceeds the limit"}},
        {"jpeg2000/declares-2p20-square.j2k", {true, 0, "declared size 1048576 x 1048576 exceeds the limit"}},
        {"jpeg2000/truncated-in-tile-header.jp2", {true, 0, "decode the codestream"}},
        {"jpeg2000/blank-32768-square-in-216-bytes.j2k",
         {true, 0, "declared size 32768 x 32768 exceeds what the data can hold"}},
        {"jpeg2000/4096-tiles-of-16-in-57-kb.j2k", {true, 0, "64 x 64 tiles of 3 components, whose decoder state"}},
        {"jpeg2000/declares-64516-tiles-of-a-32768-square-in-216-bytes.j2k",
         {true, 0, "declared size 32768 x 32768 exceeds what the data can hold"}},
        // A flat picture compresses that well: previewed, it is decoded at the level that fits
        // (1024 x 1024 of six levels), or refused when it has no smaller level than its full size.
        {"jpeg2000/16384-square-of-6-levels-in-5-kb.j2k", {false, 1024, nullptr, false, 0, 800, 600}},
        // Flat 4096 x 4096 in 251 bytes: a decoding bounded whatever the data, so no density rule.
        {"jpeg2000/flat-4096-square-of-6-levels-in-251-bytes.j2k", {false, 1024, nullptr, false, 0, 800, 600}},
        {"jpeg2000/16384-square-of-1-level-in-5-kb.j2k",
         {true, 0, "no resolution level small enough to be shown reduced", false, 0, 800, 600}},
        {"psd/declares-2p20-square-in-40-bytes.psd", {true, 0, "declared size 1048576 x 1048576 exceeds the limit"}},
        {"psd/layer-count-beyond-data.psd", {false, 2, nullptr}},  // layers not asked for: skipped
        {"psd/packbits-run-past-row.psd", {false, 2, nullptr}},
        {"psd/layer-32768-square-without-channel-data.psd", {true, 0, "layer without channel data"}},
        {"psd/four-layers-32768-square-without-channel-data.psd", {true, 0, "layer without channel data", true}},
        {"psd/mask-2p20-wide-with-empty-packbits-rows.psd", {true, 0, "channel data too short"}},
        {"psd/packbits-row-count-zero.psd", {true, 0, "PackBits row"}},
        {"jpeg/exif-thumbnail-declares-16000-square.jpg", {false, 16, nullptr}},
        {"jpeg/maker-note-entries-and-offsets-past-the-note.jpg", {false, 8, nullptr}},
        {"jpeg/jfif-1x1-exif-xresolution-4294967295.jpg", {false, 24, nullptr}},
        {"jpeg/exif-yresolution-4294967040-over-0.jpg", {true, 0, "two SOI markers"}},
        // Photoshop resources split over two APP13 segments, the second cut inside the IPTC resource.
        {"jpeg/iptc-resource-runs-past-its-continuation-segment.jpg", {false, 8, nullptr}},
        // Metadata segments between fill and stray bytes; a Photoshop block split around an APP0.
        {"jpeg/ps-split-three-fill-then-stray-bytes.jpg",
         {false, 24, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 5 extraneous bytes before marker 0xed"}},
        {"jpeg/savechanges-six-ps-segments-with-junk-picture-lost.jpg",
         {false, 24, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 3 extraneous bytes before marker 0xed"}},
        {"jpeg/two-exif-second-between-fill-and-stray-bytes.jpg",
         {false, 24, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 5 extraneous bytes before marker 0xdb"}},
        {"jpeg/photoshop-split-around-app0.jpg", {false, 24, nullptr}},
        // An end-of-image marker inside the scan data, the scan going on after it; a trailer whose
        // directory does not lie where its end says.
        {"jpeg/scan-with-a-stray-end-of-image-marker.jpg",
         {false, 64, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: premature end of data segment"}},
        {"jpeg/afcp-trailer-directory-not-where-its-end-says.jpg", {false, 8, nullptr}},
        // A frame header declaring more rows than its picture data can hold, its header's segments
        // large: they are no picture data.
        {"jpeg/jpeg-fuzz-density-counted-header-segments-as-picture-data.jpg",
         {true, 0, "exceeds what the data can hold"}},
        // Write-back reproducers: stray bytes after the start-of-image marker (a whole JPEG stream
        // inside a segment after them is that segment's data), damaged EXIF blocks.
        {"jpeg/jpeg-one-stray-byte-after-soi-not-recognised.jpg",
         {false, 24, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 1 extraneous bytes before marker 0xe0"}},
        {"jpeg/jpeg-stray-after-soi-embedded-jpeg-save-unreadable.jpg",
         {false, 32, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 1 extraneous bytes before marker 0xe0"}},
        {"jpeg/jpeg-fuzz-stray-after-soi-embedded-picture-lost-after-save.jpg",
         {false, 400, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 10 extraneous bytes before marker 0xe0"}},
        {"jpeg/jpeg-fuzz-stray-after-soi-embedded-soi-software-not-read-back.jpg",
         {true, 0, "Quantization table was not defined"}},
        {"jpeg/jpeg-exif-entry-unknown-type-sensingmethod-changes.jpg",
         {false, 1, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 16649 extraneous bytes before marker 0xdb"}},
        {"jpeg/jpeg-fuzz-reencode-damaged-exif-artist-not-read-back.jpg", {true, 0, "two SOI markers"}},
        // IPTC as a plain block, which an edit once left in the file (InjectJpegIPTC tests).
        {"jpeg/jpeg-plain-app13-iptc-cleared-saved-but-kept.jpg", {false, 24, nullptr}},
        {"jpeg/jpeg-plain-app13-iptc-two-datasets.jpg", {false, 24, nullptr}},
        {"jpeg/jpeg-fuzz-app13-photoshop4-after-dqt-clear-objectname.jpg",
         {false, 24, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 4 extraneous bytes before marker 0xe1"}},
        // EXIF blocks from the fuzzing of the saves: a damaged block before a valid one, a block
        // the reader stops in, an entry of a type no TIFF structure defines.
        {"jpeg/damaged-exif-then-valid-exif-reencode-loses-fields.jpg", {false, 24, nullptr}},
        {"jpeg/fuzz-reencode-damaged-exif-artist-not-read-back.jpg",
         {false, 24, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 8 extraneous bytes before marker 0xdb"}},
        {"jpeg/exif-entry-unknown-type-sensingmethod-changes.jpg",
         {false, 1, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 16649 extraneous bytes before marker 0xdb"}},
        // Damage decoders show with a warning: garbled bytes in the scan (djpeg: "89 extraneous
        // bytes before marker 0xd9"), and a file that ends where only its end marker is missing.
        {"jpeg/scan-with-40-garbled-bytes.jpg",
         {false, 64, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 89 extraneous bytes before marker 0xd9"}},
        {"jpeg/without-its-end-of-image-marker.jpg",
         {false, 64, nullptr, false, 0, 0, 0, false, 0, "without its end-of-image marker"}},
        // A trailer after the picture (a capture time that a save once dropped); a plain IPTC block
        // framed by an image resource record behind a "Photoshop 4.0" signature.
        {"jpeg/phone-trailer-after-the-picture.jpg", {false, 24, nullptr}},
        {"jpeg/iptc-plain-block-framed-behind-photoshop-4-signature.jpg", {false, 8, nullptr}},
        // EXIF blocks that once made edits refused or change what they did not touch: an empty
        // thumbnail at the block's end, an entry of type 256, a thumbnail running past its segment.
        {"jpeg/jpeg-exiftool-sample-zero-length-thumbnail-at-block-end-exif-edit-refused.jpg", {false, 8, nullptr}},
        {"jpeg/jpeg-exif-make-type-256-shown-value-changes-after-software-save.jpg", {false, 64, nullptr}},
        {"jpeg/jpeg-fuzz-thumbnail-past-app1-shown-before-not-after-exif-edit.jpg",
         {false, 64, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: 1 extraneous bytes before marker 0xed"}},
        {"png/declares-30000-square-in-60-bytes.png",
         {true, 0, "declared size 30000 x 30000 exceeds what the data can hold"}},
        {"png/truncated-in-the-pixel-data.png", {true, 0, "unexpected end of data"}},
        {"png/bad-checksum-of-the-pixel-data.png", {true, 0, "CRC error"}},
        {"png/interlaced-rgba-4096-square-in-2-kb.png", {true, 0, "declared size 4096 x 4096"}},
        // Every row read, then the file ends where IEND should come: shown, with a warning.
        {"png/ends-without-its-iend-chunk.png",
         {false, 8, nullptr, false, 0, 0, 0, false, 0, "the file ends after its pixel data without its IEND chunk"}},
        {"tga/declares-65535-square-in-22-bytes.tga", {true, 0, "declared size 65535 x 65535"}},
        {"tga/four-bit-pixels.tga", {true, 0, "4-bit pixels"}},
        {"tga/colour-map-past-entry-255.tga", {false, 2, nullptr}},
        {"tga/truncated-run-length-data.tga", {true, 0, "pixel data end in row"}},
        {"pcx/declares-65535-square-in-200-bytes.pcx", {true, 0, "declared size 65535 x 65535"}},
        {"pcx/palette-outside-the-file.pcx", {true, 0, "no room for the palette"}},
        {"pcx/lines-shorter-than-the-width.pcx", {false, 10, nullptr}},
        {"pcx/run-past-the-end-of-the-data.pcx", {true, 0, "pixel data end in row"}},
        {"dcx/empty-page-table.dcx", {true, 0, "empty page table"}},
        {"dcx/page-that-is-no-pcx.dcx", {true, 0, "no PCX signature"}},
        {"dcx/pages-sharing-one-offset.dcx", {true, 0, "shared"}},
        {"tiff/declares-16000-square-in-100-bytes.tif",
         {true, 0, "declared size 16000 x 16000 exceeds what the data can hold"}},
        {"pxm/declares-40000-square-in-20-bytes.pbm", {true, 0, "declared size 40000 x 40000 exceeds the limit"}},
        {"pxm/maximum-zero.pgm", {true, 0, "maximum sample value 0"}},
        {"pxm/16-bit-samples-above-the-maximum.pgm", {false, 2, nullptr}},
        {"raw/crw-heap-contains-itself.crw", {true, 0, "exceeds what the data can hold"}},
        {"raw/leaf-chain-loops-and-data-cut-short.tif", {true, 0, "raw data end early"}},
        {"raw/leaf-chain-loops.tif", {false, 2, nullptr}},
        {"tiff/oldjpeg-larger-than-its-tags.tif", {true, 0, "larger than the page"}},
        {"tiff/oldjpeg-tables-of-unknown-type-counting-4294967043.tif", {true, 0, "samples of different bit counts"}},
        {"tiff/cut-inside-the-first-directory-entry-count.tif", {true, 0, "format is not recognised"}},
        {"tiff/cut-inside-the-fifth-entry-of-the-first-directory.tif", {true, 0, "format is not recognised"}},
        {"tiff/cut-inside-the-next-directory-offset.tif", {true, 0, "directory of the page is cut short"}},
        {"tiff/first-directory-offset-zero.tif", {true, 0, "format is not recognised"}},
        {"tiff/first-directory-past-the-end.tif", {true, 0, "format is not recognised"}},
        {"tiff/page-without-picture-data.tif", {true, 0, "holds no picture data"}},
        {"tiff/tile-table-outside-the-file.tif", {true, 0, "holds no picture data"}},
        {"tiff/tiff-damaged-compression-count-partial-picture-changes.tif", {true, 0, "LZW code past the table"}},
        {"tiff/tiff-damaged-width-count-page2-shown-in-part-lost-after-save.tif", {false, 20, nullptr}},
        // Layouts other writers make: a tag entered twice (the first entry read), a sub-image
        // directory holding only a JPEG preview.
        {"tiff/tiff-bitspersample-entered-twice.tif", {false, 218, nullptr}},
        {"tiff/tiff-subifd-holding-only-a-jpeg.tif", {false, 1, nullptr}},
        // The view's own layers files and selection records (not image files: the I/O refuses them).
        {"layers/image-position-beyond-the-end.vll", {true, 0, "format is not recognised"}},
        {"layers/image-position-high-half-set.vll", {true, 0, "format is not recognised"}},
        {"layers/layer-count-1e9-in-289-bytes.vll", {true, 0, "format is not recognised"}},
        {"layers/name-length-2p31.vll", {true, 0, "format is not recognised"}},
        {"layers/raw-image-length-from-png-bytes.vll", {true, 0, "format is not recognised"}},
        {"layers/display-height-1e8.vll", {true, 0, "format is not recognised"}},
        {"layers/display-width-1e8.vll", {true, 0, "format is not recognised"}},
        {"layers/display-width-2p31-1.vll", {true, 0, "format is not recognised"}},
        {"layers/layers-100-records-share-one-2048sq-image.vll", {true, 0, "format is not recognised"}},
        {"layers/png-100-records-share-one-64sq-image.vll", {true, 0, "format is not recognised"}},
        {"layers/png-300-records-share-one-1024sq-image.vll", {true, 0, "format is not recognised"}},
        {"layers/position-x-1e8.vll", {true, 0, "format is not recognised"}},
        {"layers/transparency-256.vll", {true, 0, "format is not recognised"}},
        {"layers/transparency-minus-1.vll", {true, 0, "format is not recognised"}},
        {"layers/layers-1px-png-displayed-16384sq.vll", {true, 0, "format is not recognised"}},
        {"selection/height-2p31-in-106-bytes.sel", {true, 0, "format is not recognised"}},
        {"selection/mask-depth-3.sel", {true, 0, "format is not recognised"}},
        {"selection/point-count-2p31.sel", {true, 0, "format is not recognised"}},
        {"selection/point-count-8n-overflows.sel", {true, 0, "format is not recognised"}},
        {"selection/row-length-of-2p31-width.sel", {true, 0, "format is not recognised"}},
        {"png/ztxt-chunk-length-2-gib-in-46-bytes.png", {true, 0, "chunk's length runs past the end of the file"}},
        {"raw/xresolution-4294967295-per-centimetre.tif", {true, 0, "holds no picture data"}},
        {"raw/x3f-height-1224736792.x3f", {true, 0, "declared sensor size 32 x 1224736792 is out of range"}},
        {"raw/dc40-radc-scale-overflows.kdc", {true, 0, "end early"}},
        {"tiff/jpeg-interchange-count-0-in-exif-directory.tif", {false, 1, nullptr}},
        {"tiff/jpeg-interchange-count-0-in-first-directory.tif", {true, 0, "format is not recognised"}},
        {"tiff/strip-offsets-without-byte-counts.tif", {false, 4, nullptr}},
        {"tiff/strip-table-repeated-without-byte-counts.tif", {false, 4, nullptr}},
        {"tiff/samples-per-pixel-20905987-in-237-bytes.tif", {true, 0, "directory of the page is cut short"}},
        {"tiff/jpeg-interchange-with-strip-byte-counts-beyond-it.tif", {true, 0, "exceeds the limit"}},
        {"tiff/jpeg-interchange-with-unreadable-strip-byte-counts.tif", {true, 0, "exceeds the limit"}},
        // Metafiles load from files only (their own test plays these files): a buffer is refused.
        {"metafile/emf-clip-region-of-20000-overlapping-rectangles.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-dibpatternbrush-bits-outside-the-record.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-extcreatepen-user-style-entries-beyond-the-record.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-extselectcliprgn-rectangles-beyond-the-region-data.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-fillrgn-region-data-past-the-record.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-frame-2pow30.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-path-of-ellipses-beyond-the-point-limit.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-pen-2p31-wide-clipped-beside-the-square.emf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-createregion-scan-beyond-the-record.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-dibpatternbrush-dib-cut-short.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-inverted-placeable-box.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-header-size-past-the-end.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-polypolygon-counts-beyond-the-point-total.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-record-size-not-a-multiple-of-4.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-stretchdibits-bitmap-outside-its-record.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-text-height-16000.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-world-scale-1e8-then-huge-ellipse.emf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-dib-declares-2p24-wide.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-object-60000-selected-and-state-restored-unsaved.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-polygon-count-beyond-its-record.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-record-size-past-the-end.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-record-size-zero.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-frame-inverted-1m.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-frame-inverted-2p30.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-frame-4m-around-a-20x10-drawing.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-frame-1m-around-a-20x10-drawing.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-monobrush-pattern-fill-from-gnuplot.emf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-classic-pens-with-cap-and-join-bits-from-inkscape.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-ellipse-32000-wide-pen-253.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-roundrect-corner-24575-pen-253.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-pen-120-round-shapes-slow-523b.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/wmf-pen-120-round-shapes-timeout-531b.wmf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-setdibits-ysrc-intmin-start1.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-line-user42-w1e6-len1e7.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-line-user42-w1e4-len1e6.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-userstyle-pen-1.7e9-pie-1e9-box.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-gradient-200-full-rects-2048.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-plgblt-x300-2048.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-floodfill-border-x40-2048.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-widenpath-x50-widen3.emf", {true, 0, "not loaded from streams"}},
        {"metafile/emf-42-ellipses-widened-3-times-then-stroked-and-filled.emf", {true, 0, "not loaded from streams"}},
        // AVI files load by their name (frame ImageIndex).
        {"avi/declares-65535-square-in-268-bytes.avi",
         {true, 0, "declared frame size 65535 x 65535 exceeds the limit"}},
        {"avi/header-list-longer-than-the-file.avi", {true, 0, "header list is longer than the file"}},
        {"avi/frame-shorter-than-its-rows.avi", {true, 0, "frame data is shorter than the frame"}},
        {"avi/index-offset-past-the-end.avi", {false, 4, nullptr}},
        {"avi/mjpg-frame-without-a-jpeg-image.avi", {true, 0, "JPEG frame"}},
        {"avi/format-header-longer-than-its-record.avi", {true, 0, "video format record is damaged"}},
        {"avi/frame-chunk-size-4-gib-without-index.avi", {true, 0, "lies past the end of the file", false, 1}},
        {"avi/palette-change-of-2-gib.avi", {false, 4, nullptr, false, 1}},
        // Frames counted by the chunks the file holds, not by the length its header states; an
        // empty chunk repeats the frame before it.
        {"avi/many-empty-chunks-without-index.avi", {false, 4, nullptr, false, 4999}},
        {"avi/written-to-a-pipe-states-2p30-frames.avi", {false, 4, nullptr, false, 2}},
        {"avi/cut-inside-its-last-frame.avi", {true, 0, "lies past the end of the file", false, 2}},
        // Without an index, its key frames told from the frames' bytes: the last frame's bytes end
        // one byte into its slice header. Frame 6 is decoded from the key frame before it.
        {"avi/h264-without-index-cut-inside-a-slice-header.avi", {false, 16, nullptr, false, 6, 0, 0, true}},
        // A codec no decoder exists for is refused as soon as the media framework says so.
        {"avi/fourcc-qqqq-of-no-codec.avi", {true, 0, "codec \"QQQQ\" is not available"}},
        {"avi/i420-33x17-chroma-rounded-down.avi", {true, 0, "pixel data lies past the end"}},
        // Sizes the format record states over streams of 32 x 24. H.264 states its own: its
        // pictures are read at it. MS-MPEG-4 v2 takes the stated one, at which its frames do not
        // decode: refused for that, not as a codec that is not there.
        {"avi/h264-declares-16384-square-stream-32x24.avi", {false, 32, nullptr, false, 0, 0, 0, true}},
        {"avi/msmpeg4v2-declares-8192-square.avi",
         {true, 0,
          "could not be decoded: No valid frames decoded before end of stream (codec \"MP42\", 8192 x 8192 as the file states)",
          false, 0, 0, 0, true}},
        // Files of two RIFF forms whose OpenDML index is damaged: a count beyond its chunk reads
        // what the chunk holds; an index that cannot be used leaves the frames to the data lists.
        {"avi/opendml-standard-index-claims-2p32-entries.avi", {false, 4, nullptr, false, 1}},
        {"avi/opendml-super-index-points-past-the-end.avi", {false, 4, nullptr, false, 1}},
        {"avi/opendml-super-index-repeats-one-standard-index.avi", {false, 4, nullptr, false, 1}},
        {"avi/opendml-standard-index-base-near-2p64.avi", {false, 4, nullptr, false, 1}},
        {"avi/opendml-index-entry-points-past-the-end.avi", {false, 4, nullptr, false, 1}},
        {"avi/opendml-avix-part-size-past-the-end.avi", {false, 4, nullptr, false, 1}},
        // A file whose third frame is stated at 4,000 s, read as the program's preview reads it:
        // the gap is one entry, not 100,000 frames marked one at a time.
        {"avi/matroska-named-avi-gap-of-4000-s.avi", {false, 32, nullptr, false, 0, 0, 0, true}},
        {"mp4/chunk-offset-past-the-end.mp4", {true, 0, "first key frame lies past the end of the file"}},
        {"mp4/cut-inside-its-media-data.mp4",
         {true, 0, "frame 23 could not be decoded: its data lies past the end", false, 23}},
        {"mp4/edit-starts-after-the-last-frame.mp4", {true, 0, "edit shows none of its frames"}},
        // 1024 edits that each show all 4097 samples: more frames than the reader keeps.
        {"mp4/edits-show-more-than-2p22-frames.mp4", {true, 0, "edits show more than 4194304 frames"}},
        {"mp4/movie-box-longer-than-the-file.mp4", {true, 0, "movie box is longer than the file"}},
        {"mp4/presentation-offsets-claim-2p31-entries.mp4", {true, 0, "table of presentation offsets is damaged"}},
        {"mp4/sample-sizes-claim-2p31-samples.mp4", {true, 0, "table of sample sizes is damaged"}},
        {"mp4/samples-per-chunk-names-chunk-0.mp4", {true, 0, "table of samples per chunk is damaged"}},
        {"mp4/track-box-64-bit-size-near-2p64.mp4", {true, 0, "box \"trak\" is longer than the box that holds it"}},
        // Fragmented movies whose track runs are damaged.
        {"mp4/track-run-claims-2p31-samples.mp4", {true, 0, "table of track runs is damaged"}},
        {"mp4/track-run-data-offset-before-the-file.mp4", {true, 0, "table of track runs is damaged"}},
        {"mp4/track-run-of-2p32-samples-without-entries.mp4", {true, 0, "holds more than 4194304 frames"}},
        // Fuzzed fragmented movies the framework reads: refused at once, whatever span their times claim.
        {"mp4/fuzzed-3-kb-frame-0-once-over-120-s.mp4", {true, 0, "frame 0 could not be decoded"}},
        {"mp4/fuzzed-framework-fallback-marked-loss-per-frame.mp4", {true, 0, "corrupt"}},
        // Matroska files of a few 32 x 24 frames at 25 a second whose times leave a long gap: the
        // frames keep their numbers by time (the gap's are refused; the frame after it is decoded
        // from a group that lost them), and reading one costs what the file holds, not the span.
        {"mkv/3-frames-third-at-4000-s.mkv", {false, 32, nullptr}},
        {"mkv/3-frames-third-at-40000-s.mkv",
         {false, 32, nullptr, false, 1000000, 0, 0, false, 0, "decoded from a damaged reference frame"}},
        {"mkv/50-frames-last-at-4000-s.mkv",
         {true, 0, "frame 49 has no picture: the file holds no data for it", false, 49}},
        // FLV files of four 16 x 16 frames (key frames 0 and 2) whose tags are damaged: the walk
        // finds the next tag after one that does not check.
        {"flv/cut-inside-a-tag-header.flv", {false, 16, nullptr}},
        {"flv/empty-video-tags-filling-the-file.flv", {true, 0, "the file's video tags hold no picture"}},
        {"flv/every-trailing-size-points-back.flv", {false, 16, nullptr, false, 3}},
        // Frame 0, whose tag it is, keeps its number and is refused.
        {"flv/first-video-tag-header-damaged.flv", {true, 0, "frame 0 has no picture: the file holds no data for it"}},
        {"flv/header-size-2p32.flv", {false, 16, nullptr, false, 1}},
        {"flv/tag-size-past-the-end-mid-file.flv",
         {true, 0, "frame 2 has no picture: the file holds no data for it", false, 2}},
        {"flv/video-tag-of-an-extended-header.flv", {false, 16, nullptr, false, 3}},
        // Fax-coded rows hold one bit per pixel: other declared samples are refused, not read past
        // the row (the picture check of a save read 347 samples' worth of a 3-byte row).
        {"tiff/fax-coded-16-bit-samples-with-predictor.tif", {true, 0, "not 1 of 16 bits"}},
        {"tiff/fax-g4-declaring-several-samples-per-pixel.tif", {true, 0, "not 256 of 1 bits"}},
        // One LZW page declared up to 16384 x 16384 holding 7 bytes of data (its strip's byte count,
        // or 0 with the directory after the strip), the file padded by an unknown tag: refused by
        // what its own strip could hold, previewed or loaded whole (selecting them once decoded the
        // whole declared page, rows of zeros included: 5-23 s and up to 1.4 GB; saving the one of
        // count 0 took 20 s and 669 MB before refusing).
        {"tiff/tiff-lzw8-8192sq-declared-16kb-preview-5s-320mb.tif",
         {true, 0, "declared size 8192 x 8192 exceeds what the data can hold", false, 0, 353, 200}},
        {"tiff/tiff-lzw8-16384sq-declared-64kb-preview-15s-1.1gb.tif",
         {true, 0, "declared size 16384 x 16384 exceeds what the data can hold", false, 0, 353, 200}},
        {"tiff/tiff-lzw16-16384sq-declared-128kb-preview-23s-1.4gb.tif",
         {true, 0, "declared size 16384 x 16384 exceeds what the data can hold", false, 0, 353, 200}},
        {"tiff/tiff-lzw8-16384sq-bytecount0-64kb-savechanges-20s-669mb-refused.tif",
         {true, 0, "declared size 16384 x 16384 exceeds what the data can hold"}},
        // Damage the loader works around; an edit of their metadata must keep the picture (below).
        {"tiff/strip-byte-count-0.tif", {false, 24, nullptr}},
        {"tiff/samples-per-pixel-count-524289.tif", {false, 24, nullptr}},
        {"tiff/description-and-samples-per-pixel-past-the-end.tif", {false, 9, nullptr}},
        {"tiff/ink-separated-strip-byte-count-0.tif", {false, 24, nullptr}},
        {"tiff/photometric-count-12033.tif", {false, 24, nullptr}},
        {"tiff/interchange-entries-repeated-strips-overlapping.tif", {false, 4, nullptr}},
        {"tiff/interchange-entries-repeated-long8-values.tif", {false, 256, nullptr}},
        // Tag data over the page's link to the next directory (samples of 42919 bits, which its
        // 92-byte strip cannot hold); a Compression entry of 23 values, read from its offset field
        // (shown in part); a second page whose ImageWidth entry has 65,536 values past the end
        // (shown in part).
        {"tiff/bitspersample-overlaps-the-next-directory-link.tif",
         {true, 0, "declared size 20 x 14 exceeds what the data can hold"}},
        {"tiff/compression-count-23-read-from-its-offset-field.tif", {true, 0, "LZW code past the table"}},
        {"tiff/page-2-width-count-65536-shown-in-part.tif", {true, 0, "LZW code past the table", false, 1}},
        // No width or height: not read as a TIFF, but as the JPEG stream found among its first bytes.
        {"tiff/oldjpeg-without-width-or-length.tif",
         {false, 640, nullptr, false, 0, 0, 0, false, 0, "Corrupt JPEG data: premature end of data segment"}},
        // Entries of a type no TIFF structure defines, their value fields pointing at the strip.
        {"tiff/entries-of-unknown-type-pointing-at-the-strip.tif", {false, 4, nullptr}},
        // Vector-object files and DXF drawings are no pictures; their own loaders refuse them (vector tests).
        {"vector/dxf-arc-radius-1e300.dxf", {true, 0, "format is not recognised"}},
        {"vector/dxf-circle-radius-1e300.dxf", {true, 0, "format is not recognised"}},
        {"vector/dxf-comma-decimals.dxf", {true, 0, "format is not recognised"}},
        {"vector/dxf-line-across-the-picture-from-int32-ends.dxf", {true, 0, "format is not recognised"}},
        {"vector/dxf-line-int32-extremes.dxf", {true, 0, "format is not recognised"}},
        {"vector/dxf-line-too-long.dxf", {true, 0, "format is not recognised"}},
        {"vector/dxf-section-code-not-a-number.dxf", {true, 0, "format is not recognised"}},
        {"vector/vlv-alpha-plane-too-long.vlv", {true, 0, "format is not recognised"}},
        {"vector/vlv-cut-short.vlv", {true, 0, "format is not recognised"}},
        {"vector/vlv-groups-nested-deeply.vlv", {true, 0, "format is not recognised"}},
        {"vector/vlv-name-length-huge.vlv", {true, 0, "format is not recognised"}},
        {"vector/vlv-object-count-huge.vlv", {true, 0, "format is not recognised"}},
        {"vector/vlv-objects-not-deflated.vlv", {true, 0, "format is not recognised"}},
        {"vector/vlv-pool-count-huge.vlv", {true, 0, "format is not recognised"}},
        {"vector/vlv-pool-png-chunk-past-end.vlv", {true, 0, "format is not recognised"}},
        // The memo's clipboard data is no picture either; its reader refuses it (memo tests).
        {"memoclip/characters-without-formats.bin", {true, 0, "format is not recognised"}},
        {"memoclip/empty.bin", {true, 0, "format is not recognised"}},
        {"memoclip/formats-cut-short.bin", {true, 0, "format is not recognised"}},
        {"memoclip/no-end-of-characters.bin", {true, 0, "format is not recognised"}},
        // WBMP is known by its name only: a header of multi-byte integers, then 1-bit rows.
        {"wbmp/declares-2p31-1-square-in-12-bytes.wbmp",
         {true, 0, "declared size 2147483647 x 2147483647 exceeds the limit"}},
        {"wbmp/declares-32768-square-in-10-bytes.wbmp", {true, 0, "pixel data beyond the file"}},
        {"wbmp/width-of-continuation-bytes-that-never-end.wbmp", {true, 0, "does not end within 5 bytes"}},
        {"wbmp/declares-0-by-8.wbmp", {true, 0, "declared size 0 x 8 is empty"}},
        {"wbmp/declares-16-by-8-rows-cut-short.wbmp", {true, 0, "pixel data beyond the file"}},
        {"wbmp/type-1.wbmp", {true, 0, "not a type 0 WBMP"}},
        // Headerless raw pixels with layouts that do not fit their bytes (width, height, bits and
        // samples, row alignment in bits, header bytes, planar).
        {"rawpixels/asks-8x8-rgb-of-64-bytes.bin", RawPixels("pixel data beyond the data", {8, 8, 8, 3})},
        {"rawpixels/asks-2p31-1-square-of-64-bytes.bin",
         RawPixels("declared size 2147483647 x 2147483647 exceeds the limit", {2147483647, 2147483647})},
        {"rawpixels/asks-65536-square-of-64-bytes.bin",
         RawPixels("declared size 65536 x 65536 exceeds the limit", {65536, 65536})},
        {"rawpixels/asks-0-by-8-of-64-bytes.bin", RawPixels("declared size 0 x 8 is empty", {0, 8})},
        {"rawpixels/asks-minus-1-by-8-of-64-bytes.bin", RawPixels("declared size -1 x 8 is empty", {-1, 8})},
        {"rawpixels/header-of-2p31-1-bytes-in-64.bin",
         RawPixels("header of 2147483647 bytes runs past the end of the data", {1, 1, 8, 1, 8, 2147483647})},
        // Rows of 4 bits' alignment once took no bytes: a 32768 square was allocated from 64 bytes.
        {"rawpixels/row-alignment-of-4-bits-for-32768-square.bin",
         RawPixels("row alignment of 4 bits is not a whole number of bytes", {32768, 32768, 8, 1, 4})},
        {"rawpixels/row-alignment-of-2p30-bits.bin", RawPixels("pixel data beyond the data", {4, 4, 8, 1, 1 << 30})},
        {"rawpixels/two-samples-of-8-bits.bin", RawPixels("no pixel format for these sample counts", {4, 4, 8, 2})},
        {"rawpixels/planar-48-bit-4x2-one-byte-short.bin",
         RawPixels("pixel data beyond the data", {4, 2, 16, 3, 8, 0, true})},
        {"rawpixels/4x2-rgb-after-a-16-byte-header.bin", RawPixels(nullptr, {4, 2, 8, 3, 8, 16}, 4)},
    };
    return Table;
}

// Reads File for its parameters and loads it as the table's rows do, and checks that it ends as Row
// says, within the memory bound.
void ExpectEndsAsItsRowSays(const std::filesystem::path& Path, const Expectation& Row) {
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Path.string());

    TVelbrinIO IO(nullptr);
    plat::TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Stream.SetPosition(0);
    if (Path.extension() == ".wbmp") {
        EXPECT_NO_THROW(IO.ParamsFromFile(Path.string()));
    } else {
        EXPECT_NO_THROW(IO.ParamsFromStream(Stream));
    }
    if (Row.Frames > 0) {
        EXPECT_EQ(IO.Params().ImageCount, Row.Frames);
    }
    // A refused parameter read says why; one that succeeds keeps no reason.
    EXPECT_EQ(IO.AbortRequested.load(), !IO.AbortReason().empty()) << "reason: " << IO.AbortReason();
    // A thumbnail is never larger than the thumbnail limit, whatever its header declares.
    if (IO.Params().EXIF_Thumbnail) {
        EXPECT_LE(IO.Params().EXIF_Thumbnail->GetWidth(), 400);
        EXPECT_LE(IO.Params().EXIF_Thumbnail->GetHeight(), 400);
    }

    TVelbrinIO Loader(nullptr);
    Loader.Params().PSD_LoadLayers = Row.WithLayers;
    Loader.Params().SetImageIndex(Row.ImageIndex);
    if (Row.WantedWidth > 0) {
        Loader.Params().JPEG_Scale = ioJPEG_AUTOCALC;
        Loader.Params().Width = Row.WantedWidth;
        Loader.Params().Height = Row.WantedHeight;
    }
    if (const std::optional<RawLayout>& Raw = Row.Raw) {
        Loader.Params().Width = Raw->Width;
        Loader.Params().Height = Raw->Height;
        Loader.Params().BitsPerSample = Raw->BitsPerSample;
        Loader.Params().SamplesPerPixel = Raw->SamplesPerPixel;
        Loader.Params().BMPRAW_RowAlign = Raw->RowAlign;
        Loader.Params().BMPRAW_HeaderSize = Raw->HeaderSize;
        Loader.Params().BMPRAW_Planes = Raw->Planar ? plPlanar : plInterleaved;
    }
    const int64_t PeakBefore = PeakMemory();
    try {
        if (Row.Raw) {
            Loader.LoadFromFileBMPRAW(Path.string());
        } else if (Path.extension() == ".avi" || Path.extension() == ".wbmp") {
            Loader.LoadFromFile(Path.string());
        } else if (Path.extension() == ".mp4" || Path.extension() == ".flv" || Path.extension() == ".mkv") {
            // Video files open as media files, whose frames load one by one.
            if (Loader.OpenMediaFile(Path.string()) > 0) Loader.LoadFromMediaFile(Row.ImageIndex);
        } else
            Loader.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), 0);
    } catch (const std::exception& e) {
        EXPECT_TRUE(Row.LoadRefused) << "a load expected to succeed raised: " << e.what();
    }
    // A video file's first decoding loads the media framework's decoders and starts their
    // threads, whose memory the address sanitizer's shadow multiplies past the bound. A file only
    // the framework reads (Matroska) also loads its demultiplexers and walks the file with them
    // first: some 60 MB of the framework's own the first time in a process, whatever the file.
    const bool FrameworkVideo = Path.extension() == ".mp4" || Path.extension() == ".flv" || Row.Framework;
    if (Path.extension() != ".mkv" && !(plat::kAddressSanitizer && FrameworkVideo)) {
        EXPECT_LT(PeakMemory() - PeakBefore, int64_t(48) << 20) << "the load took far more memory than the file holds";
    }
    if (Row.LoadRefused) {
        EXPECT_TRUE(Loader.AbortRequested.load());
        EXPECT_THAT(Loader.AbortReason(), testing::HasSubstr(Row.Reason));
        EXPECT_LE(int64_t(Loader.GetVLBitmap()->GetWidth()) * Loader.GetVLBitmap()->GetHeight(), 64 * 64);
    } else {
        EXPECT_FALSE(Loader.AbortRequested.load());
        EXPECT_EQ(Loader.AbortReason(), "");
        EXPECT_EQ(Loader.GetVLBitmap()->GetWidth(), Row.LoadedWidth);
    }
    if (Row.Warning && !Row.LoadRefused) {
        EXPECT_THAT(Loader.LoadWarning(), testing::HasSubstr(Row.Warning));
    } else {
        EXPECT_EQ(Loader.LoadWarning(), "");
    }
    if (Row.Frames > 0) {
        EXPECT_EQ(Loader.Params().ImageCount, Row.Frames);
    }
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
        ExpectEndsAsItsRowSays(Entry.path(), Row->second);
    }
    EXPECT_EQ(Seen, Expected().size()) << "a row whose file is missing";
}

// Files another program makes in the test: a BigTIFF (8-byte offsets, tiffcp -8 of a classic TIFF),
// which the reader does not read, says so.
TEST(HostileFiles, FilesMadeByOtherProgramsEndAsTheirRowsSay) {
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string Classic = Dir.File("classic.tif"), Big = Dir.File("bigtiff.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 16x8 gradient: -depth 8 '" + Classic + "' && tiffcp -8 '" + Classic +
                                 "' '" + Big + "'"),
              0);
    ExpectEndsAsItsRowSays(Big, {true, 0, "the file is a BigTIFF (64-bit offsets), which is not read"});
}

// The preview of a page declared far larger than its data (16384 x 16384 of 8 bits in one LZW strip
// of 64 KB, enough for that size by the density rule, that decodes to no row) is decoded reduced, a
// band of rows at a time, never whole: within the table's bound (the whole page takes 256 MB).
TEST(HostileFiles, APreviewOfAPageFarLargerThanItsDataStaysWithinTheBound) {
    tifftest::TiffBuilder T(true);
    const std::vector<uint8_t> Strip = tifftest::LzwClearCodes(58300);
    T.AddIFD({T.Longs(256, {16384}), T.Longs(257, {16384}), T.Shorts(258, {8}), T.Shorts(259, {5}), T.Shorts(262, {1}),
              T.Longs(273, {0}), T.Shorts(277, {1}), T.Longs(278, {16384}), T.Longs(279, {uint32_t(Strip.size())})});
    std::vector<uint8_t>& File = T.Data();
    T.Set32(File, 8 + 2 + 12 * 5 + 8, uint32_t(File.size()));
    File.insert(File.end(), Strip.begin(), Strip.end());
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("declared-16384-square-decoding-to-no-row.tif");
    qmtest::WriteFileBytes(Path, File);
    ExpectEndsAsItsRowSays(Path, {false, 357, nullptr, false, 0, 353, 200});  // reduced by 46
}

// Each page as the I/O component loads it, in part too: whether the load was cut short, its size
// and pixel rows; nothing when it shows nothing.
std::vector<std::vector<uint8_t>> LoadedPages(const std::vector<uint8_t>& Bytes) {
    TVelbrinIO Reader(nullptr);
    plat::TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Stream.SetPosition(0);
    Reader.ParamsFromStream(Stream);
    std::vector<std::vector<uint8_t>> Pages;
    for (int32_t k = 0; k < std::max(Reader.Params().ImageCount, 1); ++k) {
        TVelbrinIO Loader(nullptr);
        Loader.Params().SetImageIndex(k);
        std::vector<uint8_t> Page;
        try {
            Loader.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), 0);
        } catch (const std::exception&) {}
        TVLBitmap& B = *Loader.GetVLBitmap();
        if (B.GetWidth() > 0) {
            const int32_t Size[4] = {B.GetWidth(), B.GetHeight(), int32_t(B.GetPixelFormat()),
                                     int32_t(Loader.AbortRequested.load())};
            Page.assign(reinterpret_cast<const uint8_t*>(Size), reinterpret_cast<const uint8_t*>(Size + 4));
            const size_t RowBytes = (size_t(B.GetWidth()) * size_t(B.GetBitCount()) + 7) / 8;
            for (int32_t Row = 0; Row < B.GetHeight(); ++Row)
                Page.insert(Page.end(), B.GetScanLine(Row), B.GetScanLine(Row) + RowBytes);
        }
        Pages.push_back(std::move(Page));
    }
    return Pages;
}

// The check of the pictures after a TIFF edit decodes each page before and after it on two threads.
QM_THREADED_SUITE(HostileTiffEdit);

// An edit of a damaged TIFF's metadata keeps every page's picture as the loader reads it (a page
// shown in part keeps what it shows), or is refused with its reason and writes nothing.
TEST(HostileTiffEdit, KeepsEveryPictureOrIsRefused) {
    namespace fs = std::filesystem;
    // The codecs' default hooks (the LZW decoder among them) as every program that reads pictures
    // has them: without them an LZW page is judged by its bytes alone (TiffPictureCheck tests).
    VLIOModuleStartup();
    size_t Edited = 0, Refused = 0;
    for (const auto& Entry : fs::directory_iterator(qmtest::TestDataPath("hostile/tiff"))) {
        SCOPED_TRACE(Entry.path().filename().string());
        const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Entry.path().string());
        plat::TMemoryStream Source, Dest;
        Source.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        TIOParamsVals Baseline(nullptr), Params(nullptr);
        Params.EXIF_Artist = "Edited";
        Params.IPTC_Info->AddStringItem(2, 120, "A caption");
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        if (!VLTiffInjectMetadata(Source, Dest, 0, Baseline, Params, true, Progress)) {
            EXPECT_EQ(Dest.Size(), 0);
            EXPECT_FALSE(Progress.AbortReason.empty());
            ++Refused;
            continue;
        }
        ++Edited;
        const std::vector<uint8_t> After(static_cast<const uint8_t*>(Dest.Memory()),
                                         static_cast<const uint8_t*>(Dest.Memory()) + Dest.Size());
        const auto PagesBefore = LoadedPages(Bytes), PagesAfter = LoadedPages(After);
        ASSERT_EQ(PagesAfter.size(), PagesBefore.size());
        for (size_t k = 0; k < PagesBefore.size(); ++k) {
            if (!PagesBefore[k].empty()) {
                EXPECT_EQ(PagesAfter[k], PagesBefore[k]) << "page " << k + 1;
            }
        }
    }
    // Both answers occur: sound pages are edited, damage the editor cannot carry is refused.
    EXPECT_GT(Edited, 0u);
    EXPECT_GT(Refused, 0u);
}

}  // namespace
}  // namespace velbrin
