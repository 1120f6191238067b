/*
 * Add records a control with its word and form; Relabel rebuilds the captions from those records,
 * so the controls must still exist then.
 */
#include "imaging/dialogs/dialogwords.h"

#include <utility>

namespace velbrin {

void TDialogWords::Add(plat::TControl* Control, TMsgLanguageWords Word, std::string Suffix, bool Framed) {
    FEntries.push_back({Control, Word, std::move(Suffix), Framed});
}

void TDialogWords::Relabel(TMsgLanguage Language) const {
    for (const TEntry& e : FEntries) {
        const std::string w = vlmsg(e.Word, Language);
        e.Control->SetCaption(e.Framed ? " " + w + " " : w + e.Suffix);
    }
}

}  // namespace velbrin
