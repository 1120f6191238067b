/*
 * Tests a processing component on its own: its defaults, the pixel format gate, the undo and redo
 * stacks, the background fill, and its binding to a view, a given bitmap or a platform bitmap. A
 * test typically attaches a target, runs an operation and reads back the pixels, the stack or the
 * binding. Where a FinishLog is used, it collects the component's progress and finish events,
 * which tells an operation that ran from one that was refused or had no bitmap. Captions and
 * UndoAt count entries from the newest, while UndoPeekAt counts from the oldest.
 */
#include "imaging/proc/velbrinproc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlheadlessview.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

using proctest::FinishLog;
using proctest::MakeRGB;
using proctest::PatternColor;
using proctest::SameImage;

// ---------------------------------------------------------------- defaults and settings

TEST(VelbrinProc, NewComponentDefaults) {
    TVelbrinProc proc(nullptr);
    EXPECT_TRUE(proc.AutoUndo());
    EXPECT_TRUE(proc.AutoConvertFormat());
    EXPECT_EQ(proc.UndoLimit(), 1);
    EXPECT_FALSE(proc.GetCanUndo());
    EXPECT_FALSE(proc.GetCanRedo());
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(proc.Background(), 0);
    // With nothing attached, the component has an empty bitmap of its own. The null check is an
    // ASSERT because the next line reads through the pointer.
    ASSERT_NE(proc.VLBitmap(), nullptr);
    EXPECT_TRUE(proc.VLBitmap()->IsEmpty());
    EXPECT_EQ(proc.AttachedVelbrin(), nullptr);
}

TEST(VelbrinProc, UndoLimitIsNeverBelowOne) {
    struct Case {
        int32_t Set, Want;
    };
    // Values below 1 are raised to 1, so there is room for at least the latest entry.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{3, 3}}) {
        TVelbrinProc proc(nullptr);
        proc.SetUndoLimit(c.Set);
        EXPECT_EQ(proc.UndoLimit(), c.Want) << c.Set;
    }
}

// ---------------------------------------------------------------- format gate

struct GateCase {
    const char* Name;
    TVLPixelFormat From;
    TVLPixelFormatSet Allowed;
    bool AutoConvert;
    bool WantPass;
    // Checked on refusal too, where it equals From: a refused gate must leave the bitmap as it
    // was.
    TVLPixelFormat WantFormat;
};
// GoogleTest finds this by the type of its argument and prints the name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const GateCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class ProcGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(ProcGate, ConvertsByTheTable) {
    const GateCase& c = GetParam();
    TVLBitmap b(4, 3, c.From);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.SetAutoConvertFormat(c.AutoConvert);
    EXPECT_EQ(proc.MakeConsistentBitmap(c.Allowed), c.WantPass);
    EXPECT_EQ(b.GetPixelFormat(), c.WantFormat);
    EXPECT_EQ(b.GetWidth(), 4);
}

// An empty set, or a format already in the set, passes unchanged. Otherwise, with conversion on,
// the first allowed target in the source format's row is taken: from vl24RGB with vl8g, vl48RGB
// and vlCMYK allowed that is vlCMYK, and from vl1g it is vl16g before vl24RGB. If the row has no
// allowed target, the highest allowed format is used, so vlCMYK with vl1g and vl16g gives vl16g. A
// set of vlnull alone is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcGate,
    ::testing::Values(GateCase{"EmptySetTakesAnything", vlCMYK, {}, true, true, vlCMYK},
                      GateCase{"AllowedFormatStays", vl8g, {vl24RGB, vl8g}, true, true, vl8g},
                      GateCase{"PaletteToRGB", vl8p, {vl24RGB}, true, true, vl24RGB},
                      GateCase{"NoConversionWhenOff", vl8p, {vl24RGB}, false, false, vl8p},
                      GateCase{"RGBToGreyIsTheSixthTarget", vl24RGB, {vl8g}, true, true, vl8g},
                      GateCase{"FirstTargetOfTheRowWins", vl24RGB, {vl8g, vl48RGB, vlCMYK}, true, true, vlCMYK},
                      GateCase{"OneBitRowOrder", vl1g, {vl24RGB, vl16g}, true, true, vl16g},
                      GateCase{"HighestAllowedWhenTheRowHasNone", vl24RGB, {vl1g}, true, true, vl1g},
                      GateCase{"HighestOfSeveral", vlCMYK, {vl1g, vl16g}, true, true, vl16g},
                      GateCase{"NullAloneIsRefused", vl24RGB, {vlnull}, true, false, vl24RGB}),
    [](const ::testing::TestParamInfo<GateCase>& i) { return std::string(i.param.Name); });

