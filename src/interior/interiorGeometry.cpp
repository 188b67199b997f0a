// The display geometry: compact base and light-map coordinate arrays with one index per winding
// entry, so that strip position k draws point mWindings[k] with coordinates
// mTexCoords[mTexCoordIndices[k]] and mLMTexCoords[mLMTexCoordIndices[k]].
#include "interior/interior.h"

#include <unordered_map>

namespace {
Point2F evalTexGen(const Interior::TexGenPlanes& gen, const Point3F& p) {
    return Point2F(mDot(gen.planeS, p) + gen.planeS.d, mDot(gen.planeT, p) + gen.planeT.d);
}

// Keys pair a point with a texgen (base) or a surface (light map). The pair is kept whole: a
// packed point + 65536 * texgen key would merge different points of large interiors.
U64 pairKey(U32 point, U32 other) {
    return (U64(other) << 32) | point;
}
} // namespace

void Interior::buildGeometry() {
    U32 drawn = 0;
    for (const Surface& surface : mSurfaces)
        if (!(surface.surfaceFlags & SurfaceHidden))
            drawn += surface.windingCount;

    mTexCoords.setSize(drawn);
    mLMTexCoords.setSize(drawn);
    mTexCoordIndices.setSize(mWindings.size());
    mLMTexCoordIndices.setSize(mWindings.size());
    for (U32 k = 0; k < mWindings.size(); ++k) {
        mTexCoordIndices[k] = 0;
        mLMTexCoordIndices[k] = 0;
    }

    std::unordered_map<U64, U32> baseSlots;
    std::unordered_map<U64, U32> lightMapSlots;
    baseSlots.reserve(drawn);
    lightMapSlots.reserve(drawn);
    U32 baseUsed = 0;
    U32 lightMapUsed = 0;
    for (U32 i = 0; i < mSurfaces.size(); ++i) {
        const Surface& surface = mSurfaces[i];
        if (surface.surfaceFlags & SurfaceHidden)
            continue;
        for (U32 k = surface.windingStart; k < surface.windingStart + surface.windingCount; ++k) {
            const U32 p = mWindings[k];
            const Point3F& point = mPoints[p].point;

            auto base = baseSlots.try_emplace(pairKey(p, surface.texGenIndex), baseUsed);
            if (base.second)
                mTexCoords[baseUsed++] = evalTexGen(mTexGenEQs[surface.texGenIndex], point);
            mTexCoordIndices[k] = base.first->second;

            auto lightMap = lightMapSlots.try_emplace(pairKey(p, i), lightMapUsed);
            if (lightMap.second)
                mLMTexCoords[lightMapUsed++] = evalTexGen(mLMTexGenEQs[i], point);
            mLMTexCoordIndices[k] = lightMap.first->second;
        }
    }
    mTexCoords.setSize(baseUsed);
    mLMTexCoords.setSize(lightMapUsed);
}
