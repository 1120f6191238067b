/*
 * Checks the message word table, which holds one text for each language and word id. The content
 * tests read the raw rows through vlMessages(), where a gap is visible, while the lookup tests go
 * through vlmsg, which replaces an empty entry with the English text. VLSetTranslationWord changes
 * single entries and VLSetDefaultTranslationWords brings the built-in ones back. The table is
 * global state, so the fixture resets it around each test. The last tests look up msSystem, whose
 * language comes from the locale environment variables, and restore those variables afterwards.
 */
#include "imaging/core/vlwords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

// msEnglish to msDanish: the languages with built-in texts.
std::vector<TMsgLanguage> BuiltInLanguages() {
    std::vector<TMsgLanguage> list;
    // Counting through the enum as int relies on the built-in languages having consecutive values,
    // with msSystem and msUser outside that range.
    for (int lang = msEnglish; lang <= msDanish; ++lang) list.push_back(TMsgLanguage(lang));
    return list;
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& S) {
    size_t i = 0;
    while (i < S.size()) {
        unsigned char c = S[i];
        // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte such as 0x80, or a byte from 0xF8 up, matches no pattern and
        // gives 0.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length check must come before the inner loop, which would otherwise read past a
        // sequence cut off at the end of the string.
        if (len == 0 || i + len > S.size()) return false;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            // The unsigned copy matters: with a signed char, 0x80 would be sign-extended before
            // the shift and not compare equal to 2.
            unsigned char cc = S[i + k];
            if ((cc >> 6) != 2) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Indexed by length, so entry 0 is a filler. An overlong form decodes to less than its
        // entry: C0 80 has length 2 but gives 0, below 0x80.
        const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Every test starts from the built-in table with empty msSystem and msUser rows.
class WordTable : public ::testing::Test {
protected:
    // Resetting on both sides means a test neither inherits changed texts nor leaves its own
    // behind for whatever runs next in the process.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        for (auto& text : vlMessages()[msSystem]) text.clear();
        for (auto& text : vlMessages()[msUser]) text.clear();
        // This is the one built-in entry without a text. EmptyEntriesFallBackToEnglish stores a
        // word here, and the content test expects it empty, so it is cleared explicitly before the
        // defaults are loaded.
        vlMessages()[msPolish][VLMSG_RATE].clear();
        VLSetDefaultTranslationWords();
    }
};

// Pins ids at several places in the enum. Ids index the table, so a word inserted or removed in
// the middle shifts those behind it and breaks the next pinned number.
TEST_F(WordTable, WordIdsAndEnglishTexts) {
    EXPECT_EQ(VLMSG_PREVIEW, 0);
    EXPECT_EQ(VLMSG_CANCEL, 4);
    EXPECT_EQ(VLMSG_SCANNDEDDOCUMENTINFO, 50);
    EXPECT_EQ(VLMSG_VALUE2, 103);
    EXPECT_EQ(VLMSG_CLOSE2, 119);
    EXPECT_EQ(VLMSG_RATE, 123);
    EXPECT_EQ(VLMSG_CHANNELS, 138);
    // One past the last id, VLMSG_CHANNELS at 138, so loops over words run from 0 to 138.
    EXPECT_EQ(VLMSG_WORDCOUNT, 139);
    EXPECT_EQ(VLMSG_LANGUAGECOUNT, 20);

    const std::pair<TMsgLanguageWords, const char*> english[] = {
        {VLMSG_PREVIEW, "Preview"},
        {VLMSG_SOURCE, "Original"},
        {VLMSG_OPEN, "Opening"},
        {VLMSG_CLOSE, "Closing"},
        {VLMSG_SELECTTHEREGIONTOCLEAR, "Select the region to clean"},
        {VLMSG_VALUE2, "Value"},
        {VLMSG_HORIZPOSITIONINCH, "Horiz. Position (inch)"},
        {VLMSG_LOCATIONSIZE, "Location/size"},
        {VLMSG_CLOSE2, "Close"},
        {VLMSG_VIDEOFORWINDOWS, "Video for Windows"},
        {VLMSG_LOCKPREVIEWHINT, "Automatically updates your preview with the changes you have selected"},
        {VLMSG_COMMONGRAPHICFILES, "Common Graphic Files"},
        {VLMSG_ALLFILES, "All Files"},
        {VLMSG_CHANNELS, "Channels"},
    };
    for (auto [word, text] : english) EXPECT_EQ(vlmsg(word, msEnglish), text) << int(word);
}

TEST_F(WordTable, EveryBuiltInLanguageHasEveryWord) {
    int filled = 0;
    for (TMsgLanguage lang : BuiltInLanguages()) {
        for (int w = 0; w < VLMSG_WORDCOUNT; ++w) {
            // Read from the table itself, because vlmsg would hide a missing text behind the
            // English one.
            const std::string& text = vlMessages()[lang][w];
            // The known gap is asserted to be empty and left out of the count, so giving it a
            // built-in text later means changing this branch and the total below.
            if (lang == msPolish && w == VLMSG_RATE) {
                EXPECT_TRUE(text.empty());
                continue;
            }
            EXPECT_FALSE(text.empty()) << "language " << int(lang) << " word " << w;
            EXPECT_TRUE(IsUtf8(text)) << "language " << int(lang) << " word " << w;
            EXPECT_EQ(plat::Trim(text), text) << "language " << int(lang) << " word " << w;
            ++filled;
        }
    }
    // 18 languages times 139 words is 2502, less the one Polish gap.
    EXPECT_EQ(filled, 2501);
    for (int w = 0; w < VLMSG_WORDCOUNT; ++w) {
        EXPECT_TRUE(vlMessages()[msSystem][w].empty());
        EXPECT_TRUE(vlMessages()[msUser][w].empty());
    }
}

// The texts are compared as bytes, so this source has to be kept in UTF-8. The msUser row is empty
// here and therefore answers in English.
TEST_F(WordTable, CancelInEveryLanguage) {
    const std::pair<TMsgLanguage, const char*> cancel[] = {
        {msEnglish, "Cancel"},   {msItalian, "Annulla"},         {msGerman, "Abbrechen"},
        {msSpanish, "Cancelar"}, {msFrench, "Annuler"},          {msPortuguese, "Cancelar"},
        {msGreek, "Άκυρο"},      {msRussian, "Отмена"},          {msDutch, "Annuleren"},
        {msSwedish, "Avbryt"},   {msPolish, "Anuluj"},           {msJapanese, "キャンセル"},
        {msCzech, "Storno"},     {msFinnish, "Peruuta"},         {msFarsi, "صرف نظر"},
        {msChinese, "取消"},     {msChineseTraditional, "取消"}, {msDanish, "Annuller"},
        {msUser, "Cancel"},
    };
    for (auto [lang, text] : cancel) EXPECT_EQ(vlmsg(VLMSG_CANCEL, lang), text) << int(lang);
}

TEST_F(WordTable, TranslationsAreTranslated) {
    // Languages share a few words with English ("OK", "HSV", "Filter"), but most labels differ;
    // a block of English pasted into a language would show here.
    for (TMsgLanguage lang : BuiltInLanguages()) {
        // English would match itself in all 139 words.
        if (lang == msEnglish) continue;
        int same = 0;
        for (int w = 0; w < VLMSG_WORDCOUNT; ++w)
            if (vlMessages()[lang][w] == vlMessages()[msEnglish][w]) ++same;
        // Integer division makes the limit 34, so up to 33 words equal to English pass. The empty
        // Polish entry differs from the English text and does not count as shared.
        EXPECT_LT(same, VLMSG_WORDCOUNT / 4) << "language " << int(lang);
    }
    // Simplified and traditional Chinese are written differently.
    EXPECT_NE(vlmsg(VLMSG_PREVIEW, msChinese), vlmsg(VLMSG_PREVIEW, msChineseTraditional));
}

TEST_F(WordTable, EmptyEntriesFallBackToEnglish) {
    EXPECT_EQ(vlmsg(VLMSG_RATE, msPolish), "Rate");
    for (int w = 0; w < VLMSG_WORDCOUNT; ++w)
        EXPECT_EQ(vlmsg(TMsgLanguageWords(w), msUser), vlMessages()[msEnglish][w]);

    // The fallback works per entry, not per language: giving msUser its own OK leaves its Cancel
    // in English.
    VLSetTranslationWord(msUser, VLMSG_OK, "Jawohl");
    EXPECT_EQ(vlmsg(VLMSG_OK, msUser), "Jawohl");
    EXPECT_EQ(vlmsg(VLMSG_CANCEL, msUser), "Cancel");

    VLSetTranslationWord(msPolish, VLMSG_RATE, "Szybkość");
    EXPECT_EQ(vlmsg(VLMSG_RATE, msPolish), "Szybkość");
}

TEST_F(WordTable, ReplacedEnglishShowsThroughEmptyEntries) {
    // With the German text emptied, the lookup has to use the English entry as it is now, "Okay",
    // and not a fixed built-in text.
    VLSetTranslationWord(msGerman, VLMSG_OK, "");
    VLSetTranslationWord(msEnglish, VLMSG_OK, "Okay");
    EXPECT_EQ(vlmsg(VLMSG_OK, msEnglish), "Okay");
    EXPECT_EQ(vlmsg(VLMSG_OK, msGerman), "Okay");
    EXPECT_EQ(vlmsg(VLMSG_OK, msUser), "Okay");
    EXPECT_EQ(vlmsg(VLMSG_OK, msSpanish), "Aceptar");  // a language with its own text keeps it

    VLSetDefaultTranslationWords();  // the built-in texts come back
    EXPECT_EQ(vlmsg(VLMSG_OK, msEnglish), "OK");
    EXPECT_EQ(vlmsg(VLMSG_OK, msGerman), "OK");
}

// The first id past each range is tried (word 139, language 20) as well as far ones. Each call has
// just one bad argument, so the exception can be traced to it.
TEST_F(WordTable, IdsOutsideTheTableRaise) {
    EXPECT_THROW(vlmsg(TMsgLanguageWords(139), msEnglish), plat::EListError);
    EXPECT_THROW(vlmsg(VLMSG_OK, TMsgLanguage(20)), plat::EListError);
    EXPECT_THROW(VLSetTranslationWord(TMsgLanguage(255), VLMSG_OK, "x"), plat::EListError);
    EXPECT_THROW(VLSetTranslationWord(msUser, TMsgLanguageWords(200), "x"), plat::EListError);
}

// Sets the three locale variables for one test and puts the old values back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment() {
        // The value is copied into a string because the pointer from getenv may not survive a
        // later setenv. A variable that was not set stays nullopt, so the destructor removes it
        // instead of leaving it empty.
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(kNames[i])) FSaved[i] = v;
    }
    // Runs as well when a failed ASSERT returns early from the test, so the changed locale does
    // not leak into later tests.
    ~LocaleEnvironment() {
        for (int i = 0; i < 3; ++i) Set(kNames[i], FSaved[i]);
    }
    // Writes all three variables on each call, so nothing from the previous case can decide the
    // next one.
    void Apply(const std::optional<std::string>& All, const std::optional<std::string>& Messages,
               const std::optional<std::string>& Lang) {
        Set("LC_ALL", All);
        Set("LC_MESSAGES", Messages);
        Set("LANG", Lang);
    }

