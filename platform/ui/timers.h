// A timer component: OnTimer runs on the main thread every Interval milliseconds while Enabled.
// Timers run through a driver: the toolkit's timers normally, a hand-driven fake in tests.
#pragma once

#include <cstdint>

#include "platform/rtl/classes.h"

namespace plat {

class TTimer;

class TTimerDriver {
public:
    virtual ~TTimerDriver() = default;
    // (Re)starts Timer's periodic ticks at Interval ms; the driver calls Timer.Tick() each time.
    virtual void Start(TTimer& Timer, uint32_t Interval) = 0;
    virtual void Stop(TTimer& Timer) = 0;
    // Milliseconds on the clock the timers run on (wraps around after 2^32 ms).
    virtual uint32_t TickCount() = 0;
};

// The driver of timers started from now on; nullptr restores the toolkit's. The driver must
// outlive the timers it runs.
void SetTimerDriver(TTimerDriver* Driver);
TTimerDriver& TimerDriver();
// The running driver's millisecond clock: the system's steady clock, or the fake's own time.
inline uint32_t GetTickCount() { return TimerDriver().TickCount(); }

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    // The timer runs while Enabled, Interval > 0 and OnTimer is set (start values: true, 1000).
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    uint32_t Interval() const { return FInterval; }
    // Changing it restarts the period.
    void SetInterval(uint32_t Value);
    TNotifyEvent OnTimer;
    // Call after setting OnTimer so that a timer that was waiting for it starts.
    void SetOnTimer(TNotifyEvent Event);

    bool Running() const { return FDriver != nullptr; }
    // Called by the driver; runs OnTimer.
    void Tick();

protected:
    virtual void Timer();

private:
    void UpdateTimer();
    bool FEnabled = true;
    uint32_t FInterval = 1000;
    TTimerDriver* FDriver = nullptr;  // the driver running it, if any
};

}  // namespace plat