TEST(VelbrinProc, GateOnAPlatformBitmapTakesOnlyFormatsItCanHold) {
    plat::TBitmap platformBitmap;
    platformBitmap.SetPixelFormat(plat::pf24bit);
    platformBitmap.SetSize(3, 2);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedBitmap(&platformBitmap);
    // vlCMYK comes first in the row but a platform bitmap cannot hold it.
    EXPECT_TRUE(proc.MakeConsistentBitmap({vlCMYK, vl8g}));
    EXPECT_EQ(proc.VLBitmap()->GetPixelFormat(), vl8g);
    EXPECT_EQ(platformBitmap.PixelFormat(), plat::pf8bit);
    // With no target that a platform bitmap can hold, the gate refuses even though conversion is
    // on.
    EXPECT_FALSE(proc.MakeConsistentBitmap({vl48RGB}));
}

TEST(VelbrinProc, WithoutWorkingBitmapEveryOperationDoesNothing) {
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    // With no view attached, null leaves the component with no bitmap at all, not with an empty
    // one of its own.
    proc.SetAttachedVLBitmap(nullptr);
    EXPECT_EQ(proc.VLBitmap(), nullptr);
    EXPECT_FALSE(proc.MakeConsistentBitmap({}));
    proc.Clear();
    proc.ConvertToBWOrdered();
    proc.Resample(10, 10, rfTriangle);
    proc.Crop(0, 0, 1, 1);
    proc.SaveUndo();
    proc.Undo();
    EXPECT_TRUE(log.Events.empty());
    EXPECT_EQ(proc.GetUndoCount(), 0);
}

TEST(VelbrinProc, RefusedGateMeansNoUndoAndNoFinish) {
    TVLBitmap b(4, 4, vl8g);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&b);
    // Neither operation accepts vl8g once conversion is off. Both ask the gate before they save,
    // so no entry stays behind, unlike BeginImageProcessing, which saves first.
    proc.SetAutoConvertFormat(false);
    proc.ConvertToBWOrdered();
    proc.ConvertTo(16, vlOrdered);
    EXPECT_EQ(b.GetPixelFormat(), vl8g);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_TRUE(log.Events.empty());
}

// ---------------------------------------------------------------- undo and redo

// A 4 x 3 image whose every pixel is grey level n.
void Paint(TVLBitmap& B, uint8_t n) {
    // Allocates anew, so it also works on an empty bitmap. The size needs more than one row and
    // one column, or SaveUndo would keep nothing.
    B.Allocate(4, 3, vl8g);
    B.Fill(n);
}

