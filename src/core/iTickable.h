// ITickable: objects outside the simulation that still want fixed-rate updates. Each one joins
// the process list when constructed; ITickable::advanceTime(ms) drives them all in ticks of
// 2 ms, then tells each how far the present lies behind its last tick and how much plain time
// has passed.
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

class ITickable {
public:
    static constexpr U32 TickMs = 2;
    static constexpr U32 TickMask = TickMs - 1;
    static constexpr U32 TickShift = 1;

    // Time of the last tick processed (a multiple of TickMs), time reached by the last
    // advanceTime, and how far (ms) that time lies before the next tick.
    static U32 smLastTick;
    static U32 smLastTime;
    static U32 smLastDelta;
    static const F32 smTickSec;

    ITickable();
    virtual ~ITickable();
    ITickable(const ITickable&) = delete;
    ITickable& operator=(const ITickable&) = delete;

    // delta: the fraction of a tick (0..1) by which the present lies before the last tick.
    virtual void interpolateTick(F32 delta) = 0;
    virtual void processTick() = 0;
    // timeDelta in seconds.
    virtual void advanceTime(F32 timeDelta) = 0;

    virtual bool isProcessingTicks() const { return mProcessTicks; }
    virtual void setProcessTicks(bool tick) { mProcessTicks = tick; }

    // Advances every listed object by timeDelta milliseconds; true when a tick was processed.
    // Objects created or destroyed from inside the callbacks are safe: the walk re-reads the
    // list, so a new object may be called in the same pass and a destroyed one is not.
    static bool advanceTime(U32 timeDelta);

    static Vector<ITickable*>& getProcessList();

private:
    bool mProcessTicks = false;
};
