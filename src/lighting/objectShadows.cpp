/*
 * Draws the dynamic shadows of a shape-based object and frees those no longer drawn. Once
 * lkInstall has hooked the renderer in, a shape's draw reaches lkRender, which walks the light
 * manager's best lights, takes a cached Shadow per accepted light, gives it a direction and
 * strength, refills its bitmap when needed and renders it. The render time stamped on the way is
 * shared with the monitor, whose sweep drops whole sets or single shadows after kUnusedMs. A set
 * joins the monitor when drawn and leaves it when cleared, so the monitor's raw pointers stay
 * valid.
 */
#include "lighting/objectShadows.h"

#include "game/vehicles/wheeledVehicle.h"

#include "light/lightManager.h"
#include "lighting/shadow.h"
#include "platform/platformTime.h"
#include "scene/container.h"
#include "scene/lkLightingModel.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

namespace {

// Objects with this type bit take no shadow from static lights or from Vector lights; lkRender
// tests it per light.
constexpr U32 kStaticOccluderType = 0x10000000;
constexpr U32 kUnusedMs = 6000;
constexpr U32 kSweepMs = 2000;
// Within this time a shadow's direction is reused, so repeated calls in quick succession advance
// the smoothing once.
constexpr U32 kDirectionMs = 20;

U32 platformRealTime() {
    return Platform::getRealMilliseconds();
}

bool isDirectional(const LightInfo* light) {
    return light->mType == LightInfo::Vector || light->mType == LightInfo::Ambient;
}

LightManager* lightManagerOf(SceneObject* object) {
    // An object that is in no scene falls back to the client graph. The result is null when there
    // is no graph or its manager is of another class, so callers must test it.
    SceneGraph* graph = object->getSceneManager() ? object->getSceneManager() : gClientSceneGraph;
    return graph ? dynamic_cast<LightManager*>(graph->getLightManager()) : nullptr;
}

S32 firstZone(SceneObject* object) {
    const SceneObjectRef* ref = object->getZoneRefHead();
    return ref ? S32(ref->zone) : 0;
}

// The first sub-shape holds at least one object that is not translucent.
bool hasOpaqueObject(const TSShape* shape) {
    // Compares where the objects and the translucent objects of sub-shape 0 begin. With first
    // object 0 and first translucent 3, three opaque objects precede; 0 and 0 means none.
    if (shape->subtreeFirstObject.empty() || shape->subtreeFirstTranslucentObject.empty())
        return false;
    return shape->subtreeFirstTranslucentObject[0] != shape->subtreeFirstObject[0];
}

// Values are nulled, not unlinked, so the walk stays valid and lkFindShadow can refill the same
// entry later.
void deleteShadows(lkObjectShadows::ShadowMap* entry) {
    for (; entry; entry = entry->mPrev) {
        delete entry->mValue;
        entry->mValue = nullptr;
    }
}

void renderShapeShadow(ShapeBase* shape, TSShapeInstance* instance, F32 dist, F32 fogAmount, F32 genericLevel,
                       F32 noShadowLevel, S32 shadowNode, bool canMove, bool canAnimate) {
    // A missing record, or one of another class, is replaced on the first draw. A negative
    // shadowNode survives the cast to U32 below because lkRender casts it back to S32.
    auto* shadows = dynamic_cast<lkObjectShadows*>(shape->getShadowRecord());
    if (!shadows) {
        shadows = new lkObjectShadows;
        shape->setShadowRecord(shadows);
    }
    shadows->lkRender(shape, instance, dist, fogAmount, genericLevel, noShadowLevel, U32(shadowNode), canMove,
                      canAnimate);
}

} // namespace

F32 lkObjectShadows::lkCurrentFade = 1.0f;
U32 (*lkObjectShadows::lkRealTime)() = platformRealTime;
Vector<lkObjectShadows*> lkObjectShadowMonitor::lkAllObjectShadows;
U32 lkObjectShadowMonitor::lkLastCleanup = 0;

void lkObjectShadows::lkInstall() {
    ShapeBaseServices::smShadowRenderer = renderShapeShadow;
    ShapeBaseServices::smShadowDetailChanged = Shadow::setGlobalShadowDetailLevel;
}

