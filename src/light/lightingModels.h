// Lighting models: each turns one light record into light, as a fixed-function GL light, a lit
// vertex, a lit light-map texel, a score for an object and a reach. Lights name their model;
// an empty or unknown name means the default (Stock) model.
#pragma once

#include "core/color.h"
#include "math/mBox.h"
#include "math/mSphere.h"
#include "scene/lightInfo.h"
#include "scene/lkLightingModel.h"

// Common ground of the models: a subclass's lkSetState calls this one and then picks its
// coefficients, and the methods here work from them. Override a method only where the falloff is
// not 1 / (c + l * d + q * d * d).
class lkLightingModelGLBase : public lkLightingModel {
public:
    void lkSetState(LightInfo* light) override;
    void lkLightingGL(S32 glLight) override;
    // Needs a bound light, and must run again after each lkSetState, because the cone values it
    // derives belong to that light.
    void lkInitStateLM() override;
    void lkLightingLM(const Point3F& point, const Point3F& normal, ColorF& diffuse, ColorF& ambient,
                      Point3F& lightVector) override;
    void lkLightingVertex(const Point3F& point, const Point3F& normal, ColorF& colour) override;
    F32 lkScoreLight(LightInfo* light, const SphereF& sphere) override;
    bool lkCanIlluminate(const Box3F& box) override;
    F32 lkGetMaxRadius(bool coarseCutoff, bool useLightRadius) override;
    // Hands out the coefficients already divided by the radius, in the order constant, linear,
    // quadratic; they are valid only after lkSetState.
    Point3F lkGetModelInfo() override {
        return Point3F(mConstantAttenuation, mLinearAttenuation, mQuadraticAttenuation);
    }

protected:
    // Sets the three attenuation coefficients from the light's radius (0 where r <= 0).
    void setAttenuation(F32 constant, F32 linearTimesR, F32 quadraticTimesR2);
    F32 attenuationAt(F32 distSquared) const;
    // s is the cosine between the cone's axis and the direction to the light; mSpotCosineBase and
    // mSpotCosineRange must be set first.
    F32 spotFalloff(F32 s) const;

    // Terms of a denominator, so larger values mean less light. The base lkSetState zeroes them
    // before a model sets its own.
    F32 mConstantAttenuation = 0, mLinearAttenuation = 0, mQuadraticAttenuation = 0;
    // Set by lkInitStateLM alone, so they are stale or 0 on the GL and vertex paths, which use
    // mSpotAngle directly.
    F32 mSpotCosine = 0, mSpotCosineRange = 0, mSpotCosineBase = 0;
    // lkLightingGL dims mGLDiffuse in place for directional lights.
    ColorF mGLDiffuse, mGLAmbient;
    // The w part tells GL the kind of light: 1 for a position, 0 for a direction.
    Point4F mGLPosition, mGLDirection;
};

class lkLightingModelStock final : public lkLightingModelGLBase {
public:
    lkLightingModelStock() { setName("Original Stock"); }
    void lkSetState(LightInfo* light) override;
};

class lkLightingModelAdvanced final : public lkLightingModelGLBase {
public:
    lkLightingModelAdvanced() { setName("Original Advanced"); }
    void lkSetState(LightInfo* light) override;
    void lkInitStateLM() override;
    void lkLightingLM(const Point3F& point, const Point3F& normal, ColorF& diffuse, ColorF& ambient,
                      Point3F& lightVector) override;
    bool lkCanIlluminate(const Box3F& box) override;
    F32 lkGetMaxRadius(bool coarseCutoff, bool useLightRadius) override;

private:
    // Written only by lkInitStateLM and read by lkLightingLM; lkCanIlluminate squares the radius
    // itself and so works without it.
    F32 mRadiusSquared = 0;
};

class lkLightingModelInverseSquare final : public lkLightingModelGLBase {
public:
    lkLightingModelInverseSquare() { setName("Inverse Square"); }
    void lkSetState(LightInfo* light) override;
};

class lkLightingModelInverseSquareFastFalloff final : public lkLightingModelGLBase {
public:
    lkLightingModelInverseSquareFastFalloff() { setName("Inverse Square Fast Falloff"); }
    void lkSetState(LightInfo* light) override;
};

class lkLightingModelNearLinear final : public lkLightingModelGLBase {
public:
    lkLightingModelNearLinear() { setName("Near Linear"); }
    void lkSetState(LightInfo* light) override;
};

class lkLightingModelNearLinearFastFalloff final : public lkLightingModelGLBase {
public:
    lkLightingModelNearLinearFastFalloff() { setName("Near Linear Fast Falloff"); }
    void lkSetState(LightInfo* light) override;
};

// Hands out one shared object per built-in model, so callers must finish with one light before
// binding the next to the same model.
class lkLightingModelManager {
public:
    static ::Vector<lkLightingModel*>& lkLightingModels();
    static lkLightingModel* lkDefaultModel();
    static lkLightingModel* lkAdvancedModel();
    static lkLightingModel* lkInverseSquare();
    static lkLightingModel* lkInverseSquareFastFalloff();
    static lkLightingModel* lkNearLinear();
    static lkLightingModel* lkNearLinearFastFalloff();

    // Never returns null: names match exactly, including case, and anything else falls back to the
    // default.
    static lkLightingModel* lkGetLightingModel(const char* name);
    static U32 lkGetLightingModelCount();
    static const char* lkGetLightingModelName(U32 index);
    static void lkRegisterLightingModel(lkLightingModel* model);
    static const char* lkGetStockLightingModelName();
    static const char* lkGetAdvancedLightingModelName();
};
