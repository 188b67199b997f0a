/*
 * Checks one datablock field against its range, correcting it in place with a console warning.
 */
#include "game/physicsLimits.h"

#include "console/console.h"
#include "sim/simDataBlock.h"

namespace PhysicsLimits {

bool clampField(SimDataBlock* block, const char* field, F32& value, F32 lo, F32 hi) {
    if (value >= lo && value <= hi)
        return true;
    // NaN fails both comparisons and reaches the last choice: lo if positive, hi if negative,
    // otherwise 0.
    const F32 used = value > hi ? hi : (value < lo ? lo : (lo > 0 ? lo : (hi < 0 ? hi : 0.0f)));
    const char* name = block && block->getName() ? block->getName() : "";
    Con::warnf("%s::preload: %s of \"%s\" is %g, outside %g to %g; using %g",
               block ? block->getClassName() : "SimDataBlock", field, name, double(value), double(lo), double(hi),
               double(used));
    value = used;
    return false;
}

} // namespace PhysicsLimits
