#include "game/gameProcess.h"

#include "audio/audio.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/iTickable.h"
#include "core/tVector.h"
#include "game/gameBase.h"
#include "game/processList.h"
#include "gui/markup/guiMLTextCtrl.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "ts/detailManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

GameProcessHooks gProcessHooks;

// The client step's last sound update, in real milliseconds.
U32 gLastAudioUpdate = 0;

// The last container search: ids, so that objects deleted since are still reported safely.
Vector<U32> gServerQueryList;
U32 gServerQueryIndex = 0;

// Script-visible settings the game registers; only scripts read most of them here.
F32 gMovementSpeed = 1.0f;
bool gDisableEXTPalettedTexture = false;
bool gDisableEXTCompiledVertexArray = false;
bool gDisableARBMultitexture = false;
bool gDisableEXTTexEnvCombine = false;
bool gDisableARBTextureCompression = false;
bool gNoEnvColor = false;
F32 gGammaCorrection = 0.5f;
bool gNoDrawArraysAlpha = false;
bool gDisableEXTFogCoord = false;

U32 realMilliseconds() {
    return gProcessHooks.realMilliseconds ? gProcessHooks.realMilliseconds() : Platform::getRealMilliseconds();
}

} // namespace

F32 gCameraFov = 90.0f;

void setGameProcessHooks(const GameProcessHooks& hooks) {
    gProcessHooks = hooks;
}

GameProcessHooks& gameProcessHooks() {
    return gProcessHooks;
}

void GameInit() {
    Con::addVariable("movementSpeed", TypeF32, &gMovementSpeed);
    Con::addVariable("$pref::OpenGL::disableEXTPalettedTexture", TypeBool, &gDisableEXTPalettedTexture);
    Con::addVariable("$pref::OpenGL::disableEXTCompiledVertexArray", TypeBool, &gDisableEXTCompiledVertexArray);
    Con::addVariable("$pref::OpenGL::disableARBMultitexture", TypeBool, &gDisableARBMultitexture);
    Con::addVariable("$pref::OpenGL::disableEXTTexEnvCombine", TypeBool, &gDisableEXTTexEnvCombine);
    Con::addVariable("$pref::OpenGL::disableARBTextureCompression", TypeBool, &gDisableARBTextureCompression);
    Con::addVariable("$pref::OpenGL::noEnvColor", TypeBool, &gNoEnvColor);
    Con::addVariable("$pref::OpenGL::gammaCorrection", TypeF32, &gGammaCorrection);
    Con::addVariable("$pref::OpenGL::noDrawArraysAlpha", TypeBool, &gNoDrawArraysAlpha);
    Con::addVariable("$pref::OpenGL::disableEXTFogCoord", TypeBool, &gDisableEXTFogCoord);
    Con::addVariable("$pref::TS::autoDetail", TypeF32, &DetailManager::smDetailScale);
    Con::addVariable("$pref::visibleDistanceMod", TypeF32, &SceneGraph::smVisibleDistanceMod);
    Con::addVariable("cameraFov", TypeF32, &gCameraFov);
    if (gProcessHooks.collisionTestConsoleInit)
        gProcessHooks.collisionTestConsoleInit();
}

bool serverProcess(U32 timeDelta) {
    return gServerProcessList.advanceServerTime(timeDelta);
}

bool clientProcess(U32 timeDelta) {
    if (gProcessHooks.advanceShapeViewer)
        gProcessHooks.advanceShapeViewer(timeDelta);
    ITickable::advanceTime(timeDelta);
    bool ret = gClientProcessList.advanceClientTime(timeDelta);

    // A tick may have deleted the connection: ask for it afresh.
    if (GameConnection* con = getServerGameConnection()) {
        MatrixF mat(true);
        Point3F velocity;
        if (gProcessHooks.getControlCameraTransform && gProcessHooks.getControlCameraVelocity &&
            gProcessHooks.getControlCameraTransform(con, 0.0f, &mat) &&
            gProcessHooks.getControlCameraVelocity(con, &velocity)) {
            if (gProcessHooks.setListener)
                gProcessHooks.setListener(mat);
            else
                alxListenerMatrixF(&mat);
            if (gProcessHooks.collisionTest)
                gProcessHooks.collisionTest(mat);
        }
    }
    if (GameConnection* con = getServerGameConnection())
        if (gProcessHooks.detectLag)
            gProcessHooks.detectLag(con);

    U32 now = realMilliseconds();
    if (U32(now - gLastAudioUpdate) >= 125) {
        if (gProcessHooks.soundUpdate)
            gProcessHooks.soundUpdate();
        else
            alxUpdate();
        if (gProcessHooks.ambientAudioUpdate)
            gProcessHooks.ambientAudioUpdate();
        gLastAudioUpdate = now;
    }
    return ret;
}

