// Movie controls. GuiVideoCtrl is the small base that scripts see through its fields (the movie
// to start on wake, looping, stopping on sleep, the background colour and whether the movie is
// done); GuiTHPCtrl plays the console's movies, centred on the screen at their own size.
#pragma once

#include "gui/game/CVideoPlayerTHP.h"
#include "gui/guiControl.h"

class GuiVideoCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    ~GuiVideoCtrl() override = default;

    virtual void setFile(const char*) {}
    virtual void setLoop(bool loop) { mLoop = loop; }
    virtual bool getLoop() { return mLoop; }
    virtual void play() { mDone = false; }
    virtual void stop() { mDone = true; }
    virtual bool isDone() { return mDone; }

    void onRender(Point2I offset, const RectI& updateRect) override { renderChildControls(offset, updateRect); }
    void onSleep() override;

protected:
    bool mStopOnSleep = false;
    bool mDone = false;
    ColorI mBackgroundColor{0, 0, 0, 255};
    StringTableEntry mVideoFile = "";
    bool mLoop = false;
};

class GuiTHPCtrl : public GuiVideoCtrl {
    typedef GuiVideoCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTHPCtrl)
    static void initPersistFields();

    enum { MaxPathLength = 127 };

    GuiTHPCtrl() = default;
    ~GuiTHPCtrl() override = default;

    bool onWake() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void setFile(const char* name) override;
    void play() override;
    void stop() override;

    // The path setFile gives a name: unchanged with a three-letter extension, else name + ".thp";
    // false when it would pass MaxPathLength characters.
    static bool moviePath(const char* name, char* out, U32 outSize);
    CVideoPlayerTHP& player() { return mPlayer; }

private:
    CVideoPlayerTHP mPlayer;
};
