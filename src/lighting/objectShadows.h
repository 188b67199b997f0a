// The dynamic shadows of one shape-based object, one cached Shadow per casting light, and the
// monitor that knows every such set and frees shadows not drawn for six seconds.
#pragma once

#include "core/tVector.h"
#include "game/shapes/shapeBase.h"
#include "light/hashMultimap.h"
#include "math/mPoint.h"

class SceneObject;
class Shadow;
class TSShapeInstance;
class WheeledVehicle;
struct LightInfo;

class lkObjectShadows : public ShapeShadowRecord {
public:
    using ShadowMap = hash_multimap<LightInfo*, Shadow*>;

    lkObjectShadows() = default;
    ~lkObjectShadows() override;
    lkObjectShadows(const lkObjectShadows&) = delete;
    lkObjectShadows& operator=(const lkObjectShadows&) = delete;

    // Deletes every cached shadow (the entries stay, null) and leaves the monitor.
    void lkClearMap();
    void lkRender(SceneObject* object, TSShapeInstance* shapeInstance, F32 distance, F32 fogAmount,
                  F32 genericShadowLevel, F32 noShadowLevel, U32 shadowNode, bool shadowCanMove, bool shadowCanAnimate);
    Point3F lkGetShadowLightDirection(SceneObject* object, Shadow* shadow);
    // Where a wheeled vehicle's tyre is drawn into its shadow mask.
    static MatrixF tyreTransform(const WheeledVehicle* vehicle, S32 wheel, const MatrixF& toWorld);
    Shadow* lkFindShadow(SceneObject* object, LightInfo* light, TSShapeInstance* shapeInstance);
    // The entry of key 0; a walk over every cached shadow follows mPrev from there.
    ShadowMap* lkGetFirstShadowEntry() { return mShadows.find(nullptr); }
    void lkCleanupUnused(U32 now);
    static LightInfo* lkLightToHash(LightInfo* light) { return light; }

    bool isRegistered() const { return mRegistered; }
    U32 getLastRenderTime() const { return mLastRenderTime; }
    void setLastRenderTime(U32 t) { mLastRenderTime = t; }
    // Joins the monitor on the first call and stamps the render time.
    void lkMarkRendered(U32 now);
    // Shadows cached now (non-null entries).
    U32 getShadowCount();
    static void renderTyres(Shadow* shadow, WheeledVehicle* vehicle, const MatrixF& toWorld, const Point3F& centre,
                            const Point3F& scale);
    // Shadows drawn by the last lkRender.
    U32 getDrawnCount() const { return mDrawn; }

    static F32 lkCurrentFade;
    // The real-time clock of shadow bookkeeping (the platform's; tests set their own).
    static U32 (*lkRealTime)();
    // Makes the kit draw the shadows of shape-based objects.
    static void lkInstall();

private:
    friend class lkObjectShadowMonitor;
    bool mRegistered = false;
    U32 mLastRenderTime = 0;
    U32 mDrawn = 0;
    ShadowMap mShadows;
};

class lkObjectShadowMonitor {
public:
    static void lkRegister(lkObjectShadows* set);
    static void lkUnregister(lkObjectShadows* set);
    // Frees unused shadows at most every two seconds.
    static void lkCleanupUnused();
    static bool lkTimeElapsed(U32 now, U32& last, U32 interval);
    static Vector<lkObjectShadows*> lkAllObjectShadows;
    static U32 lkLastCleanup;
};
