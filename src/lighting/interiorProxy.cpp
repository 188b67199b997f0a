/*
 * Bakes lights into the light maps of one interior instance and moves the results to and from a
 * persist chunk. preLight() collects the lights that reach the building, and the first of them
 * triggers the conversion of its surfaces and static meshes into lkSurfaceInfo records. light()
 * then works through those records, with mSurfaceCursor carrying the position from call to call,
 * and each record is lit by the whole of mLights in one go. The lights must therefore be gathered
 * before the first light() call. postLight() rebuilds the vertex colours at the end.
 */
#include "lighting/interiorProxy.h"

#include <algorithm>
#include <cmath>

#include "gfx/gBitmap.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "lighting/shadowObjects.h"
#include "math/mMathFn.h"

namespace {
constexpr F32 kMinColour = 0.0039215f;

// Measures the map under instance handle 0, the base map. Both sides are at least 1, even without
// a bitmap, because lkExtractLightingInformation() divides by the width.
Point2I lightMapSize(Interior* interior, U32 index) {
    GBitmap* bitmap = gInteriorLMManager.getBitmap(interior->getLMHandle(), 0, index);
    if (!bitmap)
        return Point2I(1, 1);
    return Point2I(std::max<S32>(1, S32(bitmap->getWidth())), std::max<S32>(1, S32(bitmap->getHeight())));
}

// The instance's world placement of an object-space point of the unscaled interior.
Point3F toWorld(InteriorInstance* instance, Point3F p) {
    // Scale applies along the building's own axes, so it has to come before the transform turns
    // them.
    p.convolve(instance->getScale());
    instance->getTransform().mulP(p);
    return p;
}
} // namespace

InteriorProxy::InteriorProxy(SceneObject* object) : ObjectProxy(object) {}

// Null when the object is gone or is no interior. The conversion functions use the result
// unchecked and rely on preLight() having tested it.
InteriorInstance* InteriorProxy::instance() const {
    return dynamic_cast<InteriorInstance*>(getObject());
}

// Refuses the bake unless every detail level and the instance itself hold a light map handle,
// since the later steps look up bitmaps by those handles.
bool InteriorProxy::loadResources() {
    InteriorInstance* inst = instance();
    if (!inst || !inst->isLoaded() || inst->getNumDetailLevels() == 0)
        return false;
    // An interior not prepared for drawing has no light maps to bake into.
    for (U32 d = 0; d < inst->getNumDetailLevels(); ++d) {
        const U32 handle = inst->getDetailLevel(d)->getLMHandle();
        if (handle == Interior::NoLMHandle || handle >= gInteriorLMManager.getNumInteriors())
            return false;
    }
    if (inst->getLMHandle() == InteriorLMManager::BadHandle)
        return false;
    return gInteriorLMManager.loadBaseLightmaps(inst->getDetailLevel(0)->getLMHandle(), inst->getLMHandle());
}

void InteriorProxy::init() {
    InteriorInstance* inst = instance();
    if (!inst)
        return;
    for (U32 i = 0; i < inst->getNumDetailLevels(); ++i)
        gInteriorLMManager.clearLightmaps(inst->getDetailLevel(i)->getLMHandle(), inst->getLMHandle());
}

U32 InteriorProxy::getResourceCRC() {
    InteriorInstance* inst = instance();
    return inst ? inst->getCRC() : 0;
}

// True means only that the object is an interior. A light that does not reach it is left out of
// mLights and still gives true.
bool InteriorProxy::preLight(LightInfo* light) {
    InteriorInstance* inst = instance();
    if (!inst)
        return false;
    lkAddLight(light, inst);
    return true;
}

