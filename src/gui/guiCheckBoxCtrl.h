// Buttons on the button base: a check box drawn from the profile's bitmap array (optionally with
// a third state, the control's inactive flag), the radio button made of it, a text button with an
// icon, and an editor toolbox button with separate normal, pressed and hover images.
#pragma once

#include "gui/guiButtonBaseCtrl.h"

class GuiCheckBoxCtrl : public GuiButtonBaseCtrl {
    typedef GuiButtonBaseCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiCheckBoxCtrl)
    static void initPersistFields();

    GuiCheckBoxCtrl();

    // The three-state setter of the script method: "true", "false" or a number.
    void setStateOn(const char* value);
    using Parent::setStateOn;

    bool onWake() override;
    const char* getScriptValue() override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onAction() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    // The bitmap-array index drawn for the state, or -1 when the array has fewer than 4 images.
    S32 boxIndex() const;

protected:
    bool mUseInactiveState = false;
};

class GuiRadioCtrl : public GuiCheckBoxCtrl {
    typedef GuiCheckBoxCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiRadioCtrl)
    GuiRadioCtrl();
};

class GuiIconButtonCtrl : public GuiButtonCtrl {
    typedef GuiButtonCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiIconButtonCtrl)
    static void initPersistFields();

    enum IconLocation { IconLocLeft = 0, IconLocRight, IconLocNone };
    enum TextLocation { TextLocNone = 0, TextLocBottom, TextLocRight, TextLocTop, TextLocLeft, TextLocCenter };

    GuiIconButtonCtrl();

    void setBitmap(const char* name);
    void inspectPostApply() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void renderButton(Point2I offset, const RectI& updateRect);
    void renderBitmapArray(const RectI& bounds, S32 state);

    // Where the icon goes in a control at (0, 0), beside a caption captionWidth pixels wide;
    // empty when none is drawn.
    RectI iconRect(S32 captionWidth = 0) const;
    // Where the caption starts, relative to the control, for a text of that width and height.
    Point2I textPosition(S32 textWidth, S32 fontHeight) const;
    const TextureHandle& getIcon() const { return mTextureNormal; }

private:
    StringTableEntry mBitmapName;
    TextureHandle mTextureNormal;
    S32 mIconLocation = IconLocLeft;
    S32 mTextLocation = TextLocLeft;
    S32 mTextMargin = 4;
    Point2I mButtonMargin{4, 4};
    // The margins as the layout uses them: far beyond any screen, yet small enough that no sum of
    // them with an extent or a position overflows.
    static constexpr S32 kMarginLimit = 1 << 16;
    static S32 limited(S32 v) { return v < -kMarginLimit ? -kMarginLimit : v > kMarginLimit ? kMarginLimit : v; }
    S32 textMargin() const { return limited(mTextMargin); }
    Point2I buttonMargin() const { return Point2I(limited(mButtonMargin.x), limited(mButtonMargin.y)); }
    bool mFitBitmapToButton = false;
};

class GuiToolboxButtonCtrl : public GuiButtonCtrl {
    typedef GuiButtonCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiToolboxButtonCtrl)
    static void initPersistFields();

    GuiToolboxButtonCtrl();

    void setNormalBitmap(const char* name);
    void setLoweredBitmap(const char* name);
    void setHoverBitmap(const char* name);
    void inspectPostApply() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void renderStateRect(const TextureHandle& texture, const RectI& rect);
    void renderButton(const TextureHandle& texture, Point2I offset, const RectI& updateRect);

private:
    void setImage(StringTableEntry& name, TextureHandle& texture, const char* value);

    StringTableEntry mNormalBitmapName;
    StringTableEntry mLoweredBitmapName;
    StringTableEntry mHoverBitmapName;
    TextureHandle mTextureNormal;
    TextureHandle mTextureLowered;
    TextureHandle mTextureHover;
};

extern EnumTable gIconLocTable;
extern EnumTable gTextLocTable;
