// The terrain block's part of the scene-lighting job.
#include "lighting/terrainProxy.h"

#include <algorithm>
#include <cmath>

#include "collision/abstractPolyList.h"
#include "console/console.h"
#include "game/shapes/staticShape.h"
#include "game/shapes/tsStatic.h"
#include "gfx/gBitmap.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/stripOutline.h"
#include "light/lightManager.h"
#include "lighting/lightMap.h"
#include "lighting/sceneLighting.h"
#include "lighting/shadowObjects.h"
#include "math/mMathFn.h"
#include "scene/container.h"
#include "scene/sceneObject.h"
#include "scene/shadowVolumeBSP.h"
#include "terrain/terrData.h"
#include "terrain/terrShadowSweep.h"

namespace {
// It is compared with the dot product of a face normal and the unit light direction. For unit
// normals 0.01 is about 0.57 degrees off edge-on. Building surfaces must face the light by at
// least that much, while box faces and shape triangles are still taken when they turn away by
// less.
constexpr F32 gParellelVectorThresh = 0.01f;

// Gives null for a null object or for one that is no terrain block, so callers test the result
// before using it.
TerrainBlock* terrainOf(SceneObject* object) {
    return dynamic_cast<TerrainBlock*>(object);
}

// Drops the block's light-map texture so that the next draw rebuilds it from the bitmap.
void triggerLightmapReload(TerrainBlock* block) {
    block->dropBlendedLightMaps();
    block->flushCache();
}
} // namespace

SceneLighting::TerrainProxy::TerrainProxy(SceneObject* object) : ObjectProxy(object) {}

SceneLighting::TerrainProxy::~TerrainProxy() {
    // light() frees the tree and nulls the pointer once a vector light is done, and deleting null
    // does nothing.
    delete mShadowVolume;
}

// lightVector and postLight return early unless mLightmap holds Lexels entries, so a proxy that
// was not initialised adds no light and leaves the block's light map as it is.
void SceneLighting::TerrainProxy::init() {
    mLightmap.assign(Lexels, ColorF(0, 0, 0, 0));
    mUniversalLightmap.assign(Lexels, ColorF(0, 0, 0, 0));
    mShadowMask.assign(Squares, false);
}

// Point and spot lights are gathered in mUniversalLights, because the first of them to reach
// light() bakes the whole list; one gathered after that call would not be baked. Vector lights are
// not stored. The mask is cleared so that squares marked for one light do not count for the next.
bool SceneLighting::TerrainProxy::preLight(LightInfo* light) {
    if (!getObject() || !light)
        return false;
    if (light->mType == LightInfo::StaticPoint || light->mType == LightInfo::StaticSpot)
        mUniversalLights.push_back(light);
    else if (light->mType != LightInfo::Vector)
        return false;
    std::fill(mShadowMask.begin(), mShadowMask.end(), false);
    return true;
}

U32 SceneLighting::TerrainProxy::getResourceCRC() {
    TerrainBlock* block = terrainOf(getObject());
    return block ? block->crc : 0;
}

// Puts a stored light map back in place of lighting the block. Nothing is written unless the
// block's bitmap is 512 by 512 with two bytes per lexel, since the loop fills exactly that much;
// the chunk's array must hold Lexels entries too.
bool SceneLighting::TerrainProxy::setPersistInfo(PersistInfo::PersistChunk* chunk) {
    ObjectProxy::setPersistInfo(chunk);
    auto* terrainChunk = dynamic_cast<PersistInfo::TerrainChunk*>(chunk);
    TerrainBlock* block = terrainOf(getObject());
    if (!terrainChunk || !terrainChunk->mLightMap || !block || !block->lightMap ||
        block->lightMap->getWidth() != MapSize || block->lightMap->getHeight() != MapSize ||
        block->lightMap->bytesPerPixel != 2)
        return false;
    triggerLightmapReload(block);
    U8* bits = block->lightMap->getAddress(0, 0);
    // Each lexel is stored low byte first whatever the byte order of the machine: 0x1234 becomes
    // 0x34, 0x12. getPersistInfo and postLight use the same layout.
    for (U32 i = 0; i < Lexels; ++i) {
        bits[2 * i] = U8(terrainChunk->mLightMap[i]);
        bits[2 * i + 1] = U8(terrainChunk->mLightMap[i] >> 8);
    }
    block->buildMaterialMap();
    return true;
}

