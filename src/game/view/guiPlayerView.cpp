/*
 * Shows one character model holding a weapon, seen by a camera that circles it. Setting a model
 * frees the old pair, loads the shape, swaps in the skin's textures and picks a weapon by the
 * model's name. For each view the camera query limits the distance and rebuilds the camera from
 * two angles; rendering then animates the body before the weapon, whose placement depends on the
 * body's nodes. The mouse handlers change only the angles and the distance, and the mouse state
 * decides which drag counts.
 */
#include "game/view/guiPlayerView.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRandom.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiPlayerView);

namespace {

constexpr F32 MaxOrbitDist = 5.0f;
constexpr F32 PixelStep = 0.01f;

// A texture by name, tried in the shape's folder first.
TextureHandle loadTexture(const char* folder, const char* name) {
    if (folder && *folder) {
        char path[512];
        std::snprintf(path, sizeof(path), "%s/%s", folder, name);
        TextureHandle texture(TextureManager::loadTexture(path, HeldTexture, false));
        // A texture without a GL name counts as not found, and the bare name is tried next.
        if (texture && texture.getGLName())
            return texture;
    }
    return TextureHandle(TextureManager::loadTexture(name, HeldTexture, false));
}

} // namespace

GuiPlayerView::GuiPlayerView() {
    mActive = true;
}

GuiPlayerView::~GuiPlayerView() {
    deleteShapes();
}

// The instances go before the shape resources they were built from. Setting the mount nodes to -1
// makes getWeaponTransform() refuse until a new pair is loaded.
void GuiPlayerView::deleteShapes() {
    delete mModel;
    mModel = nullptr;
    delete mWeapon;
    mWeapon = nullptr;
    mTextures.clear();
    mModelShape = Resource<TSShape>();
    mWeaponShape = Resource<TSShape>();
    mPlayerMountNode = mWeaponMountNode = -1;
}

bool GuiPlayerView::onWake() {
    if (!Parent::onWake())
        return false;
    // Each wake starts from the same view, so earlier turning and zooming are lost.
    mCameraMatrix.identity();
    mCameraRot.set(0.0f, 0.0f, 3.9f);
    mOrbitPos.set(0.0f, 1.75f, 1.25f);
    mCameraMatrix.setPosition(mOrbitPos);
    mModelCenter.set(0.0f, 0.0f, 0.0f);
    mOrbitDist = 3.5f;
    return true;
}

// The whole string has to match, case included: "heavy_male" gives the mortar, "Heavy_Male" the
// disc.
const char* GuiPlayerView::weaponFor(const char* shape) {
    static const char* const heavy[] = {"heavy_male", "vorthak_heavy", "heavy_female"};
    static const char* const medium[] = {"medium_male", "vorthak_medium", "medium_female"};
    for (const char* name : heavy)
        if (std::strcmp(shape, name) == 0)
            return "shapes/weapon_mortar.dts";
    for (const char* name : medium)
        if (std::strcmp(shape, name) == 0)
            return "shapes/weapon_plasma.dts";
    return "shapes/weapon_disc.dts";
}

// Needs a loaded model whose material list is its own, because the textures are replaced in that
// list in place.
void GuiPlayerView::reSkin(const char* skin) {
    TSMaterialList* list = mModel->getMaterialList();
    if (!list)
        return;
    // One slot per material, with the same index as in the list; a slot stays empty when no
    // texture is found for it.
    mTextures.assign(list->getMaterialCount(), TextureHandle());
    const char* folder = mModelShape->getPath();
    for (U32 i = 0; i < list->getMaterialCount(); ++i) {
        const char* name = list->getMaterialName(i);
        if (!name)
            continue;
        const size_t length = std::strlen(name);
        if (length >= MaxMaterialName) {
            // Too long to build a skin name from: the material keeps what it has.
            Con::errorf("GuiPlayerView::setPlayerModel - Skin name exceeds maximum length!");
            continue;
        }
        TextureHandle texture;
        // The first "base." is replaced by the skin and a dot: with the skin "red", "lbase.torso"
        // becomes "lred.torso". The length test asks for at least one character besides "base."
        // itself.
        const char* base = length >= 6 ? std::strstr(name, "base.") : nullptr;
        if (base) {
            char skinned[MaxMaterialName];
            const int written =
                std::snprintf(skinned, sizeof(skinned), "%.*s%s.%s", int(base - name), name, skin, base + 5);
            // A re-skinned name that does not fit is not tried.
            if (written >= 0 && U32(written) < sizeof(skinned))
                texture = loadTexture(folder, skinned);
        }
        // Reached when the name has no "base.", or when the skinned name was too long or had no
        // texture; the material's plain name is used instead.
        if (!texture || !texture.getGLName())
            texture = loadTexture(folder, name);
        if (texture && texture.getGLName()) {
            mTextures[i] = texture;
            // The list releases what it holds: the view keeps the texture, the list holds the name.
            if (TSMaterialList::smTextureHooks.retain)
                TSMaterialList::smTextureHooks.retain(texture.getGLName());
            list->setTexture(i, texture.getGLName());
        }
    }
}

