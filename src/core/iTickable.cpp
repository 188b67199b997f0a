#include "core/iTickable.h"

U32 ITickable::smLastTick = 0;
U32 ITickable::smLastTime = 0;
U32 ITickable::smLastDelta = 0;
const F32 ITickable::smTickSec = F32(ITickable::TickMs) / 1000.0f;

Vector<ITickable*>& ITickable::getProcessList() {
    static Vector<ITickable*> list(__FILE__, __LINE__);
    return list;
}

ITickable::ITickable() {
    getProcessList().push_back(this);
}

ITickable::~ITickable() {
    Vector<ITickable*>& list = getProcessList();
    for (U32 i = 0; i < list.size(); ++i) {
        if (list[i] == this) {
            list.erase(i);
            break;
        }
    }
}

bool ITickable::advanceTime(U32 timeDelta) {
    Vector<ITickable*>& list = getProcessList();
    const U32 targetTime = smLastTime + timeDelta;
    const U32 targetTick = (targetTime + TickMask) & ~TickMask;
    const U32 tickCount = (targetTick - smLastTick) >> TickShift;

    // Start from each object's exact last tick state before ticking on.
    if (smLastDelta && tickCount) {
        for (U32 i = 0; i < list.size(); ++i)
            if (list[i]->isProcessingTicks())
                list[i]->interpolateTick(0.0f);
    }

    while (smLastTick != targetTick) {
        for (U32 i = 0; i < list.size(); ++i)
            if (list[i]->isProcessingTicks())
                list[i]->processTick();
        smLastTick += TickMs;
    }

    smLastDelta = (TickMs - (targetTime & TickMask)) & TickMask;
    const F32 interp = F32(smLastDelta) / F32(TickMs);
    for (U32 i = 0; i < list.size(); ++i)
        if (list[i]->isProcessingTicks())
            list[i]->interpolateTick(interp);

    const F32 seconds = F32(timeDelta) / 1000.0f;
    for (U32 i = 0; i < list.size(); ++i)
        list[i]->advanceTime(seconds);

    smLastTime = targetTime;
    return tickCount != 0;
}
