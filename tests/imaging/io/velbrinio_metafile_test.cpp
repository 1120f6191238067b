#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <fstream>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmetafilesize.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "platform/gdi/metafile.h"
#include "platform/rtl/addresssanitizer.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"
#include "tests/support/wmfbuilder.h"

namespace velbrin {
namespace {

TEST(MetafileDrawSize, FollowsTheSizeRules) {
    struct TCase {
        int32_t W, H, MW, MH, OutW, OutH;  // OutW 0: refused
    };
    const TCase cases[] = {
        {-1, 200, 400, 100, 800, 200},      // width in proportion
        {300, -1, 400, 100, 300, 75},       // height in proportion
        {-1, -1, 400, 100, 400, 100},       // the picture's own size
        {50, 60, 400, 100, 50, 60},         // as asked
        {40000, 20000, 1, 1, 16000, 8000},  // the longer side cut
        {20000, 40000, 1, 1, 8000, 16000},
        {-1, -1, 64000, 100, 16000, 25},
        {1, -1, 400, 100, 0, 0},  // the proportion rounds to nothing
        {-1, 50, 400, 0, 0, 0},   // no height to take a proportion from
    };
    for (const TCase& c : cases) {
        int32_t w = -7, h = -7;
        const bool ok = VLMetafileDrawSize(c.W, c.H, c.MW, c.MH, w, h);
        EXPECT_EQ(ok, c.OutW != 0) << c.W << " x " << c.H;
        if (ok) {
            EXPECT_EQ(std::pair(w, h), std::pair(c.OutW, c.OutH)) << c.W << " x " << c.H;
        }
    }
}

constexpr uint32_t kRed = 0x0000FF;

// 20 x 10 pixels: a red square (0,0)-(10,10) without outline, the right half left undrawn; with
// Key a second square (10,0)-(15,10) in the alpha key colour.
std::vector<uint8_t> HalfRed(bool Key = false) {
    qmtest::TWmfBuilder b;
    b.SolidBrush(kRed);
    b.Select(0);
    b.Pen(5, 0, 0);
    b.Select(1);
    b.Rectangle(0, 0, 10, 10);
    if (Key) {
        b.SolidBrush(0x010203);
        b.Select(2);
        b.Rectangle(10, 0, 15, 10);
    }
    return b.Bytes(20, 10, 96);
}

TRGB Pixel(TVelbrinIO& IO, int X, int Y) { return IO.GetVLBitmap()->GetPixels_vl24RGB(X, Y); }

// Peak resident memory of the process so far, in bytes.
int64_t PeakResidentBytes() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return int64_t(Usage.ru_maxrss) * 1024;
}

TEST(ImportMetaFile, DrawsAtTheAskedSizeOnTheBackgroundWithKeyColourAlpha) {
    TVelbrinIO IO(nullptr);
    IO.GetVLBitmap()->Allocate(3, 3, vl24RGB);
    plat::TMetafile m;
    m.LoadFromBytes(HalfRed(true));

    IO.ImportMetaFile(m, 0, 100, true);  // nothing happens
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 3);
    EXPECT_FALSE(IO.AbortRequested);

    IO.ImportMetaFile(m, -1, -1, true);
    ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
    TVLBitmap& b = *IO.GetVLBitmap();
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(std::pair(b.GetWidth(), b.GetHeight()), std::pair(20, 10));
    EXPECT_EQ(IO.Params().FileType, VLFileTypeWMF);
    EXPECT_EQ(IO.Params().Width, 20);
    EXPECT_EQ(Pixel(IO, 5, 5), (TRGB{0, 0, 255}));
    EXPECT_EQ(b.GetAlpha(5, 5), 255);
    EXPECT_EQ(b.GetAlpha(17, 5), 0);               // not drawn
    EXPECT_EQ(b.GetAlpha(12, 5), 0);               // drawn in the key colour
    EXPECT_EQ(Pixel(IO, 17, 5), (TRGB{0, 0, 0}));  // the component's background

    // Height 20 with the width in proportion; without alpha the image has none.
    IO.ImportMetaFile(m, -1, 20, false);
    EXPECT_EQ(std::pair(b.GetWidth(), b.GetHeight()), std::pair(40, 20));
    EXPECT_EQ(m.Width(), 40);  // the metafile's size is changed in place
    EXPECT_FALSE(b.GetHasAlphaChannel());
    EXPECT_EQ(Pixel(IO, 19, 19), (TRGB{0, 0, 255}));
    EXPECT_EQ(Pixel(IO, 35, 0), (TRGB{0, 0, 0}));
}

