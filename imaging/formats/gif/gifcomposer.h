// Composition of an animation's frames onto a canvas of its logical screen, one frame after the
// other: each frame drawn costs the frame's own rectangle (and, before a frame that restores, a copy
// of the canvas under it), never the whole screen, so n frames cost n compositions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/gif/giffilter.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

// The colours of row y of a vl1g, vl8p or vl24RGB frame (other formats pixel by pixel).
void GIFFrameRowColors(TVLBitmap& Frame, int32_t y, std::vector<TRGB>& Out);

// Converts a copy of the composed canvas (its alpha channel kept) to the pixel format of the frame
// read. A vl1g frame keeps its two levels only when the whole canvas is black and white (then
// every pixel is one of the two exactly); a canvas on which earlier frames left colours stays
// vl24RGB.
void GIFCanvasToFrameFormat(TVLBitmap& Canvas, TVLPixelFormat Format);

class TGIFComposer {
public:
    // Forgets the canvas: the next frame composed is frame 0.
    void Reset();
    // The number of frames composed since the last Reset (the index of the next one).
    int32_t Composed() const { return FComposed; }
    // The number of frames drawn by this composer since it was made (Reset does not clear it).
    int64_t FramesDrawn() const { return FFramesDrawn; }
    // The canvas as the last frame composed left it (vl24RGB with an alpha channel, 0 where nothing
    // was drawn); nullptr before the first frame.
    TVLBitmap* Canvas() { return FCanvas.get(); }

    // Disposes of the previous frame as its disposal method says (2: its rectangle becomes the
    // background colour, transparent; 3: the canvas under it becomes what it was before it was
    // drawn; 0 and 1: left in place), then draws Frame's indexes as the reader hands them over
    // (each pixel but the transparent index in its colour, in one pass over the frame's rectangle)
    // at Params.GIF_XPos, GIF_YPos, noting Params.GIF_Action for the next frame. The canvas is the
    // logical screen (GIF_WinWidth x GIF_WinHeight, GIF_Background), enlarged to hold a frame
    // larger than the screen. Answers false, composing nothing, when that size is refused for
    // DataBytes bytes of file.
    bool Compose(const TGIFFrameIndexes& Frame, const TIOParamsVals& Params, int64_t DataBytes);

    // Hands the canvas to Target instead of a copy of it (Target's own image is freed; nothing is
    // copied) and notes what Target then holds: a digest of every pixel and alpha value and where
    // they lie. The canvas stays empty until Reclaim. Nothing when there is no canvas.
    void Lend(TVLBitmap& Target);
    // True while the canvas is lent.
    bool Lent() const { return FLent; }
    // Takes a lent canvas back from Target, leaving Target empty, when Target still holds it
    // untouched (the same storage, the same digest); false, taking nothing, when Target was changed
    // since: the canvas is lost and the composer must be reset. True when nothing is lent.
    bool Reclaim(TVLBitmap& Target);

private:
    // Disposes of the previous frame, makes or enlarges the canvas for a Width x Height frame and
    // keeps what a frame that restores will cover; false when the canvas is refused.
    bool Prepare(int32_t Width, int32_t Height, const TIOParamsVals& Params, int64_t DataBytes);

    struct TRect {
        int32_t X = 0, Y = 0, Width = 0, Height = 0;
    };
    std::unique_ptr<TVLBitmap> FCanvas;
    std::unique_ptr<TVLBitmap> FUnder;  // the canvas under the previous frame (disposal 3 only)
    TRect FPrevious, FUnderRect;
    TVLGIFAction FPreviousAction = ioGIF_None;
    int32_t FComposed = 0;
    int64_t FFramesDrawn = 0;
    // The canvas lent: where its pixels and alpha values lie in the bitmap that holds it, and
    // their digest.
    bool FLent = false;
    const uint8_t* FLentBits = nullptr;
    const uint8_t* FLentAlphaBits = nullptr;
    uint64_t FLentDigest = 0;
};

}  // namespace velbrin
