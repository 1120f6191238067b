/*
 * Waits in a nested Qt event loop while a form is shown application-modal, then turns the way the
 * wait ended into a result code.
 */
#include "platform/ui/modalform.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/ui/application.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {
TModalFormHook& HookSlot() {
    static TModalFormHook hook;
    return hook;
}
}  // namespace

TModalFormHook SetModalFormHook(TModalFormHook Hook) {
    TModalFormHook old = std::move(HookSlot());
    HookSlot() = std::move(Hook);
    return old;
}

TModalForm::TModalForm(TComponent* AOwner) : TForm(AOwner) {}

TModalResult TModalForm::ShowModal() {
    // Cleared first, since a result left from an earlier showing would end the loop before it
    // processed an event.
    FModalResult = mrNone;
    TWidgetBridge* b = BridgeOf(*this);
    b->setWindowModality(Qt::ApplicationModal);
    Show();
    BringToFront();
    // The hook may set the result or hide the form here, in which case the loop below is never
    // entered.
    if (HookSlot()) HookSlot()(*this);
    // Ends also when the program is ending.
    while (FModalResult == mrNone && Visible() && !(Application && Application->Terminated()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Hiding the form or ending the program leaves mrNone, which callers receive as mrCancel.
    if (FModalResult == mrNone) FModalResult = mrCancel;
    Hide();
    b->setWindowModality(Qt::NonModal);
    return FModalResult;
}

}  // namespace plat