void InteriorProxy::lkAddLight(LightInfo* light, InteriorInstance* inst) {
    lkLightingModel* model = lkLightingModelManager::lkGetLightingModel(light->mLightingModelName);
    model->lkSetState(light);
    const bool reaches = model->lkCanIlluminate(inst->getWorldBox());
    // The model's state is reset before the early return, so a light out of reach does not leave
    // it set.
    model->lkResetState();
    if (!reaches)
        return;
    mLights.push_back(light);
    // The records depend on the building and not on the light, so they are built once, for the
    // first light that reaches it. Surfaces that fail to convert are dropped.
    if (mLights.size() == 1) {
        ++lkStatistics::lkInteriorObjectIncludedCount;
        lkShadowObjects::lkGetObjects(inst);
        mSurfaces.clear();
        mSurfaceCursor = 0;
        for (U32 d = 0; d < inst->getNumDetailLevels(); ++d) {
            Interior* interior = inst->getDetailLevel(d);
            for (U32 s = 0; s < interior->getSurfaceCount(); ++s) {
                auto info = std::make_unique<lkSurfaceInfo>();
                if (lkConvertInteriorSurfaceToSurfaceInfo(s, interior, *info))
                    mSurfaces.push_back(std::move(info));
            }
            for (U32 m = 0; m < interior->getStaticMeshCount(); ++m) {
                ConstructorSimpleMesh* mesh = interior->getStaticMesh(m);
                if (!mesh)
                    continue;
                for (U32 p = 0; p < mesh->primitives.size(); ++p) {
                    auto info = std::make_unique<lkSurfaceInfo>();
                    if (lkConvertStaticMeshPrimitiveToSurfaceInfo(mesh, p, interior, *info))
                        mSurfaces.push_back(std::move(info));
                }
            }
        }
    }
    // Integer division, repeated as lights arrive: 10 surfaces and 3 lights give 3 each, and
    // light() leaves the remainder to the last light. At least one light is present here, so the
    // divisor is not 0.
    mSurfacesPerLight = U32(mSurfaces.size()) / mLights.size();
}

// Fills info for one surface of the interior. It may return false with info half filled, so the
// caller must discard the record then. The object-space plane serves the light map equations,
// while the world-space one is kept for testing which side a light is on.
bool InteriorProxy::lkConvertInteriorSurfaceToSurfaceInfo(U32 surfaceIndex, Interior* interior, lkSurfaceInfo& info) {
    InteriorInstance* inst = instance();
    const Interior::Surface& surface = interior->getSurface(surfaceIndex);
    // The low 15 bits are the index and the top bit asks for the reversed plane: 0x8005 means
    // plane 5, negated.
    if (U32(surface.planeIndex & 0x7FFF) >= interior->mPlanes.size())
        return false;
    PlaneF plane = interior->getPlane(surface.planeIndex);
    if (surface.planeIndex & 0x8000)
        plane.neg();
    PlaneF world;
    mTransformPlane(inst->getTransform(), inst->getScale(), plane, &world);

    info.mLightMapIndex = interior->getNormalLMapIndex(surfaceIndex);
    const Point2I size = lightMapSize(interior, info.mLightMapIndex);
    const auto& texGen = interior->getLMTexGenEQ(surfaceIndex);
    if (!lkExtractLightingInformation(texGen.planeS, texGen.planeT, plane,
                                      Point2I(S32(surface.lightMapX), S32(surface.lightMapY)),
                                      Point2I(S32(surface.lightMapWidth), S32(surface.lightMapHeight)), size,
                                      interior->getLightMapBorderSize(), info))
        return false;
    info.mInterior = interior;
    info.mSurfaceIndex = S32(surfaceIndex);
    info.mStaticMesh = nullptr;
    info.mSurfacePlane = world;
    info.mSunLit = (surface.surfaceFlags & 0x10) != 0;

    MatrixF rotation = inst->getTransform();
    rotation.setPosition(Point3F(0, 0, 0));
    // Adding in 64 bits keeps a large start plus count from wrapping round and passing the size
    // test.
    const U64 end = U64(surface.windingStart) + surface.windingCount;
    if (end > interior->mWindings.size())
        return false;
    for (U32 w = surface.windingStart; w < end; ++w) {
        const U32 point = interior->getWinding(w);
        if (point >= interior->mPoints.size())
            return false;
        Point3F normal = plane.getNormal();
        // From file version 11 on, normals come per winding entry through the texture matrices.
        // Where a link of that chain is out of range the normal stays zero, and such a vertex
        // cannot make lkProcessSurface() accept a light, because its dot product is 0.
        if (interior->getFileVersion() >= 11) {
            normal.set(0, 0, 0);
            if (w < interior->mTexMatrixIndices.size() &&
                interior->mTexMatrixIndices[w] < interior->mTexMatrices.size()) {
                const S32 n = interior->mTexMatrices[interior->mTexMatrixIndices[w]].normalIndex;
                if (n >= 0 && U32(n) < interior->mNormals.size())
                    normal = interior->mNormals[U32(n)];
            }
        }
        rotation.mulV(normal);
        info.mSmoothingVerts.push_back({toWorld(inst, interior->getPoint(point)), Point3F(0, 0, 0), normal});
    }
    return true;
}

