// An edit whose text follows a mask: "mask;save-literals;blank". Mask characters: "0" a digit,
// "9" an optional digit, "#" an optional digit or sign, "L"/"l" a letter (required/optional),
// "A"/"a" a letter or digit, "C"/"c" any character, ">" and "<" upper and lower case from there
// on ("<>" neither), "!" (accepted, no effect here), "\" takes the next character as it is, "/" and
// ":" the date and time separators of the format settings, "_" a space; everything else shows as
// it is. The second field "0" leaves the literal characters out of Text; the third is the
// character shown in empty positions (default "_").
#pragma once

#include <string>
#include <vector>

#include "platform/ui/stdctrls.h"

namespace plat {

class TMaskEdit : public TEdit {
public:
    explicit TMaskEdit(TComponent* AOwner);

    const std::string& EditMask() const { return FEditMask; }
    // An empty mask makes a plain edit.
    void SetEditMask(const std::string& Value);
    bool IsMasked() const { return !FEditMask.empty(); }

    // What the user sees: every position, empty ones as the blank character.
    std::string EditText() const;
    // EditText with empty positions as spaces, without the literals unless the mask saves them.
    std::string Text() const override;
    // Takes the characters position by position (a space leaves a position empty); a text without
    // the literals fills the editable positions in order.
    void SetText(const std::string& Value) override;
    void Clear() { SetText(""); }

private:
    std::string FEditMask;
    std::vector<bool> FLiteral;  // per shown position
    bool FSaveLiterals = true;
    char FBlank = '_';
};

}  // namespace plat
