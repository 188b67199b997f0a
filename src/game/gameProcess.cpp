/*
 * Runs the server's and the client's share of a frame and holds a set of script functions beside
 * it. The client step advances tickers and process list first, then places the listener at the
 * control camera, and refreshes sound at intervals. The script functions clean player names,
 * report the control object's altitude and speed, search the server container and take
 * screenshots. Layers above are reached through gProcessHooks, where an unset hook means a skipped
 * step or a direct engine call. The container search and the sound timer keep state between calls,
 * which resetGameProcess clears.
 */
#include "game/gameProcess.h"

#include "audio/audio.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/iTickable.h"
#include "core/res/resManager.h"
#include "core/res/writeFileStream.h"
#include "core/tVector.h"
#include "core/unicode.h"
#include "game/gameBase.h"
#include "game/processList.h"
#include "gfx/gBitmap.h"
#include "gfx/zuvEd.h"
#include "gui/guiCanvas.h"
#include "gui/markup/guiMLTextCtrl.h"
#include "platform/loadTripwire.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"
#include "scene/container.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/releasePoints.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "ts/detailManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

GameProcessHooks gProcessHooks;

// The client step's last sound update, in real milliseconds.
U32 gLastAudioUpdate = 0;

// The last container search: ids, so that objects deleted since are still reported safely.
Vector<U32> gServerQueryList;
// Index of the next id to hand out; containerFindNext moves it on until it reaches the list's
// size.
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
    // Replaces the whole set: a hook left unset in the argument is unset afterwards, even if it
    // was installed before.
    gProcessHooks = hooks;
}

GameProcessHooks& gameProcessHooks() {
    return gProcessHooks;
}

const GameVariable* gameVariables(U32* count) {
    // The type is held by address because its number may not be assigned yet when the table is
    // built; GameInit reads the number through the pointer.
    static const GameVariable variables[] = {
        {"movementSpeed", &TypeF32, &gMovementSpeed},
        {"$pref::OpenGL::disableEXTPalettedTexture", &TypeBool, &gDisableEXTPalettedTexture},
        {"$pref::OpenGL::disableEXTCompiledVertexArray", &TypeBool, &gDisableEXTCompiledVertexArray},
        {"$pref::OpenGL::disableARBMultitexture", &TypeBool, &gDisableARBMultitexture},
        {"$pref::OpenGL::disableEXTTexEnvCombine", &TypeBool, &gDisableEXTTexEnvCombine},
        {"$pref::OpenGL::disableARBTextureCompression", &TypeBool, &gDisableARBTextureCompression},
        {"$pref::OpenGL::noEnvColor", &TypeBool, &gNoEnvColor},
        {"$pref::OpenGL::gammaCorrection", &TypeF32, &gGammaCorrection},
        {"$pref::OpenGL::noDrawArraysAlpha", &TypeBool, &gNoDrawArraysAlpha},
        {"$pref::OpenGL::disableEXTFogCoord", &TypeBool, &gDisableEXTFogCoord},
        {"$pref::TS::autoDetail", &TypeF32, &DetailManager::smDetailScale},
        {"$pref::visibleDistanceMod", &TypeF32, &SceneGraph::smVisibleDistanceMod},
        {"cameraFov", &TypeF32, &gCameraFov},
    };
    *count = sizeof(variables) / sizeof(variables[0]);
    return variables;
}

