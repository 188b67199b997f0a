// Small controls for input: one that captures every raw press while awake and reports it as
// device and action strings (for key binding), one that reports every pointer event to script
// callbacks, and a container that pointer hit tests never find.
#pragma once

#include "gui/guiControl.h"

class GuiInputCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiInputCtrl)

    bool onWake() override;
    void onSleep() override;
    bool onInputEvent(const InputEvent& event) override;

    static bool isModifierKey(U16 keyCode);
};

class GuiMouseEventCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiMouseEventCtrl)
    static void initPersistFields();

    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseMove(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    void onRightMouseDown(const GuiEvent& event) override;
    void onRightMouseUp(const GuiEvent& event) override;
    void onRightMouseDragged(const GuiEvent& event) override;

    void sendMouseEvent(const char* name, const GuiEvent& event);

private:
    bool mLockMouse = false;
};

class GuiNoMouseCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiNoMouseCtrl)
    bool pointInControl(const Point2I&) override { return false; }
};
