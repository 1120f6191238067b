/*
 * Runs periodic timer components through an exchangeable driver: one backed by QTimer, or a
 * hand-driven one with its own clock. The setters go through UpdateTimer, which stops a timer on
 * the driver that started it and starts it afresh on the current driver if it may run. Ticks come
 * back from the driver through Tick to Timer and then OnTimer. Installing another driver leaves
 * running timers where they are until their next update.
 */
#include "platform/ui/timers.h"

#include <QTimer>
#include <chrono>
#include <map>
#include <memory>

#include "platform/ui/faketimer.h"

namespace plat {

namespace {

class TToolkitTimerDriver : public TTimerDriver {
public:
    void Start(TTimer& Timer, uint32_t Interval) override {
        auto& t = FTimers[&Timer];
        if (!t) {
            t = std::make_unique<QTimer>();
            // Coarse timers may be off by about 5% to save wakeups; intervals under 20 ms ask for
            // millisecond accuracy instead.
            t->setTimerType(Interval < 20 ? Qt::PreciseTimer : Qt::CoarseTimer);
            QObject::connect(t.get(), &QTimer::timeout, [&Timer]() { Timer.Tick(); });
        }
        // QTimer takes a signed int, so a longer interval is cut to INT32_MAX instead of turning
        // negative.
        t->start(static_cast<int>(std::min<uint32_t>(Interval, INT32_MAX)));
    }
    void Stop(TTimer& Timer) override { FTimers.erase(&Timer); }
    uint32_t TickCount() override {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    std::map<TTimer*, std::unique_ptr<QTimer>> FTimers;
};

TToolkitTimerDriver& ToolkitDriver() {
    static TToolkitTimerDriver d;
    return d;
}

TTimerDriver* gDriver = nullptr;

}  // namespace

void SetTimerDriver(TTimerDriver* Driver) { gDriver = Driver; }
TTimerDriver& TimerDriver() { return gDriver ? *gDriver : ToolkitDriver(); }

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
    if (FDriver) FDriver->Stop(*this);
}

void TTimer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::SetInterval(uint32_t Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Event) {
    OnTimer = std::move(Event);
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    if (FDriver) {
        FDriver->Stop(*this);
        FDriver = nullptr;
    }
    if (FEnabled && FInterval > 0 && OnTimer) {
        FDriver = &TimerDriver();
        FDriver->Start(*this, FInterval);
    }
}

void TTimer::Tick() { Timer(); }

void TTimer::Timer() {
    if (OnTimer) OnTimer(this);
}

// --- the fake ---------------------------------------------------------------------------------

TFakeTimerDriver::TFakeTimerDriver() { SetTimerDriver(this); }

TFakeTimerDriver::~TFakeTimerDriver() {
    if (gDriver == this) SetTimerDriver(nullptr);
}

void TFakeTimerDriver::Start(TTimer& Timer, uint32_t Interval) {
    FTimers[&Timer] = TEntry{Interval, FNow + Interval, FStarts++};
}

void TFakeTimerDriver::Stop(TTimer& Timer) { FTimers.erase(&Timer); }

void TFakeTimerDriver::Advance(uint32_t Milliseconds) {
    const uint64_t end = FNow + Milliseconds;
    for (;;) {
        TTimer* next = nullptr;
        uint64_t due = UINT64_MAX, order = UINT64_MAX;
        for (auto& [timer, entry] : FTimers)
            if (entry.Due <= end && (entry.Due < due || (entry.Due == due && entry.Order < order))) {
                due = entry.Due;
                order = entry.Order;
                next = timer;
            }
        if (!next) break;
        FNow = due;
        // Counted from this due time, not from end: a 30 ms timer started at 0 ticks at 30, 60 and
        // 90 within Advance(100) and is next due at 120. Set before the tick, so that a restart by
        // the handler has the last word.
        FTimers[next].Due = due + FTimers[next].Interval;
        // The handler may stop, restart or free timers: the table is looked up afresh each time.
        next->Tick();
    }
    FNow = end;
}

}  // namespace plat
