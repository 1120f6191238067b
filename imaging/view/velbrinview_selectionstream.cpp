// The selection as a stream record, and the stack of selections put aside.
//
// Record, little-endian, no header: mask width and height (int32 each); the outline's point count
// N (int32) and its N points (int32 x, y; a break is (0xFFFFF, 0xFFFFF)); the outline's box (four
// int32); whether a selection exists (one byte); the current layer's position when saved (two
// int32); the mask's bits per pixel (int32, 1 or 8); the mask's box (left, top, right, bottom,
// int32) and full flag (one byte); the mask's bits as held (bottom-up rows, 32-bit aligned).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlmask.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlrecordstream.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// A record read in full and checked, before anything of the view changes.
struct TSelectionRecord {
    int32_t Width = 0, Height = 0;
    std::vector<plat::TPoint> Points;
    int32_t BoxX1 = 0, BoxY1 = 0, BoxX2 = 0, BoxY2 = 0;
    bool Exists = false;
    int32_t LayerX = 0, LayerY = 0;
    TVLMask Mask;
};

void ReadSelectionRecord(plat::TStream& Stream, TSelectionRecord& R) {
    TVLRecordReader in(Stream, "Selection record damaged", "its end");
    R.Width = in.Int32("the mask width");
    R.Height = in.Int32("the mask height");
    if (R.Width < 0 || R.Height < 0) throw plat::EReadError("Selection record damaged: negative mask size");
    const int32_t n = in.Int32("the outline's point count");
    if (n < 0) throw plat::EReadError("Selection record damaged: negative outline point count");
    in.Need(int64_t(n) * 8, "the outline's points");
    R.Points.resize(static_cast<size_t>(n));
    for (auto& p : R.Points) {
        p.X = in.Int32("an outline point");
        p.Y = in.Int32("an outline point");
    }
    R.BoxX1 = in.Int32("the outline's box");
    R.BoxY1 = in.Int32("the outline's box");
    R.BoxX2 = in.Int32("the outline's box");
    R.BoxY2 = in.Int32("the outline's box");
    R.Exists = in.Byte("the selection flag");
    R.LayerX = in.Int32("the layer position");
    R.LayerY = in.Int32("the layer position");
    const int32_t bpp = in.Int32("the mask depth");
    if (bpp != 1 && bpp != 8)
        throw plat::EReadError("Selection record damaged: mask depth " + std::to_string(bpp) + " is neither 1 nor 8");
    for (int i = 0; i < 4; ++i) in.Int32("the mask's box");  // recomputed from the bits below
    const bool full = in.Byte("the mask's full flag");
    const int64_t rowLen = (int64_t(R.Width) * bpp + 31) / 32 * 4;
    const int64_t bytes = rowLen * R.Height;
    in.Need(bytes, "the mask bits");
    R.Mask.AllocateBits(R.Width, R.Height, bpp);
    if (bytes > 0) in.Bytes(R.Mask.Bits(), bytes, "the mask bits");
    R.Mask.SyncRect();
    R.Mask.Full = full;
}

// Value of a source mask pixel in a mask of Depth bits: 1-bit selected pixels are fully selected.
int32_t ValueForDepth(const TVLMask& Source, int32_t x, int32_t y, int32_t Depth) {
    const int32_t v = Source.GetPixel(x, y);
    if (v == 0) return 0;
    if (Depth == 1) return 1;
    return Source.BitsPerPixel() == 1 ? 255 : v;
}

}  // namespace

void TVelbrinView::SaveSelectionToStream(plat::TStream& Stream) {
    TVLMask& m = *FSelMask;
    const TVLAnimPolygon& p = *FAnimPolygons[0];
    const TVLLayer* layer = GetCurrentLayer();
    VLPutInt32(Stream, m.Width());
    VLPutInt32(Stream, m.Height());
    VLPutInt32(Stream, p.Count());
    for (const plat::TPoint& pt : p.Points) {
        VLPutInt32(Stream, pt.X);
        VLPutInt32(Stream, pt.Y);
    }
    VLPutInt32(Stream, p.X1);
    VLPutInt32(Stream, p.Y1);
    VLPutInt32(Stream, p.X2);
    VLPutInt32(Stream, p.Y2);
    VLPutByte(Stream, FSelectionExists);
    VLPutInt32(Stream, layer ? layer->PosX : 0);
    VLPutInt32(Stream, layer ? layer->PosY : 0);
    VLPutInt32(Stream, m.BitsPerPixel() != 0 ? m.BitsPerPixel() : FMaskDepth);
    VLPutInt32(Stream, m.X1);
    VLPutInt32(Stream, m.Y1);
    VLPutInt32(Stream, m.X2);
    VLPutInt32(Stream, m.Y2);
    VLPutByte(Stream, m.Full);
    if (m.Bits()) Stream.WriteBuffer(m.Bits(), int64_t(m.RowLen()) * m.Height());
}

