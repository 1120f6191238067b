/*
 * Each reading builds a shell command, runs it through RunCommand and cuts the printed text into
 * values, keeping nothing between calls. File names go through Quoted, while argument strings
 * enter the command as they are, so callers quote them where the shell needs it. Exiftool's output
 * is taken in two ways: its line listings are split at their brackets and colons, its JSON goes
 * through exifref::TParser. Most parsers pass over lines they do not recognise, so a change in a
 * tool's layout shows up as missing entries rather than as an error.
 */
#include "tests/support/oracles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/support/testsupport.h"

namespace qmtest {

namespace {

// A line end at the very end adds no empty line, but empty lines in between are kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) Out.push_back(Line);
    return Out;
}

// Line ends between several values stay; only those at the end go.
std::string WithoutLastLineEnds(std::string S) {
    while (!S.empty() && (S.back() == '\n' || S.back() == '\r')) S.pop_back();
    return S;
}

std::string FileName(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

// False for empty text too, so std::stoul after this check always finds a digit.
bool AllDigits(const std::string& S) { return !S.empty() && S.find_first_not_of("0123456789") == std::string::npos; }

// One entry line of tiffdump: "Name (tag) TYPE (type) count<text>", or "tag (0xhex) TYPE (type)
// count<text>" for tags it has no name for. Read from the end, so names may hold blanks.
bool ParseDumpLine(const std::string& L, TDumpedTag& T) {
    const size_t lt = L.find('<');
    if (lt == std::string::npos || L.back() != '>') return false;
    std::istringstream Head(L.substr(0, lt));
    std::vector<std::string> W;
    for (std::string S; Head >> S;) W.push_back(S);
    // The unnamed form needs the fifth word from the end, so shorter lines are refused before the
    // indexing below.
    if (W.size() < 5) return false;
    auto inParens = [](const std::string& S) {
        return S.size() > 2 && S.front() == '(' && S.back() == ')' ? S.substr(1, S.size() - 2) : std::string();
    };
    // "ImageWidth (256) SHORT (3) 1<640>" gives count 1, type 3 and tag 256. In "50000 (0xc350)
    // SHORT (3) 1<7>" the parentheses hold the hexadecimal form, so the decimal tag is the word
    // before them.
    const std::string count = W[W.size() - 1], type = inParens(W[W.size() - 2]);
    const std::string tagField = inParens(W[W.size() - 4]);
    const std::string tag = tagField.rfind("0x", 0) == 0 ? W[W.size() - 5] : tagField;
    // A word without parentheses has become empty text and fails here, before anything in T is
    // changed.
    if (!AllDigits(count) || !AllDigits(type) || !AllDigits(tag)) return false;
    T.Tag = uint16_t(std::stoul(tag));
    T.Type = uint16_t(std::stoul(type));
    T.Count = uint32_t(std::stoul(count));
    T.Text = L.substr(lt + 1, L.size() - lt - 2);
    // Dots mark a list that was cut short. Values then stays empty, so that a part is not taken
    // for the whole; Text still has what was printed.
    if (T.Text.find("...") == std::string::npos) {
        std::istringstream V(T.Text);
        for (std::string Word; V >> Word;) T.Values.push_back(Word);
    }
    return true;
}

}  // namespace

// "it's" becomes 'it'\''s', and empty text becomes '', which the shell still passes on as an
// argument.
std::string Quoted(const std::string& S) {
    std::string Out = "'";
    for (char c : S) Out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return Out + "'";
}

int ExiftoolWrite(const std::string& File, const std::string& Assignments) {
    return RunCommand("exiftool -q -overwrite_original " + Assignments + " " + Quoted(File));
}

std::string ExiftoolTag(const std::string& File, const std::string& Tag, bool Numeric) {
    // -n stays outside the quotes as an option of its own: Make gives -n '-Make'.
    return ExiftoolValues(File, std::string(Numeric ? "-n " : "") + Quoted("-" + Tag));
}

std::string ExiftoolValues(const std::string& File, const std::string& Args) {
    std::string Out;
    RunCommand("exiftool -s3 " + Args + " " + Quoted(File), &Out);
    return WithoutLastLineEnds(Out);
}

std::vector<uint8_t> ExiftoolBinary(const std::string& File, const std::string& Tag) {
    std::string Out;
    RunCommand("exiftool -q -q -b " + Quoted("-" + Tag) + " " + Quoted(File) + " 2>/dev/null", &Out);
    // The bytes are copied untrimmed, because a line end may belong to the binary value.
    return std::vector<uint8_t>(Out.begin(), Out.end());
}

std::string ExiftoolVerbose(const std::string& File, int Level) {
    std::string Out;
    RunCommand("exiftool -v" + std::to_string(Level) + " " + Quoted(File), &Out);
    return Out;
}

std::string ExiftoolJson(const std::vector<std::string>& Targets, const std::string& Args, const std::string& Folder) {
    // With && the tool does not run in the wrong folder when cd fails.
    std::string Command = (Folder.empty() ? "" : "cd " + Quoted(Folder) + " && ") + "exiftool -j " + Args;
    for (const std::string& T : Targets) Command += " " + Quoted(T);
    std::string Json;
    RunCommand(Command + " 2>/dev/null", &Json);
    return Json;
}

TExiftoolDump ExiftoolDump(const std::string& File, const std::string& Args, const std::set<std::string>& Skipped) {
    std::string Out;
    RunCommand("exiftool -a -G1 -s " + Args + " " + Quoted(File), &Out);
    TExiftoolDump Dump;
    for (const std::string& Line : Lines(Out)) {
        // "[Group]   Tag    : value", the names padded with blanks.
        const size_t Close = Line.find(']'), Colon = Line.find(" : ");
        if (Line.empty() || Line[0] != '[' || Close == std::string::npos || Colon == std::string::npos || Colon < Close)
            continue;
        // "[IFD0]  Make   : Maker" becomes ("IFD0:Make", "Maker"). The first " : " divides the
        // line, so a value that contains another one stays whole.
        const std::string Group = Line.substr(1, Close - 1);
        if (Skipped.count(Group)) continue;
        std::string Tag = Line.substr(Close + 1, Colon - Close - 1);
        Tag.erase(0, Tag.find_first_not_of(' '));
        Tag.erase(Tag.find_last_not_of(' ') + 1);
        Dump.emplace_back(std::string(Group).append(":").append(Tag), Line.substr(Colon + 3));
    }
    return Dump;
}

TExiftoolDump ExiftoolStoredTags(const std::string& File) {
    return ExiftoolDump(File, "-e", {"System", "ExifTool", "Composite"});
}

std::set<std::string> DumpDifferences(const TExiftoolDump& A, const TExiftoolDump& B) {
    // Multisets, because -a lists repeated tags: an entry that A has twice and B once must still
    // be reported. Each erase below removes one copy through its iterator; erasing by value would
    // remove them all. The order of the entries does not matter.
    std::multiset<std::pair<std::string, std::string>> OnlyA(A.begin(), A.end()), OnlyB(B.begin(), B.end());
    for (const auto& Entry : B)
        if (auto It = OnlyA.find(Entry); It != OnlyA.end()) OnlyA.erase(It);
    for (const auto& Entry : A)
        if (auto It = OnlyB.find(Entry); It != OnlyB.end()) OnlyB.erase(It);
    // A tag whose value changed is left over on both sides, but the set names it once.
    std::set<std::string> Keys;
    for (const auto& Entry : OnlyA) Keys.insert(Entry.first);
    for (const auto& Entry : OnlyB) Keys.insert(Entry.first);
    return Keys;
}

std::map<std::string, exifref::TReading> ExiftoolReadings(const std::string& Target, const std::string& Args) {
    const std::string Json = ExiftoolJson({Target}, Args);
    std::map<std::string, exifref::TReading> All;
    for (size_t At = Json.find("\"SourceFile\""); At != std::string::npos; At = Json.find("\"SourceFile\"", At + 1)) {
        // Goes back from the key to the brace that opens its object, since the parser starts there
        // and reads just one object.
        const size_t Open = Json.rfind('{', At);
        exifref::TReading R;
        if (Open == std::string::npos || !exifref::TParser(Json.substr(Open)).ReadFirstObject(R)) continue;
        // Files of the same name in different folders share a key; the last one listed stays.
        All[FileName(exifref::Get(R, "SourceFile").value_or(""))] = R;
    }
    return All;
}

exifref::TReading ExiftoolReading(const std::string& File, const std::string& Args) {
    exifref::TReading R;
    // The JSON text is a temporary that lives until this statement ends, long enough for the
    // parser's reference to it.
    exifref::TParser(ExiftoolJson({File}, Args)).ReadFirstObject(R);
    return R;
}

std::map<std::string, std::vector<std::string>> ExiftoolValidation(const std::string& Target, const std::string& Args) {
    std::string Out;
    RunCommand("exiftool -validate -warning -error -a -G1 -s " + Args + " " + Quoted(Target) + " 2>/dev/null", &Out);
    std::map<std::string, std::vector<std::string>> Found;
    std::string File = FileName(Target);  // a single file gets no "========" header
    for (const std::string& Line : Lines(Out)) {
        if (Line.rfind("======== ", 0) == 0) {
            // The marker "======== " is 9 characters long; the lines that follow belong to this
            // file until the next marker.
            File = FileName(Line.substr(9));
            continue;
        }
        // Drops lines that are no "tag : value" pair as well as the summary. A file without
        // messages gets no entry in the result.
        if (Line.find(" : ") == std::string::npos || Line.find("Validate") != std::string::npos) continue;
        Found[File].push_back(Line);
    }
    return Found;
}

std::map<std::string, std::set<std::string>> ExiftoolValidationMessages(const std::string& Target,
                                                                        const std::string& Args,
                                                                        const std::string& Kind) {
    std::map<std::string, std::set<std::string>> Found;
    for (const auto& [File, Lines] : ExiftoolValidation(Target, Args))
        for (const std::string& Line : Lines) {
            const size_t Colon = Line.find(": ");
            // Kind must stand before the colon, in the tag name, so a warning whose text mentions
            // "Error" is not taken for an error. When Kind is absent, find gives npos, which is
            // never below Colon. Equal messages of a file merge in the set.
            if (Colon != std::string::npos && Line.find(Kind) < Colon) Found[File].insert(Line.substr(Colon + 2));
        }
    return Found;
}

std::vector<std::string> Exiv2Lines(const std::string& File, const std::string& Args, int* Status) {
    std::string Out;
    const int Code = RunCommand("exiv2 " + Args + " " + Quoted(File) + " 2>/dev/null", &Out);
    // Status is set on failure too, and whatever was printed is still returned.
    if (Status) *Status = Code;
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
        // Entries count only after a "Directory " header, which opens the list they are added to;
        // other lines are passed over.
        if (!Dirs.empty() && ParseDumpLine(L, T)) Dirs.back().push_back(T);
    }
    return Dirs;
}

