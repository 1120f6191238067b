/*
 * Fills the scanning engine's host record with functions that do its GUI work through the toolkit:
 * pumping events, disabling windows, restoring focus and passing calls to the GUI thread. Removing
 * the host puts a default record back.
 */
#include "platform/ui/acquiregui.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "platform/devices/scansources/acquirehost.h"
#include "platform/ui/messages.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {

// The windows a source's enabling disabled: the layer's own by handle (they may go meanwhile),
// other toolkit windows by a guarded pointer.
struct TDisabledWindows {
    std::vector<TWindowHandle> Controls;
    std::vector<QPointer<QWidget>> Widgets;
    // Restores just the windows recorded here. A handle that no longer resolves or a cleared
    // pointer is skipped.
    ~TDisabledWindows() {
        for (TWindowHandle H : Controls)
            if (TWinControl* C = FindControl(H)) C->SetEnabled(true);
        for (auto& W : Widgets)
            if (W) W->setEnabled(true);
    }
};

// The windows stay disabled as long as the caller holds the result; releasing its last copy runs
// the destructor above, even through the void pointer.
std::shared_ptr<void> DisableTaskWindows() {
    auto D = std::make_shared<TDisabledWindows>();
    for (QWidget* W : QApplication::topLevelWidgets()) {
        const Qt::WindowType Type = W->windowType();
        // Windows already disabled are not recorded, so they remain disabled after the restore.
        if ((Type != Qt::Window && Type != Qt::Dialog) || !W->isVisible() || !W->isEnabled()) continue;
        if (auto* Bridge = dynamic_cast<TWidgetBridge*>(W)) {
            D->Controls.push_back(Bridge->Control.Handle());
            Bridge->Control.SetEnabled(false);
        } else {
            D->Widgets.emplace_back(W);
            W->setEnabled(false);
        }
    }
    return D;
}

void ProcessEvents(int32_t TimeoutMs) {
    // The timer bounds the wait; it goes with this call.
    QTimer Bound;
    Bound.setSingleShot(true);
    Bound.start(TimeoutMs > 0 ? TimeoutMs : 0);
    // Blocks until something arrives, and the timer is what wakes it when nothing else does. A
    // timeout of zero or less makes the timer due at once.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void FocusWindowOf(TComponent* Component) {
    // Climbs the owners to the nearest window control and stops there, even if that one cannot
    // take the focus.
    for (TComponent* C = Component; C; C = C->Owner()) {
        if (auto* W = dynamic_cast<TWinControl*>(C)) {
            if (W->CanFocus()) W->SetFocus();
            return;
        }
    }
}

}  // namespace

void InstallAcquireHost() {
    twain::TAcquireHost& H = twain::AcquireHost();
    H.IsGuiThread = [] { return qApp && QThread::currentThread() == qApp->thread(); };
    H.ProcessEvents = ProcessEvents;
    H.DisableTaskWindows = DisableTaskWindows;
    H.FocusWindowOf = FocusWindowOf;
    H.RunOnGuiThread = [](std::function<void()> Call) { return PostCall(std::move(Call)); };
}

void RemoveAcquireHost() { twain::AcquireHost() = twain::TAcquireHost{}; }

}  // namespace plat
