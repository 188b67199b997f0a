// Buttons: the behaviour every clickable button shares (pointer presses, Return and Space,
// accelerator keys turned into one click; push, toggle and radio kinds; radio groups among the
// siblings under one parent; the profile's button sounds and the button callbacks), the ordinary
// text button and a button that only draws highlight outlines around its children.
#pragma once

#include "gui/guiControl.h"

class GuiButtonBaseCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiButtonBaseCtrl)
    static void initPersistFields();

    enum ButtonType { ButtonTypePush = 0, ButtonTypeCheck = 1, ButtonTypeRadio = 2 };

    GuiButtonBaseCtrl();

    void setText(const char* text);
    void setTextID(const char* varName);
    void setTextID(S32 id);
    const char* getText() const { return mButtonText; }
    void setStateOn(bool on);
    bool getStateOn() const { return mStateOn; }
    void setMouseOver(bool over) { mMouseOver = over; }
    bool isDepressed() const { return mDepressed; }
    bool isMouseOver() const { return mMouseOver; }
    S32 getButtonType() const { return mButtonType; }

    bool onWake() override;
    const char* getScriptValue() override;
    void setScriptValue(const char* value) override;
    void setActive(bool value) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    void onRightMouseUp(const GuiEvent& event) override;
    void acceleratorKeyPress(U32 index) override;
    void acceleratorKeyRelease(U32 index) override;
    bool onKeyDown(const GuiEvent& event) override;
    bool onKeyUp(const GuiEvent& event) override;
    void onAction() override;
    void onMessage(GuiControl* sender, S32 message) override;

protected:
    // Return or Space with no modifier.
    static bool isClickKey(const GuiEvent& event);
    // The pointer press and release without the active test: focus, sound, lock, depressed;
    // unlock, redraw, click when depressed.
    void press();
    void release();

    StringTableEntry mButtonText;
    StringTableEntry mButtonTextID;
    bool mDepressed = false;
    bool mMouseOver = false;
    bool mStateOn = false;
    S32 mButtonType = ButtonTypePush;
    S32 mRadioGroup = -1;
    bool mUseMouseEvents = false;
};

class GuiButtonCtrl : public GuiButtonBaseCtrl {
    typedef GuiButtonBaseCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiButtonCtrl)

    GuiButtonCtrl();
    bool onWake() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool isBitmapThemed() const { return mBitmapThemed; }

    // The themed frame's nine-piece set for the button's state (1 normal, 2 on or pressed,
    // 3 under the pointer, 4 inactive).
    S32 themeSet() const;
    // The font colour for the button's state.
    const ColorI& fontColour(GuiControlProfile* profile) const;

protected:
    bool mBitmapThemed = false;
};

class GuiBorderButtonCtrl : public GuiButtonBaseCtrl {
    typedef GuiButtonBaseCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBorderButtonCtrl)
    void onRender(Point2I offset, const RectI& updateRect) override;
};

extern EnumTable gButtonTypeTable;

// A control image: loaded by name as a clamped texture; empty for an empty or missing name.
TextureHandle loadControlTexture(const char* name);
