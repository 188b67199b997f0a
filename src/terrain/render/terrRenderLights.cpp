// Dynamic lights on the terrain: the frame's light list, which squares each light reaches, and the
// light triangles drawn over them.
#include "terrain/terrRender.h"

#include "light/lightManager.h"
#include "math/mBox.h"
#include "scene/lkUtil.h"
#include "terrain/terrData.h"

#include <algorithm>
#include <cmath>

// Moves the point lights that pass the zone test into the block's own space, so that
// TestSquareLights and buildLightTri can compare them with terrain points directly. A light's
// place in this array is its bit number in the square masks.
void TerrainRender::buildLightArray(const LightInfoList& lights) {
    mDynamicLightCount = 0;
    const MatrixF& worldToObj = mCurrentBlock->getWorldTransform();
    for (LightInfo* light : lights) {
        // Past the array the later lights are dropped: the first ones stay.
        if (mDynamicLightCount == MaxTerrainLights)
            break;
        if (!light || light->mType != LightInfo::Point || !light->lkAllowDiffuseZoneLighting(0))
            continue;
        TerrLightInfo& t = mTerrainLights[mDynamicLightCount++];
        t.pos = light->mPosition;
        worldToObj.mulP(t.pos);
        t.radius = light->mRadius;
        t.radiusSquared = light->mRadius * light->mRadius;
        t.r = light->mColor.red;
        t.g = light->mColor.green;
        t.b = light->mColor.blue;
        t.distSquared = (t.pos - mCamPos).lenSquared();
    }
}

// Narrows a light mask to the lights whose sphere reaches the square's box. Heights are stored in
// 1/32 units, so a maxHeight of 640 means 20. Each set bit must name a light that buildLightArray
// has filled in.
U32 TerrainRender::TestSquareLights(GridSquare* sq, int level, const Point2I& pos, U32 mask) {
    const F32 S = F32(mSquareSize);
    Box3F box;
    box.min.set(mBlockPos.x + F32(pos.x) * S, mBlockPos.y + F32(pos.y) * S, F32(sq->minHeight) / 32.0f);
    box.max.set(box.min.x + S * F32(1 << level), box.min.y + S * F32(1 << level), F32(sq->maxHeight) / 32.0f);
    U32 kept = 0;
    for (U32 i = 0; i < 32 && (mask >> i); ++i) {
        if (!(mask & (1u << i)))
            continue;
        const TerrLightInfo& l = mTerrainLights[i];
        if (std::sqrt(box.getSqDistanceToPoint(l.pos)) < l.radius)
            kept |= 1u << i;
    }
    return kept;
}

void TerrainRender::buildLightTri(LightTriangle* tri, const TerrLightInfo* light) {
    Point3F n = mCross(tri->p1 - tri->p2, tri->p3 - tri->p2);
    // A sliver with almost no area has no usable normal, so it is marked unlit before normalize.
    if (n.lenSquared() < 1e-7f) {
        tri->lit = 0;
        return;
    }
    n.normalize();
    const F32 k = -mDot(n, tri->p2);
    const F32 d = mDot(n, light->pos) + k;
    if (std::fabs(d) >= light->radius) {
        tri->lit = 0;
        return;
    }
    // The sphere cuts the plane in a circle with centre c and radius r. With a light radius of 5
    // and d of 3, r is 4 and the colour's alpha is 0.4. The centre maps to 0.5, 0.5 and the
    // circle's edge lies half a unit from it.
    const Point3F c = light->pos - n * d;
    const F32 r = std::sqrt(light->radius * light->radius - d * d);
    const Point3F up(0, 1, 0);
    Point3F u = mCross(n, up);
    Point3F v = mCross(n, u);
    u.normalize();
    v.normalize();
    const F32 ku = -mDot(u, c), kv = -mDot(v, c);
    tri->color.set(light->r, light->g, light->b, (light->radius - std::fabs(d)) / light->radius);
    auto uv = [&](const Point3F& p) {
        return Point2F(0.5f * (1 + (mDot(u, p) + ku) / r), 0.5f * (1 + (mDot(v, p) + kv) / r));
    };
    tri->uv1 = uv(tri->p1);
    tri->uv2 = uv(tri->p2);
    tri->uv3 = uv(tri->p3);
    tri->lit = 1;
}

U16 TerrainRender::convertColor(ColorF c) {
    const U32 r = U32(std::min(c.red, 1.0f) * 31), g = U32(std::min(c.green, 1.0f) * 31),
              b = U32(std::min(c.blue, 1.0f) * 31);
    // Alpha is bit 0, then come red, green and blue with five bits each, so white packs to 65535.
    return U16(b * 2048 + g * 64 + r * 2 + 1);
}
