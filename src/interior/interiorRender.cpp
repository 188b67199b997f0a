// Drawing one detail level of an interior: light-mapped surfaces zone by zone through shared
// index arrays, the environment-mapped second pass, point lights added as blended strips and the
// static meshes lit by the light manager.
//
// Texture units while the surfaces are drawn:
//   0      light map      light-map coordinates through their index array     replace
//   1      base texture   base coordinates through their index array          modulate, exposure
//   2, 3   detail maps    base coordinates scaled 4 and 8 by the texture matrix  exposure
//   2 or 4 fog texture    object-linear generation from the two fog planes    interpolate by its alpha
#include "interior/interiorRender.h"
#include "interior/interior.h"

#include "gfx/dgl.h"
#include "gfx/gTexManager.h"
#include "gfx/glState.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/interiorLMManager.h"
#include "light/lightManager.h"
#include "math/mathUtils.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"

#include <cmath>

extern bool gOpenGLDisableARBMT;

// Holds the GL enum of the unit, not a plain number. renderPrepList chooses it for the current
// interior, and renderARB and renderPostList rely on that choice, so these calls must not be
// interleaved between interiors.
U32 sFogTextureUnit = GL_TEXTURE0_ARB + 2;
Point3F lkOSCamPosition(0, 0, 0);
U16* lkEnvironPolyList = nullptr;
U32 lkEnvironPolyListSize = 0;
U16* lkActivePolyList = nullptr;
U32 lkActivePolyListSize = 0;

namespace {

constexpr GLenum unit(U32 n) {
    return GLenum(GL_TEXTURE0_ARB + n);
}

Vector<U16>& environmentSurfaces() {
    static Vector<U16> surfaces;
    return surfaces;
}

// Falls back to name 0, OpenGL's default texture, when there is no list or the index is out of
// range.
U32 materialGLName(MaterialList* materials, U32 index) {
    if (!materials || index >= materials->size())
        return 0;
    return materials->getMaterial(index).getGLName();
}

// Each coordinate is a plane equation evaluated at the point: with planeS (0.25, 0, 0) and d 0.5,
// a point at x = 2 gets s = 1.0.
Point2F texGen(const Interior::TexGenPlanes& gen, const Point3F& p) {
    return Point2F(mDot(gen.planeS, p) + gen.planeS.d, mDot(gen.planeT, p) + gen.planeT.d);
}

bool multitexture() {
    return gGLState.suppARBMultitexture && !gOpenGLDisableARBMT;
}

void setTexEnvMode(GLenum mode) {
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(mode));
}

// OpenGL numbers the source and operand enums of a combiner consecutively, so adding n to the
// constant for argument 0 names argument n.
void setCombineSource(GLenum rgbOrAlphaSource, GLenum operandBase, U32 n, GLenum source, GLenum operand) {
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(rgbOrAlphaSource + n), GLint(source));
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(operandBase + n), GLint(operand));
}

} // namespace

namespace InteriorRender {

// Refills one list shared by all interiors with the surfaces that are visible and have a loaded
// environment map. renderPostList reads it later, so it has to be filled for the interior about to
// be drawn.
void setEnvironmentSurfaces(const Interior& interior) {
    Vector<U16>& list = environmentSurfaces();
    list.clear();
    if (interior.mEnvironmentMapCount) {
        for (U32 i = 0; i < interior.mSurfaces.size(); ++i) {
            const Interior::Surface& surface = interior.mSurfaces[i];
            if (surface.surfaceFlags & Interior::SurfaceHidden)
                continue;
            const U32 t = surface.textureIndex;
            if (t < interior.mEnvironmentMaps.size() && interior.mEnvironmentMaps[t] && *interior.mEnvironmentMaps[t])
                list.push_back(U16(i));
        }
    }
    // The globals point into the list's own storage, so they are set again after each refill,
    // which may have moved it. They stay valid until the next one.
    lkEnvironPolyList = list.address();
    lkEnvironPolyListSize = list.size();
}

// Keeps the caller's pointer without copying, so the array has to outlive its use. A null pointer
// forces the count to 0.
void setActiveSurfaces(const U16* surfaces, U32 count) {
    lkActivePolyList = const_cast<U16*>(surfaces);
    lkActivePolyListSize = surfaces ? count : 0;
}

U32 glNameOf(const TextureHandle* handle) {
    return handle ? handle->getGLName() : 0;
}

} // namespace InteriorRender

