#include "imaging/formats/gif/gifcomposer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/formats/gif/giffilter.h"

namespace velbrin {

void GIFFrameRowColors(TVLBitmap& Frame, int32_t y, std::vector<TRGB>& Out) {
    const int32_t Width = Frame.GetWidth();
    Out.resize(size_t(Width));
    const uint8_t* Row = Frame.GetScanLine(y);
    switch (Frame.PixelFormat()) {
        case vl24RGB: std::memcpy(Out.data(), Row, size_t(Width) * sizeof(TRGB)); break;
        case vl8p:
            for (int32_t x = 0; x < Width; ++x) Out[size_t(x)] = Frame.GetPalette(Row[x]);
            break;
        case vl1g:
            for (int32_t x = 0; x < Width; ++x)
                Out[size_t(x)] = (Row[x >> 3] & (0x80 >> (x & 7))) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
            break;
        default:
            for (int32_t x = 0; x < Width; ++x) Out[size_t(x)] = Frame.GetPixels(x, y);
            break;
    }
}

namespace {

// Whether every pixel of a vl24RGB canvas is black or white.
bool IsTwoLevel(TVLBitmap& Canvas) {
    for (int32_t y = 0; y < Canvas.GetHeight(); ++y) {
        const auto* Row = reinterpret_cast<const TRGB*>(Canvas.GetScanLine(y));
        for (int32_t x = 0; x < Canvas.GetWidth(); ++x) {
            const TRGB c = Row[x];
            const bool Black = c.r == 0 && c.g == 0 && c.b == 0;
            const bool White = c.r == 255 && c.g == 255 && c.b == 255;
            if (!Black && !White) return false;
        }
    }
    return true;
}

}  // namespace

void GIFCanvasToFrameFormat(TVLBitmap& Canvas, TVLPixelFormat Format) {
    if (Canvas.PixelFormat() == Format) return;
    if (Format != vl1g) {
        Canvas.ConvertToPixelFormat(Format);
        return;
    }
    // What earlier frames left in colour stays in colour.
    if (Canvas.PixelFormat() != vl24RGB || !IsTwoLevel(Canvas)) return;
    TProgressRec Progress;                                   // no event, no abort flag
    _ConvertToBWThresholdEx(Canvas, Canvas, 128, Progress);  // grey 0..127 is nearer black
}

namespace {

// Draws the frame's indexes onto the vl24RGB canvas at (X, Y) in their colours, the transparent
// index left out; the canvas alpha becomes opaque where a pixel was drawn.
void DrawIndexes(const TGIFFrameIndexes& Frame, TVLBitmap& Canvas, int32_t X, int32_t Y) {
    const int32_t CW = Canvas.GetWidth(), CH = Canvas.GetHeight();
    TVLBitmap* CanvasAlpha = Canvas.GetAlphaChannel();
    // The part of the frame on the canvas. Positions and sizes are 16-bit: their sums fit.
    const int32_t x0 = std::max(0, -X), x1 = std::min(Frame.Width, CW - X);
    const int32_t y0 = std::max(0, -Y), y1 = std::min(Frame.Height, CH - Y);
    const TRGB* Colors = Frame.Colors;
    for (int32_t y = y0; y < y1 && x0 < x1; ++y) {
        const uint8_t* Source = Frame.Indexes.get() + size_t(y) * size_t(Frame.Width);
        auto* Dest = reinterpret_cast<TRGB*>(Canvas.GetScanLine(Y + y));
        uint8_t* DestA = CanvasAlpha->GetScanLine(Y + y);
        if (Frame.Transparent < 0) {
            for (int32_t x = x0; x < x1; ++x) Dest[X + x] = Colors[Source[x]];
            std::memset(DestA + (X + x0), 255, size_t(x1 - x0));
            continue;
        }
        const uint8_t Transparent = uint8_t(Frame.Transparent);
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t i = Source[x];
            if (i == Transparent) continue;
            Dest[X + x] = Colors[i];
            DestA[X + x] = 255;
        }
    }
    CanvasAlpha->Full = false;
    Canvas.Full = false;
}

// Copies the rectangle (X, Y, W, H) of the vl24RGB bitmap From and of its alpha channel to
// (ToX, ToY) of To, which has the same format.
void CopyWithAlpha(TVLBitmap& From, int32_t X, int32_t Y, int32_t W, int32_t H, TVLBitmap& To, int32_t ToX,
                   int32_t ToY) {
    TVLBitmap* FromAlpha = From.GetAlphaChannel();
    TVLBitmap* ToAlpha = To.GetAlphaChannel();
    for (int32_t y = 0; y < H; ++y) {
        std::memcpy(To.GetScanLine(ToY + y) + size_t(ToX) * 3, From.GetScanLine(Y + y) + size_t(X) * 3, size_t(W) * 3);
        std::memcpy(ToAlpha->GetScanLine(ToY + y) + ToX, FromAlpha->GetScanLine(Y + y) + X, size_t(W));
    }
    ToAlpha->Full = false;
    To.Full = false;
}

}  // namespace

namespace {

// A digest of the size, format, pixels and alpha values of a bitmap in memory.
uint64_t BitmapDigest(TVLBitmap& Bitmap, TVLBitmap* Alpha) {
    XXH3_state_t State;
    XXH3_64bits_reset(&State);
    const int32_t Shape[3] = {Bitmap.GetWidth(), Bitmap.GetHeight(), int32_t(Bitmap.PixelFormat())};
    XXH3_64bits_update(&State, Shape, sizeof Shape);
    for (TVLBitmap* Part : {&Bitmap, Alpha}) {
        if (!Part) continue;
        const size_t RowLen = size_t(Part->GetRowLen());
        for (int32_t y = 0; y < Part->GetHeight(); ++y) XXH3_64bits_update(&State, Part->GetScanLine(y), RowLen);
    }
    return XXH3_64bits_digest(&State);
}

TVLBitmap* AlphaOf(TVLBitmap& Bitmap) { return Bitmap.GetHasAlphaChannel() ? Bitmap.GetAlphaChannel() : nullptr; }

}  // namespace

