// Splitter: styles from the alignments, dragging with both limits, the inverted line on the parent,
// Escape, refused positions and the neighbour found by aligning.
#include "widgets/kvsplit.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/forms.h"
#include "widgets/kvutils.h"

using namespace velbrin;
using namespace plat;

namespace {

class Pane : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};

// A 300 x 200 form: a top pane 50 high, the 6-high splitter under it, a client pane below.
class SplitterTest : public ::testing::Test {
protected:
    // The top pane has to be in place before the splitter is aligned, because that is when the
    // splitter looks for its first control; nothing here assigns it by hand.
    void SetUp() override {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(100, 100, 300, 200);
        Form->OnKeyDown = [this](TObject*, uint16_t&, TShiftState) { ++FormKeys; };
        Top = Add(alTop, TRect{0, 0, 300, 50});
        Splitter = new TKvSplitter(Form.get());
        Splitter->SetParent(Form.get());
        Splitter->SetBounds(0, 50, 300, 6);
        Splitter->SetAlign(alTop);
        // Aligning has just made the bar 3 high, so the 6 pixels the tests reckon with are set
        // afterwards.
        Splitter->SetHeight(6);
        // With both limits at 10 the top pane can shrink to 10, and the lower edge of the bar can
        // go down to 190 of the 200.
        Splitter->SetTopLeftLimit(10);
        Splitter->SetBottomRightLimit(10);
        Client = Add(alClient, TRect{0, 56, 300, 200});
        Splitter->SetControlSecond(Client);
        Form->Realign();
        Form->Show();
    }
    // Turns the edges of R into a size, so {0, 56, 300, 200} gives a pane 300 wide and 144 high.
    Pane* Add(TAlign A, TRect R) {
        auto* p = new Pane(Form.get());
        p->SetParent(Form.get());
        p->SetBounds(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
        p->SetAlign(A);
        return p;
    }
    // Grabs the bar at its middle, 3 of 6 pixels down. Mouse positions are relative to the bar,
    // which stays put until the release, so the move and the release use the same point. Without
    // Release the drag stays open.
    void Drag(int32_t Dy, bool Release = true) {
        Splitter->MouseDown(mbLeft, {}, 10, 3);
        Splitter->MouseMove({ssLeft}, 10, 3 + Dy);
        if (Release) Splitter->MouseUp(mbLeft, {}, 10, 3 + Dy);
    }
    uint32_t FormPixel(int32_t X, int32_t Y) {
        TBitmap b;
        Form->GetWindowPixels(b);
        return BitmapPixel(b, X, Y);
    }
    std::unique_ptr<TForm> Form;
    Pane* Top = nullptr;
    Pane* Client = nullptr;
    TKvSplitter* Splitter = nullptr;
    int FormKeys = 0;
};

TEST_F(SplitterTest, AligningTopPicksTheControlAboveAndIsThreeHigh) {
    TKvSplitter fresh(nullptr);
    fresh.SetParent(Form.get());
    // At y 60 the nearest control above is the splitter, which ends at 56, and not the top pane.
    // The height of 20 is there to be replaced.
    fresh.SetBounds(0, 60, 300, 20);
    EXPECT_EQ(fresh.Width(), 300);
    // A new splitter below the top pane and the splitter: aligned top it follows them.
    fresh.SetAlign(alTop);
    EXPECT_EQ(fresh.Height(), 3);
    EXPECT_EQ(fresh.ControlFirst(), Splitter);
    EXPECT_EQ(Splitter->ControlFirst(), Top);  // found the same way in the set-up
    EXPECT_EQ(Splitter->SplitStyle(), 1);
    EXPECT_EQ(Splitter->SplitCursor(), crVSplit);
    EXPECT_EQ(Splitter->Cursor(), crVSplit);
    fresh.SetParent(nullptr);
}

TEST_F(SplitterTest, DraggingDownMakesTheTopPaneTaller) {
    int changed = 0;
    Splitter->OnPosChanged = [&changed](TObject*) { ++changed; };
    Drag(50);
    // The pane ends at 50 + 50 = 100, where the bar begins. After its 6 pixels the client pane
    // starts at 106 and keeps 200 - 106 = 94.
    EXPECT_EQ(Top->Height(), 100);
    EXPECT_EQ(Splitter->Top(), 100);
    EXPECT_EQ(Client->Top(), 106);
    EXPECT_EQ(Client->Height(), 94);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(Splitter->Dragging());
}

TEST_F(SplitterTest, BothLimitsStopTheLine) {
    // This would put the bar at 550, but its top can go no lower than 200 - 10 - 6 = 184. The line
    // stops there and the cursor shows the refusal.
    Drag(500, false);
    EXPECT_TRUE(Splitter->Forbidden());
    EXPECT_EQ(Splitter->Cursor(), crNoDrop);
    Splitter->MouseUp(mbLeft, {}, 10, 503);
    EXPECT_EQ(Top->Height(), 184);  // the splitter ends 10 pixels above the bottom
    EXPECT_EQ(Splitter->Top() + Splitter->Height(), 190);
    EXPECT_EQ(Splitter->Cursor(), crVSplit);
    Drag(-500);
    EXPECT_EQ(Top->Height(), 10);  // 10 pixels below the top
}

TEST_F(SplitterTest, TheLineIsInvertedOnTheParentAndEscapeRestoresEverything) {
    const uint32_t before53 = FormPixel(150, 53), before103 = FormPixel(150, 103);
    auto clientPixel = [this] {
        TBitmap b;
        Client->GetWindowPixels(b);
        return BitmapPixel(b, 150, 47);  // form y 103
    };
    const uint32_t clientBefore = clientPixel();
    Drag(50, false);
    EXPECT_TRUE(Splitter->Dragging());
    EXPECT_EQ(FormPixel(150, 103), before103 ^ 0xFFFFFF);  // the line at the new place
    EXPECT_EQ(clientPixel(), clientBefore ^ 0xFFFFFF);     // also over the child window
    // Inverting twice gives the old colour back (x ^ 0xFFFFFF ^ 0xFFFFFF = x), so no trace of the
    // line may remain here.
    EXPECT_EQ(FormPixel(150, 53), before53);               // gone from the start place
    uint16_t key = VK_ESCAPE;
    Form->KeyDown(key, {});  // the form has no focused control: its key handler is hooked
    EXPECT_FALSE(Splitter->Dragging());
    EXPECT_EQ(FormPixel(150, 103), before103);
    EXPECT_EQ(clientPixel(), clientBefore);
    EXPECT_EQ(Top->Height(), 50);
    EXPECT_EQ(Client->Top(), 56);
    // The splitter's hook took the Escape, so it did not reach the counter in the form's own
    // handler.
    EXPECT_EQ(FormKeys, 0);
    key = 'A';
    Form->KeyDown(key, {});  // the form's own handler is back
    EXPECT_EQ(FormKeys, 1);
    Splitter->MouseUp(mbLeft, {}, 10, 53);  // a release after Escape changes nothing
    EXPECT_EQ(Top->Height(), 50);
}

TEST_F(SplitterTest, RefusedPositionsKeepTheLastLine) {
    // Y is relative to the bar, not to the form: the allowed move puts the bar at 70 on the form,
    // which is well past 40.
    Splitter->OnPosChanging = [](TObject*, int32_t, int32_t Y, bool& Allow) { Allow = Y < 40; };
    Splitter->MouseDown(mbLeft, {}, 10, 3);
    Splitter->MouseMove({ssLeft}, 10, 23);  // allowed: the line moves 20 down
    Splitter->MouseMove({ssLeft}, 10, 63);  // refused
    EXPECT_EQ(Splitter->Cursor(), crNoDrop);
    Splitter->MouseUp(mbLeft, {}, 10, 63);  // refused too: the last line counts
    // The pane gets the last allowed offset, 23 - 3 = 20, on top of its 50; the refused 60 is
    // dropped.
    EXPECT_EQ(Top->Height(), 70);
}

TEST(Splitter, RightAlignedControlGrowsWhenDraggedLeft) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* right = new TCustomControl(&form);
    right->SetParent(&form);
    right->SetBounds(240, 0, 60, 200);
    right->SetAlign(alRight);
    auto* splitter = new TKvSplitter(&form);
    splitter->SetParent(&form);
    splitter->SetBounds(230, 0, 4, 200);
    splitter->SetAlign(alRight);
    auto* rest = new TCustomControl(&form);
    rest->SetParent(&form);
    rest->SetAlign(alClient);
    splitter->SetControlFirst(right);
    splitter->SetControlSecond(rest);
    form.Realign();
    form.Show();
    ASSERT_EQ(splitter->SplitStyle(), 3);
    EXPECT_EQ(splitter->Cursor(), crHSplit);
    splitter->MouseDown(mbLeft, {}, 2, 10);
    // From x 2 to -18 is 20 to the left, so the right pane grows from 60 to 80 and its left edge
    // moves from 240 to 220.
    splitter->MouseMove({ssLeft}, -18, 10);
    splitter->MouseUp(mbLeft, {}, -18, 10);
    EXPECT_EQ(right->Width(), 80);
    EXPECT_EQ(right->Left(), 220);
    EXPECT_EQ(splitter->Width(), 3);
    EXPECT_EQ(rest->Width(), form.ClientWidth() - 80 - 3);  // the rest of the client area
}

