// Message boxes. The box can be replaced by a handler (tests, or a program without a screen).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Buttons and icons (the flags) and the answers. MB_SAVEDISCARDCANCEL asks whether to keep changes:
// "Save" (the default button, Return) answers IDYES, "Discard" IDNO and "Cancel" (Escape) IDCANCEL.
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_SAVEDISCARDCANCEL = 0x8;
constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int32_t IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

// Shows a modal box and answers the button chosen (IDCANCEL when closed otherwise).
int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags);

// Replaces the box; an empty function restores it.
using TMessageBoxHandler = std::function<int32_t(const std::string& Text, const std::string& Caption, uint32_t Flags)>;
void SetMessageBoxHandler(TMessageBoxHandler Handler);

}  // namespace plat