void GuiPlayerView::setPlayerModel(const char* shape, const char* skin) {
    // With randF() between 0 and 1, the model is first seen from a turn between -4.14 and -1.0
    // radians.
    mCameraRot.z = 3.14f * gRandGen.randF() - 4.14f;
    deleteShapes();
    if (!ResourceManager || !shape || !*shape)
        return;
    mModelShape = ResourceManager->load(shape);
    if (mModelShape && !TSShapeInstance::fitsInMemory(*mModelShape))
        mModelShape = nullptr;
    if (!mModelShape)
        return;
    mModel = new TSShapeInstance(mModelShape, true);
    // A list shared with the shape would carry the new skin over to its other instances, so this
    // one gets a copy before reSkin() changes it.
    if (!mModel->ownMaterialList())
        mModel->cloneMaterialList();
    reSkin(skin ? skin : "");
    mModelCenter = mModelShape->center;
    mMinOrbitDist = mModelShape->radius;

    // From here on a failure leaves the body in place, shown without a weapon.
    mWeaponShape = ResourceManager->load(weaponFor(shape));
    if (mWeaponShape && !TSShapeInstance::fitsInMemory(*mWeaponShape))
        mWeaponShape = nullptr;
    if (!mWeaponShape)
        return;
    mPlayerMountNode = mModelShape->findNode("mount0");
    mWeaponMountNode = mWeaponShape->findNode("mountPoint");
    mWeapon = new TSShapeInstance(mWeaponShape, true);
    mLastRenderTime = Platform::getVirtualMilliseconds();
}

void GuiPlayerView::setPlayerSeq(S32 seq) {
    // The cast turns negative numbers into huge ones, so one comparison keeps the range 0 to 6.
    if (U32(seq) <= 6)
        mAnimationSeq = seq;
}

bool GuiPlayerView::getWeaponTransform(MatrixF* mat) {
    // Without either mount node there is nowhere to hold the weapon.
    if (!mModel || !mWeapon || mPlayerMountNode < 0 || mWeaponMountNode < 0 ||
        U32(mPlayerMountNode) >= mModel->nodeTransforms.size() ||
        U32(mWeaponMountNode) >= mWeapon->nodeTransforms.size())
        return false;
    const MatrixF& weapon = mWeapon->nodeTransforms[U32(mWeaponMountNode)];
    const MatrixF& player = mModel->nodeTransforms[U32(mPlayerMountNode)];
    // Shifts the weapon so that its mount point lands on the hand. With the weapon's mount at (0,
    // 0.2, 0) and an unturned hand at (1, 0, 1.5), the weapon's origin goes to (1, -0.2, 1.5). The
    // rotation comes from the hand's node alone.
    Point3F t = -weapon.getPosition();
    player.mulP(t);
    *mat = player;
    mat->setPosition(t);
    return true;
}

