#include "tests/support/oracles.h"

#include <filesystem>
#include <sstream>

#include "tests/support/testsupport.h"

namespace qmtest {

namespace {

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) Out.push_back(Line);
    return Out;
}

std::string FileName(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

bool AllDigits(const std::string& S) { return !S.empty() && S.find_first_not_of("0123456789") == std::string::npos; }

// One entry line of tiffdump: "Name (tag) TYPE (type) count<text>", or "tag (0xhex) TYPE (type)
// count<text>" for tags it has no name for. Read from the end, so names may hold blanks.
bool ParseDumpLine(const std::string& L, TDumpedTag& T) {
    const size_t lt = L.find('<');
    if (lt == std::string::npos || L.back() != '>') return false;
    std::istringstream Head(L.substr(0, lt));
    std::vector<std::string> W;
    for (std::string S; Head >> S;) W.push_back(S);
    if (W.size() < 5) return false;
    auto inParens = [](const std::string& S) {
        return S.size() > 2 && S.front() == '(' && S.back() == ')' ? S.substr(1, S.size() - 2) : std::string();
    };
    const std::string count = W[W.size() - 1], type = inParens(W[W.size() - 2]);
    const std::string tagField = inParens(W[W.size() - 4]);
    const std::string tag = tagField.rfind("0x", 0) == 0 ? W[W.size() - 5] : tagField;
    if (!AllDigits(count) || !AllDigits(type) || !AllDigits(tag)) return false;
    T.Tag = uint16_t(std::stoul(tag));
    T.Type = uint16_t(std::stoul(type));
    T.Count = uint32_t(std::stoul(count));
    T.Text = L.substr(lt + 1, L.size() - lt - 2);
    if (T.Text.find("...") == std::string::npos) {
        std::istringstream V(T.Text);
        for (std::string Word; V >> Word;) T.Values.push_back(Word);
    }
    return true;
}

}  // namespace

std::string Quoted(const std::string& S) {
    std::string Out = "'";
    for (char c : S) Out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return Out + "'";
}

std::string ExiftoolTag(const std::string& File, const std::string& Tag, bool Numeric) {
    std::string Out;
    RunCommand(std::string("exiftool -s3 ") + (Numeric ? "-n " : "") + Quoted("-" + Tag) + " " + Quoted(File), &Out);
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
    return Out;
}

std::map<std::string, exifref::TReading> ExiftoolReadings(const std::string& Target, const std::string& Args) {
    std::string Json;
    RunCommand("exiftool -j " + Args + " " + Quoted(Target) + " 2>/dev/null", &Json);
    std::map<std::string, exifref::TReading> All;
    for (size_t At = Json.find("\"SourceFile\""); At != std::string::npos; At = Json.find("\"SourceFile\"", At + 1)) {
        const size_t Open = Json.rfind('{', At);
        exifref::TReading R;
        if (Open == std::string::npos || !exifref::TParser(Json.substr(Open)).ReadFirstObject(R)) continue;
        All[FileName(exifref::Get(R, "SourceFile").value_or(""))] = R;
    }
    return All;
}

std::map<std::string, std::vector<std::string>> ExiftoolValidation(const std::string& Target, const std::string& Args) {
    std::string Out;
    RunCommand("exiftool -validate -warning -error -a -G1 -s " + Args + " " + Quoted(Target) + " 2>/dev/null", &Out);
    std::map<std::string, std::vector<std::string>> Found;
    std::string File = FileName(Target);  // a single file gets no "========" header
    for (const std::string& Line : Lines(Out)) {
        if (Line.rfind("======== ", 0) == 0) {
            File = FileName(Line.substr(9));
            continue;
        }
        if (Line.find(" : ") == std::string::npos || Line.find("Validate") != std::string::npos) continue;
        Found[File].push_back(Line);
    }
    return Found;
}

std::vector<std::string> Exiv2Lines(const std::string& File, const std::string& Args) {
    std::string Out;
    RunCommand("exiv2 " + Args + " " + Quoted(File) + " 2>/dev/null", &Out);
    return Lines(Out);
}

std::vector<std::vector<TDumpedTag>> TiffDump(const std::string& File) {
    std::string Out;
    std::vector<std::vector<TDumpedTag>> Dirs;
    if (RunCommand("tiffdump " + Quoted(File), &Out) != 0) return Dirs;
    for (const std::string& L : Lines(Out)) {
        if (L.rfind("Directory ", 0) == 0) {
            Dirs.emplace_back();
            continue;
        }
        TDumpedTag T;
        if (!Dirs.empty() && ParseDumpLine(L, T)) Dirs.back().push_back(T);
    }
    return Dirs;
}

}  // namespace qmtest
