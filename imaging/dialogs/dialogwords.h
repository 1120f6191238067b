// The captions of a dialog that follow its language: each control with the word of the word
// table it shows and the form the word takes there (followed by a suffix such as ":", or framed
// in spaces as a group box's caption is).
#pragma once

#include <string>
#include <vector>

#include "imaging/core/vlwords.h"
#include "platform/ui/controls.h"

namespace velbrin {

class TDialogWords {
public:
    // Control (not owned) shows Word followed by Suffix, or " Word " when Framed.
    void Add(plat::TControl* Control, TMsgLanguageWords Word, std::string Suffix = "", bool Framed = false);
    // Sets every control's caption to its word in Language.
    void Relabel(TMsgLanguage Language) const;

private:
    struct TEntry {
        plat::TControl* Control;
        TMsgLanguageWords Word;
        std::string Suffix;
        bool Framed;
    };
    std::vector<TEntry> FEntries;
};

}  // namespace velbrin
