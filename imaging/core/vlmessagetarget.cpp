/*
 * Gives the interface's virtual destructor, and with it the vtable, one home.
 */
#include "imaging/core/vlmessagetarget.h"

namespace velbrin {

TVLMessageTarget::~TVLMessageTarget() = default;

}  // namespace velbrin
