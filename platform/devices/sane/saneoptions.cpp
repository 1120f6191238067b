/*
 * Reads and sets SANE options by name, on top of the numbered options of the library. A call first
 * looks the name up among the active options, then checks that the descriptor's type and size suit
 * the request, and only then exchanges a value or reads the constraint. The lookup is repeated
 * each time because setting one option may activate, deactivate or change others, so descriptors
 * and numbers should not be kept across a set.
 */
#include "platform/devices/sane/saneoptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

bool IsNumber(const SANE_Option_Descriptor* D) {
    return D->type == SANE_TYPE_INT || D->type == SANE_TYPE_FIXED || D->type == SANE_TYPE_BOOL;
}

// Fixed-point words carry 16 fraction bits: 98304 reads as 1.5. Integers and booleans are taken as
// they are.
double ToNumber(const SANE_Option_Descriptor* D, SANE_Word W) {
    return D->type == SANE_TYPE_FIXED ? SANE_UNFIX(W) : double(W);
}

}  // namespace

const SANE_Option_Descriptor* SaneFindOption(SANE_Handle Handle, const char* Name, SANE_Int* Index) {
    SANE_Int Count = 0;
    // Option 0 holds the number of options, itself included, so the named ones run from 1 to Count
    // - 1.
    if (sane_control_option(Handle, 0, SANE_ACTION_GET_VALUE, &Count, nullptr) != SANE_STATUS_GOOD) return nullptr;
    for (SANE_Int i = 1; i < Count; ++i) {
        const SANE_Option_Descriptor* D = sane_get_option_descriptor(Handle, i);
        // Group headings may have no name, hence the test before the comparison.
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
    // The extra zero byte ends the text even when the device fills all of its D->size bytes.
    std::vector<char> S(size_t(D->size) + 1, 0);
    if (sane_control_option(Handle, I, SANE_ACTION_GET_VALUE, S.data(), nullptr) != SANE_STATUS_GOOD) return {};
    return std::string(S.data());
}

bool SaneSetString(SANE_Handle Handle, const char* Name, const std::string& Value) {
    SANE_Int I;
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name, &I);
    if (!D || D->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(D->cap)) return false;
    // The device may read up to D->size bytes, so a short value is padded with zeros: "Gray" for
    // an option of 32 bytes is sent in a buffer of 32. The other bound leaves room for the
    // terminator.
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

bool SaneGetNumber(SANE_Handle Handle, const char* Name, double& Value) {
    SANE_Int I;
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name, &I);
    if (!D || !IsNumber(D) || D->size < SANE_Int(sizeof(SANE_Word))) return false;
    // An option may be an array, and the device writes all of it: a size of 12 needs three words,
    // though just the first is returned.
    std::vector<SANE_Word> W(size_t(D->size) / sizeof(SANE_Word));
    if (sane_control_option(Handle, I, SANE_ACTION_GET_VALUE, W.data(), nullptr) != SANE_STATUS_GOOD) return false;
    Value = ToNumber(D, W[0]);
    return true;
}

bool SaneSetNumber(SANE_Handle Handle, const char* Name, double Value) {
    SANE_Int I;
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name, &I);
    // The device reads D->size bytes from the one word W, so arrays are refused.
    if (!D || !IsNumber(D) || !SANE_OPTION_IS_SETTABLE(D->cap) || D->size != SANE_Int(sizeof(SANE_Word))) return false;
    SANE_Word W = D->type == SANE_TYPE_FIXED ? SANE_FIX(Value) : SANE_Word(std::lround(Value));
    return sane_control_option(Handle, I, SANE_ACTION_SET_VALUE, &W, nullptr) == SANE_STATUS_GOOD;
}

std::vector<double> SaneNumberList(SANE_Handle Handle, const char* Name) {
    std::vector<double> L;
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name);
    // The first word of the list is its length: 3, 75, 150, 300 gives the values 75, 150 and 300.
    if (D && IsNumber(D) && D->constraint_type == SANE_CONSTRAINT_WORD_LIST && D->constraint.word_list)
        for (SANE_Int i = 1; i <= D->constraint.word_list[0]; ++i) L.push_back(ToNumber(D, D->constraint.word_list[i]));
    return L;
}

bool SaneNumberRange(SANE_Handle Handle, const char* Name, double& Min, double& Max, double& Step) {
    const SANE_Option_Descriptor* D = SaneFindOption(Handle, Name);
    // On false, Min, Max and Step keep what the caller had in them.
    if (!D || !IsNumber(D) || D->constraint_type != SANE_CONSTRAINT_RANGE || !D->constraint.range) return false;
    Min = ToNumber(D, D->constraint.range->min);
    Max = ToNumber(D, D->constraint.range->max);
    Step = D->constraint.range->quant ? ToNumber(D, D->constraint.range->quant) : 1.0;
    return true;
}

}  // namespace plat