lkObjectShadows::~lkObjectShadows() {
    // The map holds raw pointers, so the shadows must be deleted before its entries are dropped.
    // This also takes the set out of the monitor, which would otherwise keep a dangling pointer.
    lkClearMap();
    mShadows.clear();
}

void lkObjectShadows::lkClearMap() {
    deleteShadows(lkGetFirstShadowEntry());
    // Resetting the flag lets a later lkMarkRendered register the set again, so a cleared set can
    // come back into use.
    if (mRegistered) {
        lkObjectShadowMonitor::lkUnregister(this);
        mRegistered = false;
    }
}

void lkObjectShadows::lkMarkRendered(U32 now) {
    if (!mRegistered) {
        lkObjectShadowMonitor::lkRegister(this);
        mRegistered = true;
    }
    mLastRenderTime = now;
}

U32 lkObjectShadows::getShadowCount() {
    U32 n = 0;
    for (ShadowMap* e = lkGetFirstShadowEntry(); e; e = e->mPrev)
        n += e->mValue != nullptr;
    return n;
}

Shadow* lkObjectShadows::lkFindShadow(SceneObject*, LightInfo* light, TSShapeInstance*) {
    // The entry is used without a null test: find has to hand back an entry even for a light not
    // seen before, with a null value until the Shadow is made here.
    ShadowMap* entry = mShadows.find(lkLightToHash(light));
    if (!entry->mValue)
        entry->mValue = new Shadow;
    return entry->mValue;
}

Point3F lkObjectShadows::lkGetShadowLightDirection(SceneObject* object, Shadow* shadow) {
    const U32 now = lkRealTime();
    // Unsigned subtraction keeps the interval right even when the millisecond counter wraps.
    if (now - shadow->mLastDirectionTime < kDirectionMs)
        return shadow->mLightDirection;
    shadow->mLastDirectionTime = now;
    // Straight down is the fallback: it stands when no light has any weight, and for an indoor
    // object when multiple shadows are on.
    Point3F target(0, 0, -1);
    const S32 zone = firstZone(object);
    LightManager* lm = lightManagerOf(object);
    const Point3F at = object->getRenderTransform().getPosition();

    if (LightManager::lkMultipleDynamicShadows) {
        if (zone == 0)
            target = lm ? lm->lkGetSpecialLight(LightManager::slSunLightType)->mDirection
                        : LightManager::lkDefaultLight.mDirection;
    } else if (lm) {
        LightInfo* first = nullptr;
        LightInfo* second = nullptr;
        U32 w1 = 0, w2 = 0;
        // Finds the two heaviest lights for the single blended shadow. Directional scores are
        // divided by 6 and static ones quartered, so a sun scoring 600, a static lamp scoring 400
        // and a moving light scoring 100 all weigh 100.
        for (LightInfo* light : lm->getBestLights()) {
            F32 weight = F32(light->mScore);
            if (isDirectional(light))
                weight /= 6.0f;
            else if (light->isStatic())
                weight *= 0.25f;
            // Negative weights become 0 before the unsigned conversion, and a weight below 1
            // truncates to 0, which can never beat the starting values.
            const U32 w = weight > 0.0f ? U32(weight) : 0u;
            if (w > w1) {
                // The old leader moves down to second place before it is overwritten.
                second = first, w2 = w1;
                first = light, w1 = w;
            } else if (w > w2) {
                second = light, w2 = w;
            }
        }
        auto directionOf = [&](const LightInfo* light) {
            // Indoors a directional light counts as coming from overhead; outdoors it keeps its
            // own direction. Local lights point from the light to the object.
            if (isDirectional(light))
                return zone == 0 ? light->mDirection : Point3F(0, 0, -1);
            Point3F d = at - light->mPosition;
            d.normalize();
            return d;
        };
        if (first && second) {
            // Weights of 300 and 100 give k = 0.75, three quarters of the stronger direction. Both
            // weights are above 0 here, so the division is sound.
            const F32 k = F32(w1) / F32(w1 + w2);
            target = directionOf(first) * k + directionOf(second) * (1.0f - k);
        } else if (first) {
            target = directionOf(first);
        }
    }
    // Moves a fifth of the way to the target per update, so the shadow swings instead of jumping.
    // From (0,0,-1) towards (1,0,0) the sum is (0.2,0,-0.8), which normalizes to about
    // (0.24,0,-0.97).
    Point3F d = shadow->mLightDirection + (target - shadow->mLightDirection) * 0.2f;
    d.normalize();
    shadow->mLightDirection = d;
    return d;
}

