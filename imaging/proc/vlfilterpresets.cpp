/*
 * Keeps a growing list of named 3 x 3 filters and converts single filters to and from a 43-byte
 * file. The list functions reach it through Filters(), hold its lock while they touch Items and
 * hand out copies. Entries are only appended, so an index stays valid once given. The file
 * functions don't touch the list: a loaded filter joins it only if the caller passes it to
 * VLAddNewFilter.
 */
#include "imaging/proc/vlfilterpresets.h"

#include <array>
#include <mutex>
#include <vector>

#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"

namespace velbrin {

namespace {

struct TNamedFilter {
    TGraphFilter Filter;
    std::string Name;
};

TGraphFilter MakeFilter(std::array<int32_t, 9> Values, int32_t Divisor) {
    TGraphFilter f;
    f.Values = Values;
    f.Divisor = Divisor;
    return f;
}

// The list, made with the nine presets on first use (which stands for the processing module's
// start-up: nothing reads it earlier).
struct TFilterList {
    // Guards Items: an append may move the elements, so no reference to one may outlive the lock.
    std::mutex Lock;
    // The order here fixes the indices: "None" is 0, "Low Pass 2" is 8, and the first added filter
    // gets 9.
    std::vector<TNamedFilter> Items{
        {MakeFilter({0, 0, 0, 0, 1, 0, 0, 0, 0}, 0), "None"},
        {MakeFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9), "Blur"},
        {MakeFilter({1, 1, 1, 1, -8, 1, 1, 1, 1}, 1), "Edges"},
        {MakeFilter({-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1), "Emboss"},
        {MakeFilter({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1), "High Pass 1"},
        {MakeFilter({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1), "High Pass 2"},
        {MakeFilter({1, -2, 1, -2, 5, -2, 1, -2, 1}, 1), "High Pass 3"},
        {MakeFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 10), "Low Pass 1"},
        {MakeFilter({1, 2, 1, 2, 4, 2, 1, 2, 1}, 16), "Low Pass 2"},
    };
};

// A local static is built once, on the first call, even if another file's static initialiser makes
// that call or several threads arrive together.
TFilterList& Filters() {
    static TFilterList list;
    return list;
}

// The presets exist from the module's start-up on.
[[maybe_unused]] const bool kPresetsMade = (Filters(), true);

constexpr uint8_t kFileHeader[3] = {1, 3, 3};
// Nine values and the divisor, four bytes each.
constexpr size_t kKernelBytes = 40;

// Shifts make the byte order independent of the machine; -8 is stored as F8 FF FF FF.
void PutLE32(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

// Each byte is widened to unsigned before its shift, so a high top byte can't overflow a signed
// int.
int32_t GetLE32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

int32_t VLAddNewFilter(const TGraphFilter& Filter, const std::string& Name) {
    TFilterList& list = Filters();
    std::lock_guard<std::mutex> guard(list.Lock);
    list.Items.push_back({Filter, Name});
    // Taken while the lock is still held, so another thread's append can't shift the answer.
    return int32_t(list.Items.size()) - 1;
}

TGraphFilter VLGetFilter(int32_t Index) {
    TFilterList& list = Filters();
    std::lock_guard<std::mutex> guard(list.Lock);
    // The negative test must come first, because the cast would turn -1 into a huge number.
    if (Index < 0 || size_t(Index) >= list.Items.size()) return MakeFilter({0, 0, 0, 0, 1, 0, 0, 0, 0}, 0);
    return list.Items[size_t(Index)].Filter;
}

std::string VLGetFilterName(int32_t Index) {
    TFilterList& list = Filters();
    std::lock_guard<std::mutex> guard(list.Lock);
    if (Index < 0 || size_t(Index) >= list.Items.size()) return {};
    return list.Items[size_t(Index)].Name;
}

// Other threads may add filters right after this returns, but indices below the count remain
// usable.
int32_t VLGetFiltersCount() {
    TFilterList& list = Filters();
    std::lock_guard<std::mutex> guard(list.Lock);
    return int32_t(list.Items.size());
}

bool LoadFilterFromFile(const std::string& FileName, TGraphFilter& Filter) {
    plat::TFileStream file(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    uint8_t bytes[3 + kKernelBytes];
    const int64_t got = file.Read(bytes, sizeof bytes);
    // A short file or another header is not a filter of ours: nothing is taken from it.
    if (got != int64_t(sizeof bytes) || bytes[0] != kFileHeader[0] || bytes[1] != kFileHeader[1] ||
        bytes[2] != kFileHeader[2])
        return false;
    // Reached only after the length and header checks, so a rejected file can't leave Filter half
    // changed. The values fill bytes 3 to 38, the divisor 39 to 42.
    for (size_t i = 0; i < 9; ++i) Filter.Values[i] = GetLE32(bytes + 3 + 4 * i);
    Filter.Divisor = GetLE32(bytes + 3 + 36);
    return true;
}

void SaveFilterToFile(const std::string& FileName, const TGraphFilter& Filter) {
    uint8_t bytes[3 + kKernelBytes];
    bytes[0] = kFileHeader[0];
    bytes[1] = kFileHeader[1];
    bytes[2] = kFileHeader[2];
    for (size_t i = 0; i < 9; ++i) PutLE32(bytes + 3 + 4 * i, Filter.Values[i]);
    PutLE32(bytes + 3 + 36, Filter.Divisor);
    plat::SafeReplaceFile(FileName, [&](plat::TStream& s) { s.WriteBuffer(bytes, sizeof bytes); });
}

}  // namespace velbrin
