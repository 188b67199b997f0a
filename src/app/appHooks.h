// Where the subsystems that sit above the application shell join the start-up, the frame and the
// shutdown. Each place is a named list of functions, run in the order they were added; a
// subsystem adds its functions once, from its registration function called in
// AppStartup::registerSubsystems (appSubsystems.cpp), and a place nobody joined does nothing.
//
// The places, in the order the program reaches them:
//
//   console bring-up     BringUpVideo        after VIInit: the first black screen (GL emulation)
//                        BringUpAudio        audio interface, voices, movie player
//                        BringUpControllers  after the remote library's allocator: the controllers
//                        BringUpFont         font set-up
//                        BringUpHomeMenu     last: the HOME-button menu
//   library start-up     LibClasses          after the string table, before the console: script
//                                            classes and console types of the layers above
//                        LibTextures         after the string table: the texture manager
//                        LibResourceTypes    after the resource manager: resource extensions
//                        LibMidi             before the script console starts
//                        LibNetwork          after the console: network string table, telnet
//                        LibLate             after the platform: interiors, shapes
//   game start-up        GameSubsystems      before the simulation: terrain (first), network, game,
//                                            moves
//                        GameScene           after the global action map: material map, scene
//                                            graphs, decals, detail manager
//                        GameLate            path manager, particle engine, bad-word filter
//   game shutdown        ShutGameEarly       after onExit: bad-word filter, particles, paths, then
//                                            the detail manager (before the simulation goes)
//                        ShutGameScene       after the simulation: decals, scene graphs, terrain
//   library shutdown     ShutLibEarly        first: shapes, interiors, light maps, textures' pre-destroy
//                        ShutLibNetwork      before the console stops: telnet, network string table
//                        ShutLibTextures     after the resource manager: the texture manager
//   device switches      TextureKill         the display device goes: textures become zombies
//                        TextureResurrect    a display device is back: textures reload
//   main-loop pass       PassFlash           the flash store's deferred set-up
//                        PassInput           the platform step: controller input
//                        PassRemote          the remote console and debugger
//                        PassAudio           last: headless audio mixes the pass's real time
//   time step            TimeServer          server process list and network (elapsed: sim ms)
//                        TimeClient          client process list, listener, sound, network
//                        TimeAfterClient     release of unused object shadows
//                        TimeAfterRender     connection time-outs
//
// The render step of the time step belongs to the canvas: see CanvasHooks.
#pragma once

#include "platform/event.h"
#include "platform/types.h"

#include <vector>

namespace AppHooks {

enum Place : U32 {
    BringUpVideo,
    BringUpAudio,
    BringUpControllers,
    BringUpFont,
    BringUpHomeMenu,
    LibClasses,
    LibTextures,
    LibResourceTypes,
    LibMidi,
    LibNetwork,
    LibLate,
    GameSubsystems,
    GameScene,
    GameLate,
    ShutGameEarly,
    ShutGameScene,
    ShutLibEarly,
    ShutLibNetwork,
    ShutLibTextures,
    TextureKill,
    TextureResurrect,
    PassFlash,
    PassInput,
    PassRemote,
    PassAudio,
    PlaceCount,
};

enum TimePlace : U32 { TimeServer, TimeClient, TimeAfterClient, TimeAfterRender, TimePlaceCount };

void add(Place place, const char* name, void (*fn)());
void add(TimePlace place, const char* name, void (*fn)(U32 elapsed));
// Puts a function before those added earlier: for a step that must run ahead of subsystems
// that registered before it (the first step after "onExit").
void addFirst(Place place, const char* name, void (*fn)());
// Runs a place's functions in the order they were added.
void run(Place place);
void run(TimePlace place, U32 elapsed);
U32 count(Place place);
// The names of a place's functions in the order they run (checks of the start-up).
std::vector<const char*> names(Place place);
// Forgets every function (tests).
void clear();

} // namespace AppHooks

// The GUI canvas as the main loop sees it. The GUI sets these when it lands; until then there is
// no canvas: nothing renders and input goes to the action maps only.
struct CanvasHooks {
    // True while the scripts' canvas exists.
    bool (*exists)() = nullptr;
    void (*renderFrame)(bool preRenderOnly, bool swap) = nullptr;
    bool (*processInputEvent)(const InputEvent* event) = nullptr;
    void (*processMouseMoveEvent)(const MouseMoveEvent* event) = nullptr;
    void (*resetUpdateRegions)() = nullptr;
    // The graphics layer's render switch; null counts as on.
    bool* renderEnabled = nullptr;
};

namespace AppHooks {
void setCanvas(const CanvasHooks& hooks);
const CanvasHooks& canvas();
bool canvasExists();
bool renderEnabled();
void setRenderEnabled(bool on);
} // namespace AppHooks
