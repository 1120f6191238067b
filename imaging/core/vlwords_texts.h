// Access to the built-in texts of the word table (vlwords_texts.cpp).
#pragma once

#include "imaging/core/vlwords.h"

namespace velbrin {

// The built-in UTF-8 text of Word in Language, or nullptr when there is none (msSystem, msUser,
// Polish VLMSG_RATE, ids out of range).
const char* VLBuiltInWord(TMsgLanguage Language, TMsgLanguageWords Word);

}  // namespace velbrin