void Interior::setupFog(SceneState*) {}

void Interior::clearFog() {}

// The position is global and in object space; the environment pass subtracts it from vertex
// positions, so it has to be set for the interior being drawn.
void Interior::setOSCamPosition(const Point3F& pos) {
    lkOSCamPosition = pos;
}

// Sets up the texture units and arrays that the zone draws share. Call it after
// setupActivePolyList, which computes the fog planes loaded here, then call render for the zones,
// and finish with renderPostList, which takes this state down again.
void Interior::renderPrepList() {
    zuvedEnable(GL_BLEND);
    zuvedDisable(GL_CULL_FACE);
    zuvedEnable(GL_TEXTURE_2D);

    // Detail maps occupy units 2 and 3, which pushes the fog up to unit 4; without them fog takes
    // unit 2.
    if (mDetailMapping.lkIsEnabled()) {
        mDetailMapping.lkEnableDetailMapping(mTexCoords.address(), 8);
        sFogTextureUnit = unit(4);
    } else {
        sFogTextureUnit = unit(2);
    }

    zuvedActiveTextureARB(unit(0));
    zuvedEnable(GL_TEXTURE_2D);
    setTexEnvMode(GL_REPLACE);
    zuvedActiveTextureARB(unit(1));
    zuvedEnable(GL_TEXTURE_2D);
    setTexEnvMode(GL_MODULATE);

    // Fog: colour = fog.rgb * fog.a + previous.rgb * (1 - fog.a), alpha = fog.a.
    zuvedActiveTextureARB(sFogTextureUnit);
    zuvedEnable(GL_TEXTURE_2D);
    setTexEnvMode(GL_COMBINE_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
    setCombineSource(GL_SOURCE0_RGB_ARB, GL_OPERAND0_RGB_ARB, 0, GL_TEXTURE, GL_SRC_COLOR);
    setCombineSource(GL_SOURCE0_RGB_ARB, GL_OPERAND0_RGB_ARB, 1, GL_PREVIOUS_ARB, GL_SRC_COLOR);
    setCombineSource(GL_SOURCE0_RGB_ARB, GL_OPERAND0_RGB_ARB, 2, GL_TEXTURE, GL_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    setCombineSource(GL_SOURCE0_ALPHA_ARB, GL_OPERAND0_ALPHA_ARB, 0, GL_TEXTURE, GL_SRC_ALPHA);
    zuvedTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    zuvedTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    // Object-linear generation applies the planes to untransformed vertices, so they must be in
    // the interior's object space. S follows distance and T follows height.
    zuvedTexGenfv(GL_S, GL_OBJECT_PLANE, mFogDistancePlane);
    zuvedTexGenfv(GL_T, GL_OBJECT_PLANE, mFogHeightPlane);
    zuvedEnable(GL_TEXTURE_GEN_S);
    zuvedEnable(GL_TEXTURE_GEN_T);

    zuvedActiveTextureARB(unit(1));
    // Blending is on, but ONE and ZERO make it a plain overwrite, which also puts the fog's alpha
    // into the destination.
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    LightManager::lkSetupExposureRendering();

    zuvedActiveTextureARB(unit(0));
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    // The stride is that of the padded point, which steps over whatever follows the three
    // coordinates in each element.
    zuvedVertexPointer(3, GL_FLOAT, sizeof(ItrPaddedPoint), mPoints.address());
    zuvedClientActiveTextureARB(unit(1));
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexCoordPointer(2, GL_FLOAT, sizeof(Point2F), mTexCoords.address());
    zuvedClientActiveTextureARB(unit(0));
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexCoordPointer(2, GL_FLOAT, sizeof(Point2F), mLMTexCoords.address());
}

void Interior::render(U32 zone, bool alarmState, MaterialList* materials, U32 instanceLMHandle, const Vector<ColorI>*,
                      const Vector<ColorI>*) {
    renderARB(zone, alarmState, materials, instanceLMHandle);
}

// Draws one zone, switching textures only where they change. The alarm state affects only which
// list of light-map indices is read.
void Interior::renderARB(U32 zone, bool alarmState, MaterialList* materials, U32 instanceLMHandle) {
    const Vector<U32>& lightMaps = alarmState ? mAlarmLMapIndices : mNormalLMapIndices;

    zuvedEnableClientState(ZUVED_INDEX_ARRAYS);
    zuvedActiveTextureARB(sFogTextureUnit);
    TextureHandle fog = gClientSceneGraph ? gClientSceneGraph->getFogTexture() : TextureHandle();
    zuvedBindTexture(GL_TEXTURE_2D, fog.getGLName());
    zuvedActiveTextureARB(unit(0));

    // Positions, base coordinates and light-map coordinates have separate index arrays, yet one
    // winding range selects from all three. The arrays must therefore run parallel: entry k of
    // each describes the same strip vertex.
    zuvedVertexIndexPointerZORVIK(mWindings.address());
    // The detail units use the same coordinate indices as the base texture on unit 1. The loop
    // counts down, and unit 0 is then given the light-map indices.
    for (U32 u : {3u, 2u, 1u}) {
        zuvedClientActiveTextureARB(unit(u));
        zuvedTextureIndexPointerZORVIK(mTexCoordIndices.address());
    }
    zuvedClientActiveTextureARB(unit(0));
    zuvedTextureIndexPointerZORVIK(mLMTexCoordIndices.address());
    zuvedColor4f(1, 1, 1, 1);

    if (zone < mZones.size()) {
        const Zone& z = mZones[zone];
        // Nothing bound yet in this loop: the first surface always binds.
        bool baseBound = false, lightMapBound = false;
        U32 lastBase = 0, lastLightMap = 0;
        for (U32 j = z.surfaceStart; j < z.surfaceStart + z.surfaceCount; ++j) {
            const U32 s = mZoneSurfaces[j];
            const Surface& surface = mSurfaces[s];
            if (surface.surfaceFlags & SurfaceHidden)
                continue;
            const U32 base = materialGLName(materials, surface.textureIndex);
            // Consecutive surfaces with the same texture share a bind: names 5, 5, 7, 5 cause
            // three binds. The detail map follows the base texture, so it is bound at the same
            // moment.
            if (!baseBound || base != lastBase) {
                baseBound = true;
                lastBase = base;
                zuvedActiveTextureARB(unit(1));
                zuvedBindTexture(GL_TEXTURE_2D, base);
                mDetailMapping.lkBindDetailMap(surface.textureIndex);
                // Unit 0 has to be active again here, because the light map below is bound without
                // selecting a unit.
                zuvedActiveTextureARB(unit(0));
            }
            const U32 lightMap = lightMaps[s];
            if (!lightMapBound || lightMap != lastLightMap) {
                lightMapBound = true;
                lastLightMap = lightMap;
                // An interior that is not registered with the light-map manager has no handle, and
                // name 0 is bound instead.
                TextureHandle* handle = mLMHandle != NoLMHandle
                                            ? gInteriorLMManager.getHandle(mLMHandle, instanceLMHandle, lightMap)
                                            : nullptr;
                zuvedBindTexture(GL_TEXTURE_2D, InteriorRender::glNameOf(handle));
            }
            zuvedDrawArrays(GL_TRIANGLE_STRIP, GLint(surface.windingStart), GLsizei(surface.windingCount));
        }
    }
    zuvedDisableClientState(ZUVED_INDEX_ARRAYS);
}

// Undoes what renderPrepList enabled, then draws the environment reflections over the finished
// surfaces. It reads sFogTextureUnit, so it has to run before another interior's renderPrepList
// can change the unit.
void Interior::renderPostList() {
    mDetailMapping.lkDisableDetailMapping();
    zuvedActiveTextureARB(sFogTextureUnit);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_TEXTURE_GEN_S);
    zuvedDisable(GL_TEXTURE_GEN_T);
    zuvedClientActiveTextureARB(unit(1));
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedClientActiveTextureARB(unit(0));
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    // The exposure setup was made with unit 1 active, so that unit is selected again for the
    // reset.
    zuvedActiveTextureARB(unit(1));
    LightManager::lkResetExposureRendering();
    zuvedActiveTextureARB(unit(0));

    if (smRenderEnvironmentMaps && lkEnvironPolyListSize != 0) {
        zuvedActiveTextureARB(unit(0));
        zuvedEnable(GL_TEXTURE_2D);
        setTexEnvMode(GL_MODULATE);
        zuvedActiveTextureARB(unit(1));
        zuvedEnable(GL_TEXTURE_2D);
        setTexEnvMode(GL_REPLACE);
        // Unit 0 yields the base texture's alpha times the factor in the vertex colour. An
        // environment texture without alpha replaces only the colour on unit 1, so that product is
        // the blend weight: alpha 0.5 and factor 0.4 mix in 20 percent of the reflection.
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        bool bound0 = false, bound1 = false;
        U32 last0 = 0, last1 = 0;
        for (U32 e = 0; e < lkEnvironPolyListSize; ++e) {
            const U32 s = lkEnvironPolyList[e];
            // The list is global and may have been filled for an interior with more surfaces;
            // indices beyond this one's are passed over.
            if (s >= mSurfaces.size())
                continue;
            const Surface& surface = mSurfaces[s];
            const U32 base = materialGLName(mMaterialList, surface.textureIndex);
            const U32 env = surface.textureIndex < mEnvironmentMaps.size()
                                ? InteriorRender::glNameOf(mEnvironmentMaps[surface.textureIndex])
                                : 0;
            if (!bound0 || base != last0) {
                bound0 = true, last0 = base;
                zuvedActiveTextureARB(unit(0));
                zuvedBindTexture(GL_TEXTURE_2D, base);
            }
            if (!bound1 || env != last1) {
                bound1 = true, last1 = env;
                zuvedActiveTextureARB(unit(1));
                zuvedBindTexture(GL_TEXTURE_2D, env);
            }
            // The flip bit is applied so that the normal points out of the visible side.
            const PlaneF plane = getFlippedPlane(surface.planeIndex);
            const Point3F n(plane.x, plane.y, plane.z);
            const F32 factor =
                surface.textureIndex < mEnvironmentFactors.size() ? mEnvironmentFactors[surface.textureIndex] : 1.0f;
            zuvedColor4f(1, 1, 1, factor);
            zuvedBegin(GL_TRIANGLE_STRIP);
            for (U32 k = surface.windingStart; k < surface.windingStart + surface.windingCount; ++k) {
                const Point3F& p = mPoints[mWindings[k]].point;
                const Point2F st = texGen(mTexGenEQs[surface.texGenIndex], p);
                zuvedMultiTexCoord2fARB(unit(0), st.x, st.y);
                // The surface normal is constant, but the vector from the camera differs at each
                // vertex, which makes the reflection vary across the strip.
                const Point2F r = sphereMapCoord(n, p - lkOSCamPosition);
                zuvedMultiTexCoord2fARB(unit(1), r.x, r.y);
                zuvedVertex3fv(&p.x);
            }
            zuvedEnd();
        }
    }
    zuvedDisable(GL_BLEND);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
}

// Mirrors eye about the surface, which needs a unit normal, and maps the result to the sphere map.
// For normal (0, 0, 1) and eye (0.6, 0, -0.8), r is (0.6, 0, 0.8), m is about 3.79 and the
// coordinates are about (0.66, 0.5).
Point2F Interior::sphereMapCoord(const Point3F& normal, const Point3F& eye) {
    const Point3F r = eye - normal * (2.0f * mDot(normal, eye));
    const F32 m = 2.0f * std::sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0f) * (r.z + 1.0f));
    // A reflection straight back along -z has no direction on the sphere map: its centre.
    if (!(m > 0.0f))
        return Point2F(0.5f, 0.5f);
    return Point2F(0.5f + r.x / m, 0.5f + r.y / m);
}