bool GuiPlayerView::processCameraQuery(CameraQuery* query) {
    // Dragging changes the distance without limits, so it is brought into range here before use.
    // For a model of radius 2, 1.4 becomes 2 and 6.3 becomes 5.
    if (mOrbitDist < mMinOrbitDist)
        mOrbitDist = mMinOrbitDist;
    else if (mOrbitDist > MaxOrbitDist)
        mOrbitDist = MaxOrbitDist;
    MatrixF zRot, xRot;
    zRot.set(Point3F(0.0f, 0.0f, mCameraRot.z));
    xRot.set(Point3F(mCameraRot.x, 0.0f, 0.0f));
    // The tilt about x applies first, then the turn about z, so the view stays level when turned.
    mCameraMatrix.mul(zRot, xRot);
    // Column 1 is the direction of view, and stepping back along it keeps the model's centre in
    // the middle. With both angles 0, a centre of (0, 0, 1) and a distance of 3.5, the camera is
    // at (0, -3.5, 1).
    mOrbitPos = mModelCenter - mCameraMatrix.getColumn3F(1) * mOrbitDist;
    mCameraMatrix.setPosition(mOrbitPos);
    query->nearPlane = 0.1f;
    query->farPlane = 2100.0f;
    query->fov = 0.8975714f;
    query->cameraMatrix = mCameraMatrix;
    return true;
}

void GuiPlayerView::renderWorld(const RectI& updateRect) {
    if (!mModel)
        return;
    mLastRenderTime = Platform::getVirtualMilliseconds();
    zuvedClear(GL_DEPTH_BUFFER_BIT);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthFunc(GL_LEQUAL);
    mModel->setEnvironmentMapOn(false, 0.0f);
    mModel->setCurrentDetail(0);
    // This must come before getWeaponTransform() below, which reads the node positions of the
    // current pose.
    mModel->animate();
    mModel->render();
    if (mWeapon) {
        // The weapon's nodes are animated first, so that its mount point is where it is drawn.
        mWeapon->setEnvironmentMapOn(false, 0.0f);
        mWeapon->setCurrentDetail(0);
        mWeapon->animate();
        MatrixF placement;
        if (getWeaponTransform(&placement)) {
            // The push and pop confine the placement to the weapon.
            zuvedPushMatrix();
            dglMultMatrix(&placement);
            mWeapon->render();
            zuvedPopMatrix();
        }
    }
    TSShapeInstance::resetRenderState();
    zuvedDisable(GL_DEPTH_TEST);
    dglSetClipRect(updateRect);
    dglSetCanonicalState();
}

// ---- pointer ----

void GuiPlayerView::onMouseDown(const GuiEvent& event) {
    if (!mActive || !mVisible || !mAwake)
        return;
    mMouseState = Turning;
    mLastMousePos = event.mousePoint;
    // The lock keeps the drag coming to this control when the pointer leaves it.
    mouseLock();
}

void GuiPlayerView::onMouseUp(const GuiEvent&) {
    // Releasing the mouse may lead to the control being deleted; the hold allows the check before
    // the state is written.
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    mMouseState = Idle;
}

void GuiPlayerView::onMouseDragged(const GuiEvent& event) {
    if (mMouseState != Turning)
        return;
    // At 0.01 per pixel, a drag of 100 pixels turns the view by 1 radian. The last position moves
    // along with each event, so only new movement is added.
    mCameraRot.x += PixelStep * F32(event.mousePoint.y - mLastMousePos.y);
    mCameraRot.z += PixelStep * F32(event.mousePoint.x - mLastMousePos.x);
    mLastMousePos = event.mousePoint;
}

void GuiPlayerView::onRightMouseDown(const GuiEvent& event) {
    mMouseState = Zooming;
    mLastMousePos = event.mousePoint;
    mouseLock();
}

void GuiPlayerView::onRightMouseUp(const GuiEvent&) {
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    mMouseState = Idle;
}

void GuiPlayerView::onRightMouseDragged(const GuiEvent& event) {
    if (mMouseState != Zooming)
        return;
    // Dragging down by 50 pixels moves the camera 0.5 farther away; the next camera query applies
    // the limits.
    mOrbitDist += PixelStep * F32(event.mousePoint.y - mLastMousePos.y);
    mLastMousePos = event.mousePoint;
}

void GuiPlayerView::onMouseEnter(const GuiEvent&) {
    Con::executef(this, 1, "onMouseEnter");
}

void GuiPlayerView::onMouseLeave(const GuiEvent&) {
    Con::executef(this, 1, "onMouseLeave");
}

// ---- script ----

ConsoleMethod(GuiPlayerView, setModel, void, 4, 4, "(shape, skin)") {
    object->setPlayerModel(argv[2], argv[3]);
}

ConsoleMethod(GuiPlayerView, setSeq, void, 3, 3, "(index)") {
    object->setPlayerSeq(dAtoi(argv[2]));
}