// Each wheel that has a tyre shape, placed as the vehicle draws it: at its hub lowered by the
// spring's reach, steered, spun by its angular position and turned to face outwards. Each tyre
// keeps the detail the vehicle last drew it at: a detail chosen from the tyre's own small size on
// screen would be none at all wherever the car casts its silhouette, and the tyres would drop out.
void lkObjectShadows::renderTyres(Shadow* shadow, WheeledVehicle* vehicle, const MatrixF& toWorld,
                                  const Point3F& centre, const Point3F& scale) {
    WheeledVehicleData* data = vehicle->getWheeledData();
    if (!data)
        return;
    for (S32 i = 0; i < vehicle->getWheelCount(); ++i) {
        const WheeledVehicle::Wheel& w = vehicle->getWheel(i);
        if (!w.shapeInstance || !w.data || !w.spring || !w.tire)
            continue;
        shadow->renderToBitmap(w.shapeInstance, tyreTransform(vehicle, i, toWorld), centre, scale);
    }
}

MatrixF lkObjectShadows::tyreTransform(const WheeledVehicle* vehicle, S32 wheel, const MatrixF& toWorld) {
    const WheeledVehicle::Wheel& w = vehicle->getWheel(wheel);
    if (!w.data || !w.spring)
        return toWorld;
    // Axis 2 fills rows and columns 0 and 1, a turn about z; any other value fills 1 and 2, a turn
    // about x.
    const auto rotation = [](int axis, F32 angle) {
        MatrixF m(true);
        const F32 c = std::cos(angle), s = std::sin(angle);
        const int a = axis == 2 ? 0 : 1, b = axis == 2 ? 1 : 2;
        m(a, a) = c;
        m(a, b) = -s;
        m(b, a) = s;
        m(b, b) = c;
        return m;
    };
    const Point3F& p = w.data->pos;
    MatrixF out = toWorld;
    MatrixF step(true);
    // With a hub at z 0.5, spring length 0.8 and extension 0.25, the tyre sits at 0.5 - 0.2 = 0.3.
    step.setPosition(Point3F(p.x, p.y, p.z - w.spring->length * w.extension));
    out.mul(step);
    // Each factor is multiplied on the right, so the tyre is turned outwards first, then spun,
    // steered and moved to its hub. Changing the order would spin it about the wrong axis. apos
    // counts in turns: 0.25 is a quarter turn.
    out.mul(rotation(2, vehicle->getSteering().x * w.steering));
    out.mul(rotation(0, 2.0f * 3.14159265f * w.apos));
    out.mul(rotation(2, p.x > 0.0f ? 3.14159265f / 2 : -3.14159265f / 2));
    return out;
}

