#include "gui/game/guiTHPCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "sim/consoleTypes.h"
#include "sim/simObjectPtr.h"

#include <cstdio>
#include <cstring>

void GuiVideoCtrl::onSleep() {
    // The script's sleep callback may delete the control (whose player then closes the movie).
    Hold hold(this);
    Parent::onSleep();
    if (!isDeleted() && mStopOnSleep)
        stop();
}

IMPLEMENT_CLASS_RECORD(GuiTHPCtrl);

void GuiTHPCtrl::initPersistFields() {
    GuiControl::initPersistFields();
    addGroup("Playback");
    addField("VideoFile", TypeFilename, FIELD_OFFSET(mVideoFile, GuiTHPCtrl));
    addField("done", TypeBool, FIELD_OFFSET(mDone, GuiTHPCtrl));
    addField("stopOnSleep", TypeBool, FIELD_OFFSET(mStopOnSleep, GuiTHPCtrl));
    addField("backgroundColor", TypeColorI, FIELD_OFFSET(mBackgroundColor, GuiTHPCtrl));
    addField("loop", TypeBool, FIELD_OFFSET(mLoop, GuiTHPCtrl));
    endGroup("Playback");
}

bool GuiTHPCtrl::moviePath(const char* name, char* out, U32 outSize) {
    const char* dot = std::strrchr(name, '.');
    int written;
    if (dot && std::strlen(dot) == 4)
        written = std::snprintf(out, outSize, "%s", name);
    else
        written = std::snprintf(out, outSize, "%s.%s", name, "thp");
    return written >= 0 && U32(written) <= MaxPathLength && U32(written) < outSize;
}

void GuiTHPCtrl::setFile(const char* name) {
    if (!name || !*name)
        return;
    char path[MaxPathLength + 1];
    // An over-long path can't name a movie: the start fails.
    mPlayer.SetFile(moviePath(name, path, sizeof(path)) ? path : "");
    mDone = true;
    play();
}

void GuiTHPCtrl::play() {
    // A failed start is done at once, so a script polling isDone learns of it even while the
    // control is hidden or asleep.
    mDone = !mPlayer.Play(mLoop);
}

void GuiTHPCtrl::stop() {
    mPlayer.Stop();
    mDone = true;
}

bool GuiTHPCtrl::onWake() {
    if (!GuiControl::onWake())
        return false;
    if (mPlayer.IsPlaying())
        return true;
    setFile(mVideoFile);
    return true;
}

void GuiTHPCtrl::onRender(Point2I offset, const RectI& updateRect) {
    Parent::onRender(offset, updateRect);
    // The background and the movie lie outside the control's own rectangle: draw on the screen.
    const ZuvedVideoMode screen = zuvedGetVideoMode();
    dglSetClipRect(RectI(0, 0, S32(screen.width), S32(screen.height)));
    if (GuiControl* parent = getParent())
        dglDrawRectFill(parent->getBounds(), mBackgroundColor);
    if (mPlayer.IsPlaying()) {
        U32 width = 0, height = 0;
        mPlayer.GetFrameSize(&width, &height);
        // Signed: a movie larger than the screen is centred too, its edges off screen.
        const S32 x = (S32(screen.width) - S32(width)) / 2;
        const S32 y = (S32(screen.height) - S32(height)) / 2;
        mPlayer.Render(RectI(x, y, S32(width), S32(height)));
    } else {
        mDone = true;
    }
    dglSetClipRect(updateRect);
}

ConsoleMethod(GuiTHPCtrl, setFile, void, 3, 3, "(file)") {
    object->setFile(argv[2]);
}

ConsoleMethod(GuiTHPCtrl, stop, void, 2, 2, "()") {
    object->stop();
}

ConsoleMethod(GuiTHPCtrl, isDone, bool, 2, 2, "()") {
    return object->isDone();
}
