// The processing component and the clipboard: copying, cutting and pasting pictures, whole or
// through the selection, and clearing or cropping to the selection.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vldibbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmetafiledraw.h"
#include "imaging/core/vlmetafilesize.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlselectionhost.h"
#include "imaging/core/vlview.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/metafile.h"

namespace velbrin {

namespace {

// The binding lives in a function-local static, constructed on the first call, so it can be set or
// read at any point of start-up. VLSetClipboardBinding overwrites this one object, and the helpers
// below read it anew at each use.
TVLClipboardBinding& Binding() {
    static TVLClipboardBinding b;
    return b;
}

// Null when no board function is bound or when the bound one gives null; the copying and pasting
// methods test for this before they touch a clipboard.
plat::TClipboard* OpenBoard() { return Binding().Board ? Binding().Board() : nullptr; }

// The private format's number; 0 when no clipboard is bound.
uint32_t RawFormat() { return Binding().RegisterFormat ? Binding().RegisterFormat("VELBRIN RAW FORMAT") : 0; }

// The buffer gets its length from CalcRAWSize before the save runs, so the two have to agree on
// the size of the record for the same bitmap.
std::vector<uint8_t> RawRecord(TVLBitmap& B) {
    std::vector<uint8_t> bytes(static_cast<size_t>(B.CalcRAWSize()));
    B.SaveRAWToBufferOrStream(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
    return bytes;
}

// Callers pass four zeros where they want the whole of B, and the corners of the selection where
// they want a part.
std::vector<uint8_t> Dib(TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return _CopyBitmaptoDIBEx(B, x1, y1, x2, y2).Bytes();
}

// The source still matters after the fetch: alpha values are carried over only for csRaw, and
// SelPaste also lets it decide whether the mask applies.
enum TClipSource { csNone, csRaw, csDib };

// The clipboard's picture, the private format first; csNone when neither format holds one that
// can be read.
TClipSource FetchPicture(plat::TClipboard& Board, TVLBitmap& Out) {
    std::vector<uint8_t> data;
    const uint32_t raw = RawFormat();
    if (raw && Board.GetData(raw, data) && !data.empty()) {
        try {
            // Loaded into a local bitmap, so that a record failing halfway leaves Out as it was;
            // Out is assigned only once b is known to hold pixels.
            TVLBitmap b;
            if (b.LoadRAWFromBufferOrStream(data.data(), static_cast<int64_t>(data.size()), nullptr) && !b.IsEmpty()) {
                Out.Assign(&b);
                return csRaw;
            }
        } catch (const std::exception&) {
            // A damaged record: the standard picture may still be there.
        }
    }
    // Reached when the private format is unregistered, absent, unreadable or without pixels. An
    // exception from the DIB decoder is swallowed too and ends in csNone, so bad data shows in the
    // result here, whereas FetchMetafile throws.
    if (Board.GetData(plat::CF_DIB, data) && !data.empty()) {
        try {
            TVLBitmap b;
            _CopyDIB2BitmapEx(data.data(), data.size(), b);
            if (!b.IsEmpty()) {
                Out.Assign(&b);
                return csDib;
            }
        } catch (const std::exception&) {}
    }
    return csNone;
}

// The clipboard's metafile, the enhanced kind first, played at its own size the way the I/O
// component imports one: unpainted pixels black (the colour of a component with no view) and
// transparent. False when the clipboard holds no metafile. One that cannot be read, is of a size
// the library does not allocate, or cannot be played to its end raises EInvalidGraphic with the
// reason, Out untouched.
bool FetchMetafile(plat::TClipboard& Board, TVLBitmap& Out) {
    std::vector<uint8_t> data;
    // The second GetData runs only when the first fails or gives an empty block, so data ends up
    // holding the bytes of whichever kind was found.
    if (!(Board.GetData(plat::CF_ENHMETAFILE, data) && !data.empty()) &&
        !(Board.GetData(plat::CF_METAFILEPICT, data) && !data.empty()))
        return false;
    // Throws on every call and so never returns; the code after each use counts on that, for
    // instance on w and h being usable after the size test.
    const auto refuse = [](const std::string& Reason) {
        throw plat::EInvalidGraphic("The clipboard's metafile cannot be pasted: " + Reason);
    };
    plat::TMetafile metafile;
    try {
        // The bytes are handed over here, so data must not be read after this line.
        metafile.LoadFromBytes(std::move(data));
    } catch (const std::exception& e) {
        refuse(e.what());
    }
    int32_t w, h;
    if (!VLMetafileDrawSize(-1, -1, metafile.Width(), metafile.Height(), w, h)) refuse("its drawing size is zero");
    // Tested before the size reaches VLPlayMetafile, so that a drawing of a refused size is never
    // started.
    if (!VLImageSizeAllowed(w, h)) refuse(VLImageSizeRefusal(w, h, -1, 0, "drawing size"));
    metafile.SetWidth(w);
    metafile.SetHeight(h);
    TVLBitmap drawn;
    plat::TMetafilePlayReport report;
    try {
        report = VLPlayMetafile(metafile, w, h, plat::clBlack, true, drawn);
    } catch (const std::bad_alloc&) {
        refuse("not enough memory to draw it at " + std::to_string(w) + " x " + std::to_string(h));
    }
    // A play can return normally and still have been cut short. The partial picture in drawn is
    // dropped here, before Out is assigned.
    if (report.Aborted) refuse(report.Reason);
    Out.Assign(&drawn);
    return true;
}

// Copies Src into Dst with its top-left corner at (X, Y), clipped at Dst's edges, where Mask (of
// Dst's size; nullptr: everywhere) selects; with SkipTransparent Src's pixels of alpha 0 are left
// out. Src's alpha values go along with CopyAlpha. Both bitmaps are of the same pixel format.
void PastePixels(TVLBitmap& Src, TVLBitmap& Dst, int64_t X, int64_t Y, TVLMask* Mask, bool SkipTransparent,
                 bool CopyAlpha) {
    const int32_t sw = Src.GetWidth(), sh = Src.GetHeight(), dw = Dst.GetWidth(), dh = Dst.GetHeight();
    const int32_t bits = Src.GetBitCount();
    const bool srcAlpha = Src.GetHasAlphaChannel();
    const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
    std::vector<uint8_t> row(static_cast<size_t>(std::max(Src.GetRowLen(), 0)));
    for (int32_t sy = 0; sy < sh; ++sy) {
        const int64_t dy = Y + sy;
        if (dy < 0 || dy >= dh) continue;
        if (bits >= 8) std::memcpy(row.data(), Src.GetScanLine(sy), row.size());
        for (int32_t sx = 0; sx < sw; ++sx) {
            // With X = -3 the source columns 0 to 2 are skipped and column 3 lands in column 0.
            // The sum is 64-bit, so a position near the int32_t limit cannot wrap round into the
            // picture.
            const int64_t dx = X + sx;
            if (dx < 0 || dx >= dw) continue;
            const int32_t x = int32_t(dx), y = int32_t(dy);
            if (Mask && Mask->GetPixel(x, y) == 0) continue;
            // A source without an alpha channel counts as opaque, so SkipTransparent leaves out
            // none of its pixels.
            const uint8_t a = srcAlpha ? Src.GetAlpha(sx, sy) : 255;
            if (SkipTransparent && a == 0) continue;
            // Several 1-bit pixels share a byte and bytesPerPixel is 0 for them, so they go
            // through the pixel accessors. Deeper formats are copied as raw bytes, which is why
            // MatchFormat has to run first.
            if (bits == 1)
                Dst.SetPixels_vl1g(x, y, Src.GetPixels_vl1g(sx, sy));
            else
                std::memcpy(Dst.GetScanLine(y) + size_t(x) * bytesPerPixel, row.data() + size_t(sx) * bytesPerPixel,
                            bytesPerPixel);
            if (CopyAlpha && srcAlpha) Dst.SetAlpha(x, y, a);
        }
    }
}

// B in the working bitmap's pixel format, so that it can be copied pixel by pixel.
void MatchFormat(TVLBitmap& B, TVLBitmap& Working) {
    if (B.PixelFormat() != Working.PixelFormat()) B.ConvertToPixelFormat(Working.PixelFormat());
}

}  // namespace

void VLSetClipboardBinding(const TVLClipboardBinding& B) { Binding() = B; }
const TVLClipboardBinding& VLClipboardBinding() { return Binding(); }

void _ClearSelMaskEx(TVLBitmap& Bitmap, TVLMask& Mask, plat::TColor Value) {
    if (Mask.IsEmpty()) return;
    TVLBitmap fill;
    // The mask's bounds are inclusive, hence the + 1: X1 = 10 and X2 = 14 give a fill 5 pixels
    // wide.
    fill.Allocate(Mask.X2 - Mask.X1 + 1, Mask.Y2 - Mask.Y1 + 1, Bitmap.PixelFormat());
    // A paletted fill needs the bitmap's own palette before it is filled, so that its indices mean
    // the same colours once they are copied across.
    if (Bitmap.PixelFormat() == vl8p)
        for (int32_t i = 0; i < Bitmap.GetPaletteLen(); ++i) fill.SetPalette(i, Bitmap.GetPalette(i));
    fill.Fill(Value);
    Mask.CopyVLBitmap(&Bitmap, &fill, false, true, false);
}

int32_t _VLCopyDIB2Bitmap2Ex(const void* DIB, size_t DIBSize, TVLDibbitmap& Dest, const void* Bits, size_t BitsSize) {
    return _CopyDIB2BitmapEx(DIB, DIBSize, Dest, Bits, BitsSize);
}

void TVelbrinProc::PutSelectionOnClipboard(plat::TClipboard& Board, bool WithRaw, int32_t x1, int32_t y1, int32_t x2,
                                           int32_t y2, TVLMask* Mask) {
    // Cleared before the first SetData, so that no format from an earlier copy stays beside the
    // new picture.
    Board.Clear();
    TVLBitmap raw;
    if (!Mask || Mask->IsEmpty()) {
        Board.SetData(plat::CF_DIB, Dib(*FWorking, x1, y1, x2, y2));
    } else {
        TVLBitmap box;
        FWorking->CopyWithMask1(box, *Mask, Background());
        Board.SetData(plat::CF_DIB, Dib(box, 0, 0, 0, 0));
        if (WithRaw) FWorking->CopyWithMask1(raw, *Mask, 0);
    }
    if (WithRaw && RawFormat()) Board.SetData(RawFormat(), RawRecord(raw));
}

void TVelbrinProc::CopyToClipboard(bool WithRaw) {
    if (!MakeConsistentBitmap({})) return;
    plat::TClipboard* board = OpenBoard();
    if (!board) return;
    board->Clear();
    board->SetData(plat::CF_DIB, Dib(*FWorking, 0, 0, 0, 0));
    if (WithRaw && RawFormat()) board->SetData(RawFormat(), RawRecord(*FWorking));
}

void TVelbrinProc::SelCopyToClip(bool WithRaw) {
    if (!MakeConsistentBitmap({})) return;
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* poly;
    TVLMask* mask;
    // Without a selection copying falls back to the whole picture, whereas SelCutToClip does
    // nothing in that case.
    if (!GetReSel(x1, y1, x2, y2, poly, count, mask)) {
        CopyToClipboard(WithRaw);
        return;
    }
    if (plat::TClipboard* board = OpenBoard()) PutSelectionOnClipboard(*board, WithRaw, x1, y1, x2, y2, mask);
}

void TVelbrinProc::SelCutToClip(bool WithRaw) {
    if (!MakeConsistentBitmap({})) return;
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* poly;
    TVLMask* mask;
    if (!GetReSel(x1, y1, x2, y2, poly, count, mask)) return;
    // Saved before the erasing below, since the undo step has to hold the picture with the cut
    // part still in it.
    if (FAutoUndo) SaveUndoCaptioned("SelCutToClip", vluImage);
    if (plat::TClipboard* board = OpenBoard()) PutSelectionOnClipboard(*board, WithRaw, x1, y1, x2, y2, mask);
    // The selection's x2 and y2 lie one past its last pixel, while FillRect takes the last pixel
    // itself: x1 = 10, x2 = 20 fills columns 10 to 19.
    if (!mask || mask->IsEmpty())
        FWorking->FillRect(x1, y1, x2 - 1, y2 - 1, Background());
    else
        _ClearSelMaskEx(*FWorking, *mask, Background());
    Update();
}

void TVelbrinProc::PasteFromClipboard() {
    if (!MakeConsistentBitmap({})) return;
    plat::TClipboard* board = OpenBoard();
    if (!board) return;
    TVLBitmap picture;
    // The metafile is tried only when neither bitmap format gives a picture. Both fetches come
    // before the undo step, so a paste that finds nothing, or throws on a bad metafile, leaves no
    // step behind.
    if (FetchPicture(*board, picture) == csNone && !FetchMetafile(*board, picture)) return;
    if (FAutoUndo) SaveUndoCaptioned("PasteFromClipboard", vluImage);
    FWorking->Assign(&picture);
    Update();
}

void TVelbrinProc::PointPasteFromClip(int32_t x, int32_t y, bool MergeAlpha) {
    if (!MakeConsistentBitmap({})) return;
    // Done first, so that the undo caption and the paste position are both in bitmap coordinates.
    // Without a view or a selection host, x and y are used as they come.
    if (TVLSelectionHost* host = FAttach.View() ? FAttach.View()->SelectionHost() : nullptr)
        host->SelectionPointToBitmap(x, y);
    plat::TClipboard* board = OpenBoard();
    if (!board) return;
    TVLBitmap picture;
    const TClipSource source = FetchPicture(*board, picture);
    if (source == csNone) return;
    if (FAutoUndo) SaveUndoCaptioned("PointPasteFromClip " + std::to_string(x) + "," + std::to_string(y), vluImage);
    MatchFormat(picture, *FWorking);
    const bool raw = source == csRaw;
    PastePixels(picture, *FWorking, x, y, nullptr, raw && MergeAlpha, raw);
    Update();
}

void TVelbrinProc::SelPaste(bool MergeAlpha, bool Stretch, const char* Caption) {
    if (!MakeConsistentBitmap({})) return;
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* poly;
    TVLMask* mask;
    if (!GetReSel(x1, y1, x2, y2, poly, count, mask)) {
        PasteFromClipboard();
        return;
    }
    plat::TClipboard* board = OpenBoard();
    // An empty rectangle would give a bitmap without pixels to stretch into, so it ends here,
    // before the undo step.
    if (!board || x2 <= x1 || y2 <= y1) return;
    TVLBitmap picture;
    const TClipSource source = FetchPicture(*board, picture);
    if (source == csNone) return;
    if (FAutoUndo) SaveUndoCaptioned(Caption, vluImage);
    TVLBitmap stretched;
    // The picture is scaled to the selection's rectangle whatever Stretch says; that flag only
    // affects the choice of mask further down.
    stretched.Allocate(x2 - x1, y2 - y1, picture.PixelFormat());
    _VLBmpStretchEx(picture, stretched);
    const bool raw = source == csRaw;
    if (raw && picture.GetHasAlphaChannel()) {
        // The alpha channel is a bitmap of its own and needs its own stretch to the same size.
        // Full is cleared because the channel may now hold values below 255.
        TVLBitmap& alpha = *stretched.GetAlphaChannel();
        _VLBmpStretchEx(*picture.GetAlphaChannel(), alpha);
        alpha.Full = false;
        // Fully transparent pasted pixels leave the selection.
        if (MergeAlpha && mask && !mask->IsEmpty()) mask->CombineWithAlpha(&alpha, x1, y1, true);
    }
    MatchFormat(stretched, *FWorking);
    // With Stretch a standard picture ignores the mask and covers the whole rectangle; a picture
    // in the private format is still pasted through it.
    TVLMask* through = mask && !mask->IsEmpty() && !(Stretch && !raw) ? mask : nullptr;
    PastePixels(stretched, *FWorking, x1, y1, through, false, raw);
    Update();
}

void TVelbrinProc::SelPasteFromClip(bool MergeAlpha) { SelPaste(MergeAlpha, false, "SelPasteFromClip"); }

void TVelbrinProc::SelPasteFromClipStretch(bool MergeAlpha) { SelPaste(MergeAlpha, true, "SelPasteFromClipStretch"); }

void TVelbrinProc::ClearSel() {
    if (!MakeConsistentBitmap({})) return;
    if (FAutoUndo) SaveUndoCaptioned("ClearSel", vluImage);
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* poly;
    TVLMask* mask;
    if (GetReSel(x1, y1, x2, y2, poly, count, mask) && mask && !mask->IsEmpty())
        _ClearSelMaskEx(*FWorking, *mask, Background());
    Update();
    DoFinishWork();
}

void TVelbrinProc::CropSel() {
    if (!MakeConsistentBitmap({})) return;
    if (FAutoUndo) SaveUndoCaptioned("CropSel", vluImage);
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* poly;
    TVLMask* mask;
    if (GetReSel(x1, y1, x2, y2, poly, count, mask) && mask && !mask->IsEmpty()) {
        // The crop goes through a separate bitmap because FWorking is both its source and its
        // destination.
        TVLBitmap box;
        FWorking->CopyWithMask1(box, *mask, Background());
        FWorking->Assign(&box);
        if (FWorking->GetHasAlphaChannel()) {
            // Full may still describe the picture before the crop, so it is worked out again. If
            // only opaque pixels are left, the alpha channel carries nothing and is removed.
            FWorking->GetAlphaChannel()->SyncFull();
            if (FWorking->GetAlphaChannel()->Full) FWorking->RemoveAlphaChannel(false, Background());
        }
    }
    Update();
    DoFinishWork();
}

}  // namespace velbrin
