/*
 * Turns clicks and script values into button state and draws that state for four kinds of button.
 * Persisted fields and script setters supply names, margins and flags; onWake then loads textures
 * or builds the profile's bitmap array, and onRender reads them. A bitmap setter called on a
 * sleeping control keeps just the name, which onWake later feeds back through the same setter. The
 * check box can use mActive as a third state, so its setter, click handling, script value and
 * drawing have to agree on what inactive means.
 */
#include "gui/guiCheckBoxCtrl.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gui/guiDefaultControlRender.h"
#include "platform/platformString.h"
#include "sim/mathTypes.h"

#include <cstdlib>

IMPLEMENT_CLASS_RECORD(GuiCheckBoxCtrl);
IMPLEMENT_CLASS_RECORD(GuiRadioCtrl);
IMPLEMENT_CLASS_RECORD(GuiIconButtonCtrl);
IMPLEMENT_CLASS_RECORD(GuiToolboxButtonCtrl);

namespace {
const EnumTable::Enums kIconLocEnums[] = {
    {GuiIconButtonCtrl::IconLocLeft, "Left"},
    {GuiIconButtonCtrl::IconLocRight, "Right"},
    {GuiIconButtonCtrl::IconLocNone, "None"},
};
const EnumTable::Enums kTextLocEnums[] = {
    {GuiIconButtonCtrl::TextLocNone, "None"},   {GuiIconButtonCtrl::TextLocBottom, "Bottom"},
    {GuiIconButtonCtrl::TextLocRight, "Right"}, {GuiIconButtonCtrl::TextLocTop, "Top"},
    {GuiIconButtonCtrl::TextLocLeft, "Left"},   {GuiIconButtonCtrl::TextLocCenter, "Center"},
};

ColorF modulation(const ColorI& c) {
    return ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
}

// Lets the drawing and waking code run on a control that has no profile: a null pointer becomes
// the built-in one, so callers use the result without a check.
GuiControlProfile* orBuiltIn(GuiControlProfile* p) {
    return p ? p : GuiControlProfile::builtIn();
}
} // namespace

// The counts must match the arrays above: a larger one would read past the end, a smaller one
// would hide the last names from scripts.
EnumTable gIconLocTable(3, kIconLocEnums);
EnumTable gTextLocTable(6, kTextLocEnums);

// ---- GuiCheckBoxCtrl ----

GuiCheckBoxCtrl::GuiCheckBoxCtrl() {
    mBounds.extent.set(140, 30);
    mStateOn = false;
    mButtonType = ButtonTypeCheck;
}

void GuiCheckBoxCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("useInactiveState", TypeBool, FIELD_OFFSET(mUseInactiveState, GuiCheckBoxCtrl));
}

// Accepts the words in any letter case and reads everything else with atoi, so text that is not a
// number counts as 0, which is off. In three-state mode a negative number means inactive, 0 off
// and 1 or more on; in plain mode any nonzero number, -1 included, means on.
void GuiCheckBoxCtrl::setStateOn(const char* value) {
    S32 n;
    if (!dStricmp(value, "true"))
        n = 1;
    else if (!dStricmp(value, "false"))
        n = 0;
    else
        n = std::atoi(value);
    if (!mUseInactiveState) {
        Parent::setStateOn(n != 0);
        return;
    }
    if (n >= 0) {
        // Activation comes first because the parent's setter is ignored while the control is
        // inactive; in the other order a box going from -1 to 1 would stay off.
        setActive(true);
        Parent::setStateOn(n >= 1);
    } else {
        setActive(false);
        Parent::setStateOn(false); // ignored while inactive: only the -1 shows
    }
}

bool GuiCheckBoxCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // Builds the image rectangles that boxIndex counts and onRender cuts the box from, so it has
    // to happen before the first draw.
    orBuiltIn(mProfile.get())->constructBitmapArray();
    return true;
}

// Reports the third state as -1, the same number setStateOn takes for it, so a value read from one
// box can be written to another.
const char* GuiCheckBoxCtrl::getScriptValue() {
    if (mUseInactiveState && !mActive)
        return "-1";
    return Parent::getScriptValue();
}

// In three-state mode the click goes straight to press(), and onMouseUp likewise to release(),
// because an inactive box is one stop in onAction's cycle and has to remain clickable.
void GuiCheckBoxCtrl::onMouseDown(const GuiEvent& event) {
    if (!mUseInactiveState)
        Parent::onMouseDown(event);
    else
        press();
}

