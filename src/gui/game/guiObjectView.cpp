/*
 * Shows one shape by itself with a camera circling its centre. The shape layer hands its functions
 * over once through setShapes, and every view uses that one shared table, checking hooks for null
 * before calling them. setObjectModel builds the instance, swaps in the skin's textures and
 * derives the orbit from the shape's bounds. After that processCameraQuery places the camera and
 * renderWorld draws the instance and notes the time from which the next turn is measured. The
 * instance belongs to the view and goes when the view sleeps, dies or gets another model.
 */
#include "gui/game/guiObjectView.h"

#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gui/guiServices.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiObjectView);

namespace {
GuiObjectViewShapes gShapes;
} // namespace

void GuiObjectView::setShapes(const GuiObjectViewShapes& shapes) {
    gShapes = shapes;
}

const GuiObjectViewShapes& GuiObjectView::shapes() {
    return gShapes;
}

GuiObjectView::GuiObjectView() {
    mActive = true;
}

GuiObjectView::~GuiObjectView() {
    destroyModel();
}

// Clearing the pointer makes repeated calls harmless, as when the destructor follows onSleep.
void GuiObjectView::destroyModel() {
    if (mModel && gShapes.destroy)
        gShapes.destroy(mModel);
    mModel = nullptr;
}

bool GuiObjectView::onWake() {
    // False also when the script's wake callback deleted the view.
    if (!GuiControl::onWake())
        return false;
    // The orbit centre and distance go back to their defaults here, so setObjectModel must come
    // after waking for its own values to last.
    mCameraMatrix.identity();
    mCameraPos.set(0.0f, 1.75f, 1.25f);
    mCameraMatrix.setPosition(mCameraPos);
    mCameraRot.set(0.0f, 0.0f, 3.9f);
    mOrbitPos.set(0.0f, 0.0f, 0.0f);
    mOrbitDist = 15.0f;
    return true;
}

void GuiObjectView::onSleep() {
    destroyModel();
    Parent::onSleep();
}

bool GuiObjectView::skinTextureName(const char* material, const char* skin, char* out, U32 outSize) {
    if (!material || std::strlen(material) < 6)
        return false;
    const char* base = std::strstr(material, "base.");
    if (!base)
        return false;
    // With skin "red", "armor.base.head" becomes "armor.red.head": the text before "base.", the
    // skin, a dot, and what follows those five characters. snprintf returns the length it needed,
    // so a name that was cut gives false.
    const int written =
        std::snprintf(out, outSize, "%.*s%s.%s", int(base - material), material, skin ? skin : "", base + 5);
    return written >= 0 && U32(written) < outSize;
}

TextureHandle GuiObjectView::loadMaterialTexture(const char* name, const char* fallback) {
    TextureHandle texture(TextureManager::loadTexture(name, HeldTexture, false));
    if (!texture || texture.getGLName() == 0)
        texture = TextureHandle(TextureManager::loadTexture(fallback, HeldTexture, false));
    return texture;
}

void GuiObjectView::setObjectModel(const char* modelPath, const char* skinName) {
    destroyModel();
    if (!gShapes.load || !gShapes.instance || !modelPath)
        return;
    char path[256];
    utf8CopyCut(path, sizeof(path), modelPath);
    void* resource = gShapes.load(path);
    if (!resource)
        return;
    mModel = gShapes.instance(resource);
    if (mModel && gShapes.materialCount && gShapes.materialName && gShapes.setMaterialTexture) {
        const U32 count = gShapes.materialCount(mModel);
        for (U32 i = 0; i < count; i++) {
            const char* name = gShapes.materialName(mModel, i);
            char skinned[512];
            if (!skinTextureName(name, skinName, skinned, sizeof(skinned)))
                continue;
            // A skin that does not exist falls back to the shape's own texture.
            gShapes.setMaterialTexture(mModel, i, loadMaterialTexture(skinned, name));
        }
    }
    // The bounds are read from the resource, not the instance, so this has to precede the release
    // below. A radius of 4 gives a closest distance of 4 and a starting distance of 7.4.
    if (gShapes.bounds) {
        F32 radius = 0.0f;
        gShapes.bounds(resource, &mOrbitPos, &radius);
        mMinOrbitDist = radius;
        mOrbitDist = 1.85f * radius;
    }
    mLastRenderTime = Gui::virtualMilliseconds();
    if (gShapes.release)
        gShapes.release(resource);
}

bool GuiObjectView::processCameraQuery(CameraQuery* query) {
    if (mOrbitDist < mMinOrbitDist)
        mOrbitDist = mMinOrbitDist;
    else if (mOrbitDist > 50.0f)
        mOrbitDist = 50.0f;
    // The turn depends on time, not on the number of frames: 16 ms take 0.008 off the angle.
    if (mAutoRotate)
        mAngle -= 0.0005f * F32(Gui::virtualMilliseconds() - mLastRenderTime);
    MatrixF xRot, zRot;
    xRot.set(Point3F(mCameraRot.x, 0.0f, mAngle));
    zRot.set(Point3F(0.0f, 0.0f, mCameraRot.z));
    MatrixF rotation;
    rotation.mul(zRot, xRot);
    const Point3F forward = rotation.getColumn3F(1);
    // Column 1 of the rotation is the viewing direction. Stepping back along it from the centre
    // keeps the centre in the middle of the view at any angle.
    mCameraPos = mOrbitPos - forward * mOrbitDist;
    mCameraMatrix = rotation;
    mCameraMatrix.setPosition(mCameraPos);
    query->nearPlane = 0.1f;
    query->farPlane = 2100.0f;
    query->fov = 0.897571f;
    query->cameraMatrix = mCameraMatrix;
    return true;
}

void GuiObjectView::renderWorld(const RectI& updateRect) {
    if (!mModel)
        return;
    mLastRenderTime = Gui::virtualMilliseconds();
    // Only depth is cleared, so the picture already drawn stays behind the shape while old depth
    // values can't hide it.
    zuvedClear(GL_DEPTH_BUFFER_BIT);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthFunc(GL_LEQUAL);
    if (gShapes.render)
        gShapes.render(mModel);
    // The controls drawn next expect flat drawing: no depth test, this clip rectangle and the
    // canonical state.
    zuvedDisable(GL_DEPTH_TEST);
    dglSetClipRect(updateRect);
    dglSetCanonicalState();
}

ConsoleMethod(GuiObjectView, setModel, void, 4, 4, "(modelPath, skinName)") {
    object->setObjectModel(argv[2], argv[3]);
}

ConsoleMethod(GuiObjectView, setOrbitDistance, void, 3, 3, "(distance)") {
    F32 distance;
    // Text that is no number leaves the distance alone. Limits are applied at the next camera
    // query, not here.
    if (ScriptNumber::toFloat(argv[2], "GuiObjectView::setOrbitDistance distance", &distance))
        object->setOrbitDistance(distance);
}

ConsoleMethod(GuiObjectView, resetAngle, void, 2, 0, "()") {
    object->resetAngle();
}

ConsoleMethod(GuiObjectView, resetAndStopRotate, void, 2, 0, "()") {
    object->resetAndStopRotate();
}

ConsoleMethod(GuiObjectView, autoRotate, void, 2, 0, "()") {
    object->autoRotate();
}
