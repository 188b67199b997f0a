// GuiCanvas: the root of the control tree, the one place where input enters the GUI and where it
// is drawn. Its children are layers: the first is the content control (the current screen), the
// others are dialogs pushed on top in ascending layer order; the last owns tabbing and the
// accelerator keys. The canvas keeps the pointer and the cursor, shows tooltips once the pointer
// rests, and renders the whole tree once per frame. There is one canvas, named "Canvas".
#pragma once

#include "gui/guiControl.h"

#include <vector>

struct InputEvent;
struct MouseMoveEvent;

class GuiCanvas : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiCanvas)
    static void initPersistFields();

    struct AccKeyMap {
        SimObjectPtr<GuiControl> ctrl;
        U32 index = 0;
        U32 keyCode = 0;
        U32 modifier = 0; // both bits of each modifier pair
    };

    GuiCanvas();
    ~GuiCanvas() override;
    void onRemove() override;

    void setFirstResponder(GuiControl* firstResponder) override;
    using GuiControl::setFirstResponder;

    // ---- pointer routing ----
    virtual void findMouseControl(const GuiEvent& event);
    virtual void refreshMouseControl();

    // ---- frames ----
    virtual void renderFrame(bool preRenderOnly, bool bufferSwap = true);
    virtual void paint();
    virtual void addUpdateRegion(Point2I pos, Point2I ext);
    virtual void resetUpdateRegions();
    virtual void buildUpdateUnion(RectI* result);
    virtual void swapBuffers();

    // ---- layers ----
    virtual void setContentControl(GuiControl* gui);
    virtual GuiControl* getContentControl();
    virtual void pushDialogControl(GuiControl* gui, S32 layer = 0);
    virtual void popDialogControl(S32 layer = 0);
    virtual void popDialogControl(GuiControl* gui);

    // ---- cursor ----
    virtual void setRenderFront(bool front) { mRenderFront = front; }
    virtual void setCursor(GuiCursor* cursor) { mDefaultCursor = cursor; }
    GuiCursor* getDefaultCursor() const { return mDefaultCursor.get(); }
    virtual bool isCursorON() { return mCursorOn; }
    virtual void setCursorON(bool on);
    virtual void setCursorPos(const Point2I& pt);
    virtual Point2I getCursorPos() { return Point2I(S32(mCursorPt.x), S32(mCursorPt.y)); }
    virtual void showCursor(bool state) { mShowCursor = state; }
    virtual bool isCursorShown() { return mShowCursor; }

    // ---- input ----
    virtual bool processInputEvent(const InputEvent* event);
    virtual void processMouseMoveEvent(const MouseMoveEvent* event);
    virtual void mouseLock(GuiControl* lockingControl);
    virtual void mouseUnlock(GuiControl* lockingControl);
    virtual GuiControl* getMouseControl() { return mMouseControl; }
    virtual GuiControl* getMouseLockedControl() { return mMouseCapturedControl; }
    virtual bool mouseButtonDown() { return mMouseButtonDown; }
    virtual bool mouseRightButtonDown() { return mMouseRightButtonDown; }
    virtual void checkLockMouseMove(const GuiEvent& event);
    virtual void rootMouseUp(const GuiEvent& event);
    virtual void rootMouseDown(const GuiEvent& event);
    virtual void rootMouseMove(const GuiEvent& event);
    virtual void rootMouseDragged(const GuiEvent& event);
    virtual void rootRightMouseDown(const GuiEvent& event);
    virtual void rootRightMouseUp(const GuiEvent& event);
    virtual void rootRightMouseDragged(const GuiEvent& event);
    virtual void rootMiddleMouseDown(const GuiEvent& event);
    virtual void rootMiddleMouseUp(const GuiEvent& event);
    virtual void rootMiddleMouseDragged(const GuiEvent& event);
    virtual void rootMouseWheelUp(const GuiEvent& event);
    virtual void rootMouseWheelDown(const GuiEvent& event);
    virtual bool tabNext();
    virtual bool tabPrev();
    virtual void addAcceleratorKey(GuiControl* ctrl, U32 index, U32 keyCode, U32 modifier);
    using GuiControl::addAcceleratorKey;

    Point2I getCursorExtent();
    void setMaxFrameRate(S32 frameRate);
    U32 getMaxFrameRate() const { return mMaxFrameRate; }
    const std::vector<AccKeyMap>& getAcceleratorMap() const { return mAcceleratorMap; }
    const GuiEvent& getLastEvent() const { return mLastEvent; }
    bool isTooltipShown() const { return mTooltipShown; }
    const RectI& getCurrentUpdateRect() const { return mCurUpdateRect; }

protected:
    void maintainSizing();
    void rebuildAcceleratorMapFromTop(bool toModal);
    // Dispatches a pointer movement to the dragged or move handler by the buttons held.
    void dispatchPointerMove();
    void countClick(U16 button);
    static S32 clampCoordinate(S32 value, S32 size);
    void moveOutOfCanvas(GuiControl* gui);

    U32 mLastPaintTime = 0;
    U32 mMaxFrameRate = 60;
    RectI mOldUpdateRects[2];
    RectI mCurUpdateRect;
    F32 mCursorScale = 1.0f;
    bool mCursorOn = true;
    bool mShowCursor = true;
    bool mRenderFront = false;
    Point2F mCursorPt;
    Point2I mLastCursorPt;
    SimObjectPtr<GuiCursor> mDefaultCursor;
    SimObjectPtr<GuiCursor> mLastCursor;
    bool mLastCursorOn = false;
    SimObjectPtr<GuiControl> mMouseCapturedControl;
    SimObjectPtr<GuiControl> mMouseControl;
    bool mMouseButtonDown = false;
    bool mMouseRightButtonDown = false;
    bool mMouseMiddleButtonDown = false;
    GuiEvent mLastEvent;
    U8 mLastMouseClickCount = 0;
    U32 mLastMouseDownTime = 0;
    bool mLeftMouseLast = false;
    std::vector<AccKeyMap> mAcceleratorMap;
    U32 mHoverStartTime = 0;
    // Only compared, never followed.
    const void* mHoverControl = nullptr;
    Point2I mHoverPosition;
    bool mTooltipShown = false;
    U32 mHoverLeftTime = 0;
};

// The global canvas the scripts created (null when none).
extern GuiCanvas* Canvas;

// The shared steps of the canvas-creating script functions: the single-instance check and the
// window (false when another instance runs), and registering the new canvas as "Canvas" (false,
// with the canvas deleted, when that fails).
bool openCanvasWindow(const char* title);
bool installCanvas(GuiCanvas* canvas);
