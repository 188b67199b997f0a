// The base of the lighting kit's lighting models. It sits in the scene layer so that the scene
// and the shapes below the kit can evaluate lights through a model; the kit implements it.
#pragma once

#include "core/color.h"
#include "math/mBox.h"
#include "math/mSphere.h"
#include "scene/lightInfo.h"

class lkLightingModel {
public:
    lkLightingModel();
    virtual ~lkLightingModel() = default;
    lkLightingModel(const lkLightingModel&) = delete;
    lkLightingModel& operator=(const lkLightingModel&) = delete;

    virtual void lkSetState(LightInfo* light);
    virtual void lkLightingGL(S32 /*glLight*/) {}
    virtual void lkInitStateLM() { mStateLM = true; }
    virtual void lkLightingLM(const Point3F& /*point*/, const Point3F& /*normal*/, ColorF& /*diffuse*/,
                              ColorF& /*ambient*/, Point3F& /*lightVector*/) {}
    virtual void lkLightingVertex(const Point3F& /*point*/, const Point3F& /*normal*/, ColorF& /*colour*/) {}
    virtual void lkResetState();
    virtual F32 lkScoreLight(LightInfo* /*light*/, const SphereF& /*sphere*/) { return 0.0f; }
    virtual bool lkCanIlluminate(const Box3F& box) = 0;
    virtual F32 lkGetMaxRadius(bool coarseCutoff, bool useLightRadius) = 0;
    virtual Point3F lkGetModelInfo() = 0;

    const char* getName() const { return mName; }

protected:
    void setName(const char* shortName);

    bool mStateSet = false;
    bool mStateLM = false;
    LightInfo* mLight = nullptr;
    char mName[64] = {};
};
