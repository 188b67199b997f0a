/*
 * Lights the texels of terrain and of planar interior or mesh surfaces one light at a time, then
 * adds the sum to the caller's map. lkCalculateLighting accumulates each light in mTexture, with
 * ray casts for shadows; lkMergeLighting blurs that sum before adding it, so it belongs after the
 * last light. A planar map also needs lkSetupLighting first, once its position and S and T vectors
 * are set, because that builds the surface box and the lexel lists the light loop walks. Planar
 * shadow candidates are gathered anew for each shadow-casting light into mIntersectingObjects and
 * mStaticMeshTree.
 */
#include "lighting/lightMap.h"

#include <algorithm>
#include <cmath>

#include "collision/collision.h"
#include "core/crc.h"
#include "gfx/gBitmap.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/interior.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "lighting/shadowObjects.h"
#include "math/mathUtils.h"
#include "platform/platformTime.h"
#include "scene/container.h"
#include "scene/sceneObject.h"
#include "terrain/terrData.h"

// Both hooks start null and are tested before use. Without smGetInterior no other object's static
// meshes reach the shadow tree; without smGetSurfaceZone a surface's own zone is not consulted.
Interior* (*lkInteriorAccess::smGetInterior)(SceneObject*, U32) = nullptr;
S32 (*lkInteriorAccess::smGetSurfaceZone)(SceneObject*, U32, Interior*) = nullptr;

namespace {
// Times the 255 used when merging into a bitmap, this comes to just under 1, so a colour with no
// channel above it is dropped before a shadow ray is spent on it.
constexpr F32 kMinColour = 0.0039215f;

bool hasColour(const ColorF& c) {
    return c.red > kMinColour || c.green > kMinColour || c.blue > kMinColour;
}

// Alpha is summed like the colour channels and nothing is clamped here, so a texel can pass 1
// until the bitmap merge limits it.
void addColour(ColorF& to, const ColorF& c) {
    to.red += c.red;
    to.green += c.green;
    to.blue += c.blue;
    to.alpha += c.alpha;
}

Interior* interiorOf(SceneObject* object, U32 detail) {
    return object && lkInteriorAccess::smGetInterior ? lkInteriorAccess::smGetInterior(object, detail) : nullptr;
}

// A zero vector has no direction to scale, so it becomes straight up instead of being divided by
// its zero length.
Point3F normalised(Point3F v) {
    if (v.lenSquared() == 0.0f)
        return Point3F(0, 0, 1);
    v.normalize();
    return v;
}
} // namespace

// Keeps hold of the caller's counter until the scope ends, so the counter must outlive the timer.
elapsedTimeAggregate::elapsedTimeAggregate(U32& counter) : mStart(Platform::getRealMilliseconds()), mCounter(counter) {}

// Adding in the destructor means that early returns are timed too: a start at 1000 and an end at
// 1012 add 12 to the counter.
elapsedTimeAggregate::~elapsedTimeAggregate() {
    mCounter += Platform::getRealMilliseconds() - mStart;
}

// ---- the base ----

lkLightMap::lkLightMap(U32 width, U32 height)
    : mWidth(width), mHeight(height), mTexture(new lkColorMap(width, height)) {}

// The texture allocated by the constructor belongs to the map and is released here.
lkLightMap::~lkLightMap() {
    delete mTexture;
    mStaticMeshTree.clear();
}

