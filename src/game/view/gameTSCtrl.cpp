/*
 * Draws the client scene through the control object's camera and lays blended full-screen quads
 * over it. The camera query first advances the zoom, then asks the connection for the camera's
 * transform and angle; once the world is drawn, a second query supplies the object whose state
 * feeds the filters. The connection is reached through a replaceable finder, so a double can stand
 * in for the server. Zoom and liquid state are file-wide and shared by all controls of this class.
 * Registration also hands the camera query and the collision overlay to the frame steps.
 */
#include "game/view/gameTSCtrl.h"
#include "game/view/guiPlayerView.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "game/connection/gameConnection.h"
#include "game/gameProcess.h"
#include "game/shapes/shapeBase.h"
#include "game/view/collisionTest.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mConstants.h"
#include "platform/frameAllocator.h"
#include "platform/platformTime.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS_RECORD(GameTSCtrl);

namespace {

F32 sDefaultFov = 90.0f;
// The angle in use and the angle it moves towards; the two are equal while no zoom is running.
F32 sCameraFov = 90.0f;
F32 sTargetFov = 90.0f;
S32 sZoomSpeed = 500;
F32 sLastCameraUpdateTime = 0.0f;

constexpr F32 kCameraStep = 0.032f; // seconds the camera blend and chase queue advance per query

// The real server connection, when it is a game connection.
class ServerGameConnection final : public GameViewConnection {
public:
    GameConnection* con = nullptr;
    F32 getDamageFlash() override { return con->getDamageFlash(); }
    F32 getWhiteOut() override { return con->getWhiteOut(); }
    F32 getBlackOut() override { return con->getBlackOut(); }
    bool getControlCameraTransform(F32 dt, MatrixF* mat) override { return con->getControlCameraTransform(dt, mat); }
    ShapeBase* getControlObject() override { return con->getControlObject(); }
    bool getControlCameraFov(F32* fov) override { return con->getControlCameraFov(fov); }
    bool isValidControlCameraFov(F32 fov) override { return con->isValidControlCameraFov(fov); }
    bool setControlCameraFov(F32 fov) override { return con->setControlCameraFov(fov); }
};

// One static adapter is refilled on each call, so use the result at once and do not keep it: a
// later call without a game connection sets con to null, and the adapter's methods use con
// unchecked.
GameViewConnection* serverGameConnection() {
    static ServerGameConnection adapter;
    adapter.con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    return adapter.con ? &adapter : nullptr;
}

GameViewConnectionFinder gFinder = serverGameConnection;
GameViewLiquid gLiquid;

// The type is unsigned, so one bound covers 0 to 3. Type 7 matches neither this test nor the lava
// one and gets no filter.
bool isWaterType(U32 type) {
    return type <= 3;
}
bool isLavaType(U32 type) {
    return type >= 4 && type <= 6;
}

// With both matrices set to identity, the corners at -1 and 1 cover the whole viewport whatever
// the camera is. Blending and depth writes are put back afterwards, but texturing is left off and
// the modelview matrix is left current.
void drawFilterQuad(F32 r, F32 g, F32 b, F32 a) {
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    zuvedLoadIdentity();

    zuvedDisable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedDepthMask(GL_FALSE);
    zuvedColor4f(r, g, b, a);
    zuvedBegin(GL_TRIANGLE_FAN);
    zuvedVertex3f(-1.0f, -1.0f, 0.0f);
    zuvedVertex3f(-1.0f, 1.0f, 0.0f);
    zuvedVertex3f(1.0f, 1.0f, 0.0f);
    zuvedVertex3f(1.0f, -1.0f, 0.0f);
    zuvedEnd();
    zuvedDisable(GL_BLEND);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    zuvedDepthMask(GL_TRUE);

    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
}

// Writes its outputs only on success. The angle is in radians, and the object is null when the
// control object is not a SceneObject.
bool panoramaCameraQuery(MatrixF* camera, F32* fov, SceneObject** object) {
    CameraQuery query;
    if (!GameProcessCameraQuery(&query))
        return false;
    *camera = query.cameraMatrix;
    *fov = query.fov;
    *object = dynamic_cast<SceneObject*>(query.object);
    return true;
}

} // namespace

void setGameViewConnectionFinder(GameViewConnectionFinder finder) {
    gFinder = finder ? finder : serverGameConnection;
}

GameViewConnection* gameViewConnection() {
    return gFinder();
}

GameViewLiquid& gameViewLiquid() {
    return gLiquid;
}

// ---- field of view ----

