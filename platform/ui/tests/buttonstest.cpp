// Buttons and labels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "platform/gdi/bitmap.h"
#include "platform/ui/buttons.h"
#include "platform/ui/buttonsqt.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/forms.h"

using namespace plat;

TEST(Buttons, PressedByMouseKeyOrProgramUnlessDisabled) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 792, 723);
    auto* ok = new TBitBtn(&form);
    ok->SetParent(&form);
    ok->SetBounds(696, 693, 90, 25);
    ok->SetCaption("&Exit");
    ok->SetKind(bkOK);
    int clicks = 0;
    ok->OnClick = [&](TObject* Sender) {
        EXPECT_EQ(Sender, ok);
        ++clicks;
    };
    form.SetVisible(true);
    QApplication::processEvents();

    QPushButton* b = PushButtonOf(*ok);
    EXPECT_EQ(b->text(), "&Exit");     // a given caption stays
    EXPECT_FALSE(b->icon().isNull());  // the OK picture
    EXPECT_TRUE(ok->Default());
    const QPoint c = b->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, c, b->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, c, b->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(b, &press);
    QApplication::sendEvent(b, &release);
    EXPECT_EQ(clicks, 1);
    QKeyEvent spaceDown(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(b, &spaceDown);
    QApplication::sendEvent(b, &spaceUp);
    EXPECT_EQ(clicks, 2);
    ok->Click();
    EXPECT_EQ(clicks, 3);
    ok->SetEnabled(false);
    ok->Click();
    EXPECT_EQ(clicks, 3);

    auto* plain = new TBitBtn(&form);
    plain->SetKind(bkOK);
    EXPECT_EQ(PushButtonOf(*plain)->text(), "OK");  // the kind's caption when none is given
}

TEST(Labels, TextStyleAndClick) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 320, 430);
    auto* link = new TLabel(&form);
    link->SetParent(&form);
    link->SetBounds(10, 10, 200, 20);
    link->SetCaption("HomePage :");
    link->SetBold(true);
    link->SetUnderline(true);
    link->SetFontColor(clBlue);
    int clicks = 0;
    link->OnClick = [&](TObject*) { ++clicks; };
    form.SetVisible(true);
    QApplication::processEvents();
    QLabel* l = LabelOf(*link);
    EXPECT_EQ(l->text(), "HomePage :");
    EXPECT_TRUE(l->font().bold());
    EXPECT_TRUE(l->font().underline());
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // A click on the text lands on the label's window, as the user's would.
    QWidget* window = l->parentWidget();
    const QPoint c = l->geometry().center();
    ASSERT_EQ(window->childAt(c), nullptr);  // the text lets the mouse through
    QMouseEvent press(QEvent::MouseButtonPress, c, window->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, c, window->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(window, &press);
    QApplication::sendEvent(window, &release);
    EXPECT_EQ(clicks, 1);
}

// A label with word wrap: lines break at spaces, a word wider than the label wherever it must, and
// the label tells the height its lines need; the lines are painted where they are measured.
TEST(Labels, WrappedLinesBreakAtSpacesOrInsideAWordTooWide) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 320, 300);
    form.SetFontHeight(-11);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetWordWrap(true);
    label->SetCaption("short");
    const int32_t line = label->TextHeight(200);
    ASSERT_GT(line, 8);
    EXPECT_EQ(label->TextHeight(2000), line);
    label->SetCaption("one two three four five six seven eight nine ten eleven twelve");
    EXPECT_GE(label->TextHeight(100), 3 * line);
    EXPECT_EQ(label->TextHeight(2000), line);
    const std::string word(60, 'W');
    label->SetCaption(word);
    EXPECT_EQ(label->Caption(), word);
    const int32_t height = label->TextHeight(100);
    EXPECT_GE(height, 3 * line) << "the word wider than the label breaks";
    label->SetBounds(10, 10, 100, height);
    form.SetVisible(true);
    QApplication::processEvents();
    TBitmap shown;
    GrabControl(*label, shown);
    // Dark text down to the last line.
    int32_t lastDarkRow = -1;
    for (int32_t y = 0; y < shown.Height(); ++y)
        for (int32_t x = 0; x < shown.Width(); ++x)
            if (shown.ScanLine(y)[3 * x + 1] < 100) lastDarkRow = y;
    EXPECT_GT(lastDarkRow, height - line) << "the last line is painted";
}

// Speed buttons of one group: one down at a time on the same parent; a down button goes up when
// clicked only with AllowAllUp; the program's SetDown raises nothing.
TEST(Buttons, SpeedButtonGroups) {
    TForm form(nullptr);
    auto make = [&](int32_t Group) {
        auto* b = new TSpeedButton(&form);
        b->SetParent(&form);
        b->SetGroupIndex(Group);
        return b;
    };
    TSpeedButton* a = make(1);
    TSpeedButton* b = make(1);
    TSpeedButton* other = make(2);
    TSpeedButton* plain = make(0);
    int clicks = 0;
    a->OnClick = [&](TObject*) { ++clicks; };
    other->SetDown(true);
    a->Click();
    EXPECT_TRUE(a->Down());
    b->Click();
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    EXPECT_TRUE(other->Down());  // another group
    b->Click();
    EXPECT_TRUE(b->Down());  // no AllowAllUp: stays down
    b->SetAllowAllUp(true);
    b->Click();
    EXPECT_FALSE(b->Down());
    a->SetDown(true);
    EXPECT_EQ(clicks, 1);
    plain->Click();
    EXPECT_FALSE(plain->Down());
    a->SetEnabled(false);
    a->Click();
    EXPECT_EQ(clicks, 1);
}
