// Readable parameters of parameterised tests: the PrintTo beside a case struct prints its name, or
// its fields as "Name=value" pairs, so that the test list and failure output never show raw bytes.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace qmtest {

// One value as a test case shows it: texts as they are (nullptr as "(none)"), enumerations by
// number, characters and bytes as numbers, booleans as words.
template <class T>
void PrintValue(std::ostream& Os, const T& Value) {
    if constexpr (std::is_same_v<T, bool>)
        Os << (Value ? "true" : "false");
    else if constexpr (std::is_enum_v<T>)
        Os << +static_cast<std::underlying_type_t<T>>(Value);
    else if constexpr (std::is_arithmetic_v<T>)
        Os << +Value;
    else if constexpr (std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>)
        Os << (Value ? Value : "(none)");
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        Os << std::string_view(Value);
    else
        Os << "?";
}

// The case's name.
template <class T>
struct TPrintable {
    const T& Value;
};
template <class T>
TPrintable<T> Printable(const T& Value) {
    return {Value};
}
template <class T>
std::ostream& operator<<(std::ostream& Os, const TPrintable<T>& P) {
    PrintValue(Os, P.Value);
    return Os;
}

// "Name=value" pairs: PrintFields(Os, "Width", C.Width, "Height", C.Height).
inline void PrintFields(std::ostream&) {}
template <class T, class... TRest>
void PrintFields(std::ostream& Os, const char* Name, const T& Value, const TRest&... Rest) {
    Os << Name << '=';
    PrintValue(Os, Value);
    if constexpr (sizeof...(Rest) > 0) Os << ' ';
    PrintFields(Os, Rest...);
}

}  // namespace qmtest