void GuiCheckBoxCtrl::onMouseUp(const GuiEvent& event) {
    if (!mUseInactiveState)
        Parent::onMouseUp(event);
    else
        release();
}

// In three-state mode each click on a check button moves one step round the cycle inactive, on,
// off, inactive. The flags are set directly here, and mStateOn is already false when the box turns
// inactive.
void GuiCheckBoxCtrl::onAction() {
    if (!mUseInactiveState) {
        Parent::onAction();
        return;
    }
    // The console command may delete this control, so the hold keeps the object usable until
    // isDeleted() has been asked.
    Hold hold(this);
    if (mButtonType == ButtonTypeCheck) {
        if (!mActive) {
            mActive = true;
            mStateOn = true;
        } else if (mStateOn) {
            mStateOn = false;
        } else {
            mActive = false;
        }
        // The variable is written before the command runs, so the command already sees the new
        // value. It carries the on flag alone: off and inactive both store false.
        if (mConsoleVariable && *mConsoleVariable)
            Con::setBoolVariable(mConsoleVariable, mStateOn);
        if (mConsoleCommand && *mConsoleCommand)
            Con::evaluate(mConsoleCommand, false);
        if (isDeleted())
            return;
    }
    setUpdate();
    callScript("onClick");
}

// With four or more images, 0 is off, 1 is on, 2 is off while pressed and 3 is on while pressed.
// An inactive box also uses 2, whatever its on flag says, since that check comes before the
// pressed one.
S32 GuiCheckBoxCtrl::boxIndex() const {
    GuiControlProfile* profile = orBuiltIn(mProfile.get());
    if (profile->mBitmapArrayRects.size() < 4)
        return -1;
    if (!mActive)
        return 2;
    return mDepressed ? S32(mStateOn) + 2 : S32(mStateOn);
}

void GuiCheckBoxCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = orBuiltIn(mProfile.get());
    const ColorI fontColor = mMouseOver ? profile->mFontColorHL : profile->mFontColor;
    // Clears any tint left by earlier drawing, so the box image keeps its own colours.
    dglClearBitmapModulation();
    S32 textStart = 0;
    const S32 index = boxIndex();
    if (index >= 0) {
        // A non-negative index means the array holds at least four rectangles, so r[0] and
        // r[index] exist. Image 0 sets the size for the layout, which keeps box and caption still
        // when the state changes. In a control 30 high, a box 14 high starts (30 - 14) / 2 = 8
        // pixels down.
        const std::vector<RectI>& r = profile->mBitmapArrayRects;
        if (profile->mTextureHandle)
            dglDrawBitmapSR(profile->mTextureHandle.getObject(),
                            Point2I(offset.x, offset.y + (mBounds.extent.y - r[0].extent.y) / 2), r[index]);
        textStart = r[0].extent.x + 2;
    }
    if (mButtonText && *mButtonText) {
        dglSetBitmapModulation(modulation(fontColor));
        // The caption starts two pixels after the box, and its width is the control's width less
        // its height: 110 pixels for the default 140 by 30.
        renderJustifiedText(Point2I(offset.x + textStart, offset.y),
                            Point2I(mBounds.extent.x - mBounds.extent.y, mBounds.extent.y), mButtonText);
    }
    renderChildControls(offset, updateRect);
}

// The limits 3, 3 demand exactly one script argument, which makes argv[2] present; argv[0] and
// argv[1] are the method name and the object.
ConsoleMethod(GuiCheckBoxCtrl, setStateOn, void, 3, 3, "(bool|int state)") {
    object->setStateOn(argv[2]);
}

GuiRadioCtrl::GuiRadioCtrl() {
    mButtonType = ButtonTypeRadio;
}

// ---- GuiIconButtonCtrl ----

GuiIconButtonCtrl::GuiIconButtonCtrl() {
    mBitmapName = Con::emptyName();
}

void GuiIconButtonCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("buttonMargin", TypePoint2I, FIELD_OFFSET(mButtonMargin, GuiIconButtonCtrl));
    addField("iconBitmap", TypeFilename, FIELD_OFFSET(mBitmapName, GuiIconButtonCtrl));
    addField("iconLocation", TypeEnum, FIELD_OFFSET(mIconLocation, GuiIconButtonCtrl), 1, &gIconLocTable);
    addField("sizeIconToButton", TypeBool, FIELD_OFFSET(mFitBitmapToButton, GuiIconButtonCtrl));
    addField("textLocation", TypeEnum, FIELD_OFFSET(mTextLocation, GuiIconButtonCtrl), 1, &gTextLocTable);
    addField("textMargin", TypeS32, FIELD_OFFSET(mTextMargin, GuiIconButtonCtrl));
}

