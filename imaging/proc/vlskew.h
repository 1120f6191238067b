// Analysis of scanned pages: brightness profiles per row and per column, whether the page lies on
// its side, and how many degrees its text lines are tilted (a Hough transform over an edge map,
// or a search that turns a small copy and scores how sharply its rows alternate between text and
// gaps). None of them changes the bitmap.
//
// Skew angles follow the Hough convention: a page whose lines run down to the right (turned
// clockwise on screen) has a positive skew, and turning it counter-clockwise by that angle
// straightens it.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBitmap;

// Profiles of the rectangle x1..x2-1, y1..y2-1 (cut to the bitmap): Rows gets one entry per row,
// Columns one per column, each the sum of the pixels' grey levels (library weights) for vl24RGB,
// of the set (white) pixels for vl1g, and 0 for other formats. Each profile is then scaled so
// that its largest entry becomes its norm (Trunc(entry / largest x norm)); a profile whose largest
// entry is 0 is left as summed. OnProgress, when assigned, hears Trunc(100 / (rows - 0.5) x rows
// done) after every row.
void _CalcDensityHistogram(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           const TVLProgressEvent& OnProgress, plat::TObject* Sender, std::vector<int32_t>& Rows,
                           std::vector<int32_t>& Columns, int32_t RowNorm, int32_t ColumnNorm);

// The sum of squared differences of adjacent rows and of adjacent columns of the whole bitmap's
// profiles (both normed to 1000).
struct TVLProfileVariation {
    double Rows = 0, Columns = 0;
};
TVLProfileVariation _VLProfileVariation(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress = nullptr,
                                        plat::TObject* Sender = nullptr);

// Trunc of the row variation: how sharply the rows alternate between dark and light.
int32_t _VLCalcVertOrientationFitness(TVLBitmap& Bitmap);

// The skew of a vl1g bitmap by a Hough transform of its black pixels: Precision (degrees, cut to
// tenths, 0.1..1) sets the bins per degree, AngleRange (0..180 degrees, centred on no skew) the
// angles voted for. 0 for other formats, out-of-range arguments, or when no pixel voted (a blank
// page).
double _vlhough(TVLBitmap& Bitmap, TProgressRec& Progress, int32_t AngleRange, double Precision);

// The skew of a vl1g or vl24RGB bitmap (0 for other formats): resampled to ResampleWidth (unless it is below 1 or the
// bitmap's width), edge-detected when EdgeDetection is set (always for a colour bitmap at its own
// size), then _vlhough. A colour bitmap resampled without edge detection reaches the Hough step in
// colour and gives 0, as does a bitmap that needs an edge map in a build without the edge detector.
double _VLSkewDetection(TVLBitmap& Bitmap, int32_t ResampleWidth, int32_t AngleRange, double Precision,
                        bool EdgeDetection, const TVLProgressEvent& OnProgress = nullptr,
                        plat::TObject* Sender = nullptr);

// Refines StartAngle: turns a copy (the bitmap itself with FullSize, else a vl24RGB copy
// max(width div 8, 256) pixels wide) by StartAngle + offset for the offsets 0, -Resolution,
// -2 Resolution, ... and then +Resolution, ... while |offset| < AngleRange / 2, and answers
// StartAngle plus the offset whose turned copy had the largest vertical fitness (the first of
// equals; StartAngle when none scored above 0, Resolution is not above 0, or the bitmap is neither
// vl1g nor vl24RGB).
double _VLSkewDetectionFine(TVLBitmap& Bitmap, double StartAngle, double Resolution, int32_t AngleRange, bool FullSize);

}  // namespace velbrin
