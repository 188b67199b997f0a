/*
 * Turns one light record at a time into fixed-function GL lights, vertex colours, light-map
 * texels, scores and reach distances. A caller fetches a shared model from the manager, binds a
 * light with lkSetState and then asks for the result it wants; light-map work also needs
 * lkInitStateLM before lkLightingLM. The models differ mainly in the attenuation coefficients they
 * set, while Advanced adds a hard radius for light maps and box tests. Each model object holds the
 * state of a single light, so the next lkSetState replaces it.
 */
#include "light/lightingModels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/consoleConstructor.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"

namespace {

// Light-map texels whose attenuation factor is at or below this get nothing from a positional
// light. With a factor of 100 / (d * d), as Stock gives for radius 10, that starts near d = 159.7.
constexpr F32 kMinIntensity = 0.00392f;

F32 clamp01(F32 v) { return std::clamp(v, 0.0f, 1.0f); }

ColorF scaled(const ColorF& c, F32 k) { return ColorF(c.red * k, c.green * k, c.blue * k, c.alpha * k); }

// The models in registration order, made on first use so that no static order matters.
struct Models {
    ::Vector<lkLightingModel*> list;
    lkLightingModelStock* stock;
    lkLightingModelAdvanced* advanced;
    lkLightingModelInverseSquare* inverseSquare;
    lkLightingModelInverseSquareFastFalloff* inverseSquareFast;
    lkLightingModelNearLinear* nearLinear;
    lkLightingModelNearLinearFastFalloff* nearLinearFast;
    bool made = false;
};

Models& models() {
    static Models m;
    if (!m.made) {
        m.made = true;
        // Each constructor appends its model to the manager's list, so the order of these lines
        // sets the relative order of the indices scripts see.
        m.stock = new lkLightingModelStock;
        m.advanced = new lkLightingModelAdvanced;
        m.inverseSquare = new lkLightingModelInverseSquare;
        m.inverseSquareFast = new lkLightingModelInverseSquareFastFalloff;
        m.nearLinear = new lkLightingModelNearLinear;
        m.nearLinearFast = new lkLightingModelNearLinearFastFalloff;
    }
    return m;
}

// The nearest point of box to p, each coordinate clamped into the box.
Point3F nearestInBox(const Box3F& box, const Point3F& p) {
    // std::clamp needs min <= max on each axis, so the box must not be inverted. A point inside
    // comes back unchanged, which gives the callers a distance of 0.
    return Point3F(std::clamp(p.x, box.min.x, box.max.x), std::clamp(p.y, box.min.y, box.max.y),
                   std::clamp(p.z, box.min.z, box.max.z));
}

// These types have no useful distance: scoring, reach and box tests answer them with constants,
// and the GL path sends a direction in place of a position.
bool isDirectional(const LightInfo* l) { return l->mType == LightInfo::Vector || l->mType == LightInfo::Ambient; }

} // namespace

// ---- base ----

lkLightingModel::lkLightingModel() {
    // The name is set later, in the derived constructor, so a lookup by name can only match once
    // construction has finished.
    lkLightingModelManager::lkLightingModels().push_back(this);
}

// lkGetLightingModel compares against the whole decorated string, so a light must store that and
// not the short name. Text too long for mName is cut off.
void lkLightingModel::setName(const char* shortName) {
    std::snprintf(mName, sizeof(mName), "LK - %s (Lumenar)", shortName);
}

// Keeps the bare pointer, so the record must stay alive until lkResetState or the next lkSetState.
void lkLightingModel::lkSetState(LightInfo* light) {
    mStateSet = true;
    mStateLM = false;
    mLight = light;
}

// The lighting methods read through mLight without a check, so a new lkSetState must come before
// any of them.
void lkLightingModel::lkResetState() {
    mStateSet = false;
    mStateLM = false;
    mLight = nullptr;
}

// ---- GL base ----