void GameInit() {
    U32 count;
    const GameVariable* variables = gameVariables(&count);
    // Type numbers are read here, so the console types must be registered before this runs.
    for (U32 i = 0; i < count; ++i)
        Con::addVariable(variables[i].name, *variables[i].type, variables[i].address);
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
    // The step's result is fixed here; nothing later in the frame changes it.
    bool ret = gClientProcessList.advanceClientTime(timeDelta);

    // A tick may have deleted the connection: ask for it afresh.
    if (GameConnection* con = getServerGameConnection()) {
        MatrixF mat(true);
        Point3F velocity;
        // If a hook is missing or reports failure, the listener stays where it was and the
        // collision test is left out for this frame.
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
        // Runs for every live connection, also when the camera could not be had.
        if (gProcessHooks.detectLag)
            gProcessHooks.detectLag(con);
    }

    U32 now = realMilliseconds();
    // The unsigned difference survives the clock's wrap: from 4294967200 to 60 it is 156, so the
    // update still runs. At most one update runs per call, however long the frame was.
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
    // Both lists go back together with the sound timer and the search, so nothing of an earlier
    // run carries over into the next.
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
    // A name made up only of blanks and underscores comes out empty.
    if (!*p)
        return "";
    // Filtered a few bytes past the limit, then cut between whole characters.
    char filtered[16 + 4 + 1];
    U32 count = 0;
    bool lastBlank = false;
    for (; *p && count < sizeof(filtered) - 1; ++p) {
        const U8 c = U8(*p);
        // The cast to unsigned matters: as signed chars the bytes of multi-byte UTF-8 characters
        // would be negative and be dropped here as control characters.
        if (c < 32 || c == ',' || c == '.' || c == '\'' || c == '`')
            continue;
        const bool blank = c == ' ' || c == '_';
        // A run of blanks and underscores keeps only its first character. Dropped characters do
        // not end the run, so "a ,_b" becomes "a b".
        if (blank && lastBlank)
            continue;
        filtered[count++] = char(c);
        lastBlank = blank;
    }
    filtered[count] = 0;
    char* result = Con::getReturnBuffer(17);
    // At most 16 bytes and the terminator. The filter lets through up to 20 bytes, so a character
    // of up to four bytes lying across the limit is seen whole and left out instead of being cut
    // in half.
    utf8CopyCut(result, 17, filtered);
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
    // Only a ghost counts; for any other object the read-outs answer "0", as they do with no
    // connection.
    return obj && obj->isGhost() ? obj : nullptr;
}

} // namespace

F32 controlObjectAltitude(GameBase* obj) {
    // Measured from the object's own position, or when it is mounted, from the lowest corner of
    // the mount's box.
    Point3F ref = obj->getPosition();
    SceneObject* mount = gProcessHooks.getObjectMount ? gProcessHooks.getObjectMount(obj) : nullptr;
    if (mount) {
        const Box3F& box = mount->getObjBox();
        const Point3F& scale = mount->getScale();
        bool first = true;
        // The three bits of i pick minimum or maximum on x, y and z: i = 5 takes maximum x,
        // minimum y, maximum z. All eight are tried because a tilted mount can have any corner
        // lowest.
        for (U32 i = 0; i < 8; ++i) {
            Point3F corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                           (i & 4) ? box.max.z : box.min.z);
            // The box is in unscaled object space, so the scale goes on before the transform.
            corner.convolve(scale);
            mount->getTransform().mulP(corner);
            // The first corner is taken without comparing, so that the object's own position drops
            // out even if it lies below the whole box.
            if (first || corner.z < ref.z)
                ref = corner;
            first = false;
        }
    }
    SceneTerrain* terrain = gClientSceneGraph ? gClientSceneGraph->getCurrentTerrain() : nullptr;
    // Without a terrain, or where it has no height at this point, the altitude is the plain world
    // z.
    if (!terrain)
        return ref.z;
    Point3F at = ref;
    // Into terrain space: the inverse transform, then the division by scale. The ground point goes
    // back below by the opposite steps in the opposite order.
    terrain->getWorldTransform().mulP(at);
    at.convolveInverse(terrain->getScale());
    F32 height;
    if (!terrain->getHeight(Point2F(at.x, at.y), &height))
        return ref.z;
    Point3F ground(at.x, at.y, height);
    ground.convolve(terrain->getScale());
    terrain->getTransform().mulP(ground);
    // Negative when the point is under the ground: z 80 over ground at 85 gives -5.
    return ref.z - ground.z;
}

ConsoleFunction(getControlObjectAltitude, const char*, 1, 1, "()") {
    GameBase* obj = clientControlObject();
    if (!obj)
        return "0";
    F32 altitude = controlObjectAltitude(obj);
    // Limited to 0 before rounding down, so -0.4 reads "0" and not "-1"; 12.7 reads "12".
    return Con::formatReturnBuffer(128, "%g", std::floor(altitude > 0.0f ? altitude : 0.0f));
}

const char* formatSpeed(F32 speed) {
    // Cuts to tenths without rounding: 12.37 splits into 12 and floor(3.7) = 3, giving "12.3".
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
    F32 half[3];
    // Cleared before the arguments are parsed, so after a failed call containerFindNext finds
    // nothing instead of going on with the previous search.
    gServerQueryList.clear();
    if (!ScriptNumber::toPoint(argv[2], "containerFindFirst point", &origin) ||
        !ScriptNumber::toFloats(argv + 3, 3, "containerFindFirst extent", half))
        return "";
    // These are half sizes: a point at x 10 with extent 5 searches 5 to 15. Without fabs a
    // negative extent would swap the box's minimum and maximum.
    Point3F extent(std::fabs(half[0]), std::fabs(half[1]), std::fabs(half[2]));
    Box3F box(origin - extent, origin + extent);
    gServerQueryList.clear();
    gServerContainer.findObjects(
        box, mask, [](SceneObject* obj, void* key) { static_cast<Vector<U32>*>(key)->push_back(obj->getId()); },
        &gServerQueryList);
    gServerQueryIndex = 0;
    if (gServerQueryList.empty())
        return "";
    // Hands out the first id and moves the index past it, so containerFindNext starts with the
    // second.
    return Con::formatReturnBuffer(100, "%d", S32(gServerQueryList[gServerQueryIndex++]));
}