TEST(VelbrinProcUndo, LimitKeepsTheNewestAndIndicesRunBothWays) {
    TVLBitmap b;
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.SetUndoLimit(3);
    // Five saves under a limit of 3 push out c1 and c2. What stays is c3 with grey 30, c4 with 40
    // and c5 with 50.
    for (int i = 1; i <= 5; ++i) {
        Paint(b, uint8_t(10 * i));
        proc.SaveUndoCaptioned("c" + std::to_string(i));
    }
    ASSERT_EQ(proc.GetUndoCount(), 3);
    EXPECT_EQ(proc.GetUndoCaptions(0), "c5");  // from the newest
    EXPECT_EQ(proc.GetUndoCaptions(2), "c3");
    EXPECT_EQ(proc.GetUndoCaptions(3), "");   // outside
    EXPECT_EQ(proc.UndoPeekAt(0), vluImage);  // from the oldest
    EXPECT_EQ(proc.UndoPeekAt(3), vluUnknown);

    proc.UndoAt(2);  // the oldest kept: c3
    EXPECT_EQ(b.GetPixels_vl8(1, 1), 30);
    // Works because UndoAt leaves the stack as it is: index 0 still means c5 after c3 was
    // restored.
    proc.UndoAt(0);
    EXPECT_EQ(b.GetPixels_vl8(1, 1), 50);
    proc.UndoAt(3);  // outside: nothing
    EXPECT_EQ(b.GetPixels_vl8(1, 1), 50);

    proc.SetUndoCaptions(1, "renamed");
    EXPECT_EQ(proc.GetUndoCaptions(1), "renamed");
    proc.ClearUndoAt(1);  // drops c4
    EXPECT_EQ(proc.GetUndoCount(), 2);
    EXPECT_EQ(proc.GetUndoCaptions(0), "c5");
    EXPECT_EQ(proc.GetUndoCaptions(1), "c3");
    proc.ClearUndo();  // drops the newest
    EXPECT_EQ(proc.GetUndoCaptions(0), "c3");
    proc.ClearAllUndo();
    EXPECT_FALSE(proc.GetCanUndo());
}

TEST(VelbrinProcUndo, LoweringTheLimitTrimsAtTheNextSave) {
    TVLBitmap b;
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.SetUndoLimit(5);
    for (int i = 0; i < 5; ++i) {
        Paint(b, uint8_t(i));
        proc.SaveUndo();
    }
    proc.SetUndoLimit(2);
    // Lowering the limit drops nothing by itself. The next save adds its entry and trims the stack
    // from 5 to the new limit of 2.
    EXPECT_EQ(proc.GetUndoCount(), 5);
    proc.SaveUndo();
    EXPECT_EQ(proc.GetUndoCount(), 2);
}

TEST(VelbrinProcUndo, UndoRestoresTheSameStateEachTimeAndKeepsTheEntry) {
    TVLBitmap b;
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&b);
    Paint(b, 7);
    // Marks the alpha of one pixel, so the restored image can be told from one that merely got a
    // fresh channel.
    b.GetAlphaChannel()->SetPixels_vl8(2, 1, 99);
    proc.SaveUndo();
    for (int i = 0; i < 2; ++i) {
        Paint(b, 200);
        b.RemoveAlphaChannel(false, 0);
        proc.Undo();
        EXPECT_EQ(b.GetPixels_vl8(0, 0), 7);
        ASSERT_TRUE(b.GetHasAlphaChannel());
        EXPECT_EQ(b.GetAlpha(2, 1), 99);
        EXPECT_EQ(proc.GetUndoCount(), 1);
    }
    EXPECT_TRUE(log.Events.empty());  // restoring is no operation: no finish events
}

TEST(VelbrinProcUndo, RedoStackIsSeparate) {
    TVLBitmap b;
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    Paint(b, 1);
    proc.SaveUndoCaptioned("before");
    Paint(b, 2);
    // Stepping back as a user interface does it: keep the present for redo, then undo.
    proc.SaveRedoCaptioned("after");
    // Undo does not fill the redo stack, so without the save above the present state would be lost
    // here. It also keeps its own entry, which is why ClearUndo follows.
    proc.Undo();
    proc.ClearUndo();
    EXPECT_EQ(b.GetPixels_vl8(0, 0), 1);
    EXPECT_FALSE(proc.GetCanUndo());
    ASSERT_TRUE(proc.GetCanRedo());
    EXPECT_EQ(proc.GetRedoCaptions(0), "after");
    EXPECT_EQ(proc.RedoPeekAt(0), vluImage);
    proc.Redo();
    EXPECT_EQ(b.GetPixels_vl8(0, 0), 2);
    EXPECT_EQ(proc.GetRedoCount(), 1);
    proc.ClearRedo();
    EXPECT_FALSE(proc.GetCanRedo());
}

