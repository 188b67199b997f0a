#include "core/iTickable.h"

U32 ITickable::smLastTick = 0;
U32 ITickable::smLastTime = 0;
U32 ITickable::smLastDelta = 0;
const F32 ITickable::smTickSec = F32(ITickable::TickMs) / 1000.0f;

namespace {

// A walk over the list in progress. An object destroyed during it moves the cursor back when it
// stood at or before it, so that the object after it is neither skipped nor called twice.
struct Walk {
    S32 index;
    Walk* outer;
};
Walk* gWalks = nullptr;

template <class Fn> void forEach(Vector<ITickable*>& list, Fn fn) {
    Walk walk{0, gWalks};
    gWalks = &walk;
    for (; walk.index < S32(list.size()); ++walk.index)
        fn(list[U32(walk.index)]);
    gWalks = walk.outer;
}

} // namespace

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
            for (Walk* w = gWalks; w; w = w->outer)
                if (S32(i) <= w->index)
                    --w->index;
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
        forEach(list, [](ITickable* t) {
            if (t->isProcessingTicks())
                t->interpolateTick(0.0f);
        });
    }

    while (smLastTick != targetTick) {
        forEach(list, [](ITickable* t) {
            if (t->isProcessingTicks())
                t->processTick();
        });
        smLastTick += TickMs;
    }

    smLastDelta = (TickMs - (targetTime & TickMask)) & TickMask;
    const F32 interp = F32(smLastDelta) / F32(TickMs);
    forEach(list, [interp](ITickable* t) {
        if (t->isProcessingTicks())
            t->interpolateTick(interp);
    });

    const F32 seconds = F32(timeDelta) / 1000.0f;
    forEach(list, [seconds](ITickable* t) { t->advanceTime(seconds); });

    smLastTime = targetTime;
    return tickCount != 0;
}
