// Text records of metafiles drawn with the toolkit's fonts once the application object exists.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/gdi/metafile.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmfbuilder.h"

using namespace plat;

namespace {

TEST(MetafileText, TextOutputIsDrawnAtItsReferencePoint) {
    // Black text "HH" 20 pixels high with its top-left corner at (10, 10) on a transparent background.
    qmtest::TWmfBuilder b;
    b.Record(0x02FB, {-20, 0, 0, 0, 700, 0, 0, 0, 0});  // font, bold, 20 pixels
    b.Select(0);
    b.Record(0x0102, {1});                  // transparent background
    b.Record(0x0521, {2, 0x4848, 10, 10});  // TextOut "HH" at (10, 10)
    TMetafile m;
    m.LoadFromBytes(b.Bytes(100, 50, 96));
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 300; ++x) bmp.ScanLine(y)[x] = 0xFF;
    const TMetafilePlayReport r = m.Draw(bmp, {0, 0, 100, 50});
    EXPECT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(r.Skipped, 0);
    int inside = 0, outside = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t* p = bmp.ScanLine(y) + ptrdiff_t(x) * 3;
            if (p[0] > 100) continue;
            (x >= 10 && x < 60 && y >= 10 && y < 35 ? inside : outside)++;
        }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
}

// Peak resident memory of the process so far, in bytes.
int64_t PeakMemory() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return int64_t(Usage.ru_maxrss) * 1024;
}

// A text of 21 characters from many scripts in a font of 16,000 pixels (and the same at 30,000, which
// once crashed the toolkit) on a 100 x 100 picture: passed over, the rest played, without the time
// and memory a glyph of that size takes to rasterise.
TEST(MetafileText, AFontFarLargerThanThePictureIsPassedOver) {
    const std::vector<uint8_t> File =
        qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/metafile/emf-text-height-16000.emf"));
    ASSERT_EQ(File.size(), 356u);
    ASSERT_EQ(File[0x70] | File[0x71] << 8, 16000);  // the font record's height
    for (int height : {16000, 30000}) {
        SCOPED_TRACE(height);
        std::vector<uint8_t> bytes = File;
        bytes[0x70] = uint8_t(height);
        bytes[0x71] = uint8_t(height >> 8);
        TMetafile m;
        m.LoadFromBytes(bytes);
        TBitmap bmp;
        bmp.SetPixelFormat(pf24bit);
        bmp.SetSize(100, 100);
        const int64_t before = PeakMemory();
        const TMetafilePlayReport r = m.Draw(bmp, {0, 0, 100, 100});
        EXPECT_LT(PeakMemory() - before, int64_t(48) << 20);
        EXPECT_FALSE(r.Aborted) << r.Reason;
        EXPECT_EQ(r.Skipped, 1);  // the text record
    }
}

}  // namespace
