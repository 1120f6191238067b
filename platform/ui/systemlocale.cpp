#include "platform/ui/systemlocale.h"

#include <QLocale>
#include <QString>

namespace plat {

namespace {

bool IsFieldLetter(QChar C) { return QStringLiteral("dMyhHmszaAPpt").contains(C); }

// The first character between two fields of a toolkit format: the separator it uses.
char SeparatorOf(const QString& Format, char Fallback) {
    bool seenField = false;
    for (QChar c : Format) {
        if (IsFieldLetter(c)) {
            seenField = true;
        } else if (seenField && c != u'\'' && c != u' ' && c.unicode() < 128) {
            return static_cast<char>(c.unicode());
        }
    }
    return Fallback;
}

// Rewrites a toolkit date/time format in the letters of FormatDateTime. The separator characters
// become "/" and ":"; other literal text is quoted so that none of it reads as a field.
std::string ToPlatformLetters(const QString& Format, char DateSep, char TimeSep) {
    std::string out;
    std::string literal;
    auto flushLiteral = [&] {
        if (literal.empty()) return;
        out += '"' + literal + '"';
        literal.clear();
    };
    for (qsizetype i = 0; i < Format.size();) {
        const QChar c = Format[i];
        qsizetype run = 1;
        while (i + run < Format.size() && Format[i + run] == c) ++run;
        auto letters = [&](char L, qsizetype N) { return std::string(static_cast<size_t>(N), L); };
        if (c == u'\'') {
            // Quoted text; '' is a quote character.
            qsizetype end = Format.indexOf(u'\'', i + 1);
            if (end < 0) end = Format.size();
            literal += Format.mid(i + 1, end - i - 1).toStdString();
            if (end == i + 1) literal += '\'';
            i = end + 1;
            continue;
        }
        // Spaces and commas copy like these letters, but only after the separators had their turn.
        if (c == u'd' || c == u'y' || c == u's' || c == u'z') {  // NOLINT(bugprone-branch-clone)
            flushLiteral();
            out += letters(static_cast<char>(c.unicode()), run);
        } else if (c == u'M') {
            flushLiteral();
            out += letters('m', run);
        } else if (c == u'h' || c == u'H') {
            flushLiteral();
            out += letters('h', run);
        } else if (c == u'm') {
            flushLiteral();
            out += letters('n', run);
        } else if (c == u'A' || c == u'a') {
            flushLiteral();
            out += "ampm";
            if (i + 1 < Format.size() && (Format[i + 1] == u'P' || Format[i + 1] == u'p')) ++i;
            run = 1;
        } else if (c == u't') {
            // The time zone has no field here.
        } else if (c.unicode() == static_cast<char16_t>(DateSep) && DateSep != ' ') {
            flushLiteral();
            out += letters('/', run);
        } else if (c.unicode() == static_cast<char16_t>(TimeSep) && TimeSep != ' ') {
            flushLiteral();
            out += letters(':', run);
        } else if (c == u' ' || c == u',') {
            flushLiteral();
            out += letters(static_cast<char>(c.unicode()), run);
        } else {
            literal += Format.mid(i, run).toStdString();
        }
        i += run;
    }
    flushLiteral();
    // Trailing blanks left by a dropped time zone.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

char SingleByte(const QString& S, char Fallback) {
    return S.size() == 1 && S[0].unicode() < 128 ? static_cast<char>(S[0].unicode()) : Fallback;
}

TFormatSettings FromLocale(const QLocale& L) {
    TFormatSettings s;
    s.DecimalSeparator = SingleByte(L.decimalPoint(), '.');
    // A blank or non-ASCII group separator (French, Russian) is shown as a blank.
    s.ThousandSeparator = SingleByte(L.groupSeparator(), ' ');
    const QString shortDate = L.dateFormat(QLocale::ShortFormat);
    const QString longDate = L.dateFormat(QLocale::LongFormat);
    const QString shortTime = L.timeFormat(QLocale::ShortFormat);
    const QString longTime = L.timeFormat(QLocale::LongFormat);
    s.DateSeparator = SeparatorOf(shortDate, '/');
    s.TimeSeparator = SeparatorOf(shortTime, ':');
    s.ShortDateFormat = ToPlatformLetters(shortDate, s.DateSeparator, s.TimeSeparator);
    s.LongDateFormat = ToPlatformLetters(longDate, s.DateSeparator, s.TimeSeparator);
    s.ShortTimeFormat = ToPlatformLetters(shortTime, s.DateSeparator, s.TimeSeparator);
    s.LongTimeFormat = ToPlatformLetters(longTime, s.DateSeparator, s.TimeSeparator);
    s.TimeAMString = L.amText().toStdString();
    s.TimePMString = L.pmText().toStdString();
    for (int m = 1; m <= 12; ++m) {
        s.ShortMonthNames[static_cast<size_t>(m - 1)] = L.monthName(m, QLocale::ShortFormat).toStdString();
        s.LongMonthNames[static_cast<size_t>(m - 1)] = L.monthName(m, QLocale::LongFormat).toStdString();
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;  // the toolkit counts Monday 1 .. Sunday 7
        s.ShortDayNames[static_cast<size_t>(d)] = L.dayName(qtDay, QLocale::ShortFormat).toStdString();
        s.LongDayNames[static_cast<size_t>(d)] = L.dayName(qtDay, QLocale::LongFormat).toStdString();
    }
    return s;
}

}  // namespace

TFormatSettings SystemFormatSettings() { return FromLocale(QLocale::system()); }

TFormatSettings FormatSettingsOfLocale(const std::string& Name) {
    return FromLocale(QLocale(QString::fromStdString(Name)));
}

std::string SystemLanguage() {
    const QLocale l = QLocale::system();
    if (l.language() == QLocale::C) return "C";
    return QLocale::languageToCode(l.language(), QLocale::ISO639Part1).toStdString();
}

}  // namespace plat
