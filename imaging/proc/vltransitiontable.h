// The effect table of the transition engine: the display names of the 163 transition types and
// the drawing of types 31..163. Each record is data: the effect's name, the name of its procedure,
// the routine of its family and the numbers or formulas that make it one member of that family.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/proc/vltransitiondraw.h"
#include "imaging/proc/vltransitiontypes.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/types.h"

namespace velbrin {

constexpr int32_t vlttFirstTableType = vlttExpandFromLeft;
constexpr int32_t vlttLastTableType = vlttRectanglesFromTheBottom;
static_assert(vlttFirstTableType == 31 && vlttLastTableType == 163);

// One rectangle copy of an effect: from the end image (stretched; mirrored for the unrolls' lead
// strips) or from the frame itself (the push and squeeze effects).
struct TEffectCopy {
    enum TKind : uint8_t { ckEnd, ckFrame, ckMirrorH, ckMirrorV };
    plat::TRect Dst, Src;
    TKind Kind = ckEnd;
};

// Up to four copies, drawn in order.
struct TEffectCopies {
    std::array<TEffectCopy, 4> Items{};
    int32_t Count = 0;
};

// What makes one effect of a family: the copies' rectangles, the clip region's shape, or the
// numbers of a bars, shreds, speckles or blinds region. Each routine reads the fields it needs.
struct TEffectArgs {
    TEffectCopies (*Copies)(const TEffectProgress& P) = nullptr;
    void (*Shape)(const TEffectProgress& P, TVLSpanRegion& Region) = nullptr;
    std::array<int32_t, 5> K{};
};

using TEffectRoutine = void (*)(TVLEffectCanvas& Canvas, const TEffectProgress& P, const TEffectArgs& Args);

struct TEffect {
    const char* Name;
    // The procedure's name, nullptr for the engine's own types 1..30.
    const char* Procedure;
    TEffectRoutine Routine;
    TEffectArgs Args;

    // Draws one frame onto Frame (which still holds the previous frame) from End: Rect is the
    // part of Frame the effect covers, Scale 1, Percent the progress 0..100 (cut to that range).
    // Nothing is drawn outside Rect, and nothing for a record without a routine or for a side of
    // Rect above 16777216 pixels. The start
    // picture is what the frame already shows; Start is not read.
    void Draw(plat::TBitmap& Frame, const plat::TBitmap& Start, const plat::TBitmap& End, const plat::TRect& Rect,
              int32_t Scale, int32_t Percent) const;
};

// Record i - 1 belongs to transition type i (1..163).
extern const std::array<TEffect, 163> VLTransitionList;

// The record of a transition type that has a drawing routine (31..163); nullptr for any other.
const TEffect* VLTransitionProcOf(int32_t Type);

}  // namespace velbrin