// Stores the name in the string table, with null becoming the empty string, and loads the texture
// only while the control is awake. On a sleeping control the name waits until onWake passes it in
// again.
void GuiIconButtonCtrl::setBitmap(const char* name) {
    mBitmapName = StringTable->insert(name ? name : "");
    if (!mAwake)
        return;
    mTextureNormal = loadControlTexture(mBitmapName);
    setUpdate();
}

void GuiIconButtonCtrl::inspectPostApply() {
    GuiControl::inspectPostApply();
    // Sizes the control from its icon only when both extents are zero, so a size chosen by the
    // user stays. A 32 by 32 icon gives 36 by 36.
    if (mBounds.extent.x == 0 && mBounds.extent.y == 0 && mTextureNormal)
        mBounds.extent.set(S32(mTextureNormal.getWidth()) + 4, S32(mTextureNormal.getHeight()) + 4);
}

bool GuiIconButtonCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // Waking switches the button on, replacing an inactive flag set while it slept.
    setActive(true);
    // Needs the parent's onWake to have run first, because setBitmap loads nothing until mAwake is
    // set.
    setBitmap(mBitmapName);
    orBuiltIn(mProfile.get())->constructBitmapArray();
    return true;
}

void GuiIconButtonCtrl::onSleep() {
    // Gives up this control's hold on the texture but keeps mBitmapName, from which the next
    // onWake loads it again.
    mTextureNormal = TextureHandle();
    GuiControl::onSleep();
}

void GuiIconButtonCtrl::onRender(Point2I offset, const RectI& updateRect) {
    renderButton(offset, updateRect);
}

// States are 0 normal, 1 hover, 2 pressed or on, and 3 inactive; others draw nothing. The border
// renderers take the number one higher, so pressed goes out as 3.
void GuiIconButtonCtrl::renderBitmapArray(const RectI& bounds, S32 state) {
    if (state < 0 || state > 3)
        return;
    GuiControlProfile* profile = orBuiltIn(mProfile.get());
    if (profile->mBorder == -2)
        renderSizableBitmapBordersFilled(bounds, state + 1, profile);
    else
        renderFixedBitmapBordersFilled(bounds, state + 1, profile);
}

// With the caption "Left" of an icon that is also "Left" (the default), the caption takes the
// left edge and the icon follows it, one text margin on: drawn at the edge, it would lie under
// the caption.
RectI GuiIconButtonCtrl::iconRect(S32 captionWidth) const {
    if (!mTextureNormal || mIconLocation == IconLocNone)
        return RectI(0, 0, 0, 0);
    const S32 iw = S32(mTextureNormal.getWidth()), ih = S32(mTextureNormal.getHeight());
    const Point2I m = buttonMargin();
    const Point2I& e = mBounds.extent;
    // Fitting wins over the icon's location and its own size: a 100 by 40 button with margins of 4
    // gives a 92 by 32 icon at (4, 4).
    if (mFitBitmapToButton)
        return RectI(m.x, m.y, e.x - 2 * m.x, e.y - 2 * m.y);
    // With a text margin of 4 and a caption 50 wide, the icon starts at 4 + 50 + 4 = 58. A caption
    // width of 0 falls through to the button margin below.
    if (mIconLocation == IconLocLeft && mTextLocation == TextLocLeft && captionWidth > 0)
        return RectI(textMargin() + captionWidth + textMargin(), m.y, iw, ih);
    if (mIconLocation == IconLocLeft)
        return RectI(m.x, m.y, iw, ih);
    // A right-hand icon is anchored to the bottom right corner: 16 by 16 in a 100 by 40 button
    // with margins of 4 lands at (80, 20).
    return RectI(e.x - m.x - iw, e.y - m.y - ih, iw, ih);
}

