#include "imaging/procui/vltransitiontable.h"

namespace velbrin {

// The table's procedures are not built yet: every type draws nothing but its start image.
TVLTransitionProc VLTransitionProcOf(int32_t) { return nullptr; }

}  // namespace velbrin