F32 GameGetCameraFov() {
    return sCameraFov;
}
F32 GameGetCameraTargetFov() {
    return sTargetFov;
}
F32 GameGetDefaultFov() {
    return sDefaultFov;
}
S32 GameGetZoomSpeed() {
    return sZoomSpeed;
}

void GameSetCameraFov(F32 fov) {
    // Setting both ends any zoom in progress, as the next update finds nothing left to cover;
    // setting the target alone starts one.
    sCameraFov = sTargetFov = fov;
}

void GameSetCameraTargetFov(F32 fov) {
    sTargetFov = fov;
}

void GameResetCameraFov() {
    sDefaultFov = sCameraFov = sTargetFov = 90.0f;
    sZoomSpeed = 500;
    sLastCameraUpdateTime = 0.0f;
    gCameraFov = 90.0f;
}

void GameUpdateCameraFov() {
    const F32 time = F32(Platform::getVirtualMilliseconds());
    if (sTargetFov != sCameraFov) {
        const F32 delta = time - sLastCameraUpdateTime;
        // Jumps straight to the target when the speed is 0, which would otherwise be a division by
        // zero, or when the clock has not moved forward.
        if (sZoomSpeed == 0 || delta <= 0.0f) {
            sCameraFov = sTargetFov;
        } else {
            // At a speed of 500, a frame of 16 ms gives 90 * 16 / 500 = 2.88 degrees, so going
            // from 90 to 45 takes 250 ms. The max and min below stop the last step at the target
            // instead of passing it.
            const F32 step = 90.0f * delta / F32(sZoomSpeed);
            if (sCameraFov > sTargetFov)
                sCameraFov = std::max(sCameraFov - step, sTargetFov);
            else
                sCameraFov = std::min(sCameraFov + step, sTargetFov);
        }
    }
    if (GameViewConnection* con = gameViewConnection()) {
        // An angle reported as not valid is still offered to the connection. If it is taken, the
        // angle really in force is read back and becomes both current and target, so the zoom ends
        // there.
        if (con->isValidControlCameraFov(sCameraFov)) {
            con->setControlCameraFov(sCameraFov);
        } else if (con->setControlCameraFov(sCameraFov)) {
            F32 actual;
            if (con->getControlCameraFov(&actual))
                sCameraFov = sTargetFov = actual;
        }
    }
    gCameraFov = sCameraFov;
    // Stored on every update, even with no zoom running, so that a new zoom starts with the time
    // of one frame and not with all the time since the last zoom.
    sLastCameraUpdateTime = time;
}

ConsoleFunction(setDefaultFov, void, 2, 2, "(defaultFov)") {
    if (!ScriptNumber::toFloatIn(argv[1], "setDefaultFov fov", 1.0f, 179.0f, &sDefaultFov))
        return;
    // A running zoom keeps its own target. At rest at 90, a new default of 100 becomes the target,
    // and the view zooms there over the next updates.
    if (sCameraFov == sTargetFov)
        sTargetFov = sDefaultFov;
}

ConsoleFunction(setFov, void, 2, 2, "(fov)") {
    ScriptNumber::toFloatIn(argv[1], "setFov fov", 1.0f, 179.0f, &sTargetFov);
}

ConsoleFunction(setZoomSpeed, void, 2, 2, "(speed)") {
    F32 speed;
    // The fraction is dropped, so 0.5 becomes 0 and makes zooms immediate.
    if (ScriptNumber::toFloatIn(argv[1], "setZoomSpeed speed", 0.0f, 2000.0f, &speed))
        sZoomSpeed = S32(speed);
}

ConsoleFunction(snapToggle, void, 1, 1, "()") {}

// ---- camera, world and filters ----

bool GameProcessCameraQuery(CameraQuery* query) {
    GameViewConnection* con = gameViewConnection();
    if (!con)
        return false;
    // Each call passes the same fixed step, whatever time has really gone by.
    if (!con->getControlCameraTransform(kCameraStep, &query->cameraMatrix))
        return false;
    query->object = con->getControlObject();
    query->nearPlane = 0.1f;
    SceneSky* sky = gClientSceneGraph ? gClientSceneGraph->getCurrentSky() : nullptr;
    query->farPlane = sky ? sky->getVisibleDistance() : 1000.0f;
    // The matrix, object and planes are already written by now, so a caller must not use the query
    // when the result is false.
    F32 degrees;
    if (!con->getControlCameraFov(&degrees))
        return false;
    query->ortho = false;
    query->fov = degrees * M_PI_F / 180.0f;
    return true;
}