// The static mesh counterpart of the surface conversion. A primitive has no stored plane, so one
// is derived from its first three vertices, and its points go through the mesh's own scale and
// transform before those of the instance.
bool InteriorProxy::lkConvertStaticMeshPrimitiveToSurfaceInfo(ConstructorSimpleMesh* mesh, U32 primitiveIndex,
                                                              Interior* interior, lkSurfaceInfo& info) {
    InteriorInstance* inst = instance();
    const auto& prim = mesh->primitives[primitiveIndex];
    if (prim.count < 3 || U64(prim.start) + prim.count > mesh->verts.size() ||
        U64(prim.start) + prim.count > mesh->norms.size())
        return false;
    auto meshPoint = [&](U32 i) {
        Point3F p = mesh->verts[i];
        p.convolve(mesh->scale);
        mesh->transform.mulP(p);
        return p;
    };
    const Point3F p0 = meshPoint(prim.start), p1 = meshPoint(prim.start + 1), p2 = meshPoint(prim.start + 2);
    // The order of the operands sets the facing: vertices (1, 0, 0), (0, 0, 0) and (0, 1, 0) give
    // the normal (0, 0, 1).
    Point3F normal = mCross(p0 - p1, p2 - p1);
    PlaneF plane;
    if (normal.len() == 0.0f) {
        // Three vertices in a line have no normal to normalize, so a level plane through p1 takes
        // its place. It passes the later plane test only if the light map is projected along Z.
        plane.set(0, 0, 1, -p1.z);
    } else {
        normal.normalize();
        plane.set(normal.x, normal.y, normal.z, -mDot(p1, normal));
    }
    PlaneF world;
    mTransformPlane(inst->getTransform(), inst->getScale(), plane, &world);
    // A negative index means there is no light map to write to, so the primitive is dropped before
    // the value becomes unsigned.
    if (prim.lightMapIndex < 0)
        return false;
    info.mLightMapIndex = U32(prim.lightMapIndex);
    const Point2I size = lightMapSize(interior, info.mLightMapIndex);
    if (!lkExtractLightingInformation(prim.lightMapEquationX, prim.lightMapEquationY, plane, prim.lightMapOffset,
                                      prim.lightMapSize, size, interior->getLightMapBorderSize(), info))
        return false;
    info.mInterior = interior;
    // A negative index together with mStaticMesh tells this record from an interior surface, whose
    // index is 0 or more and whose mesh is null.
    info.mSurfaceIndex = -2;
    info.mStaticMesh = mesh;
    info.mSunLit = true;
    info.mSurfacePlane = world;
    MatrixF meshRotation = mesh->transform, instRotation = inst->getTransform();
    meshRotation.setPosition(Point3F(0, 0, 0));
    instRotation.setPosition(Point3F(0, 0, 0));
    for (U32 i = prim.start; i < prim.start + prim.count; ++i) {
        Point3F n = mesh->norms[i];
        meshRotation.mulV(n);
        instRotation.mulV(n);
        info.mSmoothingVerts.push_back({toWorld(inst, meshPoint(i)), Point3F(0, 0, 0), n});
    }
    return true;
}

