/*
 * Keeps one directional light in step between server and client and hands it to the light manager.
 * Edits on the server pass through inspectPostApply, which limits the light and marks it for
 * sending. packUpdate turns the two angles into a direction and writes it with the colours, and
 * unpackUpdate reads the same fields in the same order. registerLights then works on a copy of the
 * light, so colour filtering does not build up from call to call.
 */
#include "terrain/sun.h"

#include <algorithm>
#include <cmath>

#include "core/bitStream.h"
#include "light/lightManager.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_NET_CLASS_RECORD(Sun, 1, AbstractClassRep::NetTypeObject, 0);

Sun::Sun() {
    mNetFlags |= ScopeAlways | Ghostable;
    mTypeMask = EnvironmentObjectType;
    mLight.mType = LightInfo::Vector;
    // This direction stands until packUpdate replaces it with the one worked out from azimuth and
    // elevation.
    mLight.mDirection.set(0.0f, 0.707f, -0.707f);
    mLight.mColor.set(0.7f, 0.7f, 0.7f, 1.0f);
    mLight.mAmbient.set(0.3f, 0.3f, 0.3f, 1.0f);
    mLight.mCastsShadows = true;
    mLight.mZones[0] = 0;
    // The light-map models let the sun reach surfaces facing away and weigh it by the angle.
    mLight.mDoubleSidedAmbient = true;
    mLight.mUseNormals = true;
}

void Sun::registerClass() {
    AbstractClassRep::registerClassRep(&Sun::dynClassRep);
}

void Sun::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("azimuth", TypeF32, FIELD_OFFSET(azimuth, Sun));
    addField("elevation", TypeF32, FIELD_OFFSET(elevation, Sun));
    addField("color", TypeColorF, FIELD_OFFSET(mLight.mColor, Sun));
    addField("ambient", TypeColorF, FIELD_OFFSET(mLight.mAmbient, Sun));
    addField("castsShadows", TypeBool, FIELD_OFFSET(mLight.mCastsShadows, Sun));
    endGroup("Misc");
}

bool Sun::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The client copy joins the light set, while the server copy brings its fields, as loaded,
    // into range.
    if (isClientObject()) {
        if (Sim::gLightSet)
            Sim::gLightSet->addObject(this);
    } else {
        conformLight();
    }
    return true;
}

void Sun::conformLight() {
    mLight.mDirection.normalize();
    mLight.mColor.clamp();
    mLight.mAmbient.clamp();
}

void Sun::inspectPostApply() {
    conformLight();
    setMaskBits(SunUpdateMask);
}

void Sun::registerLights(void* lightManager, bool lightingScene) {
    LightManager* lm = static_cast<LightManager*>(lightManager);
    mRegisteredLight = mLight;
    LightManager::lkGetFilteredLightColor(mRegisteredLight.mColor, mRegisteredLight.mAmbient, 0);
    if (!lm)
        return;
    if (lightingScene) {
        // While a scene is being lit the sun casts shadows whatever its own flag says; the change
        // touches the copy alone.
        mRegisteredLight.mCastsShadows = true;
        lm->lkRegisterGlobalLight(&mRegisteredLight);
    } else {
        lm->lkSetSpecialLight(LightManager::slSunLightType, &mRegisteredLight);
    }
}

Point3F Sun::directionFrom(F32 az, F32 el) {
    // NaN fails both comparisons and would pass a plain clamp: it becomes the lower limit.
    az = az >= 0.0f ? std::min(az, 359.0f) : 0.0f;
    el = el >= -360.0f ? std::min(el, 360.0f) : -360.0f;
    const F64 a = F64(az) * M_PI / 180.0, e = F64(el) * M_PI / 180.0;
    const Point3F v(F32(std::sin(a) * std::cos(e)), F32(std::cos(a) * std::cos(e)), F32(std::sin(e)));
    // Azimuth 90 and elevation 0 put the sun at (1, 0, 0), so its light travels along (-1, 0, 0);
    // elevation 90 gives (0, 0, -1), straight down.
    return Point3F(-v.x, -v.y, -v.z);
}

U32 Sun::packUpdate(NetConnection*, U32 mask, BitStream* stream) {
    // The flag is written even when nothing changed, because unpackUpdate reads it first in every
    // update.
    if (stream->writeFlag(mask & SunUpdateMask)) {
        mLight.mDirection = directionFrom(azimuth, elevation);
        stream->write(mLight.mDirection.x);
        stream->write(mLight.mDirection.y);
        stream->write(mLight.mDirection.z);
        const ColorF* colours[2] = {&mLight.mColor, &mLight.mAmbient};
        for (const ColorF* c : colours) {
            stream->write(c->red);
            stream->write(c->green);
            stream->write(c->blue);
            stream->write(c->alpha);
        }
        stream->writeFlag(mLight.mCastsShadows);
    }
    return 0;
}

void Sun::unpackUpdate(NetConnection*, BitStream* stream) {
    if (!stream->readFlag())
        return;
    // Read whole before any field changes, so a cut update leaves the light as it was.
    F32 v[11];
    for (F32& f : v)
        stream->read(&f);
    const bool shadows = stream->readFlag();
    if (!stream->isValid())
        return;
    mLight.mDirection.set(v[0], v[1], v[2]);
    mLight.mColor.set(v[3], v[4], v[5], v[6]);
    mLight.mAmbient.set(v[7], v[8], v[9], v[10]);
    mLight.mCastsShadows = shadows;
}
