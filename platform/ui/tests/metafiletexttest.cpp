// Text records of metafiles drawn with the toolkit's fonts once the application object exists.
#include <gtest/gtest.h>

#include "platform/gdi/metafile.h"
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

}  // namespace