void lkObjectShadows::lkRender(SceneObject* object, TSShapeInstance* shapeInstance, F32 distance, F32 fogAmount,
                               F32 genericShadowLevel, F32 noShadowLevel, U32 shadowNode, bool shadowCanMove,
                               bool shadowCanAnimate) {
    // Reset before the early returns, so an object that draws nothing reports 0.
    mDrawn = 0;
    if (!object || !shapeInstance || !shapeInstance->getShape())
        return;
    TSShape* shape = shapeInstance->getShape();
    if (!LightManager::lkUseDynamicShadows || Shadow::smGlobalShadowDetail < noShadowLevel || !hasOpaqueObject(shape))
        return;
    // Stamped before the lights are looked at: an object drawn without casting a shadow still
    // keeps its set registered. Its individual shadows age by their own mLastUsedTime.
    lkMarkRendered(lkRealTime());

    LightManager* lm = lightManagerOf(object);
    if (!lm)
        return;
    LightInfoList lights = lm->getBestLights();
    // Moves the first directional light to the end, turning sun, a, b into b, a, sun. Its strength
    // is divided by the number of lights accepted before it, so the local lights have to come
    // first.
    for (U32 i = 0; i < lights.size(); ++i)
        if (isDirectional(lights[i])) {
            std::swap(lights[i], lights[lights.size() - 1]);
            break;
        }

    const bool generic = Shadow::smGlobalShadowDetail < genericShadowLevel;
    const F32 shadowLength = 10.0f * shape->radius;
    const Point3F& scale = object->getScale();
    Point3F centre = shape->center;
    if (generic)
        centre *= 0.5f;
    // Back to signed, so -1 means no node. Both arrays are range-checked because the index comes
    // from the caller.
    const S32 node = S32(shadowNode);
    if (node >= 0 && U32(node) < shapeInstance->nodeTransforms.size() &&
        U32(node) < shape->defaultTranslations.size()) {
        // The shadow follows the node's movement away from its default pose, but sideways only;
        // dropping z keeps a bobbing node from lifting the centre.
        Point3F offset = shapeInstance->nodeTransforms[U32(node)].getPosition() - shape->defaultTranslations[U32(node)];
        offset.z = 0;
        centre += offset;
    }
    // The centre is still in object space here, so it is scaled before mulP moves it into world
    // space in place.
    centre.set(centre.x * scale.x, centre.y * scale.y, centre.z * scale.z);
    const MatrixF& toWorld = object->getRenderTransform();
    toWorld.mulP(centre);
    const Point3F objectPosition = toWorld.getPosition();
    auto* shapeBase = dynamic_cast<ShapeBase*>(object);
    auto* wheeled = dynamic_cast<WheeledVehicle*>(object);

    U32 drawn = 0;
    for (LightInfo* light : lights) {
        const bool directional = isDirectional(light);
        // With a single shadow, just a directional light gets through, yet its direction is the
        // blend that lkGetShadowLightDirection makes of the two heaviest lights.
        if (!LightManager::lkMultipleDynamicShadows && !directional)
            continue;
        if (!light->mCastsShadows)
            continue;
        if ((object->getTypeMask() & kStaticOccluderType) && (light->isStatic() || light->mType == LightInfo::Vector))
            continue;

        Shadow* shadow = lkFindShadow(object, light, shapeInstance);
        shadow->setGeneric(generic);
        shadow->setMoving(shadowCanMove);
        shadow->setAnimating(shadowCanAnimate);

        F32 strength = 3.0f;
        Point3F direction;
        if (!LightManager::lkMultipleDynamicShadows || directional) {
            direction = lkGetShadowLightDirection(object, shadow);
            // After two accepted local lights the sun's base strength is 3 / 3 = 1, so it adds
            // less where other shadows already fall.
            if (LightManager::lkMultipleDynamicShadows && drawn > 0)
                strength /= F32(drawn + 1);
        } else {
            direction = objectPosition - light->mPosition;
            // A light exactly at the object's position gives no direction to normalize, so it is
            // skipped.
            if (direction.isZero())
                continue;
            direction.normalize();
            lkLightingModel* model = lm->lkGetLightingModel(light->mLightingModelName);
            if (!model)
                continue;
            // The model is shared by lights of that name, so the state set for this light must be
            // reset after scoring.
            model->lkSetState(light);
            strength = model->lkScoreLight(light, SphereF(objectPosition, 0.0f));
            model->lkResetState();
        }
        strength *=
            light->mParticleSystemLight ? 0.5f : std::max({light->mColor.red, light->mColor.green, light->mColor.blue});
        // A directional light whose brightest channel is 0.2 gives 3 * 0.2 * 1.5 = 0.9; at 0.02 it
        // gives 0.09 and is skipped as too faint.
        strength = std::clamp(strength * 1.5f, 0.0f, 1.0f);
        if (strength <= 0.1f)
            continue;
        // This static holds the strength of the light in hand, so it must be set before its shadow
        // is prepared and rendered. The local count rises even if prepare then refuses, whereas
        // mDrawn counts shadows really rendered.
        lkCurrentFade = strength;
        ++drawn;

        // A wheeled vehicle's shadow centre leans towards each light in turn.
        if (wheeled)
            centre -= direction;
        shadow->setRadius(shapeInstance, scale);
        shadow->setCasterTransform(toWorld, scale);
        if (!shadow->prepare(centre, direction, shadowLength, scale, distance, fogAmount, shapeInstance))
            continue;

        // One mask gathers the object, its mounted images, the object mounted at 0 and the tyres.
        // All are drawn about the same centre between begin and end, so they merge into one
        // silhouette.
        if (shadow->needBitmap()) {
            shadow->beginRenderToBitmap();
            const F32 largest = std::max({scale.x, scale.y, scale.z});
            shadow->selectShapeDetail(shapeInstance, distance, largest);
            shadow->renderToBitmap(shapeInstance, toWorld, centre, scale);
            if (shapeBase) {
                for (U32 slot = 0; slot < ShapeBase::MaxMountedImages; ++slot) {
                    ShapeBase::ImageRenderInfo info;
                    if (!shapeBase->getImageRenderInfo(slot, &info) || !info.instance)
                        continue;
                    shadow->selectShapeDetail(info.instance, distance, 1.0f);
                    shadow->renderToBitmap(info.instance, info.imageTransform, centre, Point3F(1, 1, 1));
                }
                ShapeBase* mounted = shapeBase->getMountedObject(0);
                if (mounted && mounted->getShapeInstance()) {
                    const Point3F& ms = mounted->getScale();
                    shadow->selectShapeDetail(mounted->getShapeInstance(), distance, std::max({ms.x, ms.y, ms.z}));
                    shadow->renderToBitmap(mounted->getShapeInstance(), mounted->getRenderTransform(), centre, ms);
                }
            }
            if (wheeled)
                renderTyres(shadow, wheeled, toWorld, centre, scale);
            shadow->endRenderToBitmap();
        }
        shadow->render();
        // Reuses the time stamped at the start of this call. A shadow skipped above is not stamped
        // and so ages towards removal.
        shadow->mLastUsedTime = mLastRenderTime;
        ++mDrawn;
        // Stops after the first shadow rendered; a directional light rejected above leaves the
        // next one its chance.
        if (!LightManager::lkMultipleDynamicShadows)
            break;
    }
}

