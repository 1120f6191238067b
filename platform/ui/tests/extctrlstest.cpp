// Container controls: the group box's inner area and the status bar's panels and simple text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrlsqt.h"

using namespace plat;

TEST(GroupBox, ChildrenFillTheFrameBelowTheTitle) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 353, 500);
    auto* box = new TGroupBox(&form);
    box->SetParent(&form);
    box->SetCaption("Files");
    box->SetAlign(alClient);
    auto* inner = new TPanel(&form);
    inner->SetParent(box);
    inner->SetAlign(alClient);
    form.Show();
    QApplication::processEvents();
    EXPECT_EQ(GroupBoxOf(*box)->title(), "Files");
    EXPECT_EQ(GroupBoxOf(*box)->size(), QSize(353, 500));
    const TRect r = box->AlignRect();
    EXPECT_GT(r.Top, r.Left);   // the title takes more than the side frame
    EXPECT_GT(r.Left, 0);
    EXPECT_LT(r.Right, 353);
    EXPECT_EQ(inner->Left(), r.Left);
    EXPECT_EQ(inner->Top(), r.Top);
    EXPECT_EQ(inner->Width(), r.Right - r.Left);
    EXPECT_EQ(inner->Height(), r.Bottom - r.Top);
}

TEST(StatusBar, PanelsSideBySideOrOneSimpleText) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    EXPECT_EQ(bar->Align(), alBottom);
    EXPECT_EQ(bar->Top(), 300 - 19);
    EXPECT_EQ(bar->Width(), 400);
    TStatusPanel* files = bar->AddPanel();
    files->SetWidth(120);
    files->SetText("12 files");
    TStatusPanel* name = bar->AddPanel();
    name->SetWidth(10);   // the last panel takes the rest
    name->SetText("IMG_0001.JPG");
    form.Show();
    EXPECT_EQ(bar->TextAt(0), "12 files");
    EXPECT_EQ(bar->TextAt(119), "12 files");
    EXPECT_EQ(bar->TextAt(120), "IMG_0001.JPG");
    EXPECT_EQ(bar->TextAt(399), "IMG_0001.JPG");
    bar->SetSimpleText("Saving...");
    EXPECT_EQ(bar->TextAt(0), "12 files");   // shown only in simple mode
    bar->SetSimplePanel(true);
    EXPECT_EQ(bar->TextAt(300), "Saving...");
    bar->SetSimplePanel(false);
    form.SetBounds(0, 0, 600, 300);
    EXPECT_EQ(bar->TextAt(599), "IMG_0001.JPG");
    EXPECT_EQ(bar->PanelCount(), 2);
    EXPECT_THROW(bar->Panels(2), EListError);
    bar->ClearPanels();
    EXPECT_EQ(bar->TextAt(10), "");
}