void GameRenderWorld() {
    // Resetting the mark gives up everything held from the frame allocator, here and again at the
    // end, so no pointer into it may be kept across this call.
    FrameAllocator::setWaterMark(0);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthFunc(GL_LEQUAL);
    zuvedClear(GL_DEPTH_BUFFER_BIT);
    zuvedDisable(GL_CULL_FACE);
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetCanonicalState();
    if (gClientSceneGraph)
        gClientSceneGraph->renderScene(0xFFFFFFFF);
    zuvedDisable(GL_DEPTH_TEST);
    collisionTest.render();
    FrameAllocator::setWaterMark(0);
}

void GameRenderFilters(const CameraQuery& query) {
    F32 flash = 0.0f, whiteOut = 0.0f, blackOut = 0.0f;
    if (GameViewConnection* con = gameViewConnection()) {
        flash = con->getDamageFlash();
        whiteOut = con->getWhiteOut();
        blackOut = con->getBlackOut();
    }
    // No filter is drawn unless the control object is a ShapeBase. The quads below blend over each
    // other in order, so black-out darkens the flash and white-out under it.
    ShapeBase* shape = dynamic_cast<ShapeBase*>(query.object);
    if (!shape)
        return;
    // The cap of 0.76 lets some of the picture show through the red; white-out and black-out may
    // reach full cover.
    if (flash > 0.0f)
        drawFilterQuad(1.0f, 0.0f, 0.0f, std::min(flash, 0.76f));
    if (whiteOut > 0.0f)
        drawFilterQuad(1.0f, 1.0f, 0.92f, std::min(whiteOut, 1.0f));
    if (blackOut > 0.0f)
        drawFilterQuad(0.0f, 0.0f, 0.0f, std::min(blackOut, 1.0f));
    const F32 invincible = shape->getInvincibleEffect();
    if (invincible > 0.0f)
        drawFilterQuad(0.0f, 0.0f, 1.0f, std::min(invincible, 1.0f));
    if (gLiquid.cameraSubmerged) {
        if (isWaterType(gLiquid.submergedType))
            drawFilterQuad(0.2f, 0.6f, 0.6f, 0.3f);
        else if (isLavaType(gLiquid.submergedType) && gLiquid.renderUnderLava)
            gLiquid.renderUnderLava();
    }
    // Cleared once used, since the water's rendering reports afresh each frame; otherwise the tint
    // would stay after the camera left the liquid.
    gLiquid.cameraSubmerged = false;
    gLiquid.submergedType = 0;
}

// ---- the control ----

bool GameTSCtrl::processCameraQuery(CameraQuery* query) {
    // The zoom goes first, so that the query reads the angle just set on the connection.
    GameUpdateCameraFov();
    return GameProcessCameraQuery(query);
}

void GameTSCtrl::renderWorld(const RectI& updateRect) {
    GameRenderWorld();
    dglSetClipRect(updateRect);
}

void GameTSCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // Stays true without a connection, so neither the scene nor the children are drawn then.
    bool hidden = true;
    if (GameViewConnection* con = gameViewConnection())
        hidden = con->getWhiteOut() >= 1.0f || con->getDamageFlash() >= 1.0f || con->getBlackOut() >= 1.0f;

    // The control may be deleted while the parent draws. The hold lets isDeleted() be asked
    // afterwards, and no member is touched once it says yes.
    Hold hold(this);
    if (!hidden)
        Parent::onRender(offset, updateRect);
    if (isDeleted())
        return;

    dglSetViewport(updateRect);
    // Works on a copy, so the query the parent stored is left as it was.
    CameraQuery query = mLastCameraQuery;
    if (GameProcessCameraQuery(&query))
        GameRenderFilters(query);

    // Drawn after the filters, the children keep their own colours.
    if (!hidden && !mApplyFilterToChildren)
        renderChildControls(offset, updateRect);
}

void GameTSCtrl::onMouseMove(const GuiEvent&) {}

void registerGameViewClasses() {
    AbstractClassRep::registerClassRep(&GameTSCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPlayerView::dynClassRep);
    // This is a reference to the live hooks, so the assignments take effect at once and leave the
    // other hooks alone.
    GameProcessHooks& hooks = gameProcessHooks();
    hooks.cameraQuery = panoramaCameraQuery;
    hooks.collisionTest = [](const MatrixF& camera) { collisionTest.collide(camera); };
    hooks.collisionTestConsoleInit = CollisionTest::consoleInit;
}