// Tells whether a light reaches a surface's plane from its visible side; a double-sided light may
// be on either side. The distance is measured from the unflipped plane and is written even when
// the result is false.
bool Interior::lightFacesSurface(const LightInfo& light, const Point3F& osLight, U32 surface, F32* distance) const {
    const Surface& s = mSurfaces[surface];
    const PlaneF& plane = getPlane(s.planeIndex);
    const F32 d = mDot(plane, osLight) + plane.d;
    const F32 facing = planeIsFlipped(s.planeIndex) ? -d : d;
    if (distance)
        *distance = d;
    if (!light.mDoubleSidedAmbient && facing < 0.0f)
        return false;
    // The strict comparison matters to renderLights, which divides by the square root of r * r - d
    // * d; a light exactly one radius away would make that zero.
    return std::fabs(d) < light.mRadius;
}

// Adds one light to the listed surfaces by drawing their strips again, with the falloff texture on
// unit 0 and the base texture on unit 1.
void Interior::renderLights(LightInfo* light, const MatrixF& worldToObject, const Point3F& scale,
                            const Vector<U32>& surfaces) {
    Point3F L = light->mPosition;
    // Brings the light into the object space of the vertices: first undo the placement, then the
    // scale.
    worldToObject.mulP(L);
    L.x /= scale.x, L.y /= scale.y, L.z /= scale.z;
    const F32 r = light->mRadius;
    const U32 falloff = InteriorRender::glNameOf(mLightFalloffTexture);

    if (multitexture()) {
        zuvedActiveTextureARB(unit(1));
        zuvedDisable(GL_TEXTURE_2D);
    }
    zuvedActiveTextureARB(unit(0));
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, falloff);
    setTexEnvMode(GL_MODULATE);
    zuvedActiveTextureARB(unit(1));
    zuvedEnable(GL_TEXTURE_2D);
    LightManager::lkSetupExposureRendering();
    zuvedBindTexture(GL_TEXTURE_2D, falloff);
    zuvedActiveTextureARB(unit(0));
    zuvedEnable(GL_BLEND);
    // Additive: the destination is kept whole and the light's contribution, weighted by its alpha,
    // goes on top, so several lights sum.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    zuvedEnable(GL_POLYGON_OFFSET_FILL);
    // The strips coincide with surfaces already in the depth buffer. The negative offset draws
    // them slightly nearer to avoid flicker, and depth writes are off so that the shifted depths
    // are not stored.
    zuvedPolygonOffset(-0.075f, -0.075f);
    zuvedDepthMask(GL_FALSE);
    // Unit 1 stays active through the loop, where base textures are bound without selecting a
    // unit.
    zuvedActiveTextureARB(unit(1));

    // The falloff texture was just bound on unit 1: the first surface's base replaces it.
    bool baseBound = false;
    U32 lastBase = 0;
    for (U32 index : surfaces) {
        if (index >= mSurfaces.size())
            continue;
        const Surface& surface = mSurfaces[index];
        const U32 base = materialGLName(mMaterialList, surface.textureIndex);
        if (!baseBound || base != lastBase) {
            baseBound = true, lastBase = base;
            zuvedBindTexture(GL_TEXTURE_2D, base);
        }
        F32 d = 0.0f;
        if (!lightFacesSurface(*light, L, index, &d))
            continue;
        const PlaneF& plane = getPlane(surface.planeIndex);
        const Point3F N(plane.x, plane.y, plane.z);
        // N and d both come from the unflipped plane, so this is the point of the plane nearest
        // the light whichever way the surface faces.
        const Point3F Q = L - N * d;
        // The light's sphere cuts the plane in a circle of radius sqrt(r * r - d * d) around Q.
        // For r = 5 and d = 3 that radius is 4 and k is 0.25.
        const F32 k = 1.0f / std::sqrt(r * r - d * d);
        Point3F U, V;
        // U and V span the plane. The helper axis is z unless the normal is nearly parallel to it,
        // where the cross product would shrink towards zero; then y is used.
        mCross(N, std::fabs(N.z) < 0.9f ? Point3F(0, 0, 1) : Point3F(0, 1, 0), &U);
        mCross(N, U, &V);
        U.normalize();
        V.normalize();
        const F32 uq = mDot(U, Q), vq = mDot(V, Q);
        // Alpha falls linearly with the distance from the plane: r = 5 and d = 3 give 0.4. The
        // falloff across the plane comes from the texture.
        zuvedColor4f(light->mColor.red, light->mColor.green, light->mColor.blue, (r - std::fabs(d)) / r);
        zuvedBegin(GL_TRIANGLE_STRIP);
        for (U32 j = surface.windingStart; j < surface.windingStart + surface.windingCount; ++j) {
            const Point3F& p = mPoints[mWindings[j]].point;
            // Maps the circle onto the falloff texture. With k = 0.25 the point Q gets 0.5, and
            // points 4 units away along U get 0 and 1; anything beyond lies outside the texture's
            // 0 to 1 range.
            zuvedMultiTexCoord2fARB(unit(0), 0.5f * (1.0f + k * (mDot(U, p) - uq)),
                                    0.5f * (1.0f + k * (mDot(V, p) - vq)));
            const Point2F st = texGen(mTexGenEQs[surface.texGenIndex], p);
            zuvedMultiTexCoord2fARB(unit(1), st.x, st.y);
            zuvedVertex3fv(&p.x);
        }
        zuvedEnd();
    }

    zuvedDisable(GL_POLYGON_OFFSET_FILL);
    zuvedDepthMask(GL_TRUE);
    zuvedActiveTextureARB(unit(1));
    LightManager::lkResetExposureRendering();
    zuvedActiveTextureARB(unit(0));
    setTexEnvMode(GL_REPLACE);
    zuvedDisable(GL_BLEND);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
}

