#include "platform/ui/hints.h"

#include "platform/ui/qtinternal.h"

namespace plat {

void SetControlHint(TWinControl& Control, const std::string& Hint) {
    BridgeOf(Control)->setToolTip(QString::fromStdString(Hint));
}

std::string ControlHint(TWinControl& Control) { return BridgeOf(Control)->toolTip().toStdString(); }

}  // namespace plat
