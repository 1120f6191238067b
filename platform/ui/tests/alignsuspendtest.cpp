// Aligned controls and modal forms: the order in which edges are taken, suspension, and the
// modal loop ended by a result or by closing.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

using namespace plat;

namespace {

TControl* Child(TForm& Form, TAlign A, TRect R) {
    auto* c = new TWinControl(&Form);
    c->SetParent(&Form);
    c->SetBounds(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    c->SetAlign(A);
    return c;
}

TEST(ControlAlign, EdgesThenClient) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    form.DisableAlign();  // placed together, by their positions as given
    TControl* client = Child(form, alClient, TRect{0, 0, 5, 5});
    TControl* bottom = Child(form, alBottom, TRect{0, 0, 10, 20});
    TControl* top2 = Child(form, alTop, TRect{0, 40, 10, 50});
    TControl* top1 = Child(form, alTop, TRect{0, 0, 10, 10});
    TControl* left = Child(form, alLeft, TRect{0, 0, 30, 10});
    TControl* right = Child(form, alRight, TRect{0, 0, 15, 10});
    TControl* free = Child(form, alNone, TRect{3, 4, 13, 14});
    EXPECT_EQ(top1->Width(), 10);  // suspended
    form.EnableAlign();
    EXPECT_EQ(top1->BoundsRect(), (TRect{0, 0, 200, 10}));  // the upper one first
    EXPECT_EQ(top2->BoundsRect(), (TRect{0, 10, 200, 20}));
    EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 80, 200, 100}));
    EXPECT_EQ(left->BoundsRect(), (TRect{0, 20, 30, 80}));
    EXPECT_EQ(right->BoundsRect(), (TRect{185, 20, 200, 80}));
    EXPECT_EQ(client->BoundsRect(), (TRect{30, 20, 185, 80}));
    EXPECT_EQ(free->BoundsRect(), (TRect{3, 4, 13, 14}));
    EXPECT_EQ(free->Align(), alNone);

    form.DisableAlign();
    top1->SetHeight(30);
    form.Realign();  // suspended: nothing moves
    EXPECT_EQ(top2->Top(), 10);
    form.EnableAlign();
    EXPECT_EQ(top2->Top(), 30);
    EXPECT_EQ(client->BoundsRect(), (TRect{30, 40, 185, 80}));
    top2->SetVisible(false);
    form.Realign();  // hidden controls take no room
    EXPECT_EQ(client->Top(), 30);
}

TEST(ModalForm, EndsWithAResultOrWhenClosed) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 100);
    TShowModalHandler old = SetShowModalHandler([](TForm& F) {
        EXPECT_TRUE(F.Visible());
        F.SetModalResult(mrOk);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_FALSE(form.Visible());
    SetShowModalHandler([](TForm& F) { F.Close(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    SetShowModalHandler(old);
}

}  // namespace
