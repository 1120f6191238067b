// Readings of an independent tool kept as JSON beside the sample pictures (one object of
// "Group:Tag" keys with string or number values), read into a flat map of texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace exifref {

// Values as the file writes them: strings unescaped, numbers as their text, arrays as their raw
// JSON text.
using TReading = std::map<std::string, std::string>;

// Reads JSON by moving one position forward through the text: each Read method starts at its
// value's first character and leaves the position just past what it took. Blanks are skipped only
// between tokens, in ReadFirstObject. A parser serves one object, since the position is never set
// back.
class TParser {
public:
    explicit TParser(const std::string& Text) : FText(Text) {}

    // The first object of the file (the tool writes an array of one object).
    bool ReadFirstObject(TReading& Out) {
        // An opening bracket is optional, so both "[{...}]" and text that starts at the brace
        // itself are read. Entries read before an error stay in Out although the answer is false.
        Skip();
        if (Peek() == '[') ++FPos;
        Skip();
        if (Peek() != '{') return false;
        ++FPos;
        for (;;) {
            Skip();
            if (Peek() == '}') return true;
            std::string Key;
            if (!ReadString(Key)) return false;
            Skip();
            if (Peek() != ':') return false;
            ++FPos;
            Skip();
            std::string Value;
            if (!ReadValue(Value)) return false;
            // A key that occurs twice keeps its last value.
            Out[Key] = Value;
            Skip();
            if (Peek() == ',') ++FPos;
        }
    }

private:
    // The end of the text reads as a zero character, which matches none of the expected
    // characters, so callers need no bounds check of their own.
    char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
    void Skip() {
        while (FPos < FText.size() &&
               (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\r' || FText[FPos] == '\t'))
            ++FPos;
    }
    static void AppendUtf8(std::string& S, uint32_t C) {
        if (C < 0x80) {
            S += char(C);
        } else if (C < 0x800) {
            S += char(0xC0 | (C >> 6));
            S += char(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            S += char(0xE0 | (C >> 12));
            S += char(0x80 | ((C >> 6) & 0x3F));
            S += char(0x80 | (C & 0x3F));
        } else {
            S += char(0xF0 | (C >> 18));
            S += char(0x80 | ((C >> 12) & 0x3F));
            S += char(0x80 | ((C >> 6) & 0x3F));
            S += char(0x80 | (C & 0x3F));
        }
    }
    bool ReadHex4(uint32_t& C) {
        if (FPos + 4 > FText.size()) return false;
        C = uint32_t(std::stoul(FText.substr(FPos, 4), nullptr, 16));
        FPos += 4;
        return true;
    }
    bool ReadString(std::string& Out) {
        if (Peek() != '"') return false;
        ++FPos;
        while (FPos < FText.size()) {
            char c = FText[FPos++];
            if (c == '"') return true;
            if (c != '\\') {
                Out += c;
                continue;
            }
            if (FPos >= FText.size()) return false;
            // The escaped character is taken here, so an escaped quote does not end the string.
            char e = FText[FPos++];
            switch (e) {
                case 'n': Out += '\n'; break;
                case 't': Out += '\t'; break;
                case 'r': Out += '\r'; break;
                case 'b': Out += '\b'; break;
                case 'f': Out += '\f'; break;
                case 'u': {
                    uint32_t C;
                    if (!ReadHex4(C)) return false;
                    // Characters above 0xFFFF come as two escapes. D83D followed by DE00 gives
                    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which AppendUtf8 writes as the
                    // bytes F0 9F 98 80.
                    if (C >= 0xD800 && C <= 0xDBFF && FText.compare(FPos, 2, "\\u") == 0) {
                        FPos += 2;
                        uint32_t Low;
                        if (!ReadHex4(Low)) return false;
                        C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
                    }
                    AppendUtf8(Out, C);
                    break;
                }
                // A quote, a backslash and a slash stand for themselves.
                default: Out += e;
            }
        }
        return false;
    }
    bool ReadValue(std::string& Out) {
        if (Peek() == '"') return ReadString(Out);
        if (Peek() == '[' || Peek() == '{') {  // kept raw
            const size_t Start = FPos;
            int Depth = 0;
            // Brackets inside strings must not count towards Depth: in ["a]",[1]] the depth goes
            // 1, 2, 1, 0, and the first ] is passed over as text.
            bool InString = false;
            for (; FPos < FText.size(); ++FPos) {
                const char c = FText[FPos];
                if (InString) {
                    if (c == '\\')
                        ++FPos;
                    else if (c == '"')
                        InString = false;
                } else if (c == '"') {
                    InString = true;
                } else if (c == '[' || c == '{') {
                    ++Depth;
                } else if ((c == ']' || c == '}') && --Depth == 0) {
                    // Steps past the closing bracket, so that the copy includes it and the caller
                    // goes on behind the value.
                    ++FPos;
                    Out = FText.substr(Start, FPos - Start);
                    return true;
                }
            }
            return false;
        }
        // Numbers, true, false and null end before a comma, brace or line end, which stays unread
        // for ReadFirstObject.
        const size_t Start = FPos;
        while (FPos < FText.size() && FText[FPos] != ',' && FText[FPos] != '}' && FText[FPos] != '\n') ++FPos;
        Out = FText.substr(Start, FPos - Start);
        while (!Out.empty() && (Out.back() == ' ' || Out.back() == '\r')) Out.pop_back();
        return true;
    }

    // Only a reference: the text must outlive the parser. A temporary lasts just to the end of the
    // full expression that creates the parser.
    const std::string& FText;
    size_t FPos = 0;
};

// Tells a missing key (nullopt) from a key whose value is empty.
inline std::optional<std::string> Get(const TReading& R, const std::string& Key) {
    auto It = R.find(Key);
    if (It == R.end()) return std::nullopt;
    return It->second;
}

}  // namespace exifref