bool SceneLighting::TerrainProxy::getPersistInfo(PersistInfo::PersistChunk* chunk) {
    ObjectProxy::getPersistInfo(chunk);
    auto* terrainChunk = dynamic_cast<PersistInfo::TerrainChunk*>(chunk);
    TerrainBlock* block = terrainOf(getObject());
    if (!terrainChunk || !block || !block->lightMap || block->lightMap->getWidth() != MapSize ||
        block->lightMap->getHeight() != MapSize || block->lightMap->bytesPerPixel != 2)
        return false;
    // An array left from an earlier call is freed first. The chunk keeps the new one, so the proxy
    // must not delete it.
    delete[] terrainChunk->mLightMap;
    terrainChunk->mLightMap = new U16[Lexels];
    const U8* bits = block->lightMap->getAddress(0, 0);
    for (U32 i = 0; i < Lexels; ++i)
        terrainChunk->mLightMap[i] = U16(bits[2 * i] | (bits[2 * i + 1] << 8));
    return true;
}

// Point and spot lights go to the shared terrain light map. For a vector light the order matters:
// casters mark squares in mShadowMask and put their volumes in mShadowVolume, then lightVector
// reads both, and only then is the tree freed.
void SceneLighting::TerrainProxy::light(LightInfo* light) {
    if (!getObject() || !light)
        return;
    if (light->mType == LightInfo::StaticPoint || light->mType == LightInfo::StaticSpot) {
        lkLightUniversalPoint(light);
        return;
    }
    // The tree is made even when shadows are switched off. It then stays empty, and lightVector
    // leaves every lexel's caster factor at 1.
    mShadowVolume = new ShadowVolumeBSP;
    if (light->mType == LightInfo::Vector && LightManager::lkLightingProfileAllowShadows) {
        if (mJob)
            for (ObjectProxy* proxy : mJob->mPassObjects)
                if (proxy && isInterior(proxy->getObject()) && markInteriorShadow(proxy))
                    addInterior(proxy->getObject(), light, -1);
        lkShadowObjects::lkGetObjects(getObject());
        Vector<SceneObject*> casters;
        for (const SimObjectPtr<SceneObject>& caster : lkShadowObjects::lkObjects)
            if (caster)
                casters.push_back(caster);
        // The container's casters can include interiors and terrain, so the casts let through only
        // the two shape classes. A shape whose shadow reaches no square is not turned into
        // volumes, because lightVector consults the tree on marked squares only.
        for (SceneObject* object : casters)
            if ((dynamic_cast<TSStatic*>(object) || dynamic_cast<StaticShape*>(object)) &&
                lkMarkStaticShadow(object, light))
                addStatic(object, light);
    }
    lightVector(light);
    delete mShadowVolume;
    mShadowVolume = nullptr;
}

bool SceneLighting::TerrainProxy::markInteriorShadow(ObjectProxy*) {
    // A building gives no bounding planes, so the walk of getShadowedSquares would reach every
    // square of the block without a test: every square gets the shadow-volume test.
    TerrainBlock* block = terrainOf(getObject());
    if (block && block->file())
        std::fill(mShadowMask.begin(), mShadowMask.end(), true);
    return true;
}