// Rebuilds both shadow candidate lists from nothing for one box. The excluded object is left out
// because the caller tests its own instance separately, surface by surface.
void lkLightMap::lkGetIntersectingObjects(const Box3F& box, SceneObject* exclude) {
    mIntersectingObjects.clear();
    mStaticMeshTree.clear();
    Box3F unionBox(Point3F(1.17549435e-38f, 1.17549435e-38f, 1.17549435e-38f),
                   Point3F(3.4028235e38f, 3.4028235e38f, 3.4028235e38f));
    bool first = true;
    Vector<lkStaticMeshInfo> meshes;
    meshes.reserve(256);
    for (const auto& ref : lkShadowObjects::lkObjects) {
        SceneObject* object = ref;
        if (!object || object == exclude || !object->getWorldBox().isOverlapped(box))
            continue;
        mIntersectingObjects.push_back(object);
        Interior* interior = interiorOf(object, 0);
        if (!interior)
            continue;
        for (U32 i = 0; i < interior->getStaticMeshCount(); ++i) {
            ConstructorSimpleMesh* mesh = interior->getStaticMesh(i);
            if (!mesh)
                continue;
            // Mesh bounds go through two transforms, first from mesh to interior space and then by
            // the object's placement, before they can be compared with the world-space box.
            Box3F local, world;
            MathUtils::transformBoundingBox(mesh->bounds, mesh->transform, mesh->scale, local);
            MathUtils::transformBoundingBox(local, object->getTransform(), object->getScale(), world);
            if (!world.isOverlapped(box))
                continue;
            meshes.push_back({world, mesh, object});
            // The first mesh replaces the starting box outright and later ones only widen it, so
            // the union covers just the meshes that were kept.
            if (first) {
                unionBox = world;
                first = false;
            } else {
                unionBox.extend(world.min);
                unionBox.extend(world.max);
            }
        }
    }
    // The tree is initialised with the box around its whole contents, which is why the meshes wait
    // in a vector until that union is complete.
    mStaticMeshTree.init(unionBox);
    for (const auto& info : meshes)
        mStaticMeshTree.storeObject(info.mBox, info);
}

// ---- terrain ----

lkTerrainLightMap::lkTerrainLightMap(U32 width, U32 height, TerrainBlock* terrain)
    : lkLightMap(width, height), mTerrain(terrain) {}

// Adds one light to the terrain texels it can reach. The bounds are worked out first so that a
// local light visits only the rectangle around its radius.
void lkTerrainLightMap::lkCalculateLighting(LightInfo* light) {
    if (!light || !mTerrain)
        return;
    // For the terrain, being in the light's zone means that one of the light's two zones is 0; a
    // zone-restricted light without it contributes nothing.
    const bool inZone = light->mZones[0] == 0 || light->mZones[1] == 0;
    const bool diffuseAllowed = !light->mDiffuseRestrictZone || inZone;
    const bool ambientAllowed = !light->mAmbientRestrictZone || inZone;
    if (!diffuseAllowed && !ambientAllowed)
        return;
    const F32 half = 0.5f * F32(mTerrain->squareSize * 256);
    elapsedTimeAggregate timer(lkStatistics::lkTerrainLexelTime);

    lkLightingModel* model = lkLightingModelManager::lkGetLightingModel(light->mLightingModelName);
    model->lkSetState(light);
    model->lkInitStateLM();

    S32 x0 = 0, y0 = 0, x1, y1;
    if (light->mType == LightInfo::Vector) {
        x1 = S32(mWidth) - 1;
        y1 = S32(mHeight) - 1;
    } else {
        const F32 r = model->lkGetMaxRadius(false, false);
        const F64 ox = mWorldPosition.x, oy = mWorldPosition.y;
        const F64 sx = mLightMapSVector.x, ty = mLightMapTVector.y;
        // Clamping before the cast keeps a far-off light from overflowing S32. With an origin of
        // -1024, a step of 8, a light at 0 and a radius of 100, x0 is 924 / 8 = 115 and x1 is 1124
        // / 8 = 140, so columns 115 to 139 are lit.
        const auto index = [](F64 v) { return S32(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); };
        x0 = std::max(0, index((light->mPosition.x - r - ox) / sx));
        y0 = std::max(0, index((light->mPosition.y - r - oy) / ty));
        x1 = std::min(S32(mWidth) - 1, index((light->mPosition.x + r - ox) / sx));
        y1 = std::min(S32(mHeight) - 1, index((light->mPosition.y + r - oy) / ty));
    }
    Container* container = mTerrain->getContainer();
    const bool shadows = light->mCastsShadows && LightManager::lkLightingProfileAllowShadows;
    for (S32 y = y0; y < y1; ++y) {
        // The height lookup takes coordinates shifted by half the block, while the light works in
        // world space. With squareSize 8, half is 1024, so world x -1024 is looked up at 0 and the
        // shift is taken off again for the point.
        F32 lx = F32(mWorldPosition.x) + half + F32(mLightMapSVector.x) * F32(x0);
        const F32 ly = F32(mWorldPosition.y) + half + F32(mLightMapTVector.y) * F32(y);
        for (S32 x = x0; x < x1; ++x, lx += F32(mLightMapSVector.x)) {
            Point3F normal(0, 0, 1);
            F32 height = 0;
            mTerrain->getNormalAndHeight(Point2F(lx, ly), &normal, &height, false);
            const Point3F point(lx - half, ly - half, height);
            ColorF diffuse(0, 0, 0, 1), ambient(0, 0, 0, 1);
            Point3F lightVector(0, 0, 0);
            model->lkLightingLM(point, normal, diffuse, ambient, lightVector);
            if (diffuseAllowed && hasColour(diffuse)) {
                bool inShadow = false;
                if (shadows && container) {
                    // A Vector light has no usable position, so its ray starts 100 units back from
                    // the point against the light's direction.
                    const Point3F lightPoint =
                        light->mType == LightInfo::Vector ? point - light->mDirection * 100.0f : light->mPosition;
                    const Point3F end = point + lightVector * 0.5f;
                    RayInfo info;
                    inShadow = container->castRay(lightPoint, end, lkShadowObjects::StaticShadowCasterBit, &info);
                }
                if (!inShadow)
                    addColour(mTexture->at(U32(x), U32(y)), diffuse);
            }
            ++lkStatistics::lkTerrainLexelCount;
        }
    }
    model->lkResetState();
}

