// src/game/view: how the game is looked at: the game's 3-D control (here), the player view, debug
// drawing and the collision overlay. What they show is in the other folders of ../.
//
// GameTSCtrl: the 3-D view of the game world. It looks through the camera of the client's control
// object, renders the client scene, then lays full-screen filters over it (damage flash, white-out,
// black-out, invincibility, under water or lava). The camera's field of view zooms smoothly
// towards a target the scripts set.
#pragma once

#include "gui/guiTSControl.h"

class ShapeBase;

class GameTSCtrl : public GuiTSCtrl {
    typedef GuiTSCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GameTSCtrl)

    bool processCameraQuery(CameraQuery* query) override;
    void renderWorld(const RectI& updateRect) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void onMouseMove(const GuiEvent& event) override;
};

// What the view asks of the client's connection to the server. The default answers from the
// server connection when it is a game connection; tests put a double in its place.
class GameViewConnection {
public:
    virtual ~GameViewConnection() = default;
    virtual F32 getDamageFlash() = 0;
    virtual F32 getWhiteOut() = 0;
    virtual F32 getBlackOut() = 0;
    virtual bool getControlCameraTransform(F32 dt, MatrixF* mat) = 0;
    // The control object, or null.
    virtual ShapeBase* getControlObject() = 0;
    virtual bool getControlCameraFov(F32* fov) = 0;
    virtual bool isValidControlCameraFov(F32 fov) = 0;
    virtual bool setControlCameraFov(F32 fov) = 0;
};

// The connection the view uses this frame, or null. A null finder restores the default.
using GameViewConnectionFinder = GameViewConnection* (*)();
void setGameViewConnectionFinder(GameViewConnectionFinder finder);
GameViewConnection* gameViewConnection();

// The liquid the camera is in, as the water's rendering leaves it each frame; the filters read
// and clear it. Types 0-3 are water, 4-6 lava, 7 quicksand.
struct GameViewLiquid {
    bool cameraSubmerged = false;
    U32 submergedType = 0;
    // Draws the under-lava effect; null while there is none.
    void (*renderUnderLava)() = nullptr;
};
GameViewLiquid& gameViewLiquid();

// Field-of-view state (degrees; zoom speed in milliseconds per 90 degrees).
F32 GameGetCameraFov();
void GameSetCameraFov(F32 fov);
void GameSetCameraTargetFov(F32 fov);
void GameUpdateCameraFov();
F32 GameGetCameraTargetFov();
F32 GameGetDefaultFov();
S32 GameGetZoomSpeed();
// Back to 90 degrees everywhere, a zoom speed of 500 and a last update at 0.
void GameResetCameraFov();

bool GameProcessCameraQuery(CameraQuery* query);
void GameRenderWorld();
void GameRenderFilters(const CameraQuery& query);

// Registers the class and installs the view's services in the frame steps (camera query).
void registerGameViewClasses();