QM_THREADED_SUITE(ImportMetafile);

TEST(ImportMetafile, FilesLoadThroughTheRegistryAndBadOnesSayWhy) {
    VLIOModuleStartup();
    qmtest::TempDir dir;
    const std::vector<uint8_t> good = HalfRed();
    std::ofstream(dir.File("half.wmf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), good.size());
    TVelbrinIO IO(nullptr);
    int finished = 0;
    IO.OnFinishWork = [&](plat::TObject*) { ++finished; };
    IO.LoadFromFile(dir.File("half.wmf"));
    ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(IO.Params().FileName, dir.File("half.wmf"));
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 20);
    EXPECT_TRUE(IO.GetVLBitmap()->GetHasAlphaChannel());

    // A cut file draws what it holds and says why it stopped.
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() - 6);
    std::ofstream(dir.File("cut.wmf"), std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), cut.size());
    IO.LoadFromFile(dir.File("cut.wmf"));
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_NE(IO.AbortReason().find("end record"), std::string::npos) << IO.AbortReason();
    EXPECT_EQ(Pixel(IO, 5, 5), (TRGB{0, 0, 255}));

    // No metafile at all: refused with the reason, the exception reaching the caller.
    std::ofstream(dir.File("bad.wmf"), std::ios::binary) << "not a metafile at all, only text";
    EXPECT_THROW(IO.ImportMetafile(dir.File("bad.wmf"), -1, -1, false), plat::EInvalidGraphic);
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_NE(IO.AbortReason().find("no metafile header"), std::string::npos) << IO.AbortReason();
}

// Through the registry's load, as a viewer loads, a damaged metafile is a refusal with its reason
// and no exception: the inverted frame, the inverted placeable box and bytes that are no metafile.
TEST(ImportMetafile, LoadFromFileRefusesADamagedFileWithItsReason) {
    VLIOModuleStartup();
    qmtest::TempDir dir;
    std::ofstream(dir.File("text.emf"), std::ios::binary) << "not a metafile at all, only text";
    const struct {
        std::string File;
        const char* Reason;
    } cases[] = {{qmtest::TestDataPath("hostile/metafile/emf-frame-inverted-1m.emf"), "frame is inverted"},
                 {qmtest::TestDataPath("hostile/metafile/emf-frame-inverted-2p30.emf"), "frame is inverted"},
                 {qmtest::TestDataPath("hostile/metafile/wmf-inverted-placeable-box.wmf"), "bounds are inverted"},
                 {dir.File("text.emf"), "no metafile header"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TVelbrinIO IO(nullptr);
        int finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++finished; };
        EXPECT_NO_THROW(IO.LoadFromFile(c.File));
        EXPECT_TRUE(IO.AbortRequested);
        EXPECT_NE(IO.AbortReason().find(c.Reason), std::string::npos) << IO.AbortReason();
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 0);
    }
    // A file that is not there still raises its open error.
    TVelbrinIO IO(nullptr);
    EXPECT_THROW(IO.LoadFromFile(dir.File("absent.emf")), plat::EFOpenError);
}

