/*
 * Carries messages and calls from any thread to the thread of one hidden dispatcher object.
 * PostMessage and PostCall queue an event and return at once; SendMessage waits for the window's
 * answer. A mutex guards the dispatcher pointer, and before StartMessageDispatch or after
 * StopMessageDispatch nothing is accepted.
 */
#include "platform/ui/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::User + 1);
const QEvent::Type kPostedCall = static_cast<QEvent::Type>(QEvent::User + 2);

// A posted message names its window by handle: the window may be gone when it arrives, and is
// looked up again on the main thread then.
class TPostedEvent : public QEvent {
public:
    TPostedEvent(TWindowHandle W, const TMessage& M) : QEvent(kPostedMessage), Window(W), Message(M) {}
    TWindowHandle Window;
    TMessage Message;
};

class TPostedCall : public QEvent {
public:
    explicit TPostedCall(std::function<void()> C) : QEvent(kPostedCall), Call(std::move(C)) {}
    std::function<void()> Call;
};

class TDispatcher : public QObject {
public:
    bool event(QEvent* E) override {
        if (E->type() == kPostedCall) {
            static_cast<TPostedCall*>(E)->Call();
            return true;
        }
        if (E->type() != kPostedMessage) return QObject::event(E);
        auto* p = static_cast<TPostedEvent*>(E);
        // A message whose window has gone in the meantime is dropped silently.
        if (TWinControl* c = FindControl(p->Window)) c->Perform(p->Message.Msg, p->Message.WParam, p->Message.LParam);
        return true;
    }
};

std::mutex gDispatcherMutex;
TDispatcher* gDispatcher = nullptr;

}  // namespace

void StartMessageDispatch() {
    std::lock_guard<std::mutex> lock(gDispatcherMutex);
    // The dispatcher belongs to the thread that creates it, and handlers run there, so the first
    // call must come from the main thread.
    if (!gDispatcher) gDispatcher = new TDispatcher;
}

void StopMessageDispatch() {
    std::lock_guard<std::mutex> lock(gDispatcherMutex);
    // The toolkit discards events still queued for a deleted object, so they are not delivered.
    delete gDispatcher;
    gDispatcher = nullptr;
}

bool PostMessage(TWindowHandle Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
    std::lock_guard<std::mutex> lock(gDispatcherMutex);
    // The lock is held until the event is posted, so the dispatcher cannot be deleted in between.
    // True means queued, not handled.
    if (!gDispatcher || !FindControl(Window)) return false;
    QCoreApplication::postEvent(gDispatcher, new TPostedEvent(Window, TMessage{Msg, WParam, LParam, 0}));
    return true;
}

bool PostCall(std::function<void()> Call) {
    std::unique_lock<std::mutex> lock(gDispatcherMutex);
    if (!gDispatcher) {
        lock.unlock();
        Call = nullptr;  // what it holds goes outside the lock
        return false;
    }
    QCoreApplication::postEvent(gDispatcher, new TPostedCall(std::move(Call)));
    return true;
}

intptr_t SendMessage(TWindowHandle Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
    QObject* dispatcher;
    {
        std::lock_guard<std::mutex> lock(gDispatcherMutex);
        // Only the pointer is read under the lock: a handler may itself post, and locking this
        // mutex again on the same thread would deadlock.
        dispatcher = gDispatcher;
    }
    if (!dispatcher) return 0;
    auto run = [Window, Msg, WParam, LParam]() -> intptr_t {
        TWinControl* c = FindControl(Window);
        return c ? c->Perform(Msg, WParam, LParam) : 0;
    };
    // On the dispatcher's own thread a blocking queued call would wait for itself, so the window
    // is called directly.
    if (QThread::currentThread() == dispatcher->thread()) return run();
    intptr_t result = 0;
    // Blocks until the lambda has run, which is why it may capture locals by reference.
    QMetaObject::invokeMethod(
        dispatcher, [&]() { result = run(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace plat