// Adds one volume for each flagged surface that faces the light. Surfaces turned away are left
// out.
void SceneLighting::TerrainProxy::addInterior(SceneObject* object, LightInfo* light, S32 detail) {
    auto* instance = dynamic_cast<InteriorInstance*>(object);
    if (!instance || !light || light->mType != LightInfo::Vector || !instance->isLoaded() ||
        instance->getNumDetailLevels() == 0)
        return;
    // Only a building standing in the open throws its shadow on the terrain.
    bool outside = false;
    for (U32 i = 0; i < instance->getNumCurrZones() && !outside; ++i)
        outside = instance->getCurrZone(i) == 0;
    if (!outside)
        return;
    const U32 levels = instance->getNumDetailLevels();
    // A negative or too large detail picks the last level: with three levels, -1 gives level 2.
    // The || binds tighter than the ?:, so both tests guard the same choice.
    Interior* interior = instance->getDetailLevel(detail < 0 || U32(detail) >= levels ? levels - 1 : U32(detail));
    Point3F dir = light->mDirection;
    dir.normalize();
    // Several zones can list the same surface; the flags keep it from being added to the tree
    // twice.
    std::vector<bool> visited(interior->mSurfaces.size(), false);
    for (const Interior::Zone& zone : interior->mZones) {
        // The sum is taken in 64 bits so that a large start and count cannot wrap round and pass
        // the range test.
        const U64 end = U64(zone.surfaceStart) + zone.surfaceCount;
        for (U64 k = zone.surfaceStart; k < end && k < interior->mZoneSurfaces.size(); ++k) {
            const U32 surface = interior->mZoneSurfaces[U32(k)];
            if (surface >= visited.size() || visited[surface])
                continue;
            visited[surface] = true;
            const Interior::Surface& s = interior->mSurfaces[surface];
            // The low 15 bits of planeIndex select the plane and the top bit turns it round:
            // 0x8003 is plane 3, negated.
            if (!(s.surfaceFlags & 0x10) || U32(s.planeIndex & 0x7FFF) >= interior->mPlanes.size())
                continue;
            PlaneF plane = interior->getPlane(s.planeIndex);
            if (s.planeIndex & 0x8000)
                plane.neg();
            PlaneF world;
            mTransformPlane(instance->getTransform(), instance->getScale(), plane, &world);
            if (mDot(world.getNormal(), dir) <= -gParellelVectorThresh)
                buildInteriorPoly(instance, interior, surface, light);
        }
    }
}

void SceneLighting::TerrainProxy::buildInteriorPoly(InteriorInstance* instance, Interior* interior, U32 surface,
                                                    LightInfo* light) {
    const Interior::Surface& s = interior->mSurfaces[surface];
    const U64 end = U64(s.windingStart) + s.windingCount;
    if (s.windingCount < 3 || end > interior->mWindings.size())
        return;
    // The strip walked round its outline.
    std::vector<U32> order(s.windingCount);
    // Windings are stored in strip order, which zigzags across the surface, whereas a shadow
    // volume needs the edges of the outline in turn.
    outlineOrder(s.windingCount, order.data());
    ShadowVolumeBSP::SVPoly* poly = mShadowVolume->createPoly();
    for (U32 k = 0; k < order.size(); ++k) {
        // Bit k of collisionFanMask belongs to the k-th point along the outline, not along the
        // strip. With four points and a mask of binary 1011 the third point is dropped. Points
        // from the 33rd on are kept, as a 32-bit mask has no bit for them and a shift by 32 or
        // more is undefined.
        if (k < 32 && !(s.collisionFanMask & (1u << k)))
            continue;
        const U32 point = interior->mWindings[s.windingStart + order[k]];
        if (point >= interior->mPoints.size())
            continue;
        Point3F p = interior->getPoint(point);
        // Scale comes before the transform, as the scale is along the object's own axes.
        p.convolve(instance->getScale());
        instance->getTransform().mulP(p);
        poly->addPoint(p);
    }
    // Skipped points can leave less than a triangle, which encloses no area; the poly goes back to
    // the tree it came from.
    if (poly->numPoints < 3) {
        mShadowVolume->recyclePoly(poly);
        return;
    }
    PlaneF plane = interior->getPlane(s.planeIndex);
    if (s.planeIndex & 0x8000)
        plane.neg();
    mTransformPlane(instance->getTransform(), instance->getScale(), plane, &poly->plane);
    // The surface looks at the light, so its plane is turned to face away, as addStatic does for
    // its triangles.
    poly->plane.neg();
    mShadowVolume->buildPolyVolume(poly, light);
    mShadowVolume->insertPoly(poly);
}

namespace {
// The object box's faces: outward normals, corners (bit 2, 1, 0 of a corner's index take x, y, z
// from the box maximum) and, per pair of faces, the edges of the first that the second shares.
const Point3F BoxNormals[6] = {Point3F(1, 0, 0),  Point3F(-1, 0, 0), Point3F(0, 1, 0),
                               Point3F(0, -1, 0), Point3F(0, 0, 1),  Point3F(0, 0, -1)};
// Faces come in pairs along x, y and z, the even one on the box maximum and the odd one on the
// minimum. Edge k of a face runs from its corner k to the next, the last one back to corner 0.
const U32 BoxVerts[6][4] = {{7, 6, 4, 5}, {0, 2, 3, 1}, {7, 3, 2, 6}, {0, 1, 5, 4}, {7, 5, 1, 3}, {0, 4, 6, 2}};
// Row 0, column 2 is 1: edge 0 of the +x face joins corners 7 and 6, which both have the y bit set
// and so lie on the +y face as well. Opposite faces and a face with itself share nothing. Changing
// the corner order in BoxVerts means changing these masks too.
const U32 BoxSharedEdgeMask[6][6] = {{0, 0, 1, 4, 8, 2}, {0, 0, 2, 8, 4, 1}, {8, 2, 0, 0, 1, 4},
                                     {4, 1, 0, 0, 2, 8}, {1, 4, 8, 2, 0, 0}, {2, 8, 4, 1, 0, 0}};
} // namespace