void lkLightingModelGLBase::lkSetState(LightInfo* light) {
    lkLightingModel::lkSetState(light);
    mConstantAttenuation = mLinearAttenuation = mQuadraticAttenuation = 0;
    // Occlusion dims the diffuse colour only; the ambient colour below goes through at full
    // strength.
    const F32 occ = light->mDTSOcclusionFactor;
    mGLDiffuse = ColorF(light->mColor.red * occ, light->mColor.green * occ, light->mColor.blue * occ, 1);
    mGLAmbient = ColorF(light->mAmbient.red, light->mAmbient.green, light->mAmbient.blue, 1);
    mGLPosition.set(light->mPosition.x, light->mPosition.y, light->mPosition.z, 1);
    // One negated vector serves two uses: with w = 0 it is the GL position of a directional light,
    // pointing towards the source, and its first three values are the axis of a spot's beam.
    mGLDirection.set(-light->mDirection.x, -light->mDirection.y, -light->mDirection.z, 0);
}

// Reads mLight, so the base lkSetState must run first. Dividing by the radius makes the
// denominator at d = r the plain sum of the three arguments: (1, 0, 10) gives a factor of 1/11
// there for any positive radius.
void lkLightingModelGLBase::setAttenuation(F32 constant, F32 linearTimesR, F32 quadraticTimesR2) {
    const F32 r = mLight->mRadius;
    mConstantAttenuation = constant;
    mLinearAttenuation = r > 0 ? linearTimesR / r : 0;
    mQuadraticAttenuation = r > 0 ? quadraticTimesR2 / (r * r) : 0;
}

// Takes a squared distance and returns the denominator, not the factor. It can be 0, as for Stock
// at distance 0, so callers guard before inverting. The root is taken only when a linear term
// needs it.
F32 lkLightingModelGLBase::attenuationAt(F32 d2) const {
    const F32 d = mLinearAttenuation > 0 ? std::sqrt(d2) : 0;
    return mConstantAttenuation + mLinearAttenuation * d + mQuadraticAttenuation * d2;
}

// Maps the cosine s from 0 at the cone's edge to 1 on its axis. For a 90 degree cone the edge is
// 0.707, so s = 0.854 gives 0.5; the smooth option turns that into 0.5 * 0.6 = 0.3 and leaves
// values from about 0.833 up unchanged.
F32 lkLightingModelGLBase::spotFalloff(F32 s) const {
    F32 spot = clamp01((s - mSpotCosineBase) / mSpotCosineRange);
    if (mLight->mSmoothSpotLight)
        spot *= std::min(1.0f, 1.2f * spot);
    return spot;
}

