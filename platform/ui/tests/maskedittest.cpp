// The masked edit: the platform's mask letters, separators from the format settings, blanks and
// literals in Text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/forms.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/stdctrlsqt.h"

using namespace plat;

namespace {

struct TSeparators {
    TSeparators(char Date, char Time) : Saved(FormatSettings()) {
        FormatSettings().DateSeparator = Date;
        FormatSettings().TimeSeparator = Time;
    }
    ~TSeparators() { FormatSettings() = Saved; }
    TFormatSettings Saved;
};

}  // namespace

TEST(MaskEdit, MasksAgainstATable) {
    const TSeparators seps('.', ':');
    TForm form(nullptr);
    auto* edit = new TMaskEdit(&form);
    edit->SetParent(&form);
    struct TCase {
        const char* Mask;
        const char* Set;
        const char* EditText;
        const char* Text;
    };
    const TCase cases[] = {
        {"!99/99/9999;1;_", "", "__.__.____", "  .  .    "},
        {"!99/99/9999;1;_", "12.05.2004", "12.05.2004", "12.05.2004"},
        {"!99/99/9999;1;_", " 2. 5.2004", "_2._5.2004", " 2. 5.2004"},  // blanks keep their places
        {"!99/99/9999;1;_", "12052004", "12.05.2004", "12.05.2004"},    // without the literals
        {"!9999/99/99;1; ", "2004.02.09", "2004.02.09", "2004.02.09"},
        {"!99/99/99;0;*", "120504", "12.05.04", "120504"},  // literals not saved
        {"99:99;1;_", "0705", "07:05", "07:05"},
        {"\\A00;1;_", "A12", "A12", "A12"},  // an escaped mask letter
        {">LL-00;1;_", "ab-12", "AB-12", "AB-12"},
        {"CCC;1;_", "\xC3\xA9 b", "\xC3\xA9_b", "\xC3\xA9 b"},          // positions are characters
        {"!00/00/0000;1;_", "12.x5.2004", "12._5.2004", "12. 5.2004"},  // what a position refuses stays empty
        {"", "free text", "free text", "free text"},                    // no mask: a plain edit
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mask) + " <- \"" + c.Set + "\"");
        edit->SetEditMask(c.Mask);
        EXPECT_EQ(edit->IsMasked(), c.Mask[0] != '\0');
        edit->SetText(c.Set);
        EXPECT_EQ(edit->EditText(), c.EditText);
        EXPECT_EQ(edit->Text(), c.Text);
    }
}

TEST(MaskEdit, TypingFillsOnlyFittingPositions) {
    const TSeparators seps('/', ':');
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 50);
    auto* edit = new TMaskEdit(&form);
    edit->SetParent(&form);
    edit->SetEditMask("!00/00/0000;1;_");
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    form.Show();
    QLineEdit* line = LineEditOf(*edit);
    line->setCursorPosition(0);
    for (const char ch : std::string("1x2")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(ch)));
        QApplication::sendEvent(line, &key);
    }
    EXPECT_EQ(edit->EditText(), "12/__/____");  // the letter was refused
    EXPECT_EQ(edit->Text(), "12/  /    ");
    EXPECT_EQ(changes, 2);
    edit->Clear();
    EXPECT_EQ(edit->EditText(), "__/__/____");
    EXPECT_EQ(changes, 3);  // set in steps, reported once
    edit->SetText("  /  /    ");
    EXPECT_EQ(changes, 3);  // the same text: no change
}