// Finds the terrain squares that the shadow of the shape's box can reach and adds them to the
// mask, without clearing what other casters marked. It returns false when there are none, and
// light() then skips addStatic.
bool SceneLighting::TerrainProxy::lkMarkStaticShadow(SceneObject* shape, LightInfo* light) {
    if (!shape || light->mType != LightInfo::Vector)
        return false;
    Point3F dir = light->mDirection;
    dir.normalize();
    const Box3F& box = shape->getObjBox();
    const MatrixF& transform = shape->getTransform();
    const Point3F& scale = shape->getScale();

    // The faces towards the light, at most three, and the box's corners in the world.
    U32 faces[3];
    PlaneF facePlanes[3];
    U32 chosen = 0;
    for (U32 f = 0; f < 6 && chosen < 3; ++f) {
        // Either extreme corner lies on three faces of the box, so the maximum serves as a point
        // on each even face and the minimum on each odd one.
        const Point3F on = (f & 1) ? box.min : box.max;
        PlaneF world;
        mTransformPlane(transform, scale, PlaneF(on, BoxNormals[f]), &world);
        if (mDot(world.getNormal(), dir) < gParellelVectorThresh) {
            faces[chosen] = f;
            facePlanes[chosen++] = world;
        }
    }
    Point3F corners[8];
    for (U32 i = 0; i < 8; ++i) {
        Point3F p((i & 4) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 1) ? box.max.z : box.min.z);
        p.convolve(scale);
        transform.mulP(p);
        corners[i] = p;
    }

    // The planes that bound the shadow: each lit face's volume, less the edges it shares with
    // another lit face, then the lit faces themselves turned away from the light.
    ShadowVolumeBSP volumes;
    Vector<PlaneF> planes;
    for (U32 c = 0; c < chosen; ++c) {
        const U32 f = faces[c];
        ShadowVolumeBSP::SVPoly* poly = volumes.createPoly();
        for (U32 k = 0; k < 4; ++k)
            poly->addPoint(corners[BoxVerts[f][k]]);
        poly->plane = facePlanes[c];
        poly->plane.neg();
        volumes.buildPolyVolume(poly, light);
        // An edge between two lit faces lies inside the joint shadow. Its plane would cut that
        // shadow in two and leave squares unmarked, so only the edges of the silhouette give
        // planes. The face's own entry in the table is 0 and does no harm.
        U32 shared = 0;
        for (U32 o = 0; o < chosen; ++o)
            shared |= BoxSharedEdgeMask[f][faces[o]];
        // One node per edge, in edge order, then the face's own plane.
        const ShadowVolumeBSP::SVNode* node = volumes.getShadowVolume(poly->shadowVolume);
        for (U32 k = 0; node && node->front && k < 4; ++k, node = node->front)
            if (!(shared & (1u << k)))
                planes.push_back(volumes.getPlane(node->planeIndex));
        volumes.insertPoly(poly);
    }
    // These planes keep out the ground on the light's side of the box. At most 3 * 4 edge planes
    // and 3 face planes are collected, so the masks in testSquare stay below 0xFFFF, the value
    // that means outside.
    for (U32 c = 0; c < chosen; ++c) {
        PlaneF reversed = facePlanes[c];
        reversed.neg();
        planes.push_back(reversed);
    }
    Vector<U16> squares;
    if (!getShadowedSquares(planes, squares))
        return false;
    // A square's number is x + 256 * y, at most 65535, which just fits a U16.
    for (U16 s : squares)
        mShadowMask[s] = true;
    return true;
}