void resetGameProcess() {
    gServerProcessList.resetTime();
    gClientProcessList.resetTime();
    gLastAudioUpdate = 0;
    gServerQueryList.clear();
    gServerQueryIndex = 0;
}

// ---- player names ----

const char* strToPlayerName(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '_')
        ++p;
    if (!*p)
        return "";
    char* result = Con::getReturnBuffer(17);
    U32 count = 0;
    bool lastBlank = false;
    for (; *p && count < 16; ++p) {
        const U8 c = U8(*p);
        if (c < 32 || c == ',' || c == '.' || c == '\'' || c == '`')
            continue;
        const bool blank = c == ' ' || c == '_';
        if (blank && lastBlank)
            continue;
        result[count++] = char(c);
        lastBlank = blank;
    }
    result[count] = 0;
    return GuiMLTextCtrl::stripControlChars(result);
}

ConsoleFunction(strToPlayerName, const char*, 2, 2, "(string name)") {
    return strToPlayerName(argv[1]);
}

// ---- control-object read-outs ----

namespace {

GameBase* clientControlObject() {
    GameConnection* con = getServerGameConnection();
    const GameConnectionHooks& hooks = gameConnectionHooks();
    GameBase* obj = con && hooks.getControlObject ? hooks.getControlObject(con) : nullptr;
    return obj && obj->isGhost() ? obj : nullptr;
}

} // namespace

F32 controlObjectAltitude(GameBase* obj) {
    Point3F ref = obj->getPosition();
    SceneObject* mount = gProcessHooks.getObjectMount ? gProcessHooks.getObjectMount(obj) : nullptr;
    if (mount) {
        const Box3F& box = mount->getObjBox();
        const Point3F& scale = mount->getScale();
        bool first = true;
        for (U32 i = 0; i < 8; ++i) {
            Point3F corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                           (i & 4) ? box.max.z : box.min.z);
            corner.convolve(scale);
            mount->getTransform().mulP(corner);
            if (first || corner.z < ref.z)
                ref = corner;
            first = false;
        }
    }
    F32 altitude = ref.z;
    F32 ground;
    if (gProcessHooks.terrainHeight && gProcessHooks.terrainHeight(ref, &ground))
        altitude = ref.z - ground;
    return altitude;
}

ConsoleFunction(getControlObjectAltitude, const char*, 1, 1, "()") {
    GameBase* obj = clientControlObject();
    if (!obj)
        return "0";
    F32 altitude = controlObjectAltitude(obj);
    return Con::formatReturnBuffer(128, "%g", std::floor(altitude > 0.0f ? altitude : 0.0f));
}

const char* formatSpeed(F32 speed) {
    F32 whole = std::floor(speed);
    return Con::formatReturnBuffer(128, "%g.%g", whole, std::floor((speed - whole) * 10.0f));
}

ConsoleFunction(getControlObjectSpeed, const char*, 1, 1, "()") {
    GameBase* obj = clientControlObject();
    if (!obj)
        return "0";
    return formatSpeed(obj->getVelocity().len());
}

// ---- container search ----

ConsoleFunction(containerFindFirst, const char*, 6, 6, "(mask, point, x, y, z)") {
    U32 mask = U32(std::atoi(argv[1]));
    Point3F origin(0, 0, 0);
    std::sscanf(argv[2], "%g %g %g", &origin.x, &origin.y, &origin.z);
    Point3F extent(std::fabs(F32(std::atof(argv[3]))), std::fabs(F32(std::atof(argv[4]))),
                   std::fabs(F32(std::atof(argv[5]))));
    Box3F box(origin - extent, origin + extent);
    gServerQueryList.clear();
    gServerContainer.findObjects(
        box, mask, [](SceneObject* obj, void* key) { static_cast<Vector<U32>*>(key)->push_back(obj->getId()); },
        &gServerQueryList);
    gServerQueryIndex = 0;
    if (gServerQueryList.empty())
        return "";
    return Con::formatReturnBuffer(100, "%d", S32(gServerQueryList[gServerQueryIndex++]));
}

ConsoleFunction(containerFindNext, const char*, 1, 1, "()") {
    if (gServerQueryIndex >= gServerQueryList.size())
        return "";
    return Con::formatReturnBuffer(100, "%d", S32(gServerQueryList[gServerQueryIndex++]));
}

// ---- scene lighting ----

ConsoleFunction(lightScene, bool, 1, 3, "(completeCallbackFn, mode)") {
    const char* callback = argc > 1 ? argv[1] : "";
    U32 mode = 0;
    if (argc > 2) {
        if (!dStricmp(argv[2], "forceAlways"))
            mode = 1;
        else if (!dStricmp(argv[2], "forceWritable"))
            mode = 2;
    }
    return gProcessHooks.lightScene ? gProcessHooks.lightScene(callback, mode) : false;
}

void gameProcessLinkScriptFunctions() {}
