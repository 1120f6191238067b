// The view's mouse modes and their exclusions, its default and temporary cursors with the Shift
// forms of the selection cursors, and the special keys it may take from the form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/view/velbrinview.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {

using M = TVLMouseInteract;

// Spells a mode set as text, so that a failed comparison prints mode names instead of a number.
// Zoom and scroll together give "[zoom scroll]", and the empty set gives "[]".
std::string Names(M S) {
    // The position in this table is the enumerator's value, so the order has to follow
    // TVLMouseInteractItems.
    static const char* const names[] = {"zoom",    "scroll", "select", "polygon", "circle",
                                        "selzoom", "wand",   "lasso",  "move",    "resize"};
    std::string out;
    // The bound equals the length of the table. A new mode needs both raised together, or it would
    // be left out of the text and a wrong set could compare as equal.
    for (int i = 0; i < 10; ++i)
        if (S.Contains(static_cast<TVLMouseInteractItems>(i))) out += std::string(out.empty() ? "" : " ") + names[i];
    return "[" + out + "]";
}

}  // namespace

TEST(ViewInput, MouseModesAreTheirBitsInSixteenBits) {
    EXPECT_EQ(sizeof(TVLMouseInteract), 2u);
    // The three groups cover 0x000F, 0x00F0 and 0x0300, together 0x03FF: ten modes in bits 0 to 9.
    // Only the groups are checked here, not the order of the bits within each one.
    EXPECT_EQ((M{miZoom, miScroll, miSelect, miSelectPolygon}).Bits(), 0x000F);
    EXPECT_EQ((M{miSelectCircle, miSelectZoom, miSelectMagicWand, miSelectLasso}).Bits(), 0x00F0);
    EXPECT_EQ((M{miMoveLayers, miResizeLayers}).Bits(), 0x0300);
    // 0xFC01 is bit 0 plus bits 10 to 15. The upper six belong to no mode, so only zoom remains.
    EXPECT_EQ(M::FromBits(0xFC01), M{miZoom}) << "bits of no mode are dropped";
    ViewScene s(100, 100, plat::ssNone);
    EXPECT_TRUE(s.View->GetMouseInteract().Empty());
}

