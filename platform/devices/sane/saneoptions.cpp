#include "platform/devices/sane/saneoptions.h"

#include <algorithm>
#include <cstring>

namespace plat {

const SANE_Option_Descriptor* SaneFindOption(SANE_Handle Handle, const char* Name, SANE_Int* Index) {
    SANE_Int Count = 0;
    if (sane_control_option(Handle, 0, SANE_ACTION_GET_VALUE, &Count, nullptr) != SANE_STATUS_GOOD) return nullptr;
    for (SANE_Int i = 1; i < Count; ++i) {
        const SANE_Option_Descriptor* D = sane_get_option_descriptor(Handle, i);
        if (D && D->name && std::strcmp(D->name, Name) == 0 && SANE_OPTION_IS_ACTIVE(D->cap)) {
            if (Index) *Index = i;
            return D;
        }
    }
    return nullptr;
}

std::string SaneGetString(SANE_Handle Handle, const char* Name) {
    SANE_Int I;
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name, &I);
    if (!D || D->type != SANE_TYPE_STRING || D->size <= 0) return {};
    std::vector<char> S(size_t(D->size) + 1, 0);
    if (sane_control_option(Handle, I, SANE_ACTION_GET_VALUE, S.data(), nullptr) != SANE_STATUS_GOOD) return {};
    return std::string(S.data());
}

bool SaneSetString(SANE_Handle Handle, const char* Name, const std::string& Value) {
    SANE_Int I;
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name, &I);
    if (!D || D->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(D->cap)) return false;
    std::vector<char> S(std::max<size_t>(size_t(D->size), Value.size() + 1), 0);
    std::memcpy(S.data(), Value.data(), Value.size());
    return sane_control_option(Handle, I, SANE_ACTION_SET_VALUE, S.data(), nullptr) == SANE_STATUS_GOOD;
}

std::vector<std::string> SaneStringList(SANE_Handle Handle, const char* Name) {
    std::vector<std::string> L;
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name);
    if (D && D->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const* S = D->constraint.string_list; S && *S; ++S) L.emplace_back(*S);
    return L;
}

}  // namespace plat
