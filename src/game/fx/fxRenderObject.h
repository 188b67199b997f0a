// The render test object: one textured square standing upright at the object's position and
// turning steadily about its vertical axis, on the virtual clock. Ghosted in the ordinary way
// (scoped by the camera); drawn by ghosts only.
//
// Update, after NetObject's: flag (mask bit value 1) [affine transform, Texture string <= 255,
// QuadSize, QuadRotateSpeed F32 little-endian, ObjColor 4 bytes r g b a].
#pragma once

#include "core/color.h"
#include "gfx/gTexManager.h"
#include "scene/sceneObject.h"

class fxRenderObject : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(fxRenderObject)
    static void initPersistFields();
    static void registerClass();

    enum fxRenderObjectMasks : U32 { fxRenderObjectMask = 1u << 0 };

    fxRenderObject();
    ~fxRenderObject() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void onEditorEnable() override {}
    void onEditorDisable() override {}
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;

    F32 mQuadSize = 5.0f;
    F32 mQuadRotateSpeed = 90.0f;
    StringTableEntry mTextureName;
    ColorI mObjColor{255, 0, 0, 255};

    TextureHandle mTexture;
    F32 mAngle = 0.0f;
    U32 mLastRenderTime = 0;

private:
    void setBoxFromSize();
};