TEST(ViewInput, ANewlyAddedModeClearsTheModesItExcludes) {
    struct Case {
        const char* name;
        // value is the complete new set, not just the mode to add. What counts as newly added is
        // whatever value holds and from does not.
        M from, value, want;
    };
    // Which of two modes that exclude each other survives depends on which one is new: polygon
    // added to zoom leaves polygon, while zoom added to polygon leaves zoom. Rows for both
    // directions are needed to pin this down.
    const Case cases[] = {
        // Each mode added to a set that already holds others.
        {"scroll clears selection", {miSelect}, {miSelect, miScroll}, {miScroll}},
        {"scroll keeps zoom", {miZoom, miSelect}, {miZoom, miSelect, miScroll}, {miZoom, miScroll}},
        {"select clears scroll", {miZoom, miScroll}, {miZoom, miScroll, miSelect}, {miZoom, miSelect}},
        {"polygon clears zoom too", {miZoom, miSelect}, {miZoom, miSelect, miSelectPolygon}, {miSelectPolygon}},
        {"circle", {miZoom, miSelect}, {miZoom, miSelect, miSelectCircle}, {miZoom, miSelectCircle}},
        {"lasso", {miZoom, miSelectCircle}, {miZoom, miSelectCircle, miSelectLasso}, {miZoom, miSelectLasso}},
        {"zoom rectangle", {miZoom, miSelectLasso}, {miZoom, miSelectLasso, miSelectZoom}, {miZoom, miSelectZoom}},
        {"zoom keeps scroll", {miScroll}, {miScroll, miZoom}, {miZoom, miScroll}},
        {"zoom keeps lasso", {miSelectLasso}, {miSelectLasso, miZoom}, {miZoom, miSelectLasso}},
        {"zoom clears polygon", {miSelectPolygon}, {miSelectPolygon, miZoom}, {miZoom}},
        {"zoom clears the wand", {miSelectMagicWand}, {miSelectMagicWand, miZoom}, {miZoom}},
        {"zoom clears layer modes", {miMoveLayers, miResizeLayers}, {miMoveLayers, miResizeLayers, miZoom}, {miZoom}},
        {"wand clears everything", {miZoom, miSelect}, {miZoom, miSelect, miSelectMagicWand}, {miSelectMagicWand}},
        {"scroll clears layer modes", {miMoveLayers}, {miMoveLayers, miScroll}, {miScroll}},
        // Two new modes at once: the first rule decides.
        {"zoom and select at once", {}, {miZoom, miSelect}, {miZoom, miSelect}},
        {"scroll before select", {}, {miScroll, miSelect}, {miScroll}},
        {"polygon before zoom", {}, {miZoom, miSelectPolygon, miMoveLayers}, {miSelectPolygon}},
        // Layer modes, new or not, keep only the layer modes when no rule applied.
        {"move added to scroll", {miScroll}, {miScroll, miMoveLayers}, {miMoveLayers}},
        {"resize added to a selection", {miZoom, miSelect}, {miZoom, miSelect, miResizeLayers}, {miResizeLayers}},
        {"both layer modes", {miMoveLayers}, {miMoveLayers, miResizeLayers}, {miMoveLayers, miResizeLayers}},
        {"a layer mode already there", {miMoveLayers, miResizeLayers}, {miMoveLayers}, {miMoveLayers}},
        // Nothing new: the value as it is.
        {"removing a mode", {miZoom, miSelect}, {miSelect}, {miSelect}},
        {"emptying", {miZoom, miScroll}, {}, {}},
        {"the same value", {miZoom, miSelectCircle}, {miZoom, miSelectCircle}, {miZoom, miSelectCircle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each row starts with no modes, so no row depends on the one before it.
        ViewScene s(100, 100, plat::ssNone);
        // The starting set passes through the same exclusion rules, as a change from the empty
        // set. A row must therefore start from a set that these rules leave whole, and the
        // assertion below stops a row that does not.
        s.View->SetMouseInteract(c.from);
        ASSERT_EQ(Names(s.View->GetMouseInteract()), Names(c.from)) << "the starting set";
        s.View->SetMouseInteract(c.value);
        EXPECT_EQ(Names(s.View->GetMouseInteract()), Names(c.want));
    }
}

TEST(ViewInput, SetCursorChangesTheDefaultATemporaryCursorDoesNot) {
    ViewScene s(100, 100, plat::ssNone);
    TVelbrinView& v = *s.View;
    EXPECT_EQ(v.Cursor(), 1785);
    EXPECT_EQ(v.DefaultCursor(), 1785);
    // A temporary cursor replaces only what is shown. The default stays at 1785, which is what
    // RestoreCursor brings back.
    v.SetTempCursor(1790);
    EXPECT_EQ(v.Cursor(), 1790);
    EXPECT_EQ(v.DefaultCursor(), 1785);
    v.RestoreCursor();
    EXPECT_EQ(v.Cursor(), 1785);
    v.SetCursor(1793);
    EXPECT_EQ(v.Cursor(), 1793);
    EXPECT_EQ(v.DefaultCursor(), 1793);
    // The default is now 1793, so restoring after the hourglass must give 1793 and not the 1785
    // that the view began with.
    v.SetTempCursor(plat::crHourGlass);
    v.RestoreCursor();
    EXPECT_EQ(v.Cursor(), 1793);
}

TEST(ViewInput, ShiftShowsTheAddingSelectionCursorsUntilAKeyIsReleasedWithoutIt) {
    struct Case {
        const char* name;
        bool multiple;
        // before is the cursor shown when Shift goes down, and whileShift is the one expected
        // until it is released.
        plat::TCursor before, whileShift;
    };
    // Only 1785 and 1793 have a Shift form, 1791 and 1794, and only with MultipleSelections on.
    // The rows that stay guard against swapping a cursor that has no such form or already is one.
    const Case cases[] = {
        {"cross", true, 1785, 1791},
        {"square cross", true, 1793, 1794},
        {"hand stays", true, 1782, 1782},
        {"move stays", true, 1790, 1790},
        {"an adding cursor stays", true, 1791, 1791},
        {"single selections: cross stays", false, 1785, 1785},
        {"single selections: square cross stays", false, 1793, 1793},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScene s(100, 100, plat::ssNone);
        TVelbrinView& v = *s.View;
        v.MultipleSelections = c.multiple;
        // Set as a temporary cursor, so the default remains 1785 in each row. This is what makes
        // the cursor after the release differ from the one before: 1793 becomes 1794 while Shift
        // is down and then 1785.
        v.SetTempCursor(c.before);
        uint16_t key = plat::VK_SHIFT;
        v.KeyDown(key, plat::TShiftState{plat::ssShift});
        EXPECT_EQ(v.Cursor(), c.whileShift);
        // Another key let go while Shift is still held changes nothing.
        key = 'A';
        // The shift state passed along still holds Shift, and it is this state rather than the key
        // code that keeps the adding cursor on.
        v.KeyUp(key, plat::TShiftState{plat::ssShift});
        EXPECT_EQ(v.Cursor(), c.whileShift);
        key = plat::VK_SHIFT;
        // The release of Shift itself arrives with an empty shift state, which ends the adding
        // form.
        v.KeyUp(key, plat::TShiftState{});
        EXPECT_EQ(v.Cursor(), c.multiple ? 1785 : c.before) << "the default comes back only with MultipleSelections";
    }
}

TEST(ViewInput, KeyHandlersStillRaiseTheKeyEvents) {
    ViewScene s(100, 100, plat::ssNone);
    std::vector<uint16_t> downs, ups;
    // The handlers get Key by reference and could change it. These only record it, so the lists
    // show that the view's own Shift handling passes the key on unchanged, once for each call.
    s.View->OnKeyDown = [&](plat::TObject*, uint16_t& Key, plat::TShiftState) { downs.push_back(Key); };
    s.View->OnKeyUp = [&](plat::TObject*, uint16_t& Key, plat::TShiftState) { ups.push_back(Key); };
    uint16_t key = plat::VK_SHIFT;
    s.View->KeyDown(key, plat::TShiftState{plat::ssShift});
    s.View->KeyUp(key, plat::TShiftState{});
    EXPECT_EQ(downs, std::vector<uint16_t>{plat::VK_SHIFT});
    EXPECT_EQ(ups, std::vector<uint16_t>{plat::VK_SHIFT});
}

TEST(ViewInput, TheViewTakesASpecialKeyOnlyWhenOnSpecialKeyHandlesIt) {
    ViewScene s(100, 100, plat::ssNone);
    TVelbrinView& v = *s.View;
    // Sends the question straight to the view, with the key in the first parameter and the bits of
    // the shift set in the second. The answer is 1 when the view takes the key and 0 when the form
    // keeps it.
    const auto ask = [&](uint16_t Key, plat::TShiftState Shift) {
        return v.Perform(plat::CM_WANTSPECIALKEY, Key, static_cast<intptr_t>(Shift.Bits()));
    };
    EXPECT_EQ(ask(plat::VK_TAB, {}), 0) << "without a handler the form keeps the key";

    std::vector<std::string> seen;
    v.OnSpecialKey = [&](plat::TObject* Sender, uint16_t CharCode, plat::TShiftState Shift, bool& Handled) {
        EXPECT_EQ(Sender, static_cast<TVLView*>(&v));
        seen.push_back(std::to_string(CharCode) + (Shift.Contains(plat::ssShift) ? " shift" : ""));
        // Handled alone decides the answer: Tab gives 1, while the left arrow reaches the handler
        // as well but gives 0.
        Handled = CharCode == plat::VK_TAB;
    };
    EXPECT_EQ(ask(plat::VK_TAB, {plat::ssShift}), 1);
    EXPECT_EQ(ask(plat::VK_LEFT, {}), 0);
    // VK_TAB is 9 and VK_LEFT is 37. The first question was asked before the handler was set and
    // so is not in the list, and the word shift shows that the packed state arrives intact.
    EXPECT_EQ(seen, (std::vector<std::string>{"9 shift", "37"}));
}