TEST(Splitter, StylesFromTheAlignments) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 100);
    auto* a = new TCustomControl(&form);
    auto* b = new TCustomControl(&form);
    auto* s = new TKvSplitter(&form);
    for (TControl* c : {static_cast<TControl*>(a), static_cast<TControl*>(b), static_cast<TControl*>(s)})
        c->SetParent(&form);
    s->SetControlFirst(a);
    struct Case {
        TAlign A, B, S;
        bool Second;
        uint8_t Style;
    };
    // Styles 1 and 3 have the first control at an edge, aligned like the bar, and the second one
    // filling the rest, unaligned or absent. Styles 2 and 4 are the mirror case, with the second
    // control at the edge. The other rows give 0, such as two edge controls or a bar aligned
    // across its pane.
    for (const Case& c : {Case{alTop, alClient, alTop, true, 1},
                          {alBottom, alNone, alBottom, true, 1},
                          {alTop, alClient, alTop, false, 1},
                          {alClient, alTop, alTop, true, 2},
                          {alClient, alBottom, alBottom, true, 2},
                          {alLeft, alClient, alLeft, true, 3},
                          {alRight, alNone, alRight, true, 3},
                          {alClient, alLeft, alLeft, true, 4},
                          {alClient, alRight, alRight, true, 4},
                          {alTop, alClient, alLeft, true, 0},
                          {alTop, alBottom, alTop, true, 0},
                          {alLeft, alTop, alLeft, true, 0},
                          {alClient, alClient, alTop, true, 0}}) {
        a->SetAlign(c.A);
        b->SetAlign(c.B);
        s->SetAlign(c.S);
        s->SetControlSecond(c.Second ? b : nullptr);
        EXPECT_EQ(s->SplitStyle(), c.Style) << int(c.A) << " " << int(c.B) << " " << int(c.S);
    }
    s->SetControlFirst(nullptr);
    EXPECT_EQ(s->SplitStyle(), 0);
    EXPECT_EQ(s->SplitCursor(), crDefault);
    s->SetControlFirst(s);  // itself: none
    EXPECT_EQ(s->ControlFirst(), nullptr);
    s->SetControlFirst(a);
    delete a;  // a freed control is forgotten
    EXPECT_EQ(s->ControlFirst(), nullptr);
}

}  // namespace
