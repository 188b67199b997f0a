// A volume light: a light object that also draws a visible shaft of light, a textured, additively
// blended bundle of quads from a foot rectangle fanning out away from a virtual light point
// behind it (the geometry is VolumeLightShaft's).
//
// volumeLight::packUpdate, after lkLightObject's, every update, no flag:
//    affine transform, string Texture (<= 255), F32 lpDistance, F32 ShootDistance, F32 Xextent,
//    F32 Yextent, S32 SubdivideU, S32 SubdivideV, ColorF FootColour, ColorF TailColour (4 bytes
//    each, every channel clamped to 0..1 first)
#pragma once

#include "lighting/lightObject.h"
#include "lighting/volumeLightShaft.h"

class volumeLight : public lkLightObject {
    typedef lkLightObject Parent;

public:
    DECLARE_CLASS_RECORD(volumeLight)
    static void initPersistFields();
    static void registerClasses();

    enum : U32 { ShaftMask = 1u << 0 };

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void buildObjectBox() override;

    void setLtexture(const char* name);
    void setlpDistance(F32 d);
    void setShootDistance(F32 d);
    void setXextent(F32 x);
    void setYextent(F32 y);
    void setSubdivideU(U32 n);
    void setSubdivideV(U32 n);
    void setfootColour(const ColorF& c);
    void settailColour(const ColorF& c);

    // The shaft as the current fields describe it.
    VolumeLightShaft shaft() const;
    const TextureHandle& getTextureHandle() const { return mTextureHandle; }

    StringTableEntry mTextureName = nullptr;
    F32 mlpDistance = 8.0f;
    F32 mShootDistance = 15.0f;
    F32 mXextent = 6.0f;
    F32 mYextent = 6.0f;
    S32 mSubdivideU = 32;
    S32 mSubdivideV = 32;
    ColorF mFootColour{1, 1, 1, 0.2f};
    ColorF mTailColour{0, 0, 0, 0};

private:
    void changed();
    void reloadTexture();
    TextureHandle mTextureHandle;
    U32 mLastRenderZone = ~0u;
};
