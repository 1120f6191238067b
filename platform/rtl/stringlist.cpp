/*
 * Keeps strings in a vector and converts them to and from text with line ends. Methods that take
 * an index pass it through Check first, so a bad one raises EListError before the vector is
 * touched.
 */
#include "platform/rtl/stringlist.h"

#include "platform/rtl/sysutils.h"

namespace plat {

// Limit is the last index allowed; on an empty list Count() - 1 is -1, which refuses every index.
void TStringList::Check(int Index, int Limit) const {
    if (Index < 0 || Index > Limit) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStringList::Strings(int Index) const {
    Check(Index, Count() - 1);
    return FItems[static_cast<size_t>(Index)];
}

void TStringList::SetStrings(int Index, const std::string& S) {
    Check(Index, Count() - 1);
    FItems[static_cast<size_t>(Index)] = S;
}

int TStringList::Add(const std::string& S) {
    FItems.push_back(S);
    return Count() - 1;
}

void TStringList::Insert(int Index, const std::string& S) {
    // Index may equal Count(), which appends.
    Check(Index, Count());
    FItems.insert(FItems.begin() + Index, S);
}

void TStringList::Delete(int Index) {
    Check(Index, Count() - 1);
    FItems.erase(FItems.begin() + Index);
}

int TStringList::IndexOf(const std::string& S) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(FItems[static_cast<size_t>(i)], S)) return i;
    return -1;
}

std::string TStringList::Text() const {
    std::string r;
    for (const auto& s : FItems) {
        r += s;
        r += '\n';
    }
    return r;
}

void TStringList::SetText(const std::string& S) {
    FItems.clear();
    size_t i = 0;
    while (i < S.size()) {
        size_t j = i;
        while (j < S.size() && S[j] != '\r' && S[j] != '\n') ++j;
        FItems.push_back(S.substr(i, j - i));
        // CR then LF counts as one line end: "a\r\nb" gives "a" and "b", while "\n\n" gives two
        // empty strings.
        if (j < S.size() && S[j] == '\r') ++j;
        if (j < S.size() && S[j] == '\n') ++j;
        i = j;
    }
}

}  // namespace plat