TEST(VelbrinProcUndo, NothingIsSavedForThinImagesOrSelectionsWithoutAView) {
    struct Case {
        int32_t W, H;
        TVLUndoSource Source;
    };
    // The first three images have no more than one column or row. The other two are large enough,
    // but a selection cannot be saved without a view, and vluUnknown saves nothing.
    for (const Case c : {Case{1, 5, vluImage}, Case{5, 1, vluImage}, Case{0, 0, vluImage}, Case{5, 5, vluSelection},
                         Case{5, 5, vluUnknown}}) {
        TVLBitmap b;
        if (c.W > 0) b.Allocate(c.W, c.H, vl8g);
        TVelbrinProc proc(nullptr);
        proc.SetAttachedVLBitmap(&b);
        if (c.W > 1 && c.H > 1) {  // an earlier entry whose caption must stay
            proc.SaveUndoCaptioned("kept");
            ASSERT_EQ(proc.GetUndoCount(), 1);
        }
        // Both calls are refused. A caption set without a new entry would overwrite "kept" on the
        // entry from before.
        proc.SaveUndoCaptioned("new", c.Source);
        proc.SaveRedoCaptioned("new", c.Source);
        EXPECT_EQ(proc.GetUndoCount(), c.W > 1 && c.H > 1 ? 1 : 0) << c.W << "x" << c.H;
        EXPECT_EQ(proc.GetUndoCaptions(0), c.W > 1 && c.H > 1 ? "kept" : "");
        EXPECT_EQ(proc.GetRedoCount(), 0);
    }
}

TEST(VelbrinProcUndo, CaptionGoesToTheNewEntryAlsoWhenTheLimitReplacesTheOld) {
    TVLBitmap b;
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    Paint(b, 1);
    // The limit is still 1, so the second and third saves each push out the entry before. A
    // caption set too early would land on the entry about to go.
    for (const char* caption : {"one", "two", "three"}) {
        proc.SaveUndoCaptioned(caption);
        EXPECT_EQ(proc.GetUndoCaptions(0), caption);
    }
}

TEST(VelbrinProcUndo, ImagesGoToTemporaryFilesWhateverTheirSize) {
    storagetest::StorageScope memory(false);  // new bitmaps would stay in memory
    TVLBitmap b;
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    Paint(b, 3);
    // b itself stays in memory, so the one file that appears next belongs to the undo entry, and
    // it must go with that entry.
    EXPECT_EQ(memory.FileCount(), 0);
    proc.SaveUndo();
    EXPECT_EQ(memory.FileCount(), 1);
    proc.ClearAllUndo();
    EXPECT_EQ(memory.FileCount(), 0);
}

TEST(VelbrinProcUndo, UndoRectRestoresTheRectangleInEitherCornerOrderWithAlpha) {
    auto b = MakeRGB(16, 12, 1);
    b->GetAlphaChannel()->Fill(40);
    const auto original = MakeRGB(16, 12, 1);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.SaveUndo();
    proctest::FillPattern(*b, 9);
    b->GetAlphaChannel()->Fill(250);
    // Both corners are inclusive, so (10, 10) and (5, 5) bring back columns and rows 5 to 10,
    // which is 36 pixels, colour and alpha alike.
    proc.UndoRect(10, 10, 5, 5);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const bool inside = x >= 5 && x <= 10 && y >= 5 && y <= 10;
            EXPECT_EQ(b->GetPixels_vl24RGB(x, y), PatternColor(x, y, inside ? 1 : 9)) << x << "," << y;
            EXPECT_EQ(b->GetAlpha(x, y), inside ? 40 : 250) << x << "," << y;
        }
    EXPECT_EQ(proc.GetUndoCount(), 1);
    proc.UndoRect(-100000, -100000, 2000000000, 2000000000);  // cut to the image
    EXPECT_TRUE(SameImage(*b, *original));
}

// ---------------------------------------------------------------- end of work and clearing

TEST(VelbrinProc, FinishWorkReportsHundredThenFinishes) {
    TVLBitmap b(3, 3, vl24RGB);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(&b);
    proc.Clear();
    EXPECT_EQ(log.Events, (std::vector<std::string>{"P100", "F"}));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Clear");
}