void TGIFComposer::Lend(TVLBitmap& Target) {
    if (!FCanvas || FCanvas->IsEmpty() || FLent) return;
    FCanvas->SwitchTo(Target);
    TVLBitmap* Alpha = AlphaOf(Target);
    FLentBits = Target.MemoryBits();
    FLentAlphaBits = Alpha ? Alpha->MemoryBits() : nullptr;
    FLentDigest = BitmapDigest(Target, Alpha);
    FLent = true;
}

bool TGIFComposer::Reclaim(TVLBitmap& Target) {
    if (!FLent) return true;
    FLent = false;
    TVLBitmap* Alpha = AlphaOf(Target);
    // Only the storage lent, in memory, whatever else may have come into the bitmap since.
    if (Target.Location() != vlMemory || Target.MemoryBits() == nullptr || Target.MemoryBits() != FLentBits || !Alpha ||
        Alpha->Location() != vlMemory || Alpha->MemoryBits() != FLentAlphaBits ||
        BitmapDigest(Target, Alpha) != FLentDigest)
        return false;
    Target.SwitchTo(*FCanvas);
    return true;
}

void TGIFComposer::Reset() {
    FLent = false;
    FCanvas.reset();
    FUnder.reset();
    FPrevious = {};
    FUnderRect = {};
    FPreviousAction = ioGIF_None;
    FComposed = 0;
}

bool TGIFComposer::Compose(const TGIFFrameIndexes& Frame, const TIOParamsVals& Params, int64_t DataBytes) {
    if (!Prepare(Frame.Width, Frame.Height, Params, DataBytes)) return false;
    if (Frame.Indexes) DrawIndexes(Frame, *FCanvas, Params.GIF_XPos, Params.GIF_YPos);
    return true;
}

bool TGIFComposer::Prepare(int32_t Width, int32_t Height, const TIOParamsVals& Params, int64_t DataBytes) {
    const int32_t W = std::max(Params.GIF_WinWidth, Width);
    const int32_t H = std::max(Params.GIF_WinHeight, Height);
    // The logical screen is declared, not coded: a screen the file could not honestly describe is
    // refused before a canvas of its size is made.
    if (!VLImageSizeAllowed(W, H, DataBytes, GIFMaxPixelsPerByte)) return false;
    const plat::TColor Background = TRGB2TColor(Params.GIF_Background);

    if (FCanvas && FPreviousAction == ioGIF_DrawBackground) {
        const int32_t x2 = FPrevious.X + FPrevious.Width - 1, y2 = FPrevious.Y + FPrevious.Height - 1;
        FCanvas->FillRect(FPrevious.X, FPrevious.Y, x2, y2, Background);
        FCanvas->GetAlphaChannel()->FillRect(FPrevious.X, FPrevious.Y, x2, y2, 0);
    } else if (FCanvas && FPreviousAction == ioGIF_RestorePrev && FUnder) {
        CopyWithAlpha(*FUnder, 0, 0, FUnderRect.Width, FUnderRect.Height, *FCanvas, FUnderRect.X, FUnderRect.Y);
    }
    FUnder.reset();

    if (!FCanvas) {
        FCanvas = std::make_unique<TVLBitmap>();
        FCanvas->MinFileSize = INT32_MAX;  // the canvas stays in memory whatever its size
        FCanvas->Allocate(W, H, vl24RGB);
        FCanvas->Fill(Background);
        FCanvas->GetAlphaChannel()->Fill(0);
    } else if (FCanvas->GetWidth() < W || FCanvas->GetHeight() < H) {
        FCanvas->Resize(std::max(W, FCanvas->GetWidth()), std::max(H, FCanvas->GetHeight()), Background, 255, vlhLeft,
                        vlvTop);
    }

    const TRect Rect{Params.GIF_XPos, Params.GIF_YPos, Width, Height};
    if (Params.GIF_Action == ioGIF_RestorePrev) {
        // What the frame will cover, kept to be put back when the next frame comes.
        // Positions and sizes are 16-bit: their sums fit.
        const int32_t CW = FCanvas->GetWidth(), CH = FCanvas->GetHeight();
        const int32_t x1 = std::clamp(Rect.X, 0, CW), y1 = std::clamp(Rect.Y, 0, CH);
        const int32_t x2 = std::clamp(Rect.X + Rect.Width, 0, CW), y2 = std::clamp(Rect.Y + Rect.Height, 0, CH);
        if (x2 > x1 && y2 > y1) {
            FUnderRect = {x1, y1, x2 - x1, y2 - y1};
            FUnder = std::make_unique<TVLBitmap>();
            FUnder->MinFileSize = INT32_MAX;
            FUnder->Allocate(FUnderRect.Width, FUnderRect.Height, vl24RGB);
            CopyWithAlpha(*FCanvas, x1, y1, FUnderRect.Width, FUnderRect.Height, *FUnder, 0, 0);
        }
    }
    FPrevious = Rect;
    FPreviousAction = Params.GIF_Action;
    ++FComposed;
    ++FFramesDrawn;
    return true;
}

}  // namespace velbrin
