// Every filter worker gives the same image whether the bitmap keeps its pixels in memory or in a
// temporary file (where a row pointer is valid only until the next row is taken).
#include <gtest/gtest.h>

#include <functional>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlconvolve.h"
#include "imaging/proc/vlfilterpresets.h"
#include "imaging/proc/vlgaussblur.h"
#include "imaging/proc/vlmedian.h"
#include "imaging/proc/vlmorphology.h"
#include "imaging/proc/vlredeyes.h"
#include "imaging/proc/vlsharpen.h"
#include "imaging/proc/vlwallis.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/imaging/proc/filterpeer.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

// Runs each filter of a table on two copies of one noise image, the first assigned while storage
// is forced to memory, the second while it is forced to files, and demands equal pixels. The
// memory result is the reference, so a pass says that storage does not matter, not that the filter
// itself is right. A last comparison with the untouched source keeps a filter that does nothing
// from passing.
TEST(FilterStorage, FileHeldBitmapsFilterLikeMemoryOnes) {
    struct Case {
        const char* Name;
        TVLPixelFormat Format;
        std::function<void(TVLBitmap&)> Run;
    };
    const Case cases[] = {
        {"ApplyFilter", vl24RGB,
         [](TVLBitmap& B) {
             TProgressRec p;
             _ApplyFilter(B, VLGetFilter(3), 2, 1, 30, 20, p);
         }},
        {"ApplyFilter8", vl8g, [](TVLBitmap& B) { _ApplyFilter8(B, VLGetFilter(8), 0, 0, 40, 25); }},
        {"GBlur", vl24RGB, [](TVLBitmap& B) { _VLGBlur(B, 2.2, nullptr, nullptr); }},
        {"GBlurRect8", vl8g, [](TVLBitmap& B) { _VLGBlurRect8(B, 3, 4, 30, 20, 1.5); }},
        {"Morph", vl24RGB, [](TVLBitmap& B) { _MorphFilter(B, 2, vlMorphClosing, 1, 1, 39, 24, nullptr, nullptr); }},
        {"Median", vl24RGB,
         [](TVLBitmap& B) { _VLMedianFilter(B, 5, 3, 50, 0, 0, 40, mfMedianFilter, nullptr, nullptr); }},
        {"Wallis", vl24RGB,
         [](TVLBitmap& B) { _VLWallisFilter(B, 30, 30, 50, 60, 2, 50, 80, false, nullptr, nullptr); }},
        {"Sharpen", vl24RGB, [](TVLBitmap& B) { _Sharpen(B, 0, 2, 40, 22, 8, 5, nullptr, nullptr); }},
        {"RedEyes", vl24RGB, [](TVLBitmap& B) { _VLRemoveRedEyes(B, 5, 5, 35, 20, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        auto src = filterpeer::Noise(40, 25, c.Format, 19);
        TVLBitmap inMemory;
        {
            storagetest::StorageScope memory(false);
            inMemory.Assign(src.get());
        }
        c.Run(inMemory);
        // Stays alive until the end of the iteration, unlike the memory scope above, so bitmaps
        // the worker makes for itself while it runs on inFile come under file storage too.
        storagetest::StorageScope files(true);
        TVLBitmap inFile;
        inFile.Assign(src.get());
        // Without this check a copy that stayed in memory would compare memory with memory and
        // pass.
        ASSERT_EQ(inFile.Location(), vlFile) << c.Name;
        c.Run(inFile);
        EXPECT_TRUE(proctest::SameImage(inFile, inMemory)) << c.Name;
        EXPECT_FALSE(proctest::SameImage(inFile, *src)) << c.Name << " changed nothing";
    }
}

}  // namespace
}  // namespace velbrin
