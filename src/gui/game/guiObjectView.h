// GuiObjectView: a 3-D view of one shape on its own, seen by a camera that orbits the shape's
// centre and turns slowly about it. Shapes live in a layer above this one, which installs what
// the view needs of them (GuiObjectViewShapes).
#pragma once

#include "gfx/gTexManager.h"
#include "gui/guiTSControl.h"

// What the view asks of the shape layer. Every hook may be null: then no model loads.
struct GuiObjectViewShapes {
    // Locks the shape resource of a model file; null when it does not load.
    void* (*load)(const char* path) = nullptr;
    void (*release)(void* resource) = nullptr;
    // The centre and radius of the shape's bounds.
    void (*bounds)(void* resource, Point3F* centre, F32* radius) = nullptr;
    // An instance with its materials loaded and a material list of its own (lighting off while
    // it is made).
    void* (*instance)(void* resource) = nullptr;
    void (*destroy)(void* instance) = nullptr;
    U32 (*materialCount)(void* instance) = nullptr;
    const char* (*materialName)(void* instance, U32 index) = nullptr;
    void (*setMaterialTexture)(void* instance, U32 index, const TextureHandle& texture) = nullptr;
    // Draws the instance in its default pose, lighting off.
    void (*render)(void* instance) = nullptr;
};

class GuiObjectView : public GuiTSCtrl {
    typedef GuiTSCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiObjectView)

    static void setShapes(const GuiObjectViewShapes& shapes);
    static const GuiObjectViewShapes& shapes();

    GuiObjectView();
    ~GuiObjectView() override;

    bool onWake() override;
    void onSleep() override;
    void onMouseDown(const GuiEvent&) override {}
    void onMouseUp(const GuiEvent&) override {}
    void onMouseDragged(const GuiEvent&) override {}
    void onRightMouseDown(const GuiEvent&) override {}
    void onRightMouseUp(const GuiEvent&) override {}
    void onRightMouseDragged(const GuiEvent&) override {}
    bool processCameraQuery(CameraQuery* query) override;
    void renderWorld(const RectI& updateRect) override;

    void setObjectModel(const char* modelPath, const char* skinName);
    void setOrbitDistance(F32 distance) { mOrbitDist = distance; }
    void resetAngle() { mAngle = 0.0f; }
    void resetAndStopRotate() {
        mAngle = 0.0f;
        mAutoRotate = false;
    }
    void autoRotate() { mAutoRotate = true; }

    bool hasModel() const { return mModel != nullptr; }
    F32 getOrbitDistance() const { return mOrbitDist; }
    F32 getAngle() const { return mAngle; }
    const Point3F& getOrbitPos() const { return mOrbitPos; }
    const Point3F& getCameraPos() const { return mCameraPos; }

    // The skin's texture name for a material name: the part before "base.", the skin, ".", the
    // part after; false when the name has no "base." (or is shorter than 6 characters).
    static bool skinTextureName(const char* material, const char* skin, char* out, U32 outSize);
    // A material's texture: the named one, else the fallback when that one does not load.
    static TextureHandle loadMaterialTexture(const char* name, const char* fallback);

private:
    void destroyModel();

    void* mModel = nullptr;
    Point3F mCameraPos{0.0f, 1.75f, 1.25f};
    MatrixF mCameraMatrix{true};
    Point3F mCameraRot{0.0f, 0.0f, 3.9f};
    Point3F mOrbitPos{0.0f, 0.0f, 0.0f};
    F32 mMinOrbitDist = 0.0f;
    F32 mOrbitDist = 15.0f;
    F32 mAngle = 0.0f;
    bool mAutoRotate = true;
    U32 mLastRenderTime = 0;
};