// Inverts the light map equations: from a lexel position it finds the world position of the
// rectangle's first lexel and the world steps to the next lexel in each direction. It returns
// false where the equations or the plane cannot be solved.
bool InteriorProxy::lkExtractLightingInformation(const PlaneF& texGenS, const PlaneF& texGenT, const PlaneF& plane,
                                                 const Point2I& mapOffset, const Point2I& mapExtent,
                                                 const Point2I& lightMapSize, U32 border, lkSurfaceInfo& info) {
    InteriorInstance* inst = instance();
    const S32 b = S32(border);
    // The border is added on every side. Offset (10, 20), extent (16, 8) and border 2 become
    // offset (8, 18) and extent (20, 12). The offset can turn negative, which lkProcessSurface()
    // checks before merging.
    info.mLexelOffset = Point2I(mapOffset.x - b, mapOffset.y - b);
    info.mLexelExtent = Point2I(mapExtent.x + 2 * b, mapExtent.y + 2 * b);
    if (info.mLexelExtent.x <= 0 || info.mLexelExtent.y <= 0 || info.mLexelExtent.x > 4096 ||
        info.mLexelExtent.y > 4096)
        return false;
    // Finds the axis that neither equation uses, the one the map is projected along. Without such
    // an axis the two equations do not determine the other two coordinates separately.
    S32 a = -1;
    for (S32 k = 0; k < 3 && a < 0; ++k)
        if (texGenS[k] == 0.0f && texGenT[k] == 0.0f)
            a = k;
    if (a < 0)
        return false;
    // Orders the two remaining axes. For a = 1 they are 0 and 2, and since the three indices sum
    // to 3, subtracting the known two yields the last.
    const S32 first = (a + 1) % 3 < (a + 2) % 3 ? (a + 1) % 3 : (a + 2) % 3;
    const S32 second = 3 - a - first;
    const S32 s = texGenS[first] == 0.0f ? second : first;
    const S32 t = 3 - a - s;
    const F32 W = F32(lightMapSize.x);
    // These three values are the divisors below. A zero plane[a] would mean that the surface is
    // seen edge-on along the projection axis.
    if (texGenS[s] == 0.0f || texGenT[t] == 0.0f || plane[a] == 0.0f)
        return false;
    // Length of one lexel along s in object units: a width of 256 and a coefficient of 0.015625
    // give 0.25. With d = 0, lexel offset 8 then lies at 2.
    const F32 L = 1.0f / (W * texGenS[s]);
    Point3F p;
    p[s] = (F32(info.mLexelOffset.x) / W - texGenS.d) / texGenS[s];
    // Uses the same lexel length as s, so the map's height is not needed.
    p[t] = (F32(info.mLexelOffset.y) * L * texGenT[t] - texGenT.d) / texGenT[t];
    // Solves the plane equation for the remaining coordinate, which puts the point on the surface.
    p[a] = -(plane[s] * p[s] + plane[t] * p[t] + plane.d) / plane[a];
    const Point3F world = toWorld(inst, p);
    info.mWorldPosition = Point3D(world);

    // Gives the change along a for one unit along keep, staying on the plane; it equals -n[keep] /
    // n[a]. A normal of 0.6 along keep and 0.8 along a gives -0.75. The clamp matters because
    // rounding can push a component just past 1, where acos() has no result.
    auto slope = [&](S32 keep, S32 zero) {
        Point3F n = plane.getNormal();
        n[zero] = 0;
        if (n.lenSquared() == 0.0f)
            return 0.0f;
        n.normalize();
        const F32 angle = std::acos(std::clamp(n[a], -1.0f, 1.0f));
        return n[keep] >= 0 ? -std::tan(angle) : std::tan(angle);
    };
    Point3F sDir(0, 0, 0), tDir(0, 0, 0);
    sDir[s] = 1;
    sDir[a] = slope(s, t);
    tDir[t] = 1;
    tDir[a] = slope(t, s);
    // Steps go to the world as the surface's points do: scaled in the building's own axes, then
    // turned. (Turning first puts the lexels off the surface of a turned building scaled
    // unequally along its axes.)
    MatrixF rotation = inst->getTransform();
    rotation.setPosition(Point3F(0, 0, 0));
    Point3F sv = sDir * L, tv = tDir * L;
    sv.convolve(inst->getScale());
    tv.convolve(inst->getScale());
    rotation.mulV(sv);
    rotation.mulV(tv);
    info.mLightMapSVector = Point3D(sv);
    info.mLightMapTVector = Point3D(tv);
    return true;
}