ConsoleFunction(containerFindNext, const char*, 1, 1, "()") {
    if (gServerQueryIndex >= gServerQueryList.size())
        return "";
    return Con::formatReturnBuffer(100, "%d", S32(gServerQueryList[gServerQueryIndex++]));
}

// ---- screenshots ----

namespace {

// The JPEG writer's own state: its tables and a row group of the widest screen.
constexpr U64 kJpegWriterState = (U64(64) << 10) + U64(16) * kZuvedMaxScreenWidth * 3 * 2;

// The canvas's extent within the screen, the size of every screenshot: a canvas given a larger
// extent has no more pixels to read.
bool screenSize(U32* width, U32* height) {
    // On false neither output is written, so callers must test the result before using them.
    if (!Canvas)
        return false;
    const Point2I& extent = Canvas->getExtent();
    // Tested while still signed: cast to U32, an extent of -1 would become huge and pass the
    // minimum below as the full window size.
    if (extent.x <= 0 || extent.y <= 0)
        return false;
    *width = std::min(U32(extent.x), zuvedWindowWidth());
    *height = std::min(U32(extent.y), zuvedWindowHeight());
    return true;
}

// Opens a file for writing; only inside the write directory.
bool openShotFile(const char* fileName, WriteFileStream& stream) {
    char path[1024];
    if (!ResManager::resolveWritePath(fileName, path, sizeof path) || !stream.open(path)) {
        Con::printf("Failed to open file '%s'.", fileName);
        return false;
    }
    return true;
}

// Reads the front buffer (rows bottom first) into the bitmap (rows top first) and writes it.
bool writeShot(WriteFileStream& stream, GBitmap& bitmap, std::vector<U8>& pixels, bool jpeg) {
    const U32 width = bitmap.getWidth(), height = bitmap.getHeight();
    // The buffer is reused from shot to shot. Clearing it makes a missing hook give a black image,
    // not the previous shot again.
    std::fill(pixels.begin(), pixels.end(), U8(0));
    if (gProcessHooks.readFrontBuffer)
        gProcessHooks.readFrontBuffer(width, height, pixels.data());
    // Row 0 of the buffer goes to the bitmap's last row. The rows are packed, width * 3 bytes each
    // with no padding, so the hook must fill them that way.
    for (U32 i = 0; i < height; ++i)
        std::memcpy(bitmap.getAddress(0, S32(height - 1 - i)), &pixels[size_t(i) * width * 3], size_t(width) * 3);
    bool ok = jpeg ? bitmap.writeJPEG(stream) : bitmap.writePNG(stream);
    // close comes first in the condition so that it runs even after a failed write; both must
    // succeed for the shot to count.
    return stream.close() && ok;
}

} // namespace

bool screenShot(const char* fileName, const char* format) {
    WriteFileStream stream;
    if (!openShotFile(fileName, stream))
        return false;
    U32 width, height;
    if (!screenSize(&width, &height)) {
        // The file is already open at this point, so it has to be discarded explicitly.
        stream.discard();
        return false;
    }
    // The pixels read and the bitmap written, in RGB; the writers' state is their own marker's.
    Memory::EngineOwned own("a screenshot is the screen's size, and the JPEG or PNG writer's state fixed",
                            2 * 3 * kZuvedMaxScreenPixels + kJpegWriterState);
    std::vector<U8> pixels(size_t(width) * height * 3);
    GBitmap bitmap;
    bitmap.allocateBitmap(width, height, false, GBitmap::RGB);
    // Only the exact text "JPEG" selects JPEG; any other format, "jpeg" included, writes a PNG.
    return writeShot(stream, bitmap, pixels, !std::strcmp(format, "JPEG"));
}

ConsoleFunction(screenShot, void, 3, 3, "(file, format)") {
    screenShot(argv[1], argv[2]);
}