// The destination must hold mWidth * mHeight colours in row order. The blur changes mTexture
// itself and the result is added, so a second call would blur again and count the light twice.
void lkTerrainLightMap::lkMergeLighting(ColorF* destination) {
    mTexture->lkBlur();
    for (U32 y = 0; y < mHeight; ++y)
        for (U32 x = 0; x < mWidth; ++x)
            addColour(destination[x + y * mWidth], mTexture->at(x, y));
}

// ---- planar ----

bool lkDegenerateTriangle(const Point3F& a, const Point3F& b, const Point3F& c) {
    // The cross product is zero when the corners lie on one line or coincide. The comparison is
    // exact, so a very thin triangle still passes as usable.
    const Point3F n = mCross(a - b, c - b);
    return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
}

// Squared distance from a point to a segment, clamped to its ends. For a segment from (0,0,0) to
// (4,0,0) and the point (6,1,0), t is 24 / 16 = 1.5, so the end is nearest and the result is 4 + 1
// = 5.
F32 lkGetDistanceSquared(const Point3F& start, const Point3F& end, const Point3F& point) {
    const Point3F e = end - start;
    const F32 len2 = e.lenSquared();
    // A segment without length gets a large distance so that real edges normally win; it also
    // avoids dividing by zero.
    if (len2 == 0.0f)
        return 100000.0f;
    const F32 t = mDot(point - start, e) / len2;
    if (t >= 1.0f)
        return (end - point).lenSquared();
    if (t <= 0.0f)
        return (start - point).lenSquared();
    return (start + e * t - point).lenSquared();
}

