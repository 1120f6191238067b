// A timer driver for tests: time stands still until the test advances it, and every timer due
// meanwhile ticks in order of its due time (a timer due several times ticks several times).
#pragma once

#include <cstdint>
#include <map>

#include "platform/ui/timers.h"

namespace plat {

class TFakeTimerDriver : public TTimerDriver {
public:
    TFakeTimerDriver();            // installs itself as the driver
    ~TFakeTimerDriver() override;  // restores the toolkit's driver

    void Start(TTimer& Timer, uint32_t Interval) override;
    void Stop(TTimer& Timer) override;
    // Now() plus the tick base, cut to 32 bits.
    uint32_t TickCount() override { return static_cast<uint32_t>(FNow + FTickBase); }
    // Where the tick count stands at Now() == 0 (to test a counter about to wrap).
    void SetTickBase(uint32_t Value) { FTickBase = Value; }

    // Moves the clock on by Milliseconds, ticking the timers that fall due.
    void Advance(uint32_t Milliseconds);
    uint64_t Now() const { return FNow; }
    bool IsRunning(const TTimer& Timer) const { return FTimers.count(const_cast<TTimer*>(&Timer)) != 0; }

private:
    struct TEntry {
        uint32_t Interval;
        uint64_t Due;
        uint64_t Order;  // start order: timers due at the same time tick in it
    };
    uint64_t FStarts = 0;
    std::map<TTimer*, TEntry> FTimers;
    uint64_t FNow = 0;
    uint32_t FTickBase = 0;
};

}  // namespace plat
