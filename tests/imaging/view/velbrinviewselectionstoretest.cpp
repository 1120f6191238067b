// Selections kept and edited: the selection record written and read back (fitted to a smaller
// image, to another layer, merged), damaged records refused with the selection unchanged, the
// stack of saved selections, and the operations on the selected area as a whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/image.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::FillRGB;
using velbrin::testing::ViewScene;

namespace {

struct StoreScene : ViewScene {
    StoreScene(int32_t W, int32_t H) : ViewScene(200, 200, plat::ssNone) {
        FillRGB(*View->GetVLBitmap(), W, H, TRGB{10, 20, 30});
        View->Update();
        View->SetSelectionBase(vlsbBitmap);
    }
    TVelbrinView& V() { return *View; }
    TVLMask& Mask() { return *View->SelectionMask(); }
};

std::vector<uint8_t> Bytes(plat::TMemoryStream& S) {
    const auto* p = static_cast<const uint8_t*>(S.Memory());
    return std::vector<uint8_t>(p, p + S.Size());
}

std::vector<uint8_t> MaskBytes(TVLMask& M) {
    return std::vector<uint8_t>(M.Bits(), M.Bits() + int64_t(M.RowLen()) * M.Height());
}

int32_t Le32(const std::vector<uint8_t>& B, size_t At) {
    return int32_t(B[At] | B[At + 1] << 8 | B[At + 2] << 16 | uint32_t(B[At + 3]) << 24);
}

void Put32(std::vector<uint8_t>& B, size_t At, int32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = uint8_t(uint32_t(V) >> (8 * i));
}

TEST(SelectionStream, RoundTripGivesTheSameMaskBoxAndOutline) {
    StoreScene s(10, 3);
    s.V().Select(2, 0, 6, 2, vlspReplace);  // columns 2..5, rows 0..1
    plat::TMemoryStream st;
    s.V().SaveSelectionToStream(st);
    const std::vector<uint8_t> b = Bytes(st);
    const int32_t n = s.V().GetPolySelCount();
    EXPECT_EQ(n, 4);
    EXPECT_EQ(b.size(), size_t(58 + 8 * n + 3 * 4));  // 10 one-bit pixels: rows of 4 bytes
    EXPECT_EQ(Le32(b, 0), 10);
    EXPECT_EQ(Le32(b, 4), 3);
    EXPECT_EQ(Le32(b, 8), n);
    const size_t maskAt = 12 + 8 * n + 16 + 1 + 8;
    EXPECT_EQ(Le32(b, maskAt), 1);
    EXPECT_EQ(Le32(b, maskAt + 4), 2);   // left
    EXPECT_EQ(Le32(b, maskAt + 12), 5);  // right
    // Rows bottom-up: the last row of the image comes first and is empty; row 0 comes last.
    EXPECT_EQ(b[maskAt + 21], 0);
    EXPECT_EQ(b[maskAt + 21 + 8], 0x3C);

    const std::vector<uint8_t> bits = MaskBytes(s.Mask());
    const std::vector<plat::TPoint> points(s.V().GetPolySelArray(), s.V().GetPolySelArray() + n);
    s.V().DeSelect();
    ASSERT_FALSE(s.V().SelectionExists());
    st.SetPosition(0);
    EXPECT_TRUE(s.V().LoadSelectionFromStream(st, vlrsNone));
    EXPECT_TRUE(s.V().SelectionExists());
    EXPECT_EQ(MaskBytes(s.Mask()), bits);
    EXPECT_EQ(s.Mask().X1, 2);
    EXPECT_EQ(s.Mask().Y1, 0);
    EXPECT_EQ(s.Mask().X2, 5);
    EXPECT_EQ(s.Mask().Y2, 1);
    ASSERT_EQ(s.V().GetPolySelCount(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(s.V().GetPolySel(i).X, points[size_t(i)].X);
}

TEST(SelectionStream, EmptySelectionLoadsAsNoSelectionUnderEveryOption) {
    for (TVLRSOptions o : {vlrsNone, vlrsMoveToAdapt, vlrsSyncLayers}) {
        StoreScene s(20, 20);
        plat::TMemoryStream st;
        s.V().SaveSelectionToStream(st);
        s.V().Select(1, 1, 5, 5, vlspReplace);
        st.SetPosition(0);
        s.V().LoadSelectionFromStream(st, o);
        EXPECT_FALSE(s.V().SelectionExists()) << int(o);
        EXPECT_TRUE(s.Mask().IsEmpty());
        EXPECT_EQ(s.Mask().Width(), 20);
    }
}

TEST(SelectionStream, NarrowerImageMovesOrCutsTheSelection) {
    struct Case {
        TVLRSOptions Option;
        int32_t NewWidth;
        int32_t X1, X2;  // expected mask box columns
    } cases[] = {
        {vlrsMoveToAdapt, 30, 20, 29},  // right edge 34 > 30: moved so that it ends at column 29
        {vlrsNone, 30, 25, 29},         // cut at the border
        {vlrsMoveToAdapt, 34, 25, 33},  // right edge equal to the width: not moved, last column cut
    };
    for (const Case& c : cases) {
        StoreScene s(40, 20);
        s.V().Select(25, 5, 35, 10, vlspReplace);
        plat::TMemoryStream st;
        s.V().SaveSelectionToStream(st);
        FillRGB(*s.V().GetVLBitmap(), c.NewWidth, 20, TRGB{0, 0, 0});
        s.V().Update();
        st.SetPosition(0);
        s.V().LoadSelectionFromStream(st, c.Option);
        EXPECT_EQ(s.Mask().Width(), c.NewWidth);
        EXPECT_EQ(s.Mask().X1, c.X1) << int(c.Option) << " " << c.NewWidth;
        EXPECT_EQ(s.Mask().X2, c.X2) << int(c.Option) << " " << c.NewWidth;
        EXPECT_EQ(s.Mask().Y1, 5);
    }
}

TEST(SelectionStream, LayerSwitchKeepsTheSelectionOnTheImage) {
    StoreScene s(40, 20);
    TVLLayer* upper = s.V().GetLayer(s.V().LayersAdd());
    FillRGB(*upper->Bitmap, 40, 20, TRGB{1, 2, 3});
    upper->PosX = 10;
    s.V().Update();
    s.V().Select(2, 2, 6, 6, vlspReplace);  // on layer 1, which lies 10 pixels to the right
    s.V().SetLayersCurrent(0);
    EXPECT_TRUE(s.V().SelectionExists());
    EXPECT_EQ(s.V().GetSavedSelectionsCount(), 0);
    EXPECT_EQ(s.Mask().X1, 12);
    EXPECT_EQ(s.Mask().X2, 15);
    EXPECT_EQ(s.Mask().Y1, 2);
    s.V().SetLayersCurrent(1);
    EXPECT_EQ(s.Mask().X1, 2);
    EXPECT_EQ(s.Mask().X2, 5);
}

TEST(SelectionStream, MergeAddsTheRecordsSelection) {
    StoreScene s(30, 30);
    s.V().Select(0, 0, 5, 5, vlspReplace);
    plat::TMemoryStream st;
    s.V().SaveSelectionToStream(st);
    s.V().Select(20, 20, 25, 25, vlspReplace);
    st.SetPosition(0);
    EXPECT_TRUE(s.V().MergeSelectionFromStream(st));
    EXPECT_TRUE(s.V().SelectionExists());
    int selected = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) selected += s.Mask().GetPixel(x, y) != 0;
    EXPECT_EQ(selected, 50);
    EXPECT_TRUE(s.Mask().IsPointInside(0, 0));
    EXPECT_TRUE(s.Mask().IsPointInside(24, 24));
    EXPECT_EQ(s.Mask().X1, 0);
    EXPECT_EQ(s.Mask().X2, 24);
}

TEST(SelectionStream, MergingAnEightBitRecordIntoAOneBitMaskSelects) {
    StoreScene s(10, 10);
    s.V().SetSelectionMaskDepth(8);
    s.V().SetSelectionIntensity(40);
    s.V().Select(1, 1, 3, 3, vlspReplace);
    plat::TMemoryStream st;
    s.V().SaveSelectionToStream(st);
    s.V().SetSelectionMaskDepth(1);
    s.V().Select(5, 5, 6, 6, vlspReplace);
    st.SetPosition(0);
    s.V().MergeSelectionFromStream(st);
    EXPECT_EQ(s.Mask().GetPixel(1, 1), 1);
    EXPECT_EQ(s.Mask().GetPixel(5, 5), 1);
    EXPECT_EQ(s.Mask().GetPixel(4, 4), 0);
}

TEST(SelectionStream, DamagedRecordsAreRefusedWithTheSelectionUnchanged) {
    StoreScene s(16, 8);
    s.V().Select(2, 2, 6, 6, vlspReplace);
    plat::TMemoryStream st;
    s.V().SaveSelectionToStream(st);
    const std::vector<uint8_t> good = Bytes(st);
    const size_t n = size_t(Le32(good, 8));
    const size_t bppAt = 12 + 8 * n + 16 + 1 + 8;

    s.V().Select(8, 1, 12, 3, vlspReplace);  // the selection that must survive
    const std::vector<uint8_t> before = MaskBytes(s.Mask());

    std::vector<std::vector<uint8_t>> bad;
    for (size_t cut = 0; cut < good.size(); ++cut) bad.emplace_back(good.begin(), good.begin() + long(cut));
    auto with = [&](size_t At, int32_t V) {
        std::vector<uint8_t> b = good;
        Put32(b, At, V);
        bad.push_back(b);
    };
    with(0, -1);          // negative width
    with(4, -5);          // negative height
    with(4, INT32_MAX);   // rows far beyond the record
    with(0, INT32_MAX);   // rows of 256 MiB each
    with(8, -1);          // negative point count
    with(8, INT32_MAX);   // points far beyond the record
    with(8, 0x20000000);  // 8 x N overflows 32 bits
    with(bppAt, 3);       // neither 1 nor 8 bits
    with(bppAt, 8);       // eight times the bits the record holds
    for (const auto& b : bad) {
        plat::TMemoryStream in;
        if (!b.empty()) in.WriteBuffer(b.data(), int64_t(b.size()));
        in.SetPosition(0);
        EXPECT_THROW(s.V().LoadSelectionFromStream(in, vlrsNone), plat::EReadError) << b.size();
        in.SetPosition(0);
        EXPECT_THROW(s.V().MergeSelectionFromStream(in), plat::EReadError) << b.size();
        EXPECT_EQ(MaskBytes(s.Mask()), before);
        EXPECT_TRUE(s.V().SelectionExists());
        EXPECT_EQ(s.Mask().X1, 8);
    }
    // Any single flipped bit either loads a selection of the image's size or is refused.
    for (size_t i = 0; i < good.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> b = good;
            b[i] ^= uint8_t(1 << bit);
            plat::TMemoryStream in;
            in.WriteBuffer(b.data(), int64_t(b.size()));
            in.SetPosition(0);
            try {
                s.V().LoadSelectionFromStream(in, vlrsMoveToAdapt);
            } catch (const plat::EReadError&) {}
            ASSERT_EQ(s.Mask().Width(), 16);
            ASSERT_EQ(s.Mask().Height(), 8);
        }
}

TEST(SavedSelections, StackPushRestoreDiscard) {
    StoreScene s(20, 20);
    EXPECT_FALSE(s.V().RestoreSelection(true, vlrsNone));
    EXPECT_FALSE(s.V().DiscardSavedSelection());
    s.V().Select(1, 1, 4, 4, vlspReplace);
    s.V().SaveSelection();
    s.V().Select(10, 10, 12, 12, vlspReplace);
    s.V().SaveSelection();
    EXPECT_EQ(s.V().GetSavedSelectionsCount(), 2);
    s.V().DeSelect();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(s.V().RestoreSelection(false, vlrsNone));
        EXPECT_EQ(s.Mask().X1, 10);
        EXPECT_EQ(s.V().GetSavedSelectionsCount(), 2);
    }
    EXPECT_TRUE(s.V().DiscardSavedSelection());
    EXPECT_TRUE(s.V().RestoreSelection(true, vlrsNone));
    EXPECT_EQ(s.Mask().X1, 1);
    EXPECT_EQ(s.Mask().X2, 3);
    EXPECT_EQ(s.V().GetSavedSelectionsCount(), 0);
}

TEST(SelectionEdit, InvertSelection) {
    StoreScene s(10, 10);
    s.V().InvertSelection();  // nothing selected: nothing selected after
    EXPECT_TRUE(s.Mask().IsEmpty());
    s.V().Select(2, 2, 5, 5, vlspReplace);
    s.V().InvertSelection();
    EXPECT_FALSE(s.Mask().IsPointInside(3, 3));
    EXPECT_TRUE(s.Mask().IsPointInside(0, 0));
    EXPECT_TRUE(s.Mask().IsPointInside(5, 5));
    s.V().Select(0, 0, 10, 10, vlspReplace);
    s.V().InvertSelection();  // a full selection goes
    EXPECT_FALSE(s.V().SelectionExists());
}

TEST(SelectionEdit, AlphaAndColourOfTheSelectedPixels) {
    StoreScene s(6, 4);
    s.V().SetSelectedAreaAlpha(0);  // no selection: the whole image
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(s.V().GetVLBitmap()->GetAlpha(x, y), 0);
    s.V().Select(1, 1, 3, 2, vlspReplace);
    s.V().SetSelectedAreaAlpha(200);
    s.V().SetSelectedPixelsColor(TRGB{1, 2, 3});
    TVLBitmap& b = *s.V().GetVLBitmap();
    EXPECT_EQ(b.GetAlpha(1, 1), 200);
    EXPECT_EQ(b.GetAlpha(2, 1), 200);
    EXPECT_EQ(b.GetAlpha(3, 1), 0);
    EXPECT_EQ(b.GetPixels_vl24RGB(2, 1).r, 3);
    EXPECT_EQ(b.GetPixels_vl24RGB(0, 0).r, 30);
    s.V().SetAlphaRangePixelsColor(150, 255, TRGB{9, 9, 9});
    EXPECT_EQ(b.GetPixels_vl24RGB(1, 1).g, 9);
    EXPECT_EQ(b.GetPixels_vl24RGB(0, 0).g, 20);
}

TEST(SelectionEdit, AssignSelToAnotherViewTakesTheBoxOrTheWholeImage) {
    StoreScene s(8, 8);
    s.V().GetVLBitmap()->SetPixels_vl24RGB(3, 3, TRGB{7, 7, 7});
    s.V().SetBackGround(0x000000FF);  // red
    StoreScene t(2, 2);
    s.V().AssignSelTo(t.V());
    EXPECT_EQ(t.V().GetVLBitmap()->GetWidth(), 8);
    s.V().SelectEllipse(3, 3, 4, 4, vlspReplace);
    s.V().AssignSelTo(t.V());
    TVLBitmap& b = *t.V().GetVLBitmap();
    EXPECT_EQ(b.GetWidth(), s.Mask().X2 - s.Mask().X1 + 1);
    EXPECT_EQ(b.GetPixels_vl24RGB(3 - s.Mask().X1, 3 - s.Mask().Y1).r, 7);
    EXPECT_EQ(b.GetPixels_vl24RGB(0, 0).r, 255);  // outside the ellipse: the background
    EXPECT_EQ(t.V().Background(), plat::TColor(0x000000FF));
}

}  // namespace