// Turns the shape's own triangles into shadow volumes, so the shadow follows the real outline; the
// box in lkMarkStaticShadow only chose the squares to look at.
void SceneLighting::TerrainProxy::addStatic(SceneObject* shape, LightInfo* light) {
    if (light->mType != LightInfo::Vector)
        return;
    ConcretePolyList list;
    list.setTransform(&shape->getTransform(), shape->getScale());
    list.setObject(shape);
    // The radius is the full diagonal of the world box, twice what is needed to enclose it.
    SphereF sphere(shape->getWorldBox().getCenter(), (shape->getWorldBox().max - shape->getWorldBox().min).len());
    if (!shape->buildPolyList(&list, shape->getWorldBox(), sphere))
        return;
    Point3F dir = light->mDirection;
    dir.normalize();
    for (const auto& poly : list.polyList) {
        // A polygon is cut into a fan round its first vertex: five vertices give 0-1-2, 0-2-3 and
        // 0-3-4.
        for (U32 k = 2; k < poly.vertexCount; ++k) {
            const U32 i0 = list.indexList[poly.vertexStart], i1 = list.indexList[poly.vertexStart + k - 1],
                      i2 = list.indexList[poly.vertexStart + k];
            if (i0 >= list.pointList.size() || i1 >= list.pointList.size() || i2 >= list.pointList.size())
                continue;
            const Point3F& p0 = list.pointList[i0];
            const Point3F& p1 = list.pointList[i1];
            const Point3F& p2 = list.pointList[i2];
            // The normal points to the side from which the triangle runs clockwise: (1,0,0),
            // (0,0,0), (0,1,0) gives (0,0,1). A triangle without area has no direction to
            // normalise, so straight up is used.
            Point3F normal = mCross(p0 - p1, p2 - p1);
            if (normal.lenSquared() == 0.0f)
                normal.set(0, 0, 1);
            else
                normal.normalize();
            if (mDot(normal, dir) >= gParellelVectorThresh)
                continue;
            ShadowVolumeBSP::SVPoly* svPoly = mShadowVolume->createPoly();
            svPoly->addPoint(p0);
            svPoly->addPoint(p1);
            svPoly->addPoint(p2);
            // The face looks at the light; its shadow lies behind it, so the cap faces away.
            svPoly->plane = PlaneF(p1, normal);
            svPoly->plane.neg();
            mShadowVolume->buildPolyVolume(svPoly, light);
            mShadowVolume->insertPoly(svPoly);
        }
    }
}

// Tests a box against the planes whose bits are set. It returns 0xFFFF when the box lies outside
// one of them by at least expand, otherwise the bits of the planes that still need testing on
// smaller boxes. A result of 0 means the box is inside all of them.
U32 SceneLighting::TerrainProxy::testSquare(const Point3F& min, const Point3F& max, U32 mask, F32 expand,
                                            const Vector<PlaneF>& planes) {
    U32 result = 0;
    for (U32 k = 0; k < planes.size() && k < 32; ++k) {
        if (!(mask & (1u << k)))
            continue;
        const PlaneF& plane = planes[k];
        Point3F nearCorner, farCorner;
        for (U32 a = 0; a < 3; ++a) {
            // nearCorner is the corner furthest along the plane's normal and farCorner the one
            // furthest against it, so two dot products settle the whole box. For the plane z = 10
            // facing up and expand 2, a box from z 0 to 5 is outside, as 5 <= 8; one from 12 to 20
            // is inside and the plane's bit drops out; one from 7 to 15 keeps the bit.
            nearCorner[a] = plane[a] >= 0 ? max[a] : min[a];
            farCorner[a] = plane[a] >= 0 ? min[a] : max[a];
        }
        if (mDot(plane.getNormal(), nearCorner) <= -(plane.d + expand))
            return 0xFFFF;
        if (mDot(plane.getNormal(), farCorner) <= -plane.d)
            result |= 1u << k;
    }
    return result;
}

