/*
 * Caps how many copies a replicator places, decides by ray whether a spot may take one, and draws
 * the walls that mark its area. Surface kinds are read from the struck object's type mask and
 * steepness from the hit normal. No state is kept between calls; the container, rules and hit
 * record belong to the caller.
 */
#include "game/fx/replicatorPlacement.h"

#include "collision/collision.h"
#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"

#include <cmath>

namespace ReplicatorPlacement {

U32 countFor(S32 count, U32 most, const char* what) {
    // The sign is tested first, because a negative count cast to U32 would turn into a huge one.
    if (count <= 0)
        return 0;
    if (U32(count) <= most)
        return U32(count);
    Con::errorf("%s: a count of %d is more than the %u a replicator may place; %u placed", what, int(count), most,
                most);
    return most;
}

bool findSurface(Container& container, const Point3F& p, const Rules& rules, RayInfo* hit) {
    const Point3F top(p.x, p.y, 2000.0f), bottom(p.x, p.y, -2000.0f);
    const U32 mask = StaticObjectType | TerrainObjectType | InteriorObjectType | WaterObjectType;
    if (!container.castRay(top, bottom, mask, hit) || !hit->object)
        return false;
    const U32 type = hit->object->getTypeMask();
    if (((type & TerrainObjectType) && !rules.onTerrain) || ((type & InteriorObjectType) && !rules.onInteriors) ||
        ((type & StaticTSObjectType) && !rules.onStatics) || ((type & WaterObjectType) && !rules.onWater))
        return false;
    // The second ray leaves water out of its mask and overwrites hit, so the slope test below
    // judges the ground.
    if ((type & WaterObjectType) && !rules.waterSurface) {
        const U32 ground = StaticObjectType | TerrainObjectType | InteriorObjectType;
        if (!container.castRay(top, bottom, ground, hit))
            return false;
    }
    // A slope of 30 gives sin 60 degrees, about 0.866, the upward part of a unit normal tilted by
    // 30 degrees; a smaller normal.z is steeper and fails.
    const F32 angle = F32(M_PI * (90.0 - F64(rules.slope)) / 180.0);
    return !(hit->normal.z < std::sin(angle));
}

void drawRings(const MatrixF& objToWorld, U32 startAngle, S32 innerX, S32 innerY, S32 outerX, S32 outerY, S32 height,
               const ColorF& colour) {
    zuvedPushMatrix();
    dglMultMatrix(&objToWorld);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const F32 h = F32(U32(height)) / 2.0f;
    const auto ring = [&](F32 rx, F32 ry) {
        zuvedBegin(GL_TRIANGLE_STRIP);
        // Each degree adds a low and a high vertex, making an upright wall; alpha climbs from 0 to
        // about 0.997.
        for (U32 k = startAngle; k < startAngle + 360; ++k) {
            const F32 a = -F32(k) * F32(M_PI / 180.0);
            const F32 x = rx * std::cos(a), y = ry * std::sin(a);
            zuvedColor4f(colour.red, colour.green, colour.blue, F32(k - startAngle) * 0.0027777778f);
            zuvedVertex3f(x, y, -h);
            zuvedVertex3f(x, y, h);
        }
        zuvedEnd();
    };
    if (innerX || innerY)
        ring(F32(U32(innerX)), F32(U32(innerY)));
    if (outerX || outerY)
        ring(F32(U32(outerX)), F32(U32(outerY)));
    zuvedDisable(GL_BLEND);
    zuvedPopMatrix();
}

} // namespace ReplicatorPlacement