lkPlanarLightMap::lkPlanarLightMap(U32 width, U32 height, SceneObject* instance, Interior* interior, S32 surfaceIndex,
                                   ConstructorSimpleMesh* mesh, const PlaneF& plane,
                                   const Vector<lkSmoothingVert>& verts)
    : lkLightMap(width, height), mSurfacePlane(plane), mSmoothingVerts(verts), mInteriorInstance(instance),
      mInterior(interior), mSurfaceIndex(surfaceIndex), mStaticMesh(mesh) {
    // The box starts inside out so that the first corner added in lkSetupLighting sets both its
    // limits.
    mSurfaceBox.min.set(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    mSurfaceBox.max.set(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
}

namespace {
// Picks the component of largest magnitude; ties keep the lower axis, so (-5, 3, 5) gives 0.
S32 dominantAxis(const Point3D& v, S32 skip = -1) {
    S32 axis = -1;
    F64 best = 0;
    for (S32 a = 0; a < 3; ++a) {
        if (a == skip)
            continue;
        if (axis < 0 || std::fabs(v[a]) > best) {
            axis = a;
            best = std::fabs(v[a]);
        }
    }
    return axis;
}
} // namespace

// Prepares everything that does not depend on a light: facing, smoothing, projection axes,
// triangles and lexels. With fewer than three vertices, or with no triangle of any area, it
// returns before building lexels and later lights have nothing to fill.
void lkPlanarLightMap::lkSetupLighting() {
    ++lkStatistics::lkInteriorSurfaceSetupCount;
    elapsedTimeAggregate timer(lkStatistics::lkInteriorSurfaceSetupTime);
    const U32 count = mSmoothingVerts.size();
    if (count < 3)
        return;
    const Point3F averageNormal =
        (mSmoothingVerts[0].mNormal + mSmoothingVerts[1].mNormal + mSmoothingVerts[2].mNormal) * 0.3333f;
    Point3F winding(0, 0, 0);
    bool found = false;
    // The first vertices may lie on one line, so the search moves along the strip until three of
    // them span an area.
    for (U32 k = 2; k < count && !found; ++k) {
        const Point3F cross = mCross(mSmoothingVerts[k - 2].mPoint - mSmoothingVerts[k - 1].mPoint,
                                     mSmoothingVerts[k].mPoint - mSmoothingVerts[k - 1].mPoint);
        if (cross.lenSquared() != 0.0f) {
            winding = cross;
            winding.normalize();
            found = true;
        }
    }
    if (!found)
        return;
    // The vertex normals decide which side is the front. The plane is turned to agree with them,
    // and the flag lets the inside test in lkBuildLexels allow for corners that run the other way
    // round.
    mWindingFlipped = mDot(winding, averageNormal) < 0;
    if (mDot(mSurfacePlane.getNormal(), averageNormal) < 0) {
        mSurfacePlane.neg();
    }
    // For unit normals 0.999 is a spread of about 2.6 degrees. Below that the plane normal serves
    // for the whole surface and no gradients are computed.
    mUseSmoothing = false;
    for (U32 i = 1; i < count; ++i)
        if (mDot(mSmoothingVerts[i].mNormal, mSmoothingVerts[0].mNormal) < 0.999f)
            mUseSmoothing = true;

    // Normal gradients are measured in two world axes, those the S and T vectors follow most
    // closely. They must differ, or every triangle would project to a line and have no gradient.
    mAxisS = dominantAxis(mLightMapSVector);
    mAxisT = dominantAxis(mLightMapTVector);
    if (mAxisS == mAxisT) {
        const S32 a = mAxisS;
        const auto margin = [a](const Point3D& v) {
            const F64 main = std::fabs(v[a]);
            return std::min(std::fabs(main - std::fabs(v[(a + 1) % 3])), std::fabs(main - std::fabs(v[(a + 2) % 3])));
        };
        const auto nextAxis = [a](const Point3D& v) {
            S32 axis = (a + 1) % 3;
            F64 best = 0;
            for (S32 k = 0; k < 3; ++k)
                if (k != a && std::fabs(v[k]) > best) {
                    best = std::fabs(v[k]);
                    axis = k;
                }
            return axis;
        };
        // The vector with the clearer main axis keeps it and the other takes its second largest
        // component. With S (0.9, 0.1, 0.4) the margin is 0.5 and with T (0.7, 0, 0.6) it is 0.1,
        // so S keeps axis 0 and T moves to axis 2.
        if (margin(mLightMapSVector) >= margin(mLightMapTVector))
            mAxisT = nextAxis(mLightMapTVector);
        else
            mAxisS = nextAxis(mLightMapSVector);
    }

    Vector<lkSmoothingTri> tris;
    // The vertices form a triangle strip, so each triangle shares two vertices with the one before
    // it.
    for (U32 i = 0; i + 2 < count; ++i) {
        const lkSmoothingVert* v = &mSmoothingVerts[i];
        if (lkDegenerateTriangle(v[0].mPoint, v[1].mPoint, v[2].mPoint))
            continue;
        lkSmoothingTri tri;
        for (U32 k = 0; k < 3; ++k) {
            auto& c = tri.mCorners[k];
            c.mPoint = v[k].mPoint;
            c.mNormal = v[k].mNormal;
            // Every other triangle of a strip winds the opposite way. Taking the edge to the
            // previous corner on odd triangles makes all edges run in one direction, so one sign
            // works for the whole surface.
            const U32 next = (i & 1) == 0 ? (k + 1) % 3 : (k + 2) % 3;
            c.mEdge = v[next].mPoint - c.mPoint;
            mSurfaceBox.extend(c.mPoint);
        }
        if (mUseSmoothing) {
            lkBuildDerivatives(tri);
            // A triangle seen edge-on in the two chosen axes has no normal gradient there.
            if (!tri.mValidDerivatives)
                continue;
        }
        tris.push_back(tri);
    }
    lkBuildLexels(tris);
    ++lkStatistics::lkInteriorSurfaceIncludedCount;
    if (mUseSmoothing) {
        ++lkStatistics::lkInteriorSurfaceSmoothedCount;
        lkStatistics::lkInteriorSurfaceSmoothedLexelCount += mInnerLexels.size() + mOuterLexels.size();
    }
}

// Solves for the change of the normal per unit along each projection axis. With (s,t) corners
// (0,0), (4,0), (0,4) and normal x values 0, 0.4, 0, D is -16 and the S gradient is -1.6 / -16 =
// 0.1.
void lkPlanarLightMap::lkBuildDerivatives(lkSmoothingTri& tri) {
    const S32 s = mAxisS, t = mAxisT;
    const Point3F& P0 = tri.mCorners[0].mPoint;
    const Point3F& P1 = tri.mCorners[1].mPoint;
    const Point3F& P2 = tri.mCorners[2].mPoint;
    const Point3F& N0 = tri.mCorners[0].mNormal;
    const Point3F& N1 = tri.mCorners[1].mNormal;
    const Point3F& N2 = tri.mCorners[2].mNormal;
    const F32 D = (P1[s] - P2[s]) * (P0[t] - P2[t]) - (P0[s] - P2[s]) * (P1[t] - P2[t]);
    if (D == 0.0f) {
        tri.mValidDerivatives = false;
        tri.mDNormalDS.set(0, 0, 0);
        tri.mDNormalDT.set(0, 0, 0);
        return;
    }
    for (U32 c = 0; c < 3; ++c) {
        tri.mDNormalDS[c] = ((N1[c] - N2[c]) * (P0[t] - P2[t]) - (N0[c] - N2[c]) * (P1[t] - P2[t])) / D;
        tri.mDNormalDT[c] = ((N1[c] - N2[c]) * (P0[s] - P2[s]) - (N0[c] - N2[c]) * (P1[s] - P2[s])) / (-D);
    }
}

// Sorts lexels into those inside a triangle and those outside all of them. The split matters
// later, because the inner ones are lit first and record which occluders may darken the outer
// ones.
void lkPlanarLightMap::lkBuildLexels(const Vector<lkSmoothingTri>& tris) {
    mInnerLexels.clear();
    mOuterLexels.clear();
    mInnerLexels.reserve(mWidth * mHeight);
    mOuterLexels.reserve(mWidth * mHeight);
    const S32 quality = LightManager::lkLightingProfileQuality;
    // Lower quality samples fewer lexels: with a step of 4, an 8 by 8 map keeps only those at
    // columns and rows 0 and 4.
    const U32 step = quality == 1 ? 2 : (quality == 2 ? 4 : 1);
    const Point3F normal = mSurfacePlane.getNormal();
    const F32 sign = mWindingFlipped ? -1.0f : 1.0f;

    Point3D rowStart = mWorldPosition;
    for (U32 y = 0; y < mHeight; ++y, rowStart += mLightMapTVector) {
        Point3D p = rowStart;
        // The position advances in the loop header, so it stays in step with x even when the body
        // skips a lexel.
        for (U32 x = 0; x < mWidth; ++x, p += mLightMapSVector) {
            if (x % step != 0 || y % step != 0)
                continue;
            ++lkStatistics::lkInteriorLexelCount;
            const Point3F P = p.toPoint3F();
            const lkSmoothingTri* inside = nullptr;
            for (const auto& tri : tris) {
                bool in = true;
                for (const auto& c : tri.mCorners)
                    if (sign * mDot(normal, mCross(P - c.mPoint, c.mEdge)) < 0.001f) {
                        in = false;
                        break;
                    }
                if (in) {
                    inside = &tri;
                    break;
                }
            }
            Point3F lexelNormal = normal;
            if (mUseSmoothing && !tris.empty()) {
                const lkSmoothingTri* tri = inside;
                // A lexel outside the strip borrows the triangle with the nearest edge, and its
                // normal is extrapolated from there.
                if (!tri) {
                    F32 best = 1000000.0f;
                    for (const auto& candidate : tris)
                        for (U32 k = 0; k < 3; ++k) {
                            const F32 d = lkGetDistanceSquared(candidate.mCorners[k].mPoint,
                                                               candidate.mCorners[(k + 1) % 3].mPoint, P);
                            if (d < best) {
                                best = d;
                                tri = &candidate;
                            }
                        }
                    if (!tri)
                        tri = &tris[0];
                }
                // The normal starts at corner 0 and follows the gradients along the same two axes
                // they were solved in; the sum is no longer of unit length, so it is normalised
                // again.
                const Point3F d = P - tri->mCorners[0].mPoint;
                lexelNormal =
                    normalised(tri->mCorners[0].mNormal + tri->mDNormalDS * d[mAxisS] + tri->mDNormalDT * d[mAxisT]);
            }
            (inside ? mInnerLexels : mOuterLexels).push_back({false, F64(x), F64(y), P, lexelNormal});
        }
    }
    // These extra samples receive no light. They join the inner list so that the first pass also
    // finds occluders at the corners, which lexel positions can miss on a small surface.
    for (U32 i = 0; i < tris.size(); ++i) {
        const auto& c = tris[i].mCorners;
        // Surfaces with few inner samples also get a triangle's centre.
        if (mInnerLexels.size() < 5)
            mInnerLexels.push_back({true, 0, 0, (c[0].mPoint + c[1].mPoint + c[2].mPoint) * 0.33333331f,
                                    normalised(c[0].mNormal + c[1].mNormal + c[2].mNormal)});
        mInnerLexels.push_back({true, 0, 0, c[0].mPoint, c[0].mNormal});
        // Each triangle gives its first corner and the last one adds its other two, so a
        // four-vertex strip with both triangles kept yields each vertex once.
        if (i + 1 == tris.size()) {
            mInnerLexels.push_back({true, 0, 0, c[1].mPoint, c[1].mNormal});
            mInnerLexels.push_back({true, 0, 0, c[2].mPoint, c[2].mNormal});
        }
    }
}

// Tests one segment against a mesh, a given interior or the whole object, in that order of choice.
// The occluder is written only on a hit.
bool lkPlanarLightMap::lkCastRay(const Point3F& startIn, const Point3F& endIn, SceneObject* object, Interior* interior,
                                 ConstructorSimpleMesh* mesh, lkOccluder& occluder) {
    if (!object)
        return false;
    Point3F start = startIn, end = endIn;
    // The ray is brought into the object's own space, position and rotation first and scale last,
    // because the mesh and collision tests work on unscaled geometry.
    object->getWorldTransform().mulP(start);
    object->getWorldTransform().mulP(end);
    start.convolveInverse(object->getScale());
    end.convolveInverse(object->getScale());
    if (mesh) {
        if (!lkShadowObjects::lkCastRayStaticMesh(start, end, mesh))
            return false;
        // Meshes have no surface number here, so -2 marks them and the serial tells one mesh from
        // another.
        occluder = {mesh, -2, mesh->mSerial};
        return true;
    }
    RayInfo info;
    if (interior) {
        info.face = -1;
        if (!interior->castRay(start, end, &info))
            return false;
    } else if (!object->castRay(start, end, &info)) {
        return false;
    }
    occluder = {object, info.face, object->getId()};
    return true;
}

// With add set it records the occluder and accepts it; otherwise it accepts only one already
// recorded. The key is the CRC of the id and surface, low byte first, so surface -2 gives FE FF FF
// FF.
bool lkPlanarLightMap::lkIsValidOccluder(const lkOccluder& occluder, OccluderSet& set, bool add) {
    U8 bytes[8];
    const U32 id = occluder.mKeyId;
    const U32 surface = U32(occluder.mSurface);
    for (U32 i = 0; i < 4; ++i) {
        bytes[i] = U8(id >> (8 * i));
        bytes[4 + i] = U8(surface >> (8 * i));
    }
    OccluderSet* node = set.find(calculateCRC(bytes, 8, 0xFFFFFFFF));
    if (add) {
        node->mValue = occluder;
        return true;
    }
    // Comparing the whole occluder keeps two different ones with the same CRC from being confused.
    return node->mValue == occluder;
}

// Returns 0 when the surfaces share at least two winding points, 2 when they share exactly one and
// 1 when they share none or cannot be compared. The caller ignores hits for 0, lets 1 cast a
// shadow and checks 2 against the recorded occluders.
U32 lkPlanarLightMap::lkAreAdjacent(S32 a, S32 b) const {
    if (a < 0 || b < 0 || !mInterior)
        return 1;
    const U32 count = mInterior->getSurfaceCount();
    if (U32(a) >= count || U32(b) >= count)
        return 1;
    const auto& sa = mInterior->getSurface(U32(a));
    const auto& sb = mInterior->getSurface(U32(b));
    U32 shared = 0;
    for (U32 i = 0; i < sa.windingCount; ++i)
        for (U32 j = 0; j < sb.windingCount; ++j)
            if (mInterior->getWinding(sa.windingStart + i) == mInterior->getWinding(sb.windingStart + j))
                if (++shared > 1)
                    return 0;
    return shared == 1 ? 2 : 1;
}

// Runs the tests from other objects to the own interior and then, only for full light maps, static
// meshes. Pass 0 records the occluders that need checking; pass 1 accepts those only if an inner
// sample met them, so a neighbour touching the surface's border does not darken outer lexels by
// itself.
bool lkPlanarLightMap::shadowed(LightInfo* light, const lkLexel& lexel, U32 pass, OccluderSet& occluders, bool full) {
    const Point3F lightPoint =
        light->mType == LightInfo::Vector ? lexel.mWorldPos - light->mDirection * 100.0f : light->mPosition;
    const Point3F& point = lexel.mWorldPos;
    lkOccluder hit;
    for (SceneObject* object : mIntersectingObjects)
        if (lkCastRay(lightPoint, point, object, nullptr, nullptr, hit))
            return true;
    // A hit on the surface being lit is not a shadow, since the ray ends on that surface.
    if (mInterior && lkCastRay(lightPoint, point, mInteriorInstance, mInterior, nullptr, hit) &&
        hit.mSurface != mSurfaceIndex) {
        const U32 adjacent = lkAreAdjacent(mSurfaceIndex, hit.mSurface);
        if (adjacent == 1 || (adjacent == 2 && lkIsValidOccluder(hit, occluders, pass == 0)))
            return true;
    }
    if (!full)
        return false;
    if (mInterior)
        for (U32 i = 0; i < mInterior->getStaticMeshCount(); ++i) {
            ConstructorSimpleMesh* mesh = mInterior->getStaticMesh(i);
            if (mesh && mesh != mStaticMesh && lkCastRay(lightPoint, point, mInteriorInstance, nullptr, mesh, hit) &&
                lkIsValidOccluder(hit, occluders, pass == 0))
                return true;
        }
    Vector<lkStaticMeshInfo> near;
    // Only meshes of other objects are in this tree, narrowed to those along the ray.
    mStaticMeshTree.collectObjectsClipped(lightPoint, point, near);
    for (const auto& entry : near)
        if (lkCastRay(lightPoint, point, entry.mObject, nullptr, entry.mMesh, hit))
            return true;
    // The mesh being lit is tested with the ray reversed, from the lexel towards the light, and
    // its hits must pass the occluder check as well.
    if (mStaticMesh && lkCastRay(point, lightPoint, mInteriorInstance, nullptr, mStaticMesh, hit) &&
        lkIsValidOccluder(hit, occluders, pass == 0))
        return true;
    return false;
}

// Adds one light to this surface. Zones and reach are checked before candidates are gathered,
// because the shadow work is the costly part.
void lkPlanarLightMap::lkCalculateLighting(LightInfo* light) {
    if (!light)
        return;
    ++lkStatistics::lkInteriorSurfaceIlluminationCount;
    elapsedTimeAggregate timer(lkStatistics::lkInteriorLexelIlluminationTime);

    bool inZone = false;
    if (light->mDiffuseRestrictZone || light->mAmbientRestrictZone) {
        if (mInteriorInstance)
            for (U32 i = 0; i < mInteriorInstance->getNumCurrZones() && !inZone; ++i) {
                const U32 zone = mInteriorInstance->getCurrZone(i);
                inZone = zone >= 1 && light->lkIsInZone(S32(zone));
            }
        // If none of the instance's current zones match, the surface's own zone can still admit
        // the light; mesh surfaces without a valid index skip this.
        if (!inZone && mSurfaceIndex != -2 && mSurfaceIndex >= 0 && lkInteriorAccess::smGetSurfaceZone) {
            const S32 zone = lkInteriorAccess::smGetSurfaceZone(mInteriorInstance, U32(mSurfaceIndex), mInterior);
            inZone = light->lkIsInZone(zone);
        }
    }
    const bool diffuseAllowed = !light->mDiffuseRestrictZone || inZone;
    const bool ambientAllowed = !light->mAmbientRestrictZone || inZone;
    if (!diffuseAllowed && !ambientAllowed)
        return;

    lkLightingModel* model = lkLightingModelManager::lkGetLightingModel(light->mLightingModelName);
    model->lkSetState(light);
    // The model needs its state set before it can judge reach, so a rejected light must still
    // reset it on the way out.
    if (!model->lkCanIlluminate(mSurfaceBox)) {
        model->lkResetState();
        return;
    }
    model->lkInitStateLM();

    Box3F region = mSurfaceBox;
    if (light->mType == LightInfo::Vector) {
        // The region reaches back the same 100 units as the shadow rays, so that objects between
        // the ray's start and the surface are gathered.
        for (const auto& v : mSmoothingVerts)
            region.extend(v.mPoint - light->mDirection * 100.0f);
    } else {
        region.extend(light->mPosition);
    }
    const bool castShadows = light->mCastsShadows && LightManager::lkAllowShadows();
    if (castShadows)
        lkGetIntersectingObjects(region, mInteriorInstance);

    ++lkStatistics::lkInteriorSurfaceIlluminatedCount;
    lkStatistics::lkInteriorLexelIlluminationCount += mInnerLexels.size() + mOuterLexels.size();

    OccluderSet occluders;
    const bool full = LightManager::lkAllowFullLightMaps();
    if (full || mStaticMesh)
        Interior::smLightingCastRays = true;

    // Inner lexels must go first: the outer pass relies on the occluders they record.
    for (U32 pass = 0; pass < 2; ++pass) {
        const Vector<lkLexel>& lexels = pass == 0 ? mInnerLexels : mOuterLexels;
        for (const lkLexel& lexel : lexels) {
            ColorF& texel = mTexture->at(U32(lexel.mLightMapX), U32(lexel.mLightMapY));
            // A texel already full in all three channels gains nothing visible, so its lighting
            // and rays are skipped.
            if (texel.red >= 1.0f && texel.green >= 1.0f && texel.blue >= 1.0f)
                continue;
            ColorF diffuse(0, 0, 0, 1), ambient(0, 0, 0, 1);
            Point3F lightVector(0, 0, 0);
            model->lkLightingLM(lexel.mWorldPos, lexel.mNormal, diffuse, ambient, lightVector);
            if (diffuseAllowed && hasColour(diffuse)) {
                ++lkStatistics::lkInteriorLexelDiffuseCount;
                // The shadow test runs for extra samples too, since recording occluders is their
                // purpose; only the colour is withheld.
                const bool dark = castShadows && shadowed(light, lexel, pass, occluders, full);
                if (!lexel.mExtraSample && !dark) {
                    mDirty = true;
                    addColour(texel, diffuse);
                }
            }
            // Ambient light ignores shadows and is added even where the diffuse part was blocked.
            if (!lexel.mExtraSample && ambientAllowed && hasColour(ambient)) {
                mDirty = true;
                addColour(texel, ambient);
            }
        }
    }
    Interior::smLightingCastRays = false;
    model->lkResetState();
}

// Finishes the surface and adds it to its place in a larger bitmap. Pixels are added to, not
// replaced, so merging twice would brighten them twice.
void lkPlanarLightMap::lkMergeLighting(GBitmap* bitmap, U32 offsetX, U32 offsetY) {
    ++lkStatistics::lkInteriorSurfaceMergeCount;
    elapsedTimeAggregate timer(lkStatistics::lkInteriorSurfaceMergeTime);
    mTexture->lkFillInLighting();
    mTexture->lkBlur();
    // The pixel loop writes three channels per pixel, so bitmaps of another format are left alone.
    if (!bitmap || bitmap->bytesPerPixel != 3)
        return;
    const U32 width = bitmap->getWidth(), height = bitmap->getHeight();
    for (U32 y = 0; y < mHeight; ++y)
        for (U32 x = 0; x < mWidth; ++x) {
            // The 64-bit sums cannot wrap for large offsets, and texels beyond the bitmap's edge
            // are dropped.
            const U64 px = U64(offsetX) + x, py = U64(offsetY) + y;
            if (px >= width || py >= height)
                continue;
            U8* pixel = bitmap->getAddress(S32(px), S32(py));
            const ColorF& c = mTexture->at(x, y);
            const F32 channels[3] = {c.red, c.green, c.blue};
            for (U32 k = 0; k < 3; ++k) {
                // The new light is scaled to bytes and clamped after the sum: a pixel of 100 plus
                // 0.5 gives 227.5, stored as 227.
                const F32 value = F32(pixel[k]) + 255.0f * channels[k];
                pixel[k] = value <= 0.0f ? 0 : (value >= 255.0f ? 255 : U8(S32(value)));
            }
        }
}
