// Where the application's start-up and time step enter the game framework: the game's global
// variables, the server and client steps of each time event, and the game's script functions
// (screenshots, scene lighting, player names, control-object read-outs, container search).
#pragma once

#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "platform/types.h"

class GameBase;
class GameConnection;
class SceneObject;

// Registers the game framework's global variables, once, in their fixed order (the table
// below), then the collision overlay's.
void GameInit();

struct GameVariable {
    const char* name;
    const S32* type;
    void* address;
};
// The variables GameInit registers, in registration order.
const GameVariable* gameVariables(U32* count);
// Runs the server process list; true when at least one tick ran.
bool serverProcess(U32 timeDelta);
// Runs the client process list, the listener, the lag check and (every 125 ms of real time)
// the sound layer; true when at least one client tick ran.
bool clientProcess(U32 timeDelta);

// The services the frame steps call in subsystems that land later (or that tests replace). Each
// may be null: that step is skipped.
struct GameProcessHooks {
    // Shape viewer tool.
    void (*advanceShapeViewer)(U32 timeDelta) = nullptr;
    // The connection's control camera: transform for an elapsed time, and velocity.
    bool (*getControlCameraTransform)(GameConnection* con, F32 dt, MatrixF* mat) = nullptr;
    bool (*getControlCameraVelocity)(GameConnection* con, Point3F* vel) = nullptr;
    // The collision overlay's per-frame test, and its variables (registered by GameInit).
    void (*collisionTest)(const MatrixF& cameraMat) = nullptr;
    void (*collisionTestConsoleInit)() = nullptr;
    void (*detectLag)(GameConnection* con) = nullptr;
    // The sound layer's update and the ambient audio manager's, every 125 ms.
    void (*soundUpdate)() = nullptr;
    void (*ambientAudioUpdate)() = nullptr;
    // The audio listener.
    void (*setListener)(const MatrixF& mat) = nullptr;
    // The real-time clock the 125-ms audio pace reads.
    U32 (*realMilliseconds)() = nullptr;
    // The object a shape is mounted on, or null.
    SceneObject* (*getObjectMount)(GameBase* obj) = nullptr;
    // The scene lighting pass: callback name and mode (0, 1 forceAlways, 2 forceWritable).
    bool (*lightScene)(const char* callback, U32 mode) = nullptr;
    // The front buffer: width x height RGB pixels, the bottom row first (what the screen shows).
    bool (*readFrontBuffer)(U32 width, U32 height, U8* rgb) = nullptr;
    // The 3-D view's camera query: camera matrix, field of view (radians) and the object it
    // looks from.
    bool (*cameraQuery)(MatrixF* camera, F32* fov, SceneObject** object) = nullptr;
};

void setGameProcessHooks(const GameProcessHooks& hooks);
GameProcessHooks& gameProcessHooks();

// Back to the start: both lists at time 0, the container search and the audio pace cleared.
void resetGameProcess();

// The current camera field of view in degrees, as scripts see it ("cameraFov").
extern F32 gCameraFov;

// The player name scripts get from strToPlayerName: leading blanks and underscores dropped,
// punctuation and control characters removed, runs of blanks shrunk, at most 16 characters.
const char* strToPlayerName(const char* text);
// A speed with one decimal, cut rather than rounded ("12.3" for 12.37).
const char* formatSpeed(F32 speed);
// Height of an object (or of the lowest corner of what it is mounted on) above the client scene's
// current terrain; without one, or without a height there, its z.
F32 controlObjectAltitude(GameBase* obj);
// Writes the front buffer to a file inside the write directory, as JPEG for "JPEG" and PNG for
// anything else; "Failed to open file '%s'." when it cannot be written.
bool screenShot(const char* fileName, const char* format);
// The series a panorama's second argument asks for: a number gives that many PNG shots (at most
// 64), any other text three shots, JPEG when it is "JPEG".
void panoramaSeries(const char* second, U32* count, bool* jpeg);
// A series of shots turning the control object about z; answers how many were written.
U32 panoramaScreenShot(const char* baseName, const char* second);
// Keeps the game's script functions in a program that links the library.
void gameProcessLinkScriptFunctions();