// Draws the meshes in an opaque and a translucent pass, choosing lights for each mesh from its
// world-space bounds. It must be called with the instance's matrix pushed on the model view stack,
// because it pops that entry.
void Interior::renderStaticMeshes(SceneObject* instance, U32 instanceLMHandle) {
    LightManager* lights =
        gClientSceneGraph ? dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager()) : nullptr;
    const MatrixF& transform = instance->getRenderTransform();
    const Point3F& scale = instance->getScale();

    zuvedActiveTextureARB(unit(1));
    zuvedEnable(GL_TEXTURE_2D);
    LightManager::lkSetupExposureRendering();
    zuvedActiveTextureARB(unit(0));
    zuvedEnable(GL_TEXTURE_2D);
    setTexEnvMode(GL_COMBINE_ARB);
    // Unit 0 adds its texture to the incoming colour, which on the first unit is the lit vertex
    // colour. Alpha comes from the texture alone.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    setCombineSource(GL_SOURCE0_RGB_ARB, GL_OPERAND0_RGB_ARB, 0, GL_TEXTURE, GL_SRC_COLOR);
    setCombineSource(GL_SOURCE0_RGB_ARB, GL_OPERAND0_RGB_ARB, 1, GL_PREVIOUS_ARB, GL_SRC_COLOR);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    setCombineSource(GL_SOURCE0_ALPHA_ARB, GL_OPERAND0_ALPHA_ARB, 0, GL_TEXTURE, GL_SRC_ALPHA);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    // The caller's model view holds the instance placement; meshes are placed in world space.
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();

    auto pass = [&](bool translucent) {
        for (ConstructorSimpleMesh* mesh : mStaticMeshes) {
            if (!mesh->containsPrimitiveType(translucent))
                continue;
            Box3F meshBox, box;
            // Two steps, because the bounds are in mesh space: first into the interior's space,
            // then with the instance's transform and scale into the world.
            MathUtils::transformBoundingBox(mesh->bounds, mesh->transform, mesh->scale, meshBox);
            MathUtils::transformBoundingBox(meshBox, transform, scale, box);
            if (lights) {
                lights->lkSetupLights(instance, box, LightManager::lkMaxBestLights);
                if (!translucent)
                    lights->lkFilterLights(false, true);
                // Installed before the mesh's own matrices are pushed, while the model view is
                // still the world one; OpenGL transforms a light's position by the matrix current
                // when it is set.
                lights->lkInstallLights();
            }
            const GLfloat white[4] = {1, 1, 1, 1};
            zuvedMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
            zuvedPushMatrix();
            // The last matrix multiplied acts first on a vertex: mesh scale, mesh transform,
            // instance scale, then instance transform.
            dglMultMatrix(&transform);
            zuvedScalef(scale.x, scale.y, scale.z);
            dglMultMatrix(&mesh->transform);
            zuvedScalef(mesh->scale.x, mesh->scale.y, mesh->scale.z);
            mesh->render(translucent, true, true, true, mLMHandle, instanceLMHandle);
            zuvedPopMatrix();
            if (lights)
                lights->lkResetLights();
        }
    };
    // Opaque parts go first so that the translucent ones blend over them. A mesh that has both
    // kinds is drawn in both passes.
    pass(false);
    zuvedEnable(GL_POLYGON_OFFSET_FILL);
    zuvedPolygonOffset(-0.075f, -0.075f);
    zuvedDisable(GL_CULL_FACE);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    pass(true);

    // Balances the pop made before the passes, so that the caller's own pop still matches. The new
    // entry is a copy of the matrix beneath, not the instance placement.
    zuvedPushMatrix();
    zuvedActiveTextureARB(unit(1));
    LightManager::lkResetExposureRendering();
    zuvedDisable(GL_TEXTURE_2D);
    zuvedActiveTextureARB(unit(0));
    setTexEnvMode(GL_REPLACE);
    zuvedDisable(GL_CULL_FACE);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    zuvedDisable(GL_BLEND);
    zuvedPolygonOffset(0, 0);
    zuvedDisable(GL_POLYGON_OFFSET_FILL);
}

// Draws relative to the model view the caller has set, without choosing lights or changing blend
// state. Opaque parts of all meshes come before the translucent ones, and each draw restores the
// matrix it found.
void Interior::renderStaticMeshesSimple(bool bindTextures, bool bindLightMaps, U32 instanceLMHandle) {
    for (bool translucent : {false, true})
        for (ConstructorSimpleMesh* mesh : mStaticMeshes) {
            if (!mesh->containsPrimitiveType(translucent))
                continue;
            zuvedPushMatrix();
            dglMultMatrix(&mesh->transform);
            zuvedScalef(mesh->scale.x, mesh->scale.y, mesh->scale.z);
            mesh->render(translucent, bindTextures, bindLightMaps, true, mLMHandle, instanceLMHandle);
            zuvedPopMatrix();
        }
}