// Walks the block as a quadtree from level 8, all 256 by 256 squares, down to single squares.
// Whole branches outside a plane are dropped, and each child inherits only the planes its parent
// did not settle.
bool SceneLighting::TerrainProxy::getShadowedSquares(const Vector<PlaneF>& planes, Vector<U16>& squares) {
    TerrainBlock* block = terrainOf(getObject());
    if (!block || !block->file())
        return false;
    const F32 s = F32(block->squareSize);
    const Point3F origin = block->getTransform().getPosition();
    struct Item {
        S32 level, x, y;
        U32 mask;
    };
    std::vector<Item> stack;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. No planes give a mask
    // of 0, and the walk then accepts every square untested.
    const U32 all = planes.size() >= 32 ? 0xFFFFFFFFu : ((1u << planes.size()) - 1);
    stack.push_back({8, 0, 0, all});
    bool found = false;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        U32 mask = item.mask;
        if (mask) {
            const GridSquare* sq = block->findSquare(U32(item.level), item.x, item.y);
            const S32 size = 1 << item.level;
            // Heights in the square tree count in steps of 0.03125, so 320 stands for 10 units.
            const Point3F min(origin.x + item.x * s, origin.y + item.y * s, sq->minHeight * 0.03125f);
            const Point3F max(origin.x + (item.x + size) * s, origin.y + (item.y + size) * s, sq->maxHeight * 0.03125f);
            // One square's width of slack is allowed, so squares just outside the shadow are
            // marked as well. That costs some clipping in lightVector but does not darken them.
            mask = testSquare(min, max, mask, s, planes);
            if (mask == 0xFFFF)
                continue;
        }
        if (item.level == 0) {
            squares.push_back(U16(item.x + 256 * item.y));
            found = true;
            continue;
        }
        const S32 half = 1 << (item.level - 1);
        // Bit 0 of c moves the child in x and bit 1 in y: at level 8, child 3 starts at 128, 128.
        // Pushing them backwards makes child 0 the next one visited.
        for (S32 c = 3; c >= 0; --c)
            stack.push_back({item.level - 1, item.x + (c & 1) * half, item.y + (c >> 1) * half, mask});
    }
    return found;
}

// Bakes all gathered point and spot lights in one go when the first of them comes up; the calls
// for the others return at once, or their light would be added again.
void SceneLighting::TerrainProxy::lkLightUniversalPoint(LightInfo* light) {
    TerrainBlock* block = terrainOf(getObject());
    if (!block || mUniversalLights.empty() || light != mUniversalLights[0])
        return;
    const F64 blockSize = F64(block->squareSize) * 256.0;
    lkTerrainLightMap map(MapSize, MapSize, block);
    // The map spans the block centred on x = y = 0, with two lexels per square side. With squares
    // of 8 units the block is 2048 wide, the map starts at -1024 and a lexel is 4 units.
    map.mWorldPosition = Point3D(-blockSize / 2, -blockSize / 2, 0);
    map.mLightMapSVector = Point3D(blockSize / 512, 0, 0);
    map.mLightMapTVector = Point3D(0, blockSize / 512, 0);
    for (LightInfo* universal : mUniversalLights)
        map.lkCalculateLighting(universal);
    map.lkMergeLighting(mUniversalLightmap.data());
}

// Packs the light map once, after the last light, since rounding to five bits after each light
// would add up errors.
void SceneLighting::TerrainProxy::postLight(bool lastLight) {
    TerrainBlock* block = terrainOf(getObject());
    if (!block || !lastLight || !block->lightMap || mLightmap.size() != Lexels ||
        block->lightMap->getWidth() != MapSize || block->lightMap->getHeight() != MapSize ||
        block->lightMap->bytesPerPixel != 2)
        return;
    U8* bits = block->lightMap->getAddress(0, 0);
    // Rounds to the nearest of 32 levels: 0.5 gives 15.5 + 0.5, so 16. The clamp comes first,
    // because the sum of both maps can exceed 1 and would spill into the next channel's bits.
    const auto five = [](F32 v) { return U32(std::trunc(std::clamp(v, 0.0f, 1.0f) * 31.0f + 0.5f)); };
    for (U32 i = 0; i < Lexels; ++i) {
        const ColorF& a = mLightmap[i];
        const ColorF& b = mUniversalLightmap[i];
        // Blue takes the top five bits, then green, then red, and the lowest bit is set in every
        // lexel. Full red alone is 0x003F and black is 0x0001.
        const U16 lexel =
            U16((five(a.blue + b.blue) << 11) | (five(a.green + b.green) << 6) | (five(a.red + b.red) << 1) | 1);
        bits[2 * i] = U8(lexel);
        bits[2 * i + 1] = U8(lexel >> 8);
    }
    // The textures are dropped after the bitmap is written, so a rebuild picks up the new lexels.
    triggerLightmapReload(block);
    block->buildMaterialMap();
}