// Does a share of the surfaces, not the work of one light: the argument only tells whether this is
// the last of mLights, which finishes whatever remains. With 10 surfaces and 3 lights the calls
// take 3, 3 and 4. With 2 surfaces and 3 lights the share is 0, yet a call still does one surface
// before the test, so the calls take 1, 1 and none.
void InteriorProxy::light(LightInfo* light) {
    ++lkStatistics::lkInteriorObjectIlluminationCount;
    U32 done = 0;
    const bool last = !mLights.empty() && light == mLights.last();
    while (mSurfaceCursor < mSurfaces.size()) {
        lkProcessSurface(*mSurfaces[mSurfaceCursor]);
        ++mSurfaceCursor;
        ++done;
        if (done >= mSurfacesPerLight && !last)
            break;
    }
}

// Gathers the contributions of the lights in one planar map and merges them into the instance's
// bitmap once.
void InteriorProxy::lkProcessSurface(lkSurfaceInfo& info) {
    InteriorInstance* inst = instance();
    if (!inst)
        return;
    lkPlanarLightMap map(U32(info.mLexelExtent.x), U32(info.mLexelExtent.y), inst, info.mInterior, info.mSurfaceIndex,
                         info.mStaticMesh, info.mSurfacePlane, info.mSmoothingVerts);
    map.mWorldPosition = info.mWorldPosition;
    map.mLightMapSVector = info.mLightMapSVector;
    map.mLightMapTVector = info.mLightMapTVector;
    map.lkSetupLighting();
    for (LightInfo* light : mLights) {
        bool takes;
        if (light->mType == LightInfo::Vector) {
            takes = info.mSunLit;
        } else {
            // A light behind the plane still counts if its local ambient is strong enough and
            // double-sided, or if a smoothing normal faces it. The vertex loop stops at the first
            // such normal.
            takes = (light->mLocalAmbientAmount > kMinColour && light->mDoubleSidedAmbient) ||
                    info.mSurfacePlane.distToPlane(light->mPosition) > 0;
            for (U32 v = 0; v < info.mSmoothingVerts.size() && !takes; ++v)
                takes = mDot(info.mSmoothingVerts[v].mNormal, light->mPosition - info.mSmoothingVerts[v].mPoint) > 0;
        }
        if (takes)
            map.lkCalculateLighting(light);
    }
    // Leaving here keeps the instance without a copy of a base map that no light changed, so
    // getPersistInfo() has nothing to store for it.
    if (!map.lkIsDirty())
        return;
    const U32 interiorHandle = info.mInterior->getLMHandle();
    // The copy must exist before the bitmap is fetched, so that merging writes to the instance's
    // own map and not to the base map.
    gInteriorLMManager.duplicateBaseLightmap(interiorHandle, inst->getLMHandle(), info.mLightMapIndex);
    GBitmap* bitmap = gInteriorLMManager.getBitmap(interiorHandle, inst->getLMHandle(), info.mLightMapIndex);
    // A negative offset would become a huge number in the unsigned casts, so such a surface is not
    // merged.
    if (bitmap && info.mLexelOffset.x >= 0 && info.mLexelOffset.y >= 0)
        map.lkMergeLighting(bitmap, U32(info.mLexelOffset.x), U32(info.mLexelOffset.y));
}

