// An ordered list of strings.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/classes.h"

namespace plat {

class TStringList : public TObject {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int Index) const;  // EListError when out of bounds
    void SetStrings(int Index, const std::string& S);
    const std::string& operator[](int Index) const { return Strings(Index); }
    int Add(const std::string& S);
    void Insert(int Index, const std::string& S);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    int IndexOf(const std::string& S) const;  // case-insensitive; -1 when absent
    // Lines joined by line feeds, each line ended by one; SetText splits at CR, LF or CR LF.
    std::string Text() const;
    void SetText(const std::string& S);

private:
    void Check(int Index, int Limit) const;
    std::vector<std::string> FItems;
};

}  // namespace plat