struct ClearCase {
    const char* Name;
    TVLPixelFormat Format;
    plat::TColor Background;
    double Want;  // the first sample: grey level, float, or red
};
void PrintTo(const ClearCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class ProcClear : public ::testing::TestWithParam<ClearCase> {};

// The background is written as the same colour in the image's own format.
TEST_P(ProcClear, FillsWithTheBackgroundColour) {
    const ClearCase& c = GetParam();
    TVLBitmap b(3, 2, c.Format);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.SetBackground(c.Background);
    proc.Clear();
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            // Each grey or float format is read through its own accessor to see the stored sample.
            // The default branch, used for vl24RGB and vlCMYK, reads the colour back as RGB and
            // checks red.
            switch (c.Format) {
                case vl1g: EXPECT_EQ(b.GetPixels_vl1g(x, y), c.Want != 0); break;
                case vl8g: EXPECT_EQ(b.GetPixels_vl8(x, y), c.Want); break;
                case vl16g: EXPECT_EQ(b.GetPixels_vl16g(x, y), c.Want); break;
                case vl32f: EXPECT_FLOAT_EQ(b.GetPixels_vl32f(x, y), float(c.Want)); break;
                default: EXPECT_EQ(b.GetPixels(x, y).r, c.Want); break;
            }
        }
}

// White reaches the top of each range: 255, 65535, 1.0 or a set bit. Blue gives 255 * 8 / 100 =
// 20.4, cut to 20.
INSTANTIATE_TEST_SUITE_P(
    Formats, ProcClear,
    ::testing::Values(ClearCase{"BlackByDefault24", vl24RGB, 0, 0}, ClearCase{"Red24", vl24RGB, plat::clRed, 255},
                      ClearCase{"WhiteGrey", vl8g, plat::clWhite, 255},
                      // grey of (0, 0, 255): 8 % of 255, truncated
                      ClearCase{"BlueGrey", vl8g, plat::clBlue, 20}, ClearCase{"White16", vl16g, plat::clWhite, 65535},
                      ClearCase{"WhiteFloat", vl32f, plat::clWhite, 1.0},
                      ClearCase{"WhiteBits", vl1g, plat::clWhite, 1}, ClearCase{"BlackBits", vl1g, plat::clBlack, 0},
                      ClearCase{"RedCMYK", vlCMYK, plat::clRed, 255}),
    [](const ::testing::TestParamInfo<ClearCase>& i) { return std::string(i.param.Name); });

TEST(VelbrinProc, ClearOnAPaletteImageTakesTheNearestEntry) {
    TVLBitmap b(2, 2, vl8p);
    for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{0, 0, 0});
    // Pure red is (0, 0, 255), 5 away from this entry and 255 away from the black ones, so the
    // pixels must hold index 17.
    b.SetPalette(17, TRGB{0, 0, 250});  // nearly red
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.SetBackground(plat::clRed);
    proc.Clear();
    EXPECT_EQ(b.GetPixels_vl8(1, 1), 17);
}

// ---------------------------------------------------------------- binding to a view

TEST(VelbrinProcView, WorksOnTheViewsBitmapAndUpdatesIt) {
    TVLHeadlessView view(nullptr);
    view.GetVLBitmap()->Allocate(5, 4, vl24RGB);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVelbrin(&view);
    EXPECT_EQ(proc.AttachedVelbrin(), &view);
    EXPECT_EQ(proc.VLBitmap(), view.GetVLBitmap());

    // The view's background is the component's.
    proc.SetBackground(plat::clLime);
    EXPECT_EQ(view.Background(), plat::clLime);
    view.SetBackGround(plat::clRed);
    EXPECT_EQ(proc.Background(), plat::clRed);
    proc.Clear();
    EXPECT_EQ(view.GetVLBitmap()->GetPixels_vl24RGB(4, 3), (TRGB{0, 0, 255}));
    // One operation gives one update; allocating, attaching and setting the background have added
    // none.
    EXPECT_EQ(view.UpdateCount(), 1);
    EXPECT_EQ(view.ImageChangeCount(), 1);
}