// The light's share swept across the height field (terrShadowSweep.h), with the casters' shadow
// on the marked squares.
void SceneLighting::TerrainProxy::lightVector(LightInfo* light) {
    TerrainBlock* block = terrainOf(getObject());
    if (!block || !block->file() || mLightmap.size() != Lexels)
        return;
    Point3F dir = light->mDirection;
    dir.normalize();
    // The sweep crosses the rows in the light's horizontal direction, which a vertical light does
    // not have; such a light leaves mLightmap unchanged.
    if (dir.x == 0 && dir.y == 0)
        return;
    const S32 level = std::clamp(Con::getIntVariable("$pref::sceneLighting::terrainGenerateLevel", 0), 0, 4);
    const bool splits = Con::getBoolVariable("$pref::sceneLighting::terrainAllowLexelSplits", false);
    TerrainShadowSweep sweep(block, dir, level);
    const S32 n = sweep.n, p = sweep.p;
    // Each lexel is sampled on a grid of this side length, from 1 at level 0 to 16 at level 4, so
    // the cost grows with its square.
    const S32 perLexel = 1 << level;
    const F32 squareSize = F32(block->squareSize);
    const bool majorIsY = sweep.majorIsY;
    const S32 step = sweep.step;
    const S32 startLexelLine = step > 0 ? 0 : 511;

    const std::vector<Point3F>& lineN = sweep.lineN;
    const std::vector<Point3F>& nextN = sweep.nextN;
    // Blends the normals at the square's four corners, each weighted by 1 minus its distance, at
    // least 0. On a corner that corner alone counts; in the middle each weighs about 0.29. The
    // weights do not add up to 1, so the sum is normalised. The index wraps from 255 to 0.
    auto blendedNormal = [&](S32 sq, S32 a, S32 b) {
        const S32 sq1 = (sq + 1) & 255;
        const F32 u = F32(a) / p, v = F32(b) / p;
        const F32 cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
        F32 w[4];
        for (S32 c = 0; c < 4; c++)
            w[c] = 1.0f - std::min(1.0f, std::sqrt((u - cu[c]) * (u - cu[c]) + (v - cv[c]) * (v - cv[c])));
        Point3F normal = lineN[sq] * w[0] + lineN[sq1] * w[1] + nextN[sq1] * w[2] + nextN[sq] * w[3];
        if (normal.lenSquared() == 0.0f)
            return Point3F(0, 0, 1);
        normal.normalize();
        return normal;
    };

    sweep.seed();

    // This light's share, scaled on its own before it joins what earlier lights left.
    std::vector<ColorF> share(Lexels, ColorF(0, 0, 0, 0));
    std::vector<F32> casterFactor(MapSize, 1.0f);
    const Point3F origin = block->getTransform().getPosition();
    const F32 lexelSize = squareSize / 2;
    S32 lexelLine = startLexelLine;
    for (S32 line = 0; line < n; line++) {
        const S32 squareLine = line / p, b = line % p;
        if (b == 0)
            sweep.loadLines(squareLine, true);
        // Caster shadows are worked out once per lexel, on the first sample line that falls in it,
        // and kept for its remaining lines.
        if (line % perLexel == 0) {
            std::fill(casterFactor.begin(), casterFactor.end(), 1.0f);
            // Squares are marked for every building, also one that turned out to cast nothing;
            // a tree without volumes would give every marked lexel no light at all.
            for (S32 t = 0; t < MapSize && mShadowVolume && mShadowVolume->getRoot(); ++t) {
                // t runs along the sweep line and lexelLine across it; which of them is x depends
                // on the light's main direction. Halving a lexel index gives its square, so lexel
                // 511 is in square 255.
                const S32 lx = majorIsY ? t : lexelLine, ly = majorIsY ? lexelLine : t;
                if (!mShadowMask[U32((lx / 2) + 256 * (ly / 2))])
                    continue;
                const S32 k = t * perLexel;
                const Point3F normal = blendedNormal(k / p, k % p + perLexel / 2, b + perLexel / 2);
                if (-mDot(normal, dir) <= 0) {
                    casterFactor[t] = 0.0f;
                    continue;
                }
                if (splits)
                    continue;
                // The lexel's square on the plane of the sample's triangle: from the corner the
                // sweep reaches first, one lexel across the rows, then one along.
                const F32 h = sweep.height(squareLine, k / p, k % p, b);
                F32 across, along;
                sweep.gradients(squareLine, k / p, k % p, b, across, along);
                // Gradients are per sample and a lexel is perLexel samples wide. From h = 10 with
                // 0.5 across, 0.25 along and 4 samples, the corners are at 10, 12, 13 and 11.
                const F32 rise[4] = {h, h + across * perLexel, h + (across + along) * perLexel, h + along * perLexel};
                const S32 acrossSteps[4] = {0, step, step, 0}, alongSteps[4] = {0, 0, 1, 1};
                const F32 x0 = origin.x + lx * lexelSize, y0 = origin.y + ly * lexelSize;
                // When the sweep runs backwards it meets the lexel's far edge first, so the corner
                // starts there and steps back.
                const F32 acrossStart = step > 0 ? 0.0f : lexelSize;
                ShadowVolumeBSP::SVPoly* poly = mShadowVolume->createPoly();
                for (S32 c = 0; c < 4; ++c) {
                    const F32 u = acrossStart + acrossSteps[c] * lexelSize, v = alongSteps[c] * lexelSize;
                    poly->addPoint(majorIsY ? Point3F(x0 + v, y0 + u, rise[c]) : Point3F(x0 + u, y0 + v, rise[c]));
                }
                poly->plane.set(poly->points[0], poly->points[1], poly->points[2]);
                const F32 area = mShadowVolume->getPolySurfaceArea(poly);
                const F32 lit = mShadowVolume->getClippedSurfaceArea(poly);
                // The factor is the part of the lexel's area left after clipping by the volumes: 4
                // of 16 units gives 0.25. A polygon without area counts as unshadowed, which also
                // avoids dividing by zero.
                casterFactor[t] = area > 0 ? std::clamp(lit / area, 0.0f, 1.0f) : 1.0f;
            }
        }
        for (S32 k = 0; k < n; k++) {
            const S32 sq = k / p, a = k % p;
            const F32 h = sweep.height(squareLine, sq, a, b);
            const F32 shadow = sweep.shadowFrom(k);
            const S32 t = k / perLexel;
            const S32 lx = majorIsY ? t : lexelLine, ly = majorIsY ? lexelLine : t;
            ColorF& lexel = share[U32(lx + MapSize * ly)];
            const ColorF& ambient = light->mAmbient;
            // A sample below the shadow height carried over from the line before is shaded by the
            // terrain itself. Otherwise the slope decides, and a negative value means it faces
            // away.
            const F32 lit = h < shadow ? 0.0f : -mDot(blendedNormal(sq, a, b), dir);
            // The higher of ground and passing shadow goes on to the next line, so a ridge keeps
            // shading the ground behind it.
            sweep.curShadow[k] = std::max(shadow, h);
            if (lit <= 0) {
                lexel = lexel + ambient;
            } else {
                // Casters dim only the light's colour; ambient light reaches every sample.
                const F32 f = lit * casterFactor[U32(t)];
                lexel.red += ambient.red + light->mColor.red * f;
                lexel.green += ambient.green + light->mColor.green * f;
                lexel.blue += ambient.blue + light->mColor.blue * f;
                lexel.alpha += ambient.alpha + light->mColor.alpha * f;
            }
        }
        // The finished line becomes the one the next line reads its shadow heights from, which is
        // why lines must run in the sweep's order.
        std::swap(sweep.prevShadow, sweep.curShadow);
        if ((line + 1) % perLexel == 0)
            lexelLine += step;
    }
    // Every lexel summed perLexel squared samples, so at level 2 the share is divided by 16.
    // Ambient was added per sample and is averaged back to its single value here.
    const F32 scale = 1.0f / F32(perLexel * perLexel);
    for (U32 i = 0; i < Lexels; ++i) {
        ColorF& c = mLightmap[i];
        c.red = std::clamp(c.red + share[i].red * scale, 0.0f, 1.0f);
        c.green = std::clamp(c.green + share[i].green * scale, 0.0f, 1.0f);
        c.blue = std::clamp(c.blue + share[i].blue * scale, 0.0f, 1.0f);
        c.alpha = std::clamp(c.alpha + share[i].alpha * scale, 0.0f, 1.0f);
    }
}