bool TVelbrinView::LoadSelectionFromStream(plat::TStream& Stream, TVLRSOptions Options) {
    TSelectionRecord r;
    ReadSelectionRecord(Stream, r);

    const int32_t bw = FBitmap->GetWidth(), bh = FBitmap->GetHeight();
    TVLMask& read = r.Mask;
    // The read mask's pixel (x, y) lands at (x + dx, y + dy) of the new mask.
    int64_t dx = 0, dy = 0;
    if (Options == vlrsSyncLayers) {
        const TVLLayer* layer = GetCurrentLayer();
        dx = int64_t(r.LayerX) - (layer ? layer->PosX : 0);
        dy = int64_t(r.LayerY) - (layer ? layer->PosY : 0);
        r.Points.clear();
    } else if (Options == vlrsMoveToAdapt && (bw != r.Width || bh != r.Height) && !read.IsEmpty()) {
        // Keeps the selection inside an image that shrank: first its right edge, then its bottom.
        if (bw < read.X2) dx = std::max<int64_t>(int64_t(bw) - 1 - read.X2, -int64_t(read.X1));
        if (bh < read.Y2) dy = std::max<int64_t>(int64_t(bh) - 1 - read.Y2, -int64_t(read.Y1));
        for (plat::TPoint& pt : r.Points)
            if (!VLIsPolygonBreak(pt)) {
                pt.X = static_cast<int32_t>(std::clamp<int64_t>(pt.X + dx, 0, bw));
                pt.Y = static_cast<int32_t>(std::clamp<int64_t>(pt.Y + dy, 0, bh));
            }
        r.BoxX1 = static_cast<int32_t>(std::clamp<int64_t>(r.BoxX1 + dx, 0, bw));
        r.BoxX2 = static_cast<int32_t>(std::clamp<int64_t>(r.BoxX2 + dx, 0, bw));
        r.BoxY1 = static_cast<int32_t>(std::clamp<int64_t>(r.BoxY1 + dy, 0, bh));
        r.BoxY2 = static_cast<int32_t>(std::clamp<int64_t>(r.BoxY2 + dy, 0, bh));
    }

    // The mask always ends at the current bitmap's size and the view's depth: taken as read when
    // it already is so and stays in place, otherwise copied pixel by pixel to its new place.
    auto mask = std::make_unique<TVLMask>();
    const bool asRead =
        dx == 0 && dy == 0 && read.Width() == bw && read.Height() == bh && read.BitsPerPixel() == FMaskDepth;
    if (asRead) {
        mask->Assign(&read);
    } else {
        mask->AllocateBits(bw, bh, FMaskDepth);
        if (!read.IsEmpty())
            for (int32_t y = read.Y1; y <= read.Y2; ++y) {
                const int64_t ty = y + dy;
                if (ty < 0 || ty >= bh) continue;
                for (int32_t x = read.X1; x <= read.X2; ++x) {
                    const int64_t tx = x + dx;
                    if (tx < 0 || tx >= bw) continue;
                    const int32_t v = ValueForDepth(read, x, y, FMaskDepth);
                    if (v) mask->SetPixel(int32_t(tx), int32_t(ty), v);
                }
            }
        mask->SyncRect();
    }
    mask->SyncFull();

    LockUpdate();
    TVLAnimPolygon& p = *FAnimPolygons[0];
    p.Points = std::move(r.Points);
    p.X1 = r.BoxX1;
    p.Y1 = r.BoxY1;
    p.X2 = r.BoxX2;
    p.Y2 = r.BoxY2;
    FGesture = TVLSelectionGesture{};
    FSelMask = std::move(mask);
    if (FSelMask->IsEmpty())
        DeSelect();
    else
        FSelectionExists = true;
    ShowSelectionEx(true);
    UnLockUpdate();
    Update();
    return true;
}

bool TVelbrinView::MergeSelectionFromStream(plat::TStream& Stream) {
    TSelectionRecord r;
    ReadSelectionRecord(Stream, r);
    AnimPolygonClear(FAnimPolygons[0].get());
    TVLMask& m = *FSelMask;
    const bool bothFull = m.Full && r.Mask.Full;
    if (!r.Mask.IsEmpty() && m.Bits()) {
        const int32_t x2 = std::min(r.Mask.X2, m.Width() - 1), y2 = std::min(r.Mask.Y2, m.Height() - 1);
        for (int32_t y = r.Mask.Y1; y <= y2; ++y)
            for (int32_t x = r.Mask.X1; x <= x2; ++x) {
                const int32_t v = r.Mask.GetPixel(x, y);
                if (v > m.GetPixel(x, y)) m.SetPixel(x, y, m.BitsPerPixel() == 1 ? 1 : v);
            }
    }
    m.Full = bothFull;
    SelectCustom();
    return true;
}

void TVelbrinView::SaveSelection() {
    auto entry = std::make_unique<plat::TMemoryStream>();
    SaveSelectionToStream(*entry);
    FSavedSelections.push_back(std::move(entry));
}

bool TVelbrinView::RestoreSelection(bool Delete, TVLRSOptions Options) {
    if (FSavedSelections.empty()) return false;
    plat::TMemoryStream& top = *FSavedSelections.back();
    top.SetPosition(0);
    const bool result = LoadSelectionFromStream(top, Options);
    if (Delete) FSavedSelections.pop_back();
    return result;
}

bool TVelbrinView::DiscardSavedSelection() {
    if (FSavedSelections.empty()) return false;
    FSavedSelections.pop_back();
    return true;
}

}  // namespace velbrin