// Waits for the last light because light() spreads the surfaces over its calls, and before that
// some maps are unfinished.
void InteriorProxy::postLight(bool lastLight) {
    InteriorInstance* inst = instance();
    if (inst && lastLight)
        inst->rebuildVertexColors();
}

// Puts stored vertex colours and light maps back into the instance. The vertex counts are checked
// for every level before a colour is written. The light maps are checked one at a time as they are
// copied, so a false from that part can leave the colours and earlier maps already replaced.
bool InteriorProxy::setPersistInfo(PersistInfo::PersistChunk* chunk) {
    ObjectProxy::setPersistInfo(chunk);
    auto* interiorChunk = dynamic_cast<PersistInfo::InteriorChunk*>(chunk);
    InteriorInstance* inst = instance();
    if (!interiorChunk || !inst)
        return false;
    const U32 levels = inst->getNumDetailLevels();
    if (SceneLighting::smUseVertexLighting != Interior::smUseVertexLighting ||
        levels != interiorChunk->mVertexCounts.size())
        return false;
    // Each level's stored count must be the instance's own (one colour per winding entry of the
    // level), or the colours would run past them.
    for (U32 d = 0; d < levels; ++d) {
        if (!inst->getVertexColorsNormal(d) || !inst->getVertexColorsAlarm(d) ||
            inst->getDetailLevel(d)->mWindings.size() != interiorChunk->mVertexCounts[d])
            return false;
    }
    // The chunk holds the colours of the levels end to end. With counts of 30 and 12, the second
    // level reads entries 30 to 41.
    U32 next = 0;
    for (U32 d = 0; d < levels; ++d) {
        const U32 count = interiorChunk->mVertexCounts[d];
        Vector<ColorI>* normal = inst->getVertexColorsNormal(d);
        Vector<ColorI>* alarm = inst->getVertexColorsAlarm(d);
        // Colours not built yet (nothing drawn so far) are sized to the level here.
        normal->setSize(count);
        if (interiorChunk->mHasAlarmState)
            alarm->setSize(count);
        for (U32 k = 0; k < count; ++k) {
            (*normal)[k] = interiorChunk->mNormalVertexColors[next + k];
            if (interiorChunk->mHasAlarmState)
                (*alarm)[k] = interiorChunk->mAlarmVertexColors[next + k];
        }
        next += count;
    }
    if (SceneLighting::smUseVertexLighting)
        return true;
    if (levels != interiorChunk->mLightMapCounts.size())
        return false;
    // Runs on across the levels, unlike k: with counts of 2 and 3, the second level reads maps 2
    // to 4.
    U32 stored = 0;
    for (U32 d = 0; d < levels; ++d) {
        Interior* interior = inst->getDetailLevel(d);
        const U32 handles = gInteriorLMManager.getHandles(interior->getLMHandle(), 0).size();
        if (interiorChunk->mLightMapCounts[d] > handles)
            return false;
        for (U32 k = 0; k < interiorChunk->mLightMapCounts[d]; ++k, ++stored) {
            const U32 index = interiorChunk->mLightMapIndices[stored];
            GBitmap* from = interiorChunk->mLightMaps[stored];
            if (index >= handles)
                return false;
            GBitmap* base = gInteriorLMManager.getBitmap(interior->getLMHandle(), 0, index);
            if (!from || !base ||
                std::max(1u, from->getWidth()) != std::max(1u, base->getWidth()) ||
                std::max(1u, from->getHeight()) != std::max(1u, base->getHeight()) || from->format != GBitmap::RGB ||
                from->bytesPerPixel != 3)
                return false;
            gInteriorLMManager.duplicateBaseLightmap(interior->getLMHandle(), inst->getLMHandle(), index);
            GBitmap* to = gInteriorLMManager.getBitmap(interior->getLMHandle(), inst->getLMHandle(), index);
            if (!to || to->bytesPerPixel != 3 || to->getWidth() != from->getWidth() ||
                to->getHeight() != from->getHeight())
                return false;
            // One run over the whole bitmap, which is why both sides were checked for equal size
            // and 3 bytes per pixel. A 128 x 64 map copies 24576 bytes.
            std::memcpy(to->getAddress(0, 0), from->getAddress(0, 0), size_t(from->getWidth()) * from->getHeight() * 3);
        }
    }
    return true;
}