void lkObjectShadows::lkCleanupUnused(U32 now) {
    // The clock is behind the stamp, so the difference would wrap to a huge number. Starting over
    // from 0 keeps the set for now; unless drawn again, it goes once the clock passes kUnusedMs.
    if (now < mLastRenderTime) {
        mLastRenderTime = 0;
        return;
    }
    if (now - mLastRenderTime > kUnusedMs) {
        lkClearMap();
        return;
    }
    // The object is still drawn, but a light may have moved on: shadows are freed one by one, and
    // their entries stay for reuse.
    for (ShadowMap* e = lkGetFirstShadowEntry(); e; e = e->mPrev)
        if (e->mValue && lkObjectShadowMonitor::lkTimeElapsed(now, e->mValue->mLastUsedTime, kUnusedMs)) {
            delete e->mValue;
            e->mValue = nullptr;
        }
}

void lkObjectShadowMonitor::lkRegister(lkObjectShadows* set) {
    lkAllObjectShadows.push_back(set);
}

void lkObjectShadowMonitor::lkUnregister(lkObjectShadows* set) {
    for (U32 i = 0; i < lkAllObjectShadows.size(); ++i)
        if (lkAllObjectShadows[i] == set) {
            // Fills the gap with the last element, so removal does not keep the order.
            lkAllObjectShadows[i] = lkAllObjectShadows.last();
            lkAllObjectShadows.decrement();
            return;
        }
}

bool lkObjectShadowMonitor::lkTimeElapsed(U32 now, U32& last, U32 interval) {
    // With last 3000 and interval 2000, now 4999 gives false and changes nothing, while 5000 gives
    // true and moves last to 5000. A clock that went backwards sets last to 0 and gives false.
    if (now < last) {
        last = 0;
        return false;
    }
    if (now - last >= interval) {
        last = now;
        return true;
    }
    return false;
}

void lkObjectShadowMonitor::lkCleanupUnused() {
    const U32 now = lkObjectShadows::lkRealTime();
    if (!lkTimeElapsed(now, lkLastCleanup, kSweepMs))
        return;
    // A set freed here is replaced in its slot by the last one, which waits for the next sweep.
    for (U32 i = 0; i < lkAllObjectShadows.size(); ++i)
        lkAllObjectShadows[i]->lkCleanupUnused(now);
}