// The count comes from a numeric second argument (PNG shots, at most 64); any other text names
// the format of a series of three (JPEG for "JPEG").
void panoramaSeries(const char* second, U32* count, bool* jpeg) {
    char* end = nullptr;
    long asNumber = std::strtol(second, &end, 10);
    // The whole text must be a number: "5" gives five PNG shots, "100" is held to 64 and "-2" to
    // 0, while "5x" and an empty text give the series of three.
    const bool numeric = end != second && *end == 0;
    *count = numeric ? U32(std::clamp(asNumber, 0L, 64L)) : 3;
    *jpeg = !numeric && !std::strcmp(second, "JPEG");
}

U32 panoramaScreenShot(const char* baseName, const char* second) {
    U32 count;
    bool jpeg;
    panoramaSeries(second, &count, &jpeg);

    MatrixF camera(true);
    F32 fov = 0;
    SceneObject* object = nullptr;
    if (!gProcessHooks.cameraQuery || !gProcessHooks.cameraQuery(&camera, &fov, &object) || !object)
        return 0;
    // Drawing a frame may run script that deletes the camera object; the hold keeps it valid so
    // that the loop can ask isDeleted.
    SimObject::Hold hold(object);
    U32 width, height;
    if (!screenSize(&width, &height))
        return 0;
    // Three quarters of the field of view, so neighbouring shots overlap by a quarter: a field of
    // 1.2 turns by 0.9 each time.
    const F32 step = 0.75f * fov;
    std::vector<U8> pixels;
    GBitmap bitmap;
    {
        // Only the buffers: the frames drawn below run script, whose allocations are its own.
        Memory::EngineOwned own("a panorama's shot is the screen's size", 2 * 3 * kZuvedMaxScreenPixels);
        // Allocated once and reused by every shot, at the size measured before the loop.
        pixels.resize(size_t(width) * height * 3);
        bitmap.allocateBitmap(width, height, false, GBitmap::RGB);
    }
    U32 written = 0;
    const Sim::NestedLoop loop;
    for (U32 i = 0; i < count && !object->isDeleted(); ++i) {
        // Centres the series on the original view: three shots use -1, 0, 1 and four use -2, -1,
        // 0, 1. Without the signed casts the subtraction would wrap.
        const S32 k = S32(i) - S32(count) / 2;
        MatrixF turn(Point3F(0, 0, step * F32(k)));
        MatrixF placed;
        // Each view is built from the saved camera and not from the previous view, so no error
        // adds up. The turn stands on the right and is therefore about the camera's own z axis.
        placed.mul(camera, turn);
        object->setTransform(placed);
        // writeShot reads what was last drawn, so the turned view must be rendered before it.
        if (Canvas)
            Canvas->renderFrame(false, true);
        // Decided: a JPEG series is named ".jpg". A file named ".png" that holds JPEG bytes is a
        // plainly wrong result for whoever opens it by its name.
        char fileName[256];
        // Numbered from 0 in shooting order, not by k: "base-0.png" is the view turned furthest to
        // the negative side.
        std::snprintf(fileName, sizeof fileName, "%s-%u.%s", baseName, i, jpeg ? "jpg" : "png");
        WriteFileStream stream;
        // A file that cannot be opened ends the series, while one that fails in writing is only
        // left out of the count.
        if (!openShotFile(fileName, stream))
            break;
        if (writeShot(stream, bitmap, pixels, jpeg))
            ++written;
        loop.endOfPass();
    }
    return written;
}

ConsoleFunction(panoramaScreenShot, void, 3, 3, "(baseName, count or format)") {
    panoramaScreenShot(argv[1], argv[2]);
}

// ---- scene lighting ----

ConsoleFunction(lightScene, bool, 1, 3, "(completeCallbackFn, mode)") {
    // argc includes the function's own name, so the callback is there from 2 and the mode from 3.
    const char* callback = argc > 1 ? argv[1] : "";
    U32 mode = 0;
    // The mode is compared without regard to case, and any other text leaves it at 0.
    if (argc > 2) {
        if (!dStricmp(argv[2], "forceAlways"))
            mode = 1;
        else if (!dStricmp(argv[2], "forceWritable"))
            mode = 2;
    }
    // Without the hook the answer is false and the callback is never called.
    return gProcessHooks.lightScene ? gProcessHooks.lightScene(callback, mode) : false;
}

// Empty on purpose: a call to it from elsewhere makes the linker take this object file out of the
// library, and with it the console functions above, which register themselves through static
// objects.
void gameProcessLinkScriptFunctions() {}