private:
    // Keeps "set but empty" apart from "not set", which the locale cases rely on. The environment
    // belongs to the whole process, so no other thread may read it meanwhile.
    static void Set(const char* Name, const std::optional<std::string>& Value) {
        if (Value)
            setenv(Name, Value->c_str(), 1);
        else
            unsetenv(Name);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> FSaved[3];
};

struct LocaleCase {
    std::optional<std::string> All, Messages, Lang;
    TMsgLanguage Want;
};

// The variables change between cases without any reload of the table, so vlmsg has to work out the
// system language from their current values.
TEST_F(WordTable, SystemLanguageFollowsTheLocaleSettings) {
    const auto none = std::nullopt;
    const LocaleCase cases[] = {
        {none, none, "de_DE.UTF-8", msGerman},
        {none, none, "ko_KR.UTF-8", msEnglish},  // a language without texts
        {none, none, "zh_TW", msChineseTraditional},
        {none, none, "zh_CN.GB18030", msChinese},
        {none, none, "zh_HK.UTF-8", msChineseTraditional},
        {none, none, "zh_MO", msChineseTraditional},
        {none, none, "zh_SG", msChinese},
        {none, none, "zh_MY.UTF-8", msChinese},  // other regions: simplified
        {none, none, "zh", msChinese},
        {none, none, "C", msEnglish},
        {none, none, "POSIX", msEnglish},
        {none, none, "C.UTF-8", msEnglish},
        {none, none, "", msEnglish},
        {none, none, none, msEnglish},
        {none, none, "de_AT@euro", msGerman},
        {none, none, "pt_BR.UTF-8", msPortuguese},
        {none, none, "cs_CZ", msCzech},
        {none, none, "da_DK", msDanish},
        {none, none, "el_GR", msGreek},
        {none, none, "en_GB", msEnglish},
        {none, none, "es_MX", msSpanish},
        {none, none, "fi_FI", msFinnish},
        {none, none, "fr_CA", msFrench},
        {none, none, "it_IT", msItalian},
        {none, none, "ja_JP.eucJP", msJapanese},
        {none, none, "nl_BE", msDutch},
        {none, none, "pl_PL", msPolish},
        {none, none, "ru_RU.KOI8-R", msRussian},
        {none, none, "sv_FI", msSwedish},
        {none, none, "fa_IR", msFarsi},
        {"fr_FR.UTF-8", "ja_JP", "de_DE", msFrench},  // LC_ALL first
        {none, "ja_JP.UTF-8", "ru_RU", msJapanese},   // then LC_MESSAGES
        {"", "pl_PL", "de_DE", msPolish},             // an empty variable counts as unset
        {"", "", "it_IT", msItalian},
        {"C", none, "de_DE", msEnglish},  // a set "C" decides
    };
    LocaleEnvironment env;
    for (const auto& c : cases) {
        env.Apply(c.All, c.Messages, c.Lang);
        // An unset variable prints as "-" and an empty one as nothing, so the two kinds of case
        // can be told apart in a failure.
        const std::string label = c.All.value_or("-") + " / " + c.Messages.value_or("-") + " / " + c.Lang.value_or("-");
        for (int w = 0; w < VLMSG_WORDCOUNT; ++w) {
            // Both sides go through vlmsg, so the Polish gap gives "Rate" on each. The ASSERT ends
            // the test at the first wrong word instead of repeating the failure for the rest of
            // the language.
            ASSERT_EQ(vlmsg(TMsgLanguageWords(w), msSystem), vlmsg(TMsgLanguageWords(w), c.Want))
                << label << " word " << w;
        }
    }
}

TEST_F(WordTable, SystemLanguageFallsBackToEnglishAndCanBeSet) {
    LocaleEnvironment env;
    env.Apply(std::nullopt, std::nullopt, "de_DE.UTF-8");
    EXPECT_EQ(vlmsg(VLMSG_CANCEL, msSystem), "Abbrechen");
    env.Apply(std::nullopt, std::nullopt, "ko_KR.UTF-8");
    EXPECT_EQ(vlmsg(VLMSG_CANCEL, msSystem), "Cancel");
    // The msSystem row of the table itself is not consulted; an empty German entry falls back.
    env.Apply(std::nullopt, std::nullopt, "de_DE.UTF-8");
    // The same setting gave "Abbrechen" at the start of the test, so "Cancel" now can only come
    // from the emptied German entry.
    VLSetTranslationWord(msGerman, VLMSG_CANCEL, "");
    EXPECT_EQ(vlmsg(VLMSG_CANCEL, msSystem), "Cancel");
}

}  // namespace
}  // namespace velbrin
