/*
 * Holds one copy of each service table and answers the GUI's calls through it. The setters
 * overwrite a whole table, and the conveniences test a function pointer before calling it, falling
 * back to the platform's own clock or clipboard, a zero size or silence.
 */
#include "gui/guiServices.h"

#include "platform/platformInput.h"
#include "platform/platformTime.h"

namespace {
GuiPlatform gPlatform;
GuiLanguage gLanguage;
GuiSound gSound;
GuiScene gScene;
} // namespace

namespace Gui {

// Assignment replaces every entry, so a function left null in the new table is no longer available
// even if an earlier call installed it.
void setPlatform(const GuiPlatform& services) {
    gPlatform = services;
}
const GuiPlatform& platform() {
    return gPlatform;
}
void setLanguage(const GuiLanguage& services) {
    gLanguage = services;
}
const GuiLanguage& language() {
    return gLanguage;
}
void setSound(const GuiSound& services) {
    gSound = services;
}
const GuiSound& sound() {
    return gSound;
}
void setScene(const GuiScene& services) {
    gScene = services;
}
const GuiScene& scene() {
    return gScene;
}

U32 realMilliseconds() {
    return gPlatform.realMilliseconds ? gPlatform.realMilliseconds() : Platform::getRealMilliseconds();
}

U32 virtualMilliseconds() {
    return gPlatform.virtualMilliseconds ? gPlatform.virtualMilliseconds() : Platform::getVirtualMilliseconds();
}

const char* getClipboard() {
    return gPlatform.getClipboard ? gPlatform.getClipboard() : Platform::getClipboard();
}

bool setClipboard(const char* text) {
    return gPlatform.setClipboard ? gPlatform.setClipboard(text) : Platform::setClipboard(text);
}

Point2I windowSize() {
    return gPlatform.windowSize ? gPlatform.windowSize() : Point2I(0, 0);
}

void playSound(SimObject* audioProfile) {
    if (!audioProfile || !gSound.createSource || !gSound.play)
        return;
    // A zero handle means no source was created, so there is nothing to play.
    if (U32 handle = gSound.createSource(audioProfile))
        gSound.play(handle);
}

S32 audioProfileFieldType() {
    // The id is read through the pointer at each call, so a value the audio layer stores later is
    // still picked up.
    return gSound.audioProfileType ? *gSound.audioProfileType : -1;
}

} // namespace Gui