void lkLightingModelGLBase::lkLightingGL(S32 glLight) {
    const GLenum l = GLenum(glLight);
    const F32 zero[4] = {0, 0, 0, 0};
    if (isDirectional(mLight)) {
        // The brighter the ambient part, the less diffuse is left: ambient (0.2, 0.3, 0.4)
        // averages 0.3, so diffuse is scaled by 0.7. The stored colour is changed in place, so
        // each install needs a fresh lkSetState.
        const F32 k = clamp01(1 - (mLight->mAmbient.red + mLight->mAmbient.green + mLight->mAmbient.blue) / 3);
        mGLDiffuse.red *= k, mGLDiffuse.green *= k, mGLDiffuse.blue *= k;
        zuvedLightfv(l, GL_POSITION, &mGLDirection.x);
        zuvedLightfv(l, GL_DIFFUSE, &mGLDiffuse.red);
        zuvedLightfv(l, GL_AMBIENT, &mGLAmbient.red);
        zuvedLightfv(l, GL_SPECULAR, zero);
        LightManager::lkSetAmbientSelfIllumination(mLight, &mGLDiffuse.red, &mGLAmbient.red);
        // A cutoff of 180 means no cone. Fixed-function GL applies no distance attenuation to a
        // light whose position has w = 0, so the three values below do not dim it.
        zuvedLightf(l, GL_SPOT_CUTOFF, 180);
        zuvedLightf(l, GL_CONSTANT_ATTENUATION, 0);
        zuvedLightf(l, GL_QUADRATIC_ATTENUATION, 0);
        zuvedLightf(l, GL_LINEAR_ATTENUATION, 1);
        return;
    }
    const bool spot = mLight->mType == LightInfo::Spot || mLight->mType == LightInfo::StaticSpot;
    zuvedLightfv(l, GL_POSITION, &mGLPosition.x);
    if (spot)
        zuvedLightfv(l, GL_SPOT_DIRECTION, &mGLDirection.x);
    zuvedLightfv(l, GL_DIFFUSE, &mGLDiffuse.red);
    zuvedLightfv(l, GL_AMBIENT, zero);
    zuvedLightfv(l, GL_SPECULAR, zero);
    // GL measures the cutoff from the axis while mSpotAngle spans the whole cone, so 60 degrees
    // becomes 30.
    zuvedLightf(l, GL_SPOT_CUTOFF, spot ? 0.5f * mLight->mSpotAngle : 180.0f);
    zuvedLightf(l, GL_CONSTANT_ATTENUATION, mConstantAttenuation);
    zuvedLightf(l, GL_QUADRATIC_ATTENUATION, mQuadraticAttenuation);
    zuvedLightf(l, GL_LINEAR_ATTENUATION, mLinearAttenuation);
}

void lkLightingModelGLBase::lkInitStateLM() {
    lkLightingModel::lkInitStateLM();
    // The falloff starts from the same cosine that cuts the cone off, so light fades to 0 at the
    // edge without a step. A 60 degree cone gives 0.866 and a range of 0.134.
    mSpotCosine = mSpotCosineBase = F32(std::cos(0.5 * mLight->mSpotAngle * 3.14159265358979323846 / 180.0));
    mSpotCosineRange = 1 - mSpotCosine;
}

// Writes results instead of adding to them, and the early returns leave diffuse and ambient
// untouched, so the caller must initialise both before each call.
void lkLightingModelGLBase::lkLightingLM(const Point3F& point, const Point3F& normalIn, ColorF& diffuse,
                                         ColorF& ambient, Point3F& lightVector) {
    const LightInfo& L = *mLight;
    const bool vec = L.mType == LightInfo::Vector;
    lightVector = vec ? -L.mDirection : L.mPosition - point;
    // Only the sign counts here, since neither vector need be of unit length yet. Texels facing
    // away are dropped unless a double-sided light still has ambient to give them.
    const F32 nl0 = mDot(lightVector, normalIn);
    if (nl0 <= 0 && !(L.mDoubleSidedAmbient && (L.mLocalAmbientAmount >= kMinIntensity || vec)))
        return;
    F32 A = 1, S = 1, s = 0;
    if (!vec) {
        // The squared length has to be taken before lightVector is normalised below, or the
        // distance would be lost.
        const F32 d2 = lightVector.lenSquared();
        const F32 a = attenuationAt(d2);
        A = a > 0 ? 1 / a : 0;
        if (A <= kMinIntensity)
            return;
        if (d2 != 0)
            lightVector /= std::sqrt(d2);
        if (L.mType == LightInfo::StaticSpot) {
            s = mDot(lightVector, L.mDirection);
            if (s < mSpotCosine)
                return;
        }
    }
    F32 nl = nl0;
    // nl0 still carries the distance in its length, so the angle is measured again with unit
    // vectors. Without mUseNormals, nl serves only as a test for facing the light.
    if (nl0 > 0 && L.mUseNormals) {
        Point3F normal = normalIn;
        normal.normalize();
        nl = mDot(lightVector, normal);
    }
    nl = clamp01(nl);
    if (L.mType == LightInfo::StaticSpot)
        S = spotFalloff(s);
    const F32 I = A * S;
    // mLocalAmbientAmount splits the light in two. With I = 0.8, nl = 0.5 and an amount of 0.25,
    // diffuse gets 0.8 * 0.5 * 0.75 = 0.3 and ambient 0.8 * 0.25 = 0.2 of the colour. The clamp
    // limits this factor, not the colour.
    if (nl > 0)
        diffuse = scaled(L.mColor, clamp01((L.mUseNormals ? I * nl : I) * (1 - L.mLocalAmbientAmount)));
    if (L.mDoubleSidedAmbient || nl > 0)
        ambient = vec ? L.mAmbient : scaled(L.mColor, clamp01(I * L.mLocalAmbientAmount));
}