// Collects what setPersistInfo() reads back. Entries are appended, so the chunk's lists have to be
// empty at the start, and after a false they may be partly filled.
bool InteriorProxy::getPersistInfo(PersistInfo::PersistChunk* chunk) {
    ObjectProxy::getPersistInfo(chunk);
    auto* interiorChunk = dynamic_cast<PersistInfo::InteriorChunk*>(chunk);
    InteriorInstance* inst = instance();
    if (!interiorChunk || !inst || inst->getLMHandle() == InteriorLMManager::BadHandle)
        return false;
    const U32 levels = inst->getNumDetailLevels();
    // One level with an alarm state makes every level store alarm colours, so the normal and alarm
    // lists stay equally long and share one offset when read back.
    interiorChunk->mHasAlarmState = false;
    for (U32 d = 0; d < levels; ++d)
        interiorChunk->mHasAlarmState |= inst->getDetailLevel(d)->mHasAlarmState;
    for (U32 d = 0; d < levels; ++d) {
        Vector<ColorI>* normal = inst->getVertexColorsNormal(d);
        Vector<ColorI>* alarm = inst->getVertexColorsAlarm(d);
        const U32 count = inst->getDetailLevel(d)->mWindings.size();
        // Colours are kept only as the instance's light maps give them.
        if (!normal || normal->size() != count || (interiorChunk->mHasAlarmState && (!alarm || alarm->size() != count)))
            return false;
        interiorChunk->mVertexCounts.push_back(count);
        for (U32 k = 0; k < count; ++k) {
            interiorChunk->mNormalVertexColors.push_back((*normal)[k]);
            if (interiorChunk->mHasAlarmState)
                interiorChunk->mAlarmVertexColors.push_back(k < alarm->size() ? (*alarm)[k] : (*normal)[k]);
        }
    }
    // The light maps the instance holds a copy of: those that lighting wrote into.
    for (U32 d = 0; d < levels; ++d) {
        Interior* interior = inst->getDetailLevel(d);
        const U32 handle = interior->getLMHandle();
        U32 stored = 0;
        if (handle != Interior::NoLMHandle) {
            const Vector<TextureHandle*>& own = gInteriorLMManager.getHandles(handle, inst->getLMHandle());
            for (U32 k = 0; k < own.size(); ++k) {
                if (!own[k])
                    continue;
                GBitmap* bitmap = gInteriorLMManager.getBitmap(handle, inst->getLMHandle(), k);
                if (!bitmap || bitmap->format != GBitmap::RGB || bitmap->bytesPerPixel != 3)
                    return false;
                // The index and the bitmap are pushed together because they are paired by position
                // when restored.
                interiorChunk->mLightMapIndices.push_back(k);
                interiorChunk->mLightMaps.push_back(new GBitmap(*bitmap));
                ++stored;
            }
        }
        // Pushed even when it is 0, since setPersistInfo() expects one count per detail level.
        interiorChunk->mLightMapCounts.push_back(stored);
    }
    return true;
}
