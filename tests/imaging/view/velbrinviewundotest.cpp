// The processing component's undo and redo on a view with three layers and a selection: sequences
// of saves, layer switches, selection changes and restores as a table, each held against the
// pixels of every layer and the selection that must result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vllayer.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::FillRGB;
using velbrin::testing::Hex;
using velbrin::testing::ViewScene;

namespace {

// The layers start as A, B and C; D and E are painted over them.
constexpr TRGB A{10, 20, 30}, B{40, 50, 60}, C{70, 80, 90}, D{100, 110, 120}, E{130, 140, 150};

enum TOp {
    Current,
    Paint,
    SaveImage,
    SaveSelection,
    RedoImage,
    RedoSelection,
    Select,
    DeSelect,
    UndoAt,
    RedoAt,
    RemoveLayer
};
struct Step {
    TOp Op;
    int32_t A = 0, B = 0, C = 0, D = 0;  // Current/RemoveLayer/UndoAt/RedoAt: index; Paint: colour index
};
struct UndoCase {
    const char* Name;
    std::vector<Step> Steps;
    std::vector<TRGB> Layers;  // every layer's colour at the end
    std::vector<int32_t> Box;  // the selection's box (inclusive), empty for none
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.Name; }

const TRGB kPaint[] = {A, B, C, D, E};

struct LayeredScene : ViewScene {
    TVelbrinProc* Proc;
    LayeredScene() : ViewScene(120, 100, plat::ssNone) {
        FillRGB(*View->GetVLBitmap(), 6, 4, A);
        View->SetSelectionBase(vlsbBitmap);
        View->Update();
        FillRGB(*View->GetLayer(View->LayersAdd())->Bitmap, 6, 4, B);
        FillRGB(*View->GetLayer(View->LayersAdd())->Bitmap, 6, 4, C);
        View->SetLayersCurrent(0);
        Proc = View->GetVelbrinProc();
        Proc->SetUndoLimit(5);
    }
    // The bitmap of layer I: the view's current bitmap for the current layer.
    TVLBitmap& Layer(int32_t I) {
        return I == View->LayersCurrent() ? *View->GetVLBitmap() : *View->GetLayer(I)->Bitmap;
    }
    void Run(const Step& s) {
        switch (s.Op) {
            case Current: View->SetLayersCurrent(s.A); break;
            case Paint: FillRGB(*View->GetVLBitmap(), 6, 4, kPaint[s.A]); break;
            case SaveImage: Proc->SaveUndo(vluImage); break;
            case SaveSelection: Proc->SaveUndo(vluSelection); break;
            case RedoImage: Proc->SaveRedo(vluImage); break;
            case RedoSelection: Proc->SaveRedo(vluSelection); break;
            case Select: View->Select(s.A, s.B, s.C, s.D, vlspReplace); break;
            case DeSelect: View->DeSelect(); break;
            case UndoAt: Proc->UndoAt(s.A); break;
            case RedoAt: Proc->RedoAt(s.A); break;
            case RemoveLayer: View->LayersRemove(s.A); break;
        }
    }
};

class UndoSequence : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoSequence, RestoresTheLayerAndSelectionItCameFrom) {
    const UndoCase& c = GetParam();
    LayeredScene s;
    for (const Step& step : c.Steps) s.Run(step);
    ASSERT_EQ(s.View->GetLayersCount(), int32_t(c.Layers.size()));
    for (int32_t i = 0; i < s.View->GetLayersCount(); ++i) {
        TVLBitmap& b = s.Layer(i);
        ASSERT_EQ(b.GetWidth(), 6);
        ASSERT_EQ(b.GetHeight(), 4);
        int wrong = 0;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) wrong += Hex(b.GetPixels_vl24RGB(x, y)) != Hex(c.Layers[size_t(i)]);
        EXPECT_EQ(wrong, 0) << "layer " << i << " holds " << Hex(b.GetPixels_vl24RGB(0, 0)) << ", wanted "
                            << Hex(c.Layers[size_t(i)]);
    }
    if (c.Box.empty()) {
        EXPECT_FALSE(s.View->SelectionExists());
    } else {
        ASSERT_TRUE(s.View->SelectionExists());
        EXPECT_EQ(
            (std::vector<int32_t>{s.View->GetSelX1(), s.View->GetSelY1(), s.View->GetSelX2(), s.View->GetSelY2()}),
            c.Box);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LayersAndSelections, UndoSequence,
    ::testing::Values(
        // The image saved on layer 0 goes back to layer 0 when layer 1 is current.
        UndoCase{"ImageAfterSwitchingLayer",
                 {{SaveImage}, {Paint, 3}, {Current, 1}, {Paint, 4}, {UndoAt, 0}},
                 {A, E, C},
                 {}},
        // The same the other way round, and the current layer is restored when it is the one.
        UndoCase{"ImageOfAnUpperLayerFromLayerZero",
                 {{Current, 2}, {SaveImage}, {Paint, 3}, {Current, 0}, {UndoAt, 0}, {Paint, 4}},
                 {E, B, C},
                 {}},
        UndoCase{"ImageOnTheCurrentLayer", {{Current, 1}, {SaveImage}, {Paint, 3}, {UndoAt, 0}}, {A, B, C}, {}},
        // Redo entries keep their layer too.
        UndoCase{"RedoAfterSwitchingLayer",
                 {{Current, 1}, {Paint, 3}, {RedoImage}, {Paint, 4}, {Current, 0}, {RedoAt, 0}},
                 {A, D, C},
                 {}},
        // A selection entry brings the selection back; it leaves the pixels alone.
        UndoCase{"Selection",
                 {{Select, 1, 1, 4, 3}, {SaveSelection}, {Select, 0, 0, 2, 2}, {Paint, 3}, {UndoAt, 0}},
                 {D, B, C},
                 {1, 1, 3, 2}},
        UndoCase{"SelectionOverNone",
                 {{Select, 2, 0, 5, 4}, {SaveSelection}, {DeSelect}, {UndoAt, 0}},
                 {A, B, C},
                 {2, 0, 4, 3}},
        UndoCase{"NoSelectionOverOne", {{SaveSelection}, {Select, 2, 0, 5, 4}, {UndoAt, 0}}, {A, B, C}, {}},
        // Mixed entries: each index restores its own kind.
        UndoCase{"MixedImageNewest",
                 {{Select, 1, 1, 4, 3}, {SaveSelection}, {SaveImage}, {Paint, 3}, {Select, 0, 0, 2, 2}, {UndoAt, 0}},
                 {A, B, C},
                 {0, 0, 1, 1}},
        UndoCase{"MixedSelectionBelowTheImage",
                 {{Select, 1, 1, 4, 3}, {SaveSelection}, {SaveImage}, {Paint, 3}, {DeSelect}, {UndoAt, 1}},
                 {D, B, C},
                 {1, 1, 3, 2}},
        UndoCase{"MixedBothAcrossLayers",
                 {{Current, 1},
                  {SaveImage},
                  {Select, 1, 1, 4, 3},
                  {SaveSelection},
                  {Paint, 3},
                  {Current, 2},
                  {DeSelect},
                  {Paint, 4},
                  {UndoAt, 0},
                  {UndoAt, 1}},
                 {A, B, E},
                 {1, 1, 3, 2}},
        UndoCase{
            "RedoSelection", {{Select, 1, 0, 3, 2}, {RedoSelection}, {DeSelect}, {RedoAt, 0}}, {A, B, C}, {1, 0, 2, 1}},
        // A layer that went since: the entry goes to the last layer there is.
        UndoCase{"RemovedLayerClampsToTheLast",
                 {{Current, 2}, {SaveImage}, {RemoveLayer, 2}, {Current, 0}, {UndoAt, 0}},
                 {A, C},
                 {}}),
    [](const ::testing::TestParamInfo<UndoCase>& i) { return std::string(i.param.Name); });

TEST(ViewUndo, SelectionEntriesCountAndPeekLikeImageEntries) {
    LayeredScene s;
    s.View->Select(1, 1, 4, 3, vlspReplace);
    s.Proc->SaveUndoCaptioned("sel", vluSelection);
    s.Proc->SaveUndoCaptioned("img", vluImage);
    ASSERT_EQ(s.Proc->GetUndoCount(), 2);
    EXPECT_EQ(s.Proc->UndoPeekAt(0), vluSelection);
    EXPECT_EQ(s.Proc->UndoPeekAt(1), vluImage);
    EXPECT_EQ(s.Proc->GetUndoCaptions(1), "sel");
    EXPECT_EQ(s.Proc->GetUndoCaptions(0), "img");
    // The entry stays: a second undo restores the same selection.
    for (int i = 0; i < 2; ++i) {
        s.View->DeSelect();
        s.Proc->UndoAt(1);
        ASSERT_TRUE(s.View->SelectionExists());
        EXPECT_EQ(s.View->GetSelX2(), 3);
    }
    EXPECT_EQ(s.Proc->GetUndoCount(), 2);
}

}  // namespace