// Works without lkInitStateLM because it computes the cone's cosine itself, and cuts spots off
// hard with no fade. The colour is overwritten and not clamped: Stock with radius 10 at distance 5
// has a factor of 4.
void lkLightingModelGLBase::lkLightingVertex(const Point3F& point, const Point3F& normalIn, ColorF& colour) {
    const LightInfo& L = *mLight;
    Point3F normal = normalIn;
    normal.normalize();
    Point3F v = L.mPosition - point;
    const F32 d = v.len();
    v.normalize();
    Point3F u = point - L.mPosition;
    u.normalize();
    F32 A = 1;
    const bool directional = isDirectional(&L);
    if (!directional) {
        const F32 a = mConstantAttenuation + mLinearAttenuation * d + mQuadraticAttenuation * d * d;
        if (a > 0)
            A = 1 / a;
    }
    F32 S = 1;
    if (L.mType == LightInfo::Spot || L.mType == LightInfo::StaticSpot) {
        const F32 s = std::max(0.0f, mDot(u, -L.mDirection));
        // The spot angle is in degrees, as everywhere else the cone is computed.
        S = s >= std::cos(0.5f * L.mSpotAngle * 3.14159265f / 180.0f) ? 1.0f : 0.0f;
    }
    Point3F diffuse(L.mColor.red, L.mColor.green, L.mColor.blue);
    Point3F ambientTerm(0, 0, 0);
    if (directional) {
        diffuse *= clamp01(1 - (L.mAmbient.red + L.mAmbient.green + L.mAmbient.blue) / 3);
        ambientTerm.set(L.mAmbient.red, L.mAmbient.green, L.mAmbient.blue);
    }
    const F32 nl = std::max(0.0f, mDot(v, normal));
    const Point3F c = (ambientTerm + diffuse * nl) * (A * S);
    colour.red = c.x, colour.green = c.y, colour.blue = c.z, colour.alpha = 1;
}

// The score is the attenuation factor at the sphere's centre, ignoring colour, cone and sphere
// size. Coefficients come from the bound light and the position from the argument, so both must be
// the same record. Stock with radius 10 scores 0.25 at distance 20, below the fixed 0.5 of a
// directional light.
F32 lkLightingModelGLBase::lkScoreLight(LightInfo* light, const SphereF& sphere) {
    if (isDirectional(mLight))
        return 0.5f;
    const F32 d2 = (light->mPosition - sphere.center).lenSquared();
    const F32 a = std::max(1e-6f, attenuationAt(d2));
    return std::max(0.0f, 1 / a);
}

// Tests the light at the nearest point of the box and passes if one channel is still bright
// enough. The cone is not considered, so a box beside a spot's beam can pass. A light inside the
// box counts as unattenuated.
bool lkLightingModelGLBase::lkCanIlluminate(const Box3F& box) {
    if (isDirectional(mLight))
        return true;
    const F32 d2 = (nearestInBox(box, mLight->mPosition) - mLight->mPosition).lenSquared();
    F32 a = 1;
    if (d2 > 0) {
        a = mConstantAttenuation + mQuadraticAttenuation * d2;
        if (mLinearAttenuation > 0)
            a += mLinearAttenuation * std::sqrt(d2);
    }
    if (a <= 0)
        return false;
    const F32 k = 1 / a;
    const ColorF& c = mLight->mColor;
    return !(c.red * k < 0.0039215f && c.green * k < 0.0039215f && c.blue * k < 0.0039215f);
}

