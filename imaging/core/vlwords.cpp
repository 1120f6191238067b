#include "imaging/core/vlwords.h"

#include <cstdlib>
#include <string>

#include "imaging/core/vlwords_texts.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

void CheckIds(TMsgLanguage Language, TMsgLanguageWords Word) {
    if (Language >= VLMSG_LANGUAGECOUNT || Word >= VLMSG_WORDCOUNT)
        throw plat::EListError("Word table index out of bounds (language " + std::to_string(int(Language)) + ", word " +
                               std::to_string(int(Word)) + ")");
}

void FillDefaults(TVLMessageTable& Table) {
    for (int lang = msEnglish; lang <= msDanish; ++lang)
        for (int word = 0; word < VLMSG_WORDCOUNT; ++word)
            if (const char* text = VLBuiltInWord(TMsgLanguage(lang), TMsgLanguageWords(word))) Table[lang][word] = text;
}

// Primary language identifiers of the platform's locale scheme, keyed by ISO 639-1 code.
struct TLanguageCode {
    const char* Code;
    uint16_t Primary;
};
constexpr TLanguageCode kPrimaryLanguages[] = {
    {"zh", 4},  {"cs", 5},  {"da", 6},  {"de", 7},  {"el", 8},  {"en", 9},  {"es", 10}, {"fi", 11}, {"fr", 12},
    {"it", 16}, {"ja", 17}, {"nl", 19}, {"pl", 21}, {"pt", 22}, {"ru", 25}, {"sv", 29}, {"fa", 41},
};

// Chinese sub-languages by region: 1 traditional (Taiwan), 2 simplified (mainland), 3 Hong Kong,
// 4 Singapore, 5 Macao.
uint16_t ChineseSubLanguage(const std::string& Region) {
    if (Region == "TW") return 1;
    if (Region == "CN") return 2;
    if (Region == "HK") return 3;
    if (Region == "SG") return 4;
    if (Region == "MO") return 5;
    return 0;
}

TMsgLanguage LanguageOfLangId(uint16_t Primary, uint16_t Sub) {
    switch (Primary) {
        case 4:
            // Hong Kong and Macao write traditional characters; every other region, or none,
            // gets the simplified texts.
            return Sub == 1 || Sub == 3 || Sub == 5 ? msChineseTraditional : msChinese;
        case 5: return msCzech;
        case 6: return msDanish;
        case 7: return msGerman;
        case 8: return msGreek;
        case 9: return msEnglish;
        case 10: return msSpanish;
        case 11: return msFinnish;
        case 12: return msFrench;
        case 16: return msItalian;
        case 17: return msJapanese;
        case 19: return msDutch;
        case 21: return msPolish;
        case 22: return msPortuguese;
        case 25: return msRussian;
        case 29: return msSwedish;
        case 41: return msFarsi;
        default: return msEnglish;
    }
}

// The locale name that decides the messages' language, as the C library chooses it.
std::string MessagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

// "ll_CC.codeset@modifier": the language and region parts; "C", "POSIX" and "" have no language.
TMsgLanguage SystemLanguage() {
    std::string locale = MessagesLocale();
    size_t end = locale.find_first_of(".@");
    if (end != std::string::npos) locale.resize(end);
    size_t sep = locale.find('_');
    std::string code = locale.substr(0, sep);
    std::string region = sep == std::string::npos ? std::string() : locale.substr(sep + 1);
    code = plat::LowerCase(code);
    region = plat::UpperCase(region);
    for (const auto& entry : kPrimaryLanguages)
        if (code == entry.Code)
            return LanguageOfLangId(entry.Primary, entry.Primary == 4 ? ChineseSubLanguage(region) : 0);
    return msEnglish;  // no language, or one without texts
}

}  // namespace

TVLMessageTable& vlMessages() {
    static TVLMessageTable table;
    // A second thread arriving here waits for this initialisation to finish.
    static const bool filled = (FillDefaults(table), true);
    (void)filled;
    return table;
}

std::string vlmsg(TMsgLanguageWords Word, TMsgLanguage Language) {
    CheckIds(Language, Word);
    if (Language == msSystem) Language = SystemLanguage();
    const TVLMessageTable& table = vlMessages();
    const std::string& text = table[Language][Word];
    return text.empty() ? table[msEnglish][Word] : text;
}

void VLSetTranslationWord(TMsgLanguage Language, TMsgLanguageWords Word, const std::string& Text) {
    CheckIds(Language, Word);
    vlMessages()[Language][Word] = Text;
}

void VLSetDefaultTranslationWords() { FillDefaults(vlMessages()); }

}  // namespace velbrin
