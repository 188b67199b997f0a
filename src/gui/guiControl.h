// GuiControl: the base of every element of the GUI. A control is a group whose children are
// controls; the tree hangs under the canvas. It holds the wake and sleep life cycle (profile
// counts, focus, script callbacks), geometry with the sizing rules by which children follow
// their parent, default rendering with child clipping, hit testing, the default input handlers
// (most pass the event to the parent), binding to a script variable and commands, tooltips,
// language strings, keyboard focus, tab order and accelerator keys.
//
// Controls are touched by the main thread only. Script callbacks may delete the control (or any
// other) while they run; the code that calls them re-checks what it still holds afterwards.
#pragma once

#include "gui/guiTypes.h"
#include "sim/simSet.h"

#include <vector>

struct InputEvent;
class GuiCanvas;

class GuiControl : public SimGroup {
    typedef SimGroup Parent;

public:
    DECLARE_CLASS_RECORD(GuiControl)
    static void initPersistFields();

    enum HorizSizingOptions {
        horizResizeRight = 0,
        horizResizeWidth,
        horizResizeLeft,
        horizResizeCenter,
        horizResizeRelative
    };
    enum VertSizingOptions {
        vertResizeBottom = 0,
        vertResizeHeight,
        vertResizeTop,
        vertResizeCenter,
        vertResizeRelative
    };

    GuiControl();
    ~GuiControl() override;

    // ---- object model ----
    bool onAdd() override;
    void onRemove() override;
    void inspectPreApply() override;
    void inspectPostApply() override;
    void write(Stream& stream, U32 tabStop, U32 flags = 0) override;
    void addObject(SimObject* object) override;
    void removeObject(SimObject* object) override;