// Solves for the distance where the denominator reaches 10 (coarse) or 255.0045. Near Linear with
// radius 10 gives (10 - 1) / 0.1 = 90 when coarse. The linear term is tried first and alone, which
// fits the models here because none sets both terms.
F32 lkLightingModelGLBase::lkGetMaxRadius(bool coarseCutoff, bool) {
    if (isDirectional(mLight))
        return 1000000.0f;
    const F32 k = (coarseCutoff ? 10.0f : 255.0045f) - mConstantAttenuation;
    if (k <= 0)
        return 0;
    if (mLinearAttenuation > 0)
        return k / mLinearAttenuation;
    if (mQuadraticAttenuation > 0)
        return std::sqrt(k / mQuadraticAttenuation);
    return mConstantAttenuation > 0 ? 1000000.0f : 0.0f;
}

// ---- the six models ----

void lkLightingModelStock::lkSetState(LightInfo* light) {
    lkLightingModelGLBase::lkSetState(light);
    // The factor is (r / d) squared: 1 at the radius, 0.25 at twice that, and above 1 closer in.
    setAttenuation(0, 0, 1);
}

void lkLightingModelAdvanced::lkSetState(LightInfo* light) {
    lkLightingModelGLBase::lkSetState(light);
    // Gives 1/6 at the radius. These coefficients serve GL, vertices and scores; light maps and
    // the box test use the radius itself.
    setAttenuation(0, 6, 0);
}

void lkLightingModelInverseSquare::lkSetState(LightInfo* light) {
    lkLightingModelGLBase::lkSetState(light);
    // The constant 1 keeps the factor finite at the light: 1 there, 1/2 at the radius, 1/5 at
    // twice the radius.
    setAttenuation(1, 0, 1);
}

void lkLightingModelInverseSquareFastFalloff::lkSetState(LightInfo* light) {
    lkLightingModelGLBase::lkSetState(light);
    setAttenuation(1, 0, 10);
}

void lkLightingModelNearLinear::lkSetState(LightInfo* light) {
    lkLightingModelGLBase::lkSetState(light);
    // Fades more slowly beyond the radius than the inverse square: 1/2 at the radius, then 1/3 at
    // twice it.
    setAttenuation(1, 1, 0);
}

void lkLightingModelNearLinearFastFalloff::lkSetState(LightInfo* light) {
    lkLightingModelGLBase::lkSetState(light);
    setAttenuation(1, 10, 0);
}

void lkLightingModelAdvanced::lkInitStateLM() {
    lkLightingModelGLBase::lkInitStateLM();
    mRadiusSquared = mLight->mRadius * mLight->mRadius;
}

// Fades by 1 - d2 / r2, so radius 10 at distance 5 gives 0.75. Out of range or outside the cone,
// the outputs keep the caller's values.
void lkLightingModelAdvanced::lkLightingLM(const Point3F& point, const Point3F& normalIn, ColorF& diffuse,
                                           ColorF& ambient, Point3F& lightVector) {
    const LightInfo& L = *mLight;
    const bool vec = L.mType == LightInfo::Vector;
    F32 d2 = 0;
    if (!vec) {
        Point3F v = L.mPosition - point;
        d2 = v.lenSquared();
        // This also returns for a radius of 0, so the division by mRadiusSquared further down
        // never meets a zero.
        if (d2 >= mRadiusSquared)
            return;
        v.normalize();
        lightVector = v;
    } else {
        lightVector = -L.mDirection;
    }
    F32 s = 0;
    if (L.mType == LightInfo::StaticSpot) {
        s = mDot(lightVector, L.mDirection);
        if (s < mSpotCosine)
            return;
    }
    Point3F normal = normalIn;
    normal.normalize();
    const F32 nl = mDot(lightVector, normal);
    F32 k = clamp01(L.mUseNormals ? nl : 1.0f);
    F32 F = 1;
    if (!vec) {
        F = std::max(0.0f, 1 - d2 / mRadiusSquared);
        if (L.mType == LightInfo::StaticSpot)
            F *= spotFalloff(s);
    }
    k *= F;
    diffuse = scaled(L.mColor, clamp01(k * (1 - L.mLocalAmbientAmount)));
    // Uses F and not k, so the surface angle does not weaken the ambient share.
    if (L.mDoubleSidedAmbient || nl > 0)
        ambient = scaled(L.mColor, clamp01(F * L.mLocalAmbientAmount));
}

