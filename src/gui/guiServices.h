// What the GUI needs of the layers above it (the application shell, language tables, audio, the
// scene graph, the lighting kit). The GUI sits below them, so each need is a small table of
// functions that the layer above installs at start-up. A table nobody installed answers as if
// the service had nothing to offer: no window, no strings, no sound, no scene, no lighting.
#pragma once

#include "math/mPoint.h"
#include "platform/types.h"

class SimObject;

// The application shell's window, video and clocks.
struct GuiPlatform {
    // Opens the display window (the video mode is the console's, whatever size is asked).
    void (*initWindow)(const Point2I& size, const char* title) = nullptr;
    void (*setWindowTitle)(const char* title) = nullptr;
    bool (*excludeOtherInstances)(const char* name) = nullptr;
    // Whether the display device offers any resolution.
    bool (*hasResolutions)() = nullptr;
    Point2I (*windowSize)() = nullptr;
    void (*swapBuffers)() = nullptr;
    void (*setCursorPos)(S32 x, S32 y) = nullptr;
    // The clocks; null means the platform's own.
    U32 (*realMilliseconds)() = nullptr;
    U32 (*virtualMilliseconds)() = nullptr;
    // The clipboard; null means the platform's own.
    const char* (*getClipboard)() = nullptr;
    bool (*setClipboard)(const char* text) = nullptr;
};

// Language tables: tables are script objects, so a cached one can tell when it is deleted.
struct GuiLanguage {
    SimObject* (*findTable)(const char* modName) = nullptr;
    // The string of the current language (falling back to the default one); null when none.
    const char* (*getString)(SimObject* table, U32 id) = nullptr;
};

// Button sounds: the console type of an audio-profile reference and the two sound calls.
struct GuiSound {
    // Where the audio layer keeps the id of its audio-profile type (read when the profile class's
    // fields are declared); null or -1 makes the sound fields plain object references.
    const S32* audioProfileType = nullptr;
    U32 (*createSource)(SimObject* audioProfile) = nullptr;
    void (*play)(U32 handle) = nullptr;
};

// The client scene graph's reach and the lighting kit's state, for 3-D views.
struct GuiScene {
    // True with the visible distance (already times the distance factor) when a client scene
    // graph exists.
    bool (*visibleDistance)(F32* distance) = nullptr;
    bool (*isLighting)() = nullptr;
};

namespace Gui {

void setPlatform(const GuiPlatform& services);
const GuiPlatform& platform();
void setLanguage(const GuiLanguage& services);
const GuiLanguage& language();
void setSound(const GuiSound& services);
const GuiSound& sound();
void setScene(const GuiScene& services);
const GuiScene& scene();

// Conveniences over the tables.
U32 realMilliseconds();
U32 virtualMilliseconds();
Point2I windowSize();
const char* getClipboard();
bool setClipboard(const char* text);
// Plays an audio profile as an unpositioned sound; nothing without one or without audio.
void playSound(SimObject* audioProfile);
// The id of the audio-profile field type, or -1.
S32 audioProfileFieldType();

} // namespace Gui
