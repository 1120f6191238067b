/*
 * Makes a line edit follow a mask by translating the mask into the toolkit's own mask language and
 * remembering, position by position, which shown characters are literals. SetEditMask translates
 * once and keeps the results. Text and SetText then walk the displayed characters against that
 * table, so the table and the toolkit's mask have to be set together. With an empty mask both use
 * the plain edit's behaviour.
 */
#include "platform/ui/maskedit.h"

#include <QLineEdit>
#include <cstring>

#include "platform/ui/stdctrlsqt.h"

namespace plat {

namespace {

struct TTranslated {
    // One entry per shown position: true for a fixed character, false for one the user fills. Case
    // switches go into QtMask but take no position, so they add nothing here.
    std::string QtMask;
    std::vector<bool> Literal;
    bool SaveLiterals = true;
    char Blank = '_';
};

void AddLiteral(TTranslated& T, char C) {
    // Characters that mean something in the toolkit's masks are escaped.
    if (std::strchr("AaNnXx90Dd#HhBb<>!\\;[]{}", C)) T.QtMask += '\\';
    T.QtMask += C;
    // The escaping backslash is not shown, so an escaped literal still counts as one position.
    T.Literal.push_back(true);
}

TTranslated Translate(const std::string& Mask, const TFormatSettings& Settings) {
    TTranslated t;
    // The fields are split at the last two unescaped ";".
    std::vector<size_t> semis;
    for (size_t i = 0; i < Mask.size(); ++i) {
        // Skips the character after a backslash, so an escaped ";" does not split the mask.
        if (Mask[i] == '\\')
            ++i;
        else if (Mask[i] == ';')
            semis.push_back(i);
    }
    std::string body = Mask;
    if (semis.size() >= 2) {
        // For "00/00;0;_" a is 5 and b is 7: the body is "00/00", the "0" between them turns
        // SaveLiterals off and the blank is "_". With more than two semicolons the earlier ones
        // stay in the body as literals.
        const size_t a = semis[semis.size() - 2], b = semis.back();
        body = Mask.substr(0, a);
        t.SaveLiterals = Mask.substr(a + 1, b - a - 1) != "0";
        if (b + 1 < Mask.size()) t.Blank = Mask[b + 1];
    } else if (semis.size() == 1) {
        body = Mask.substr(0, semis[0]);
        t.SaveLiterals = Mask.substr(semis[0] + 1) != "0";
    }
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        auto slot = [&t](char Q) {
            t.QtMask += Q;
            t.Literal.push_back(false);
        };
        switch (c) {
            // The two mask languages use "0" and "9" the opposite way round: the required digit is
            // "0" here and "9" for the toolkit.
            case '0': slot('9'); break;
            case '9': slot('0'); break;
            case '#': slot('#'); break;
            case 'L': slot('A'); break;
            case 'l': slot('a'); break;
            case 'A': slot('N'); break;
            case 'a': slot('n'); break;
            case 'C': slot('X'); break;
            case 'c': slot('x'); break;
            case '!': break;
            case '>':
                // The pair is tested before the single sign and its second half is consumed; read
                // separately, the "<" would switch on lower case instead of ending the conversion.
                if (i + 1 < body.size() && body[i + 1] == '<') {
                    t.QtMask += '!';
                    ++i;
                } else {
                    t.QtMask += '>';
                }
                break;
            case '<':
                if (i + 1 < body.size() && body[i + 1] == '>') {
                    t.QtMask += '!';
                    ++i;
                } else {
                    t.QtMask += '<';
                }
                break;
            case '\\':
                if (i + 1 < body.size()) AddLiteral(t, body[++i]);
                break;
            case '/': AddLiteral(t, Settings.DateSeparator); break;
            case ':': AddLiteral(t, Settings.TimeSeparator); break;
            case '_': AddLiteral(t, ' '); break;
            default: AddLiteral(t, c); break;
        }
    }
    if (t.Blank == '\0') t.Blank = ' ';
    t.QtMask += ';';
    t.QtMask += t.Blank;
    return t;
}

}  // namespace

TMaskEdit::TMaskEdit(TComponent* AOwner) : TEdit(AOwner) {}

void TMaskEdit::SetEditMask(const std::string& Value) {
    FEditMask = Value;
    if (Value.empty()) {
        FLiteral.clear();
        FEdit->setInputMask(QString());
        return;
    }
    const TTranslated t = Translate(Value, FormatSettings());
    FLiteral = t.Literal;
    FSaveLiterals = t.SaveLiterals;
    FBlank = t.Blank;
    FEdit->setInputMask(QString::fromStdString(t.QtMask));
}

std::string TMaskEdit::EditText() const { return FEdit->displayText().toStdString(); }

std::string TMaskEdit::Text() const {
    if (!IsMasked()) return TEdit::Text();
    // Position by position in characters (a typed character may take several bytes).
    const QString shown = FEdit->displayText();
    const QChar blank = QChar::fromLatin1(FBlank);
    QString out;
    // With "/" as the date separator, the mask "00/00;0;_" showing "12/3_" gives "123 "; with the
    // literals saved it gives "12/3 ".
    for (qsizetype i = 0; i < shown.size() && i < static_cast<qsizetype>(FLiteral.size()); ++i) {
        if (FLiteral[static_cast<size_t>(i)]) {
            if (FSaveLiterals) out += shown[i];
        } else {
            out += shown[i] == blank ? QChar(u' ') : shown[i];
        }
    }
    return out.toStdString();
}

void TMaskEdit::SetText(const std::string& Value) {
    if (!IsMasked()) {
        TEdit::SetText(Value);
        return;
    }
    // Position by position: a space (or the blank character) in an editable position leaves it
    // empty; a character the position does not take leaves it empty too. The toolkit's own
    // setText would move the following characters forward instead.
    const QString value = QString::fromStdString(Value);
    const QString shown = FEdit->displayText();
    const QChar blank = QChar::fromLatin1(FBlank);
    const qsizetype positions = static_cast<qsizetype>(FLiteral.size());
    // "00/00" has 5 positions, 4 of them editable: "12/34" matches the first count and is used as
    // it is, "1234" matches the second and becomes "12/34".
    qsizetype editable = 0;
    for (const bool l : FLiteral) editable += l ? 0 : 1;
    QString full;
    if (value.size() == positions) {
        full = value;
    } else if (value.size() == editable) {
        // Without the literals: they are put back in their places.
        qsizetype k = 0;
        for (qsizetype i = 0; i < positions; ++i)
            full += FLiteral[static_cast<size_t>(i)] ? (i < shown.size() ? shown[i] : QChar(u' ')) : value[k++];
    } else {
        // A text of any other length cannot be matched to positions, so the toolkit distributes
        // its characters.
        FEdit->setText(value);
        return;
    }
    // The steps report nothing (the toolkit's calls here run no handler); the result reports once.
    FQuiet = true;
    FEdit->clear();
    for (qsizetype i = 0; i < positions; ++i) {
        if (FLiteral[static_cast<size_t>(i)] || full[i] == u' ' || full[i] == blank) continue;
        // Setting the cursor anew for each character keeps the places independent: a refused one
        // leaves a gap and the next still lands on its own index.
        FEdit->setCursorPosition(static_cast<int>(i));
        FEdit->insert(QString(full[i]));
    }
    FEdit->setCursorPosition(0);
    FQuiet = false;
    Changed();
}

}  // namespace plat