// "Left", "Top" and "Bottom" put the caption left of, above and below the icon (or at that edge
// of the button without one), so the default placement shows its caption.
Point2I GuiIconButtonCtrl::textPosition(S32 textWidth, S32 fontHeight) const {
    // Asking without a caption width is enough: the width matters only when icon and caption are
    // both left, and that case below returns the text margin without using the icon's position.
    const RectI icon = iconRect();
    const bool hasIcon = icon.extent.x > 0 || icon.extent.y > 0;
    const S32 iw = S32(mTextureNormal.getWidth());
    const Point2I& e = mBounds.extent;
    const S32 midY = (e.y - fontHeight) / 2;
    switch (mTextLocation) {
    case TextLocRight:
        return Point2I(hasIcon ? buttonMargin().x + textMargin() + iw : textMargin(), midY);
    case TextLocCenter:
        // Centres the caption in the space to the right of the icon's width: with a button 100
        // wide, an icon of 16 and text of 50, it starts at 16 + 34 / 2 = 33.
        return Point2I(hasIcon ? iw + (e.x - textWidth - iw) / 2 : (e.x - textWidth) / 2, midY);
    case TextLocLeft:
        if (hasIcon && mIconLocation == IconLocRight && !mFitBitmapToButton)
            return Point2I(icon.point.x - textMargin() - textWidth, midY);
        return Point2I(textMargin(), midY);
    case TextLocTop: {
        const S32 x = hasIcon ? icon.point.x + (icon.extent.x - textWidth) / 2 : (e.x - textWidth) / 2;
        return Point2I(x, hasIcon ? icon.point.y - textMargin() - fontHeight : textMargin());
    }
    case TextLocBottom: {
        const S32 x = hasIcon ? icon.point.x + (icon.extent.x - textWidth) / 2 : (e.x - textWidth) / 2;
        return Point2I(x, hasIcon ? icon.point.y + icon.extent.y + textMargin() : e.y - textMargin() - fontHeight);
    }
    default:
        return Point2I(0, 0);
    }
}

void GuiIconButtonCtrl::renderButton(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = orBuiltIn(mProfile.get());
    const ColorI fontColor = mActive ? profile->mFontColor : profile->mFontColorNA;
    const RectI bounds(offset, mBounds.extent);
    const bool bitmaps = !profile->mBitmapArrayRects.empty();
    // Pressed or on takes precedence over hover, and hover needs an active button. The choice is
    // made separately for profiles with and without a bitmap array.
    if (mDepressed || mStateOn) {
        if (bitmaps)
            renderBitmapArray(bounds, 2);
        else
            renderLoweredBox(bounds, profile);
    } else if (mMouseOver && mActive) {
        if (bitmaps)
            renderBitmapArray(bounds, 1);
        else
            renderRaisedBox(bounds, profile);
    } else if (bitmaps) {
        renderBitmapArray(bounds, mActive ? 0 : 3);
    } else {
        dglDrawRectFill(bounds, profile->mFillColorNA);
        dglDrawRect(bounds, profile->mBorderColorNA);
    }

    // Without a caption location the font stays null and the width 0, so iconRect reserves no room
    // for text that will not be drawn. The same width goes to both layout methods, which keeps
    // icon and caption from disagreeing.
    GFont* font = mTextLocation != TextLocNone ? profile->getFont() : nullptr;
    const S32 captionWidth = font ? S32(font->getStrWidth(mButtonText)) : 0;
    const RectI icon = iconRect(captionWidth);
    if (icon.extent.x > 0 || icon.extent.y > 0) {
        // The icon is drawn untinted; the font colour is set as modulation only afterwards, for
        // the caption.
        dglClearBitmapModulation();
        dglDrawBitmapStretch(mTextureNormal.getObject(), RectI(offset + icon.point, icon.extent));
    }
    if (mTextLocation != TextLocNone) {
        dglSetBitmapModulation(modulation(fontColor));
        if (font) {
            const Point2I at = textPosition(captionWidth, S32(font->getHeight()));
            dglDrawText(font, offset + at, mButtonText, profile->mFontColors);
        }
    }
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiIconButtonCtrl, setBitmap, void, 3, 3, "(string filename)") {
    object->setBitmap(argv[2]);
}

// ---- GuiToolboxButtonCtrl ----

GuiToolboxButtonCtrl::GuiToolboxButtonCtrl() {
    mNormalBitmapName = Con::emptyName();
    mLoweredBitmapName = StringTable->insert("sceneeditor/client/images/buttondown");
    mHoverBitmapName = StringTable->insert("sceneeditor/client/images/buttonup");
    mBounds.extent.set(48, 48);
    mMinExtent.set(16, 16);
    mButtonType = ButtonTypeRadio;
    mTipHoverTime = 100;
}

void GuiToolboxButtonCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("normalBitmap", TypeFilename, FIELD_OFFSET(mNormalBitmapName, GuiToolboxButtonCtrl));
    addField("loweredBitmap", TypeFilename, FIELD_OFFSET(mLoweredBitmapName, GuiToolboxButtonCtrl));
    addField("hoverBitmap", TypeFilename, FIELD_OFFSET(mHoverBitmapName, GuiToolboxButtonCtrl));
}

