// Windows metafiles (the classic 16-bit record format, with or without its placeable header) and
// enhanced metafiles, kept as their bytes and drawn by an own record player into the pixels of a
// platform bitmap. The player is a reader of untrusted files: every record is checked against its
// declared size and the file's end before anything in it is used.
//
// Drawing rules: a rectangle, an ellipse or a filled polygon covers the pixels whose centres lie
// inside it (a rectangle from (L, T) to (R, B) covers columns L..R-1 and rows T..B-1); a one-pixel
// line leaves out its last point. Pens keep their dashes, caps and joins, brushes their hatches and
// patterns, shapes and lines their mix mode and blits their raster operation; paths are filled,
// stroked and made clip regions, and regions are the union of their rectangles. Text needs a text
// painter (installed by the GUI layer); a text whose font is taller than four times the target's
// larger side, or than 8192 pixels, is passed over (counted as skipped).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace plat {

// The largest metafile loaded (bytes); a longer file is refused before it is read.
constexpr int64_t MaxMetafileBytes = int64_t(256) << 20;
// A picture whose header makes it larger than this on a side (over 4 m at 96 pixels per inch) is
// measured against what its records draw: when they draw less, the picture is what they draw.
constexpr int32_t MetafileMeasuredSide = 16384;
// A picture of more pixels than this (about 2048 x 2048) is measured too: when what its records
// draw covers less than 1 / MetafileSparseShare of it, the picture is what they draw.
constexpr int64_t MetafileMeasuredArea = int64_t(1) << 22;
constexpr double MetafileSparseShare = 64;

// What one play of a metafile did.
struct TMetafilePlayReport {
    int32_t Played = 0;   // records drawn or applied to the drawing state
    int32_t Skipped = 0;  // records the player does not know (or cannot draw), passed over
    // A record that runs past the file or is shorter than its contents need, or too much drawing
    // work: the play stopped there with what was drawn so far.
    bool Aborted = false;
    std::string Reason;
    // Stopped because the drawing needs more work than allowed (the play's budget, or the points of
    // a wide pen's outline), not for damage: a second play would stop there again.
    bool OverBudget = false;
};

// One text output of a metafile in device pixels, for the text painter.
struct TMetafileText {
    std::string Text;     // UTF-8
    double X = 0, Y = 0;  // reference point
    uint32_t Align = 0;   // text-alignment flags of the record (left/right/centre, top/bottom/baseline)
    double Height = 0;    // character height in pixels (> 0)
    int32_t Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    std::string FaceName;
    double Angle = 0;     // degrees, counter-clockwise
    uint32_t Color = 0;   // 0x00BBGGRR
    bool Opaque = false;  // fill the text's cell with BkColor first
    uint32_t BkColor = 0xFFFFFF;
    TRect Clip;  // the drawable area
};
// Draws one text output into a 24- or 32-bit bitmap.
using TMetafileTextPainter = std::function<void(TBitmap& Target, const TMetafileText& Text)>;
// Installs the text painter (an empty function removes it: text records are then skipped).
void SetMetafileTextPainter(TMetafileTextPainter Painter);
// The installed text painter (empty while none is installed); other drawing code uses it too.
const TMetafileTextPainter& GetMetafileTextPainter();

class TMetafile : public TObject {
public:
    // The whole file. EInvalidGraphic, saying why, when it cannot be read or is no metafile, when
    // its placeable bounds are inverted, or when its picture is larger than MetafileMeasuredSide and
    // its records draw nothing in it (the metafile is then empty); EFOpenError when it cannot be
    // opened. An enhanced metafile whose frame is inverted is refused as well.
    void LoadFromFile(const std::string& FileName);
    // The stream from its position to its end.
    void LoadFromStream(TStream& Stream);
    void LoadFromBytes(std::vector<uint8_t> Bytes);
    void Clear();

    bool Empty() const { return FBytes.empty(); }
    // An enhanced metafile (else a classic one).
    bool Enhanced() const { return FEnhanced; }
    // The rendering size in pixels: the picture's own size (its frame, or its placeable bounds, at
    // 96 pixels per inch; for an oversized header, or a large one around a far smaller drawing,
    // the size of what the records draw) until changed.
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetWidth(int32_t Value) { FWidth = Value; }
    void SetHeight(int32_t Value) { FHeight = Value; }

    // Plays the records into a 24- or 32-bit bitmap with the picture stretched over Dest (device
    // pixels). Nothing is erased first: what the records do not paint keeps its pixels.
    TMetafilePlayReport Draw(TBitmap& Target, const TRect& Dest) const;

private:
    std::vector<uint8_t> FBytes;
    bool FEnhanced = false;
    int32_t FWidth = 0, FHeight = 0;
    // The header's picture size in pixels, and the part of it that is the picture drawn (all of
    // it, or what the records draw in an oversized one).
    double FOwnWidth = 0, FOwnHeight = 0;
    double FWindowLeft = 0, FWindowTop = 0, FWindowWidth = 0, FWindowHeight = 0;
};

}  // namespace plat