bool lkLightingModelAdvanced::lkCanIlluminate(const Box3F& box) {
    if (isDirectional(mLight))
        return true;
    const F32 d2 = (nearestInBox(box, mLight->mPosition) - mLight->mPosition).lenSquared();
    // Strict, to agree with lkLightingLM, which gives nothing at exactly the radius.
    return d2 < mLight->mRadius * mLight->mRadius;
}

F32 lkLightingModelAdvanced::lkGetMaxRadius(bool coarseCutoff, bool useLightRadius) {
    // Tested before the light's type, so even a directional light reports its own radius here.
    if (useLightRadius)
        return mLight->mRadius;
    return lkLightingModelGLBase::lkGetMaxRadius(coarseCutoff, useLightRadius);
}

// ---- manager ----

::Vector<lkLightingModel*>& lkLightingModelManager::lkLightingModels() {
    // Does not create the built-in models itself; a direct caller sees them only after some other
    // manager call has gone through models().
    static ::Vector<lkLightingModel*> list;
    return list;
}
lkLightingModel* lkLightingModelManager::lkDefaultModel() { return models().stock; }
lkLightingModel* lkLightingModelManager::lkAdvancedModel() { return models().advanced; }
lkLightingModel* lkLightingModelManager::lkInverseSquare() { return models().inverseSquare; }
lkLightingModel* lkLightingModelManager::lkInverseSquareFastFalloff() { return models().inverseSquareFast; }
lkLightingModel* lkLightingModelManager::lkNearLinear() { return models().nearLinear; }
lkLightingModel* lkLightingModelManager::lkNearLinearFastFalloff() { return models().nearLinearFast; }

lkLightingModel* lkLightingModelManager::lkGetLightingModel(const char* name) {
    // Called for its side effect of filling the list, which would otherwise be empty on a first
    // lookup. With duplicate names the first registered wins.
    models();
    if (name && *name) {
        const ::Vector<lkLightingModel*>& list = lkLightingModels();
        for (U32 i = 0; i < list.size(); i++)
            if (std::strcmp(list[i]->getName(), name) == 0)
                return list[i];
    }
    return lkDefaultModel();
}

U32 lkLightingModelManager::lkGetLightingModelCount() {
    models();
    return lkLightingModels().size();
}

const char* lkLightingModelManager::lkGetLightingModelName(U32 index) {
    models();
    // An index past the end gives an empty string, never null.
    return index < lkLightingModels().size() ? lkLightingModels()[index]->getName() : "";
}

void lkLightingModelManager::lkRegisterLightingModel(lkLightingModel* model) { lkLightingModels().push_back(model); }

const char* lkLightingModelManager::lkGetStockLightingModelName() { return lkDefaultModel()->getName(); }
const char* lkLightingModelManager::lkGetAdvancedLightingModelName() { return lkAdvancedModel()->getName(); }

ConsoleFunction(lkLightingModelCount, S32, 1, 1, "()") { return S32(lkLightingModelManager::lkGetLightingModelCount()); }

ConsoleFunction(lkLightingModelName, const char*, 2, 2, "(index)") {
    const S32 index = dAtoi(argv[1]);
    // Negative indices are answered before the cast to unsigned, so scripts get an empty string at
    // either end of the range.
    return index < 0 ? "" : lkLightingModelManager::lkGetLightingModelName(U32(index));
}