namespace {

TEST(SelectionEdit, AssignSelToAnImageControlFillsItsPicture) {
    StoreScene s(6, 4);
    s.V().GetVLBitmap()->SetPixels_vl24RGB(3, 2, TRGB{1, 2, 3});
    auto* image = new plat::TImage(&s.Form);
    image->SetParent(&s.Form);
    s.V().AssignSelTo(*image);  // nothing selected: the whole image
    EXPECT_EQ(image->Picture().Width(), 6);
    EXPECT_EQ(image->Picture().Height(), 4);
    s.V().Select(2, 1, 5, 3, vlspReplace);
    s.V().AssignSelTo(*image);
    plat::TBitmap& b = image->Picture().Bitmap();
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_TRUE(b.Modified());
    const uint8_t* p = b.ScanLine(1) + 3;  // blue, green, red of the pixel (3, 2)
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{1, 2, 3}));
}

TEST(SelectionEdit, CopiesIntoPlatformBitmaps) {
    StoreScene s(6, 4);
    TVLBitmap& b = *s.V().GetVLBitmap();
    b.SetPixels_vl24RGB(2, 1, TRGB{1, 2, 3});
    plat::TBitmap whole;
    s.V().AssignSelTo(whole);  // nothing selected: the whole image
    EXPECT_EQ(whole.Width(), 6);
    EXPECT_TRUE(whole.Modified());
    s.V().Select(2, 1, 4, 3, vlspReplace);
    plat::TBitmap part;
    s.V().CopySelectionToBitmap(part);
    ASSERT_EQ(part.Width(), 2);
    ASSERT_EQ(part.Height(), 2);
    EXPECT_EQ(part.PixelFormat(), plat::pf24bit);
    EXPECT_EQ(part.ScanLine(0)[0], 1);  // blue, green, red of the pixel (2, 1)
    EXPECT_EQ(part.ScanLine(0)[2], 3);

    // Drawn with its alpha over what the bitmap holds: a transparent pixel leaves it.
    plat::TBitmap over;
    over.SetPixelFormat(plat::pf24bit);
    over.SetSize(8, 6);
    for (int32_t y = 0; y < 6; ++y) std::memset(over.ScanLine(y), 0xEE, 24);
    s.V().CopyToBitmapWithAlpha(over, 1, 1);  // no alpha channel: only converted
    EXPECT_EQ(over.ScanLine(1)[3], 0xEE);
    b.SetAlpha(0, 0, 0);
    s.V().CopyToBitmapWithAlpha(over, 1, 1);
    EXPECT_EQ(over.ScanLine(1)[3], 0xEE);               // pixel (0, 0) of the image: transparent
    EXPECT_EQ(over.ScanLine(2)[ptrdiff_t{3} * 2], 10);  // image pixel (1, 1): the fill colour's blue
    EXPECT_EQ(over.ScanLine(2)[ptrdiff_t{3} * 3], 1);   // image pixel (2, 1)
}

}  // namespace

namespace {

// A selection on a layer at a negative position comes back whole on that layer, and across a
// switch to layer 0 and back keeps what layer 0 could hold, in place.
TEST(SelectionStream, LayerAtANegativePositionKeepsItsSelection) {
    StoreScene s(40, 20);
    TVLLayer* upper = s.V().GetLayer(s.V().LayersAdd());
    FillRGB(*upper->Bitmap, 40, 20, TRGB{1, 2, 3});
    upper->PosX = -10;
    s.V().Update();
    s.V().Select(2, 2, 30, 6, vlspReplace);
    s.V().SaveSelection();
    s.V().DeSelect();
    ASSERT_TRUE(s.V().RestoreSelection(true, vlrsSyncLayers));
    EXPECT_EQ(s.Mask().X1, 2);
    EXPECT_EQ(s.Mask().X2, 29);
    s.V().SetLayersCurrent(0);
    EXPECT_EQ(s.Mask().X1, 0);  // columns 2..9 lie left of layer 0
    EXPECT_EQ(s.Mask().X2, 19);
    s.V().SetLayersCurrent(1);
    EXPECT_EQ(s.Mask().X1, 10);
    EXPECT_EQ(s.Mask().X2, 29);
}

}  // namespace