TEST(VelbrinProcView, FollowsTheViewWhenItReplacesItsBitmap) {
    // Declared before the view, so it is destroyed after it; the view points to it for part of the
    // test.
    TVLBitmap external(2, 2, vl8g);
    TVLHeadlessView view(nullptr);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVelbrin(&view);
    view.SetExternalBitmap(&external);
    EXPECT_EQ(proc.VLBitmap(), &external);
    view.SetExternalBitmap(nullptr);
    EXPECT_EQ(proc.VLBitmap(), view.GetVLBitmap());
}

TEST(VelbrinProcView, ADepartedViewLeavesAnEmptyOwnBitmap) {
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    {
        TVLHeadlessView view(nullptr);
        view.GetVLBitmap()->Allocate(3, 3, vl24RGB);
        proc.SetAttachedVelbrin(&view);
    }
    // The view has gone while still attached. Keeping the old pointers would leave the component
    // with freed memory, so it falls back to an empty bitmap of its own.
    EXPECT_EQ(proc.AttachedVelbrin(), nullptr);
    ASSERT_NE(proc.VLBitmap(), nullptr);
    EXPECT_TRUE(proc.VLBitmap()->IsEmpty());
    proc.Clear();  // works on its own bitmap now, touching nothing of the view
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(VelbrinProcView, AComponentOwnedByTheViewGoesWithIt) {
    auto view = std::make_unique<TVLHeadlessView>(nullptr);
    // The view deletes this component, so the test must not delete it too. It is still attached at
    // that moment, so ownership and attachment end in one teardown.
    auto* proc = new TVelbrinProc(view.get());  // owned by the view
    proc->SetAttachedVelbrin(view.get());
    view.reset();  // frees the component too; nothing may touch the view afterwards
    SUCCEED();
}

TEST(VelbrinProcView, AFreedComponentIsNoLongerCalled) {
    TVLHeadlessView view(nullptr);
    {
        TVelbrinProc proc(nullptr);
        proc.SetAttachedVelbrin(&view);
    }
    // The component's destructor must have ended the attachment, or this call would reach a freed
    // object. Getting as far as SUCCEED is the whole check.
    view.CallBitmapChangeEvents();
    SUCCEED();
}

TEST(VelbrinProcView, DetachingAndNilRules) {
    TVLBitmap given(3, 3, vl8g);
    TVLHeadlessView view(nullptr);
    view.GetVLBitmap()->Allocate(2, 2, vl8g);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVelbrin(&view);
    proc.SetAttachedVLBitmap(nullptr);  // ignored while a view is attached
    proc.SetAttachedBitmap(nullptr);
    EXPECT_EQ(proc.AttachedVelbrin(), &view);
    EXPECT_EQ(proc.VLBitmap(), view.GetVLBitmap());

    proc.SetAttachedVLBitmap(&given);  // leaves the view
    EXPECT_EQ(proc.AttachedVelbrin(), nullptr);
    EXPECT_EQ(proc.VLBitmap(), &given);
    // The view changes its bitmap once more; a component still bound to it would switch away from
    // given here.
    view.SetExternalBitmap(nullptr);  // no longer followed
    EXPECT_EQ(proc.VLBitmap(), &given);

    proc.SetAttachedVelbrin(&view);
    proc.SetAttachedVelbrin(nullptr);
    EXPECT_EQ(proc.AttachedVelbrin(), nullptr);
    EXPECT_TRUE(proc.VLBitmap()->IsEmpty());
    EXPECT_EQ(given.GetWidth(), 3);  // a given bitmap is never freed or emptied
}

// ---------------------------------------------------------------- platform bitmaps

TEST(VelbrinProcPlatform, WorksInPlaceAndMarksTheBitmapModified) {
    plat::TBitmap platformBitmap;
    platformBitmap.SetPixelFormat(plat::pf24bit);
    platformBitmap.SetSize(4, 2);
    int changes = 0;
    // Installed after the size is set, so it counts changes from the attachment on; Clear has to
    // bring exactly one.
    platformBitmap.OnChange = [&](plat::TObject*) { ++changes; };
    TVelbrinProc proc(nullptr);
    proc.SetAttachedBitmap(&platformBitmap);
    EXPECT_EQ(proc.AttachedBitmap(), &platformBitmap);
    proc.VLBitmap()->GetAlphaChannel()->Fill(9);
    proc.SetBackground(plat::RGB(10, 20, 30));
    proc.Clear();
    const uint8_t* row = platformBitmap.ScanLine(1);
    EXPECT_EQ(row[9], 30);  // pixel 3: blue, green, red
    EXPECT_EQ(row[10], 20);
    EXPECT_EQ(row[11], 10);
    EXPECT_TRUE(platformBitmap.Modified());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(proc.VLBitmap()->GetHasAlphaChannel());  // a platform bitmap holds no alpha
}

TEST(VelbrinProcPlatform, FollowsSizeChangesOfItsOwner) {
    plat::TBitmap platformBitmap;
    platformBitmap.SetPixelFormat(plat::pf24bit);
    platformBitmap.SetSize(2, 2);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedBitmap(&platformBitmap);
    // Resized after attaching, so a wrap made for 2 by 2 no longer fits and has to be renewed
    // before Clear writes.
    platformBitmap.SetSize(6, 5);
    proc.SetBackground(plat::clWhite);
    proc.Clear();
    EXPECT_EQ(proc.VLBitmap()->GetWidth(), 6);
    // A row of 6 pixels has 18 bytes, so byte 17 in row 4 is the very last sample of the new size.
    EXPECT_EQ(platformBitmap.ScanLine(4)[17], 255);
}

TEST(VelbrinProcPlatform, AFormatItCannotWrapIsAClearErrorAndChangesNothing) {
    TVLBitmap given(3, 3, vl8g);
    plat::TBitmap deep;
    deep.SetPixelFormat(plat::pf32bit);
    deep.SetSize(2, 2);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&given);
    // The new bitmap has to be refused before the old one is let go, so given stays attached after
    // the exception.
    EXPECT_THROW(proc.SetAttachedBitmap(&deep), EVLBitmapError);
    EXPECT_EQ(proc.VLBitmap(), &given);
    EXPECT_EQ(proc.AttachedBitmap(), nullptr);

    // Its owner changing an attached bitmap to such a format makes the operations do nothing.
    plat::TBitmap platformBitmap;
    platformBitmap.SetPixelFormat(plat::pf8bit);
    platformBitmap.SetSize(2, 2);
    proc.SetAttachedBitmap(&platformBitmap);
    // An attached bitmap can still turn unusable later. Clear then neither throws nor reports a
    // finish.
    platformBitmap.SetPixelFormat(plat::pf32bit);
    FinishLog log(proc);
    proc.Clear();
    EXPECT_TRUE(log.Events.empty());
}

TEST(VelbrinProcPlatform, NilEmptiesOnlyAnOwnImage) {
    plat::TBitmap platformBitmap;
    platformBitmap.SetPixelFormat(plat::pf24bit);
    platformBitmap.SetSize(2, 2);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedBitmap(&platformBitmap);
    proc.SetAttachedBitmap(nullptr);
    EXPECT_EQ(proc.AttachedBitmap(), nullptr);
    EXPECT_TRUE(proc.VLBitmap()->IsEmpty());
    EXPECT_EQ(platformBitmap.Width(), 2);  // the caller's platform bitmap is only let go

    TVLBitmap given(3, 3, vl8g);
    proc.SetAttachedVLBitmap(&given);
    // Null here also lets go of a TVLBitmap set by the caller and puts an empty own one in its
    // place, where SetAttachedVLBitmap(nullptr) would leave no bitmap.
    proc.SetAttachedBitmap(nullptr);
    EXPECT_TRUE(proc.VLBitmap()->IsEmpty());
    EXPECT_EQ(given.GetWidth(), 3);
}

}  // namespace
}  // namespace velbrin