    // ---- visibility, geometry ----
    virtual void setVisible(bool value);
    virtual void getScrollLineSizes(U32* rowHeight, U32* columnWidth);
    virtual void getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent& lastGuiEvent);
    virtual void resize(const Point2I& newPosition, const Point2I& newExtent);
    virtual void setPosition(const Point2I& p) { resize(p, mBounds.extent); }
    virtual void setExtent(const Point2I& e) { resize(mBounds.point, e); }
    virtual void setBounds(const RectI& r) { resize(r.point, r.extent); }
    virtual void setLeft(S32 x) { resize(Point2I(x, mBounds.point.y), mBounds.extent); }
    virtual void setTop(S32 y) { resize(Point2I(mBounds.point.x, y), mBounds.extent); }
    virtual void setWidth(S32 w) { resize(mBounds.point, Point2I(w, mBounds.extent.y)); }
    virtual void setHeight(S32 h) { resize(mBounds.point, Point2I(mBounds.extent.x, h)); }
    virtual void childResized(GuiControl* child);
    virtual void parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent);

    // ---- rendering ----
    virtual void onRender(Point2I offset, const RectI& updateRect);
    virtual bool renderTooltip(Point2I cursorPos, const char* tipText = nullptr);
    virtual void setUpdate();

    // ---- life cycle ----
    virtual bool onWake();
    virtual void onSleep();
    virtual void onPreRender();
    virtual void onChildRemoved(GuiControl* child);
    virtual void onChildAdded(GuiControl* child);

    // ---- values ----
    virtual const char* getScriptValue() { return nullptr; }
    virtual void setScriptValue(const char* value);

    // ---- hit testing and input ----
    virtual bool pointInControl(const Point2I& parentCoordPoint);
    virtual GuiControl* findHitControl(const Point2I& pt, S32 initialLayer = -1);
    virtual bool onInputEvent(const InputEvent& event);
    virtual void onMouseUp(const GuiEvent& event);
    virtual void onMouseDown(const GuiEvent& event);
    virtual void onMouseMove(const GuiEvent& event);
    virtual void onMouseDragged(const GuiEvent& event);
    virtual void onMouseEnter(const GuiEvent& event);
    virtual void onMouseLeave(const GuiEvent& event);
    virtual bool onMouseWheelUp(const GuiEvent& event);
    virtual bool onMouseWheelDown(const GuiEvent& event);
    virtual void onRightMouseDown(const GuiEvent& event);
    virtual void onRightMouseUp(const GuiEvent& event);
    virtual void onRightMouseDragged(const GuiEvent& event);
    virtual void onMiddleMouseDown(const GuiEvent& event);
    virtual void onMiddleMouseUp(const GuiEvent& event);
    virtual void onMiddleMouseDragged(const GuiEvent& event);
    virtual bool onMouseDownEditor(const GuiEvent& event, Point2I offset);
    virtual bool onMouseUpEditor(const GuiEvent& event, Point2I offset);
    virtual bool onRightMouseDownEditor(const GuiEvent& event, Point2I offset);
    virtual bool onMouseDraggedEditor(const GuiEvent& event, Point2I offset);

    // ---- focus, tab order, accelerators ----
    virtual GuiControl* findFirstTabable();
    virtual GuiControl* findLastTabable(bool firstCall = true);
    virtual GuiControl* findPrevTabable(GuiControl* curResponder, bool firstCall = true);
    virtual GuiControl* findNextTabable(GuiControl* curResponder, bool firstCall = true);
    virtual bool ControlIsChild(GuiControl* child);
    virtual void setFirstResponder(GuiControl* firstResponder);
    virtual void makeFirstResponder(bool value);
    virtual void setFirstResponder();
    virtual void onLoseFirstResponder();
    virtual void buildAcceleratorMap();
    virtual void acceleratorKeyPress(U32 index);
    virtual void acceleratorKeyRelease(U32 index);
    virtual bool onKeyDown(const GuiEvent& event);
    virtual bool onKeyUp(const GuiEvent& event);
    virtual bool onKeyRepeat(const GuiEvent& event);

    // ---- actions and messages ----
    virtual void onAction();
    virtual void onMessage(GuiControl* sender, S32 message);
    virtual void onDialogPush();
    virtual void onDialogPop();

    // ---- plain operations ----
    void awaken();
    void sleep();
    void preRender();
    void renderChildControls(Point2I offset, const RectI& updateRect);
    void renderJustifiedText(Point2I offset, Point2I extent, const char* text);
    void setUpdateRegion(Point2I pos, Point2I ext);

    GuiControl* getParent();
    GuiCanvas* getRoot();
    Point2I localToGlobalCoord(const Point2I& src);
    Point2I globalToLocalCoord(const Point2I& src);

    SimObject* getGUILangTable();
    const char* getGUIString(S32 id);

    virtual void setControlProfile(GuiControlProfile* profile);
    GuiControlProfile* getControlProfile() const { return mProfile.get(); }
    bool getCanSave() const { return mCanSave; }
    void setCanSave(bool value) { mCanSave = value; }
    bool getCanSaveParent();

    void setConsoleVariable(const char* variable);
    void setConsoleCommand(const char* command);
    const char* getConsoleCommand() const { return mConsoleCommand; }
    void setSizing(S32 horz, S32 vert);
    void setVariable(const char* value);
    void setIntVariable(S32 value);
    void setFloatVariable(F32 value);
    const char* getVariable();
    S32 getIntVariable();
    F32 getFloatVariable();

    bool cursorInControl();
    bool isMouseLocked();
    void mouseLock();
    void mouseLock(GuiControl* lockingControl);
    void mouseUnlock();

    bool isFirstResponder();
    void clearFirstResponder();
    void addAcceleratorKey();
    void messageSiblings(S32 message);
    virtual void setActive(bool value);

    // Moves the control without a resize, a repaint or a notification.
    void storePosition(const Point2I& p) { mBounds.point = p; }
    const Point2I& getPosition() const { return mBounds.point; }
    const Point2I& getExtent() const { return mBounds.extent; }
    const RectI& getBounds() const { return mBounds; }
    S32 getWidth() const { return mBounds.extent.x; }
    S32 getHeight() const { return mBounds.extent.y; }
    const Point2I& getMinExtent() const { return mMinExtent; }
    bool isVisible() const { return mVisible; }
    bool isActive() const { return mActive; }
    bool isAwake() const { return mAwake; }
    GuiControl* getFirstResponder() const { return mFirstResponder; }
    S32 getLayer() const { return mLayer; }
    void setLayer(S32 layer) { mLayer = layer; }
    S32 getHoverTime() const { return mTipHoverTime; }

    // Calls a script callback without arguments when the object's namespace defines it (or
    // always when `always`). False when the call deleted this control.
    bool callScript(const char* method, bool always = false);

    // Scratch pointers of the tab searches (one search runs at a time).
    static GuiControl* smPrevResponder;
    static GuiControl* smCurResponder;

    // The class name's profile name: the name up to "Ctrl" (or the whole name) plus "Profile";
    // empty when the name starts with "Ctrl".
    static bool profileNameForClass(const char* className, char* out, U32 outSize);

protected:
    GuiProfileRef mProfile;
    GuiProfileRef mTooltipProfile;
    S32 mTipHoverTime = 1000;
    bool mVisible = true;
    bool mActive = false;
    bool mAwake = false;
    // While the script hears of the sleep: a callback that deletes the control must not sleep it
    // a second time on the way out.
    bool mSleeping = false;
    bool mCanSave = true;
    S32 mLayer = 0;
    RectI mBounds{0, 0, 64, 64};
    Point2I mMinExtent{8, 2};
    StringTableEntry mLangTableName = nullptr;
    SimObjectPtr<SimObject> mLangTable;
    SimObjectPtr<GuiControl> mFirstResponder;
    S32 mHorizSizing = horizResizeRight;
    S32 mVertSizing = vertResizeBottom;
    StringTableEntry mConsoleVariable = nullptr;
    StringTableEntry mConsoleCommand = nullptr;
    StringTableEntry mAltConsoleCommand = nullptr;
    StringTableEntry mAcceleratorKey = nullptr;
    StringTableEntry mTooltip = nullptr;

    // The profile the awake count was taken on (the profile field may change meanwhile).
    SimObjectPtr<GuiControlProfile> mAwakeProfile;

private:
    void wakeSubtree(std::vector<SimObjectPtr<GuiControl>>& failed);
};