const TDumpedTag* FindDumpedTag(const std::vector<TDumpedTag>& Directory, uint16_t Tag) {
    // The first entry wins when a tag occurs twice. The pointer leads into Directory and is valid
    // only as long as that vector lives unchanged.
    for (const TDumpedTag& T : Directory)
        if (T.Tag == Tag) return &T;
    return nullptr;
}

int TiffInfo(const std::string& File, const std::string& Args, std::string& Report, bool Messages) {
    Report.clear();
    return RunCommand("tiffinfo " + Args + " " + Quoted(File) + (Messages ? " 2>&1" : " 2>/dev/null"), &Report);
}

int TiffInfoPages(const std::string& File) {
    std::string Out;
    if (RunCommand("tiffinfo " + Quoted(File) + " 2>/dev/null", &Out) != 0) return -1;
    int Pages = 0;
    for (const std::string& Line : Lines(Out)) Pages += Line.rfind("TIFF Directory", 0) == 0 ? 1 : 0;
    return Pages;
}

std::optional<std::string> Identify(const std::string& File, const std::string& Format, const std::string& Options,
                                    const std::string& Program) {
    // Program is not quoted, so it may consist of several words, such as "magick identify". File
    // is quoted below, which keeps the shell from expanding a frame selector like "[2]".
    std::string Command = Program + " " + Options;
    if (!Format.empty()) Command += " -format " + Quoted(Format);
    std::string Out;
    if (RunCommand(Command + " " + Quoted(File) + " 2>/dev/null", &Out) != 0) return std::nullopt;
    return Out;
}

// Joins two listings by byte position: packets come in file order, frames in the order they are
// shown. With packets at 100, 500 and 700 and frames from 100, 700 and 500, the places are 0, 2
// and 1.
std::vector<int64_t> FfprobeShownPlaces(const std::string& File) {
    std::string packets, frames;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " + Quoted(File), &packets);
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + Quoted(File), &frames);
    std::vector<long long> positions;
    std::istringstream in(packets);
    for (std::string line; std::getline(in, line);) {
        long long pos = -1;
        if (std::sscanf(line.c_str(), "%lld", &pos) == 1) positions.push_back(pos);
    }
    // One place for each packet with a readable position; those no frame refers to keep -1.
    std::vector<int64_t> places(positions.size(), -1);
    int64_t shown = 0;
    std::istringstream out(frames);
    for (std::string line; std::getline(out, line);) {
        long long pos = -1;
        if (std::sscanf(line.c_str(), "%lld", &pos) != 1) continue;
        const auto at = std::find(positions.begin(), positions.end(), pos);
        if (at != positions.end()) places[size_t(at - positions.begin())] = shown;
        // Counts a frame even when no packet has its position, so later frames keep their true
        // place.
        ++shown;
    }
    return places;
}

}  // namespace qmtest