// Shared body of the three bitmap setters. Name and texture are references to members and must
// belong to the same image, since onWake reloads each texture from its own name.
void GuiToolboxButtonCtrl::setImage(StringTableEntry& name, TextureHandle& texture, const char* value) {
    name = StringTable->insert(value ? value : "");
    if (!mAwake)
        return;
    texture = loadControlTexture(name);
    setUpdate();
}

void GuiToolboxButtonCtrl::setNormalBitmap(const char* name) {
    setImage(mNormalBitmapName, mTextureNormal, name);
}

void GuiToolboxButtonCtrl::setLoweredBitmap(const char* name) {
    setImage(mLoweredBitmapName, mTextureLowered, name);
}

void GuiToolboxButtonCtrl::setHoverBitmap(const char* name) {
    setImage(mHoverBitmapName, mTextureHover, name);
}

void GuiToolboxButtonCtrl::inspectPostApply() {
    GuiControl::inspectPostApply();
    if (mBounds.extent.x == 0 && mBounds.extent.y == 0 && mTextureNormal)
        mBounds.extent.set(S32(mTextureNormal.getWidth()), S32(mTextureNormal.getHeight()));
}

bool GuiToolboxButtonCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    setActive(true);
    // Passing the stored names back through the setters loads the textures now that the control is
    // awake; the names themselves do not change.
    setNormalBitmap(mNormalBitmapName);
    setLoweredBitmap(mLoweredBitmapName);
    setHoverBitmap(mHoverBitmapName);
    return true;
}

void GuiToolboxButtonCtrl::onSleep() {
    mTextureNormal = TextureHandle();
    mTextureLowered = TextureHandle();
    mTextureHover = TextureHandle();
    GuiControl::onSleep();
}

// Stretches a state image over the whole button. A missing texture simply leaves that state
// without a backdrop.
void GuiToolboxButtonCtrl::renderStateRect(const TextureHandle& texture, const RectI& rect) {
    if (!texture)
        return;
    dglClearBitmapModulation();
    dglDrawBitmapStretch(texture.getObject(), rect);
}

void GuiToolboxButtonCtrl::renderButton(const TextureHandle& texture, Point2I offset, const RectI& updateRect) {
    dglClearBitmapModulation();
    // Centres the image at its own size, without scaling. Each half is rounded down separately: an
    // image 33 wide in a button 48 wide starts at 24 - 16 = 8. The caller must pass a loaded
    // texture, as it is not checked here.
    const Point2I at(offset.x + mBounds.extent.x / 2 - S32(texture.getWidth()) / 2,
                     offset.y + mBounds.extent.y / 2 - S32(texture.getHeight()) / 2);
    dglDrawBitmap(texture.getObject(), at);
    renderChildControls(offset, updateRect);
}

void GuiToolboxButtonCtrl::onRender(Point2I offset, const RectI& updateRect) {
    const RectI bounds(offset, mBounds.extent);
    // The state image goes down first so that the normal image lies on top of it. An inactive
    // button gets neither the pressed nor the hover backdrop.
    if (mActive) {
        if (mDepressed || mStateOn)
            renderStateRect(mTextureLowered, bounds);
        else if (mMouseOver)
            renderStateRect(mTextureHover, bounds);
    }
    if (mTextureNormal) {
        renderButton(mTextureNormal, offset, updateRect);
        return;
    }
    GuiControlProfile* profile = orBuiltIn(mProfile.get());
    Point2I textPos = offset;
    // Moves the caption one pixel right and down while the button is held, as a pressed look that
    // needs no image.
    if (mDepressed)
        textPos += Point2I(1, 1);
    textPos += profile->mTextOffset;
    dglSetBitmapModulation(modulation(profile->mFontColor));
    renderJustifiedText(textPos, mBounds.extent, mButtonText);
}

ConsoleMethod(GuiToolboxButtonCtrl, setNormalBitmap, void, 3, 3, "(string filename)") {
    object->setNormalBitmap(argv[2]);
}

ConsoleMethod(GuiToolboxButtonCtrl, setLoweredBitmap, void, 3, 3, "(string filename)") {
    object->setLoweredBitmap(argv[2]);
}

ConsoleMethod(GuiToolboxButtonCtrl, setHoverBitmap, void, 3, 3, "(string filename)") {
    object->setHoverBitmap(argv[2]);
}