TEST(ImportMetafile, RunsOnAnIOThreadUnderTheAsynchronousRule) {
    qmtest::TempDir dir;
    const std::vector<uint8_t> good = HalfRed();
    std::ofstream(dir.File("half.wmf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), good.size());
    TVLBitmap bitmap;
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&bitmap);
    IO.SetAsyncEnabled(true);
    std::atomic<int> finished{0};
    IO.OnFinishWork = [&](plat::TObject*) { ++finished; };
    IO.ImportMetafile(dir.File("half.wmf"), 40, -1, false);
    IO.WaitThreads(false);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(IO.AbortRequested) << IO.AbortReason();
    EXPECT_EQ(std::pair(bitmap.GetWidth(), bitmap.GetHeight()), std::pair(40, 20));
}

TEST(MergeMetafile, ChangesOnlyThePixelsUnderTheDrawingLessOne) {
    qmtest::TempDir dir;
    qmtest::TWmfBuilder b;
    b.SolidBrush(kRed);
    b.Select(0);
    b.Rectangle(0, 0, 20, 20);  // the whole picture, outlined in black
    const std::vector<uint8_t> bytes = b.Bytes(20, 20, 96);
    std::ofstream(dir.File("full.wmf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TVelbrinIO IO(nullptr);
    TVLBitmap& img = *IO.GetVLBitmap();
    img.Allocate(200, 200, vl24RGB);
    img.Fill(0xFFFFFF);
    IO.MergeMetafile(dir.File("full.wmf"), 10, 10, 100, 100);
    ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
    int minX = 999, minY = 999, maxX = -1, maxY = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (!(img.GetPixels_vl24RGB(x, y) == TRGB{255, 255, 255}))
                minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    EXPECT_EQ(minX, 10);
    EXPECT_EQ(minY, 10);
    EXPECT_EQ(maxX, 108);
    EXPECT_EQ(maxY, 108);
    EXPECT_EQ(img.GetPixels_vl24RGB(50, 50), (TRGB{0, 0, 255}));
}

// Every metafile under tests/data/hostile/metafile is drawn from its file at its own size with
// alpha and ends as its row says: refused with a reason, or drawn (the reason says where a play
// stopped early), never a crash, a hang or a huge allocation.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(ImportMetafile, HostileFilesEndAsTheirRowsSay) {
    struct TRow {
        const char* File;
        const char* Reason;     // nullptr: drawn to the end
        int32_t Width;          // 0: nothing loaded
        bool RedSquare = true;  // the file draws a red square at (5, 5) before its damage
    };
    const TRow rows[] = {
        {"emf-clip-region-of-20000-overlapping-rectangles.emf", "region needs more work than allowed", 20},
        {"emf-dibpatternbrush-bits-outside-the-record.emf", "shorter than its contents", 20},
        {"emf-extcreatepen-user-style-entries-beyond-the-record.emf", "shorter than its contents", 20},
        {"emf-extselectcliprgn-rectangles-beyond-the-region-data.emf", "shorter than its contents", 20},
        {"emf-fillrgn-region-data-past-the-record.emf", "shorter than its contents", 20},
        // A frame of 2^30 hundredths of a millimetre around a rectangle (10,10)-(50,50) of the
        // reference device (3.2 pixels a millimetre): at 96 pixels per inch the frame would be
        // 40,582,837 pixels across, 1.1811 of its pixels to one of the device, so the rectangle
        // and its outline cover (12,12)-(59,59): the picture is those 47 x 47 pixels.
        {"emf-frame-2pow30.emf", nullptr, 47},
        {"emf-path-of-ellipses-beyond-the-point-limit.emf", "path holds more points than allowed", 20},
        {"emf-pen-2p31-wide-clipped-beside-the-square.emf", nullptr, 20},
        {"wmf-createregion-scan-beyond-the-record.wmf", "shorter than its contents", 20},
        {"wmf-dibpatternbrush-dib-cut-short.wmf", nullptr, 20},
        {"wmf-inverted-placeable-box.wmf", "placeable bounds are inverted", 0},
        {"emf-header-size-past-the-end.emf", "header runs past the file", 0},
        {"emf-polypolygon-counts-beyond-the-point-total.emf", "shorter than its contents", 20},
        {"emf-record-size-not-a-multiple-of-4.emf", "shorter than its minimum", 20},
        {"emf-stretchdibits-bitmap-outside-its-record.emf", "shorter than its contents", 20},
        // Played with no text painter here; the text painter's own tests play it with one.
        {"emf-text-height-16000.emf", nullptr, 96, false},  // a frame of 1 x 1 inches
        {"emf-world-scale-1e8-then-huge-ellipse.emf", nullptr, 20},
        {"wmf-dib-declares-2p24-wide.wmf", nullptr, 20},
        {"wmf-object-60000-selected-and-state-restored-unsaved.wmf", nullptr, 20},
        {"wmf-polygon-count-beyond-its-record.wmf", "shorter than its contents", 20},
        {"wmf-record-size-past-the-end.wmf", "runs past the end", 20},
        {"wmf-record-size-zero.wmf", "shorter than its minimum", 20},
        // Enhanced frames from right to left and bottom to top (of 1 m and of 2^30 hundredths of a
        // millimetre) are damage, as inverted placeable boxes are.
        {"emf-frame-inverted-1m.emf", "frame is inverted", 0},
        {"emf-frame-inverted-2p30.emf", "frame is inverted", 0},
        // Frames of 4 m and 1 m (15118 and 3780 pixels square) around a red rectangle with its
        // outline at (10,10)-(30,20) of a reference device of 3.2 pixels a millimetre: 1.1811
        // picture pixels to each, (12,12)-(35,24) rounded, so the picture is those 23 x 12 pixels.
        {"emf-frame-4m-around-a-20x10-drawing.emf", nullptr, 23},
        {"emf-frame-1m-around-a-20x10-drawing.emf", nullptr, 23},
        // Files of other programs: a pattern fill of a two-colour brush (gnuplot), classic pens
        // with end-cap and join bits and wide dashed pens (Inkscape); drawn at their own sizes.
        {"emf-monobrush-pattern-fill-from-gnuplot.emf", nullptr, 498, false},
        {"wmf-classic-pens-with-cap-and-join-bits-from-inkscape.wmf", nullptr, 400, false},
        // A 253-unit pen around a 32000-wide ellipse and round corners of 24575 units, and
        // 120-unit pens around arcs and round shapes, in 40 x 40 pictures: only what can reach
        // the picture is outlined.
        {"wmf-ellipse-32000-wide-pen-253.wmf", nullptr, 40, false},
        {"wmf-roundrect-corner-24575-pen-253.wmf", nullptr, 28, false},
        {"wmf-pen-120-round-shapes-slow-523b.wmf", "runs past the end", 40, false},
        {"wmf-pen-120-round-shapes-timeout-531b.wmf", "runs past the end", 40, false},
        // Records charged by what they touch against one budget (at least 2^26 units, some 0.7 s):
        // a set of DIB bits whose source row lies 2^31 rows off; a user-styled pen 10^6 or 10^4
        // pixels wide with dashes of 4 and 2 on a 10^7 or 10^6 long line, and around a pie; 200
        // full-frame gradient rectangles, 300 full-frame parallelogram blits, 40 flood fills of a
        // 2048-pixel frame; 50 ellipses in a path widened three times; 42 ellipses in a path
        // widened three times, then filled and stroked by a 60-unit pen, figure by figure (not
        // played a second time for the alpha channel: that doubled the time of the refusal).
        {"emf-setdibits-ysrc-intmin-start1.emf", nullptr, 38, false},
        {"emf-line-user42-w1e6-len1e7.emf", "more work than allowed", 38, false},
        {"emf-line-user42-w1e4-len1e6.emf", "more work than allowed", 38, false},
        {"emf-userstyle-pen-1.7e9-pie-1e9-box.emf", "more work than allowed", 38, false},
        {"emf-gradient-200-full-rects-2048.emf", "more work than allowed", 1935, false},
        {"emf-plgblt-x300-2048.emf", "more work than allowed", 1935, false},
        {"emf-floodfill-border-x40-2048.emf", "more work than allowed", 1935, false},
        {"emf-widenpath-x50-widen3.emf", "more work than allowed", 38, false},
        {"emf-42-ellipses-widened-3-times-then-stroked-and-filled.emf", "more work than allowed", 38, false},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.File);
        TVelbrinIO IO(nullptr);
        const std::string path = qmtest::TestDataPath(std::string("hostile/metafile/") + r.File);
        const int64_t peakBefore = PeakResidentBytes();
        try {
            IO.ImportMetafile(path, -1, -1, true);
            EXPECT_NE(r.Width, 0) << "loaded";
        } catch (const plat::EInvalidGraphic& e) {
            EXPECT_EQ(r.Width, 0) << "refused: " << e.what();
        }
        // The sanitizers' shadow memory makes the resident size no measure of the load's.
        if (!plat::kAddressSanitizer && !kThreadSanitizer) {
            EXPECT_LT(PeakResidentBytes() - peakBefore, int64_t(64) << 20)
                << "the load took far more memory than the file holds";
        }
        EXPECT_EQ(IO.AbortRequested.load(), r.Reason != nullptr) << IO.AbortReason();
        if (r.Reason) {
            EXPECT_NE(IO.AbortReason().find(r.Reason), std::string::npos) << IO.AbortReason();
        }
        EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), r.Width);
        // A play stopped for the work its drawing needs is not played again over the key colour
        // for the alpha channel; a play stopped by damage is.
        if (r.Width) {
            const bool overBudget = IO.AbortReason().find("more work than allowed") != std::string::npos;
            EXPECT_EQ(IO.GetVLBitmap()->GetHasAlphaChannel(), !overBudget) << IO.AbortReason();
        }
        // The red square drawn before the damage is there.
        if (r.Width && r.RedSquare) {
            EXPECT_EQ(Pixel(IO, 5, 5), (TRGB{0, 0, 255}));
        }
    }
}

}  // namespace
}  // namespace velbrin
