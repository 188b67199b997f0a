/*
 * Holds one texture per button state and draws the one that fits the state at the moment of
 * rendering. setBitmap stores the base name and, while the control is awake, fills the four slots;
 * onWake runs it again with the stored name and onSleep empties the slots. Both onRender methods
 * pick their image through drawState and stateTexture, and leave the drawing to the parent class
 * when the result is empty.
 */
#include "gui/guiBitmapButtonCtrl.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"

#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(GuiBitmapButtonCtrl);
IMPLEMENT_CLASS_RECORD(GuiBitmapButtonTextCtrl);

namespace {
// The longest base name that still leaves room for a suffix in a 1024-character name.
const std::size_t kMaxBaseName = 1024 - 3 - 1;
} // namespace

GuiBitmapButtonCtrl::GuiBitmapButtonCtrl() {
    mBitmapName = Con::emptyName();
}

void GuiBitmapButtonCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, GuiBitmapButtonCtrl));
}

// While the control is asleep only the name is stored; the images are loaded when onWake passes
// that name back in.
void GuiBitmapButtonCtrl::setBitmap(const char* name) {
    mBitmapName = StringTable->insert(name ? name : "");
    if (!mAwake)
        return;
    for (TextureHandle& t : mTextures)
        t = TextureHandle();
    // A name too long for its suffixes loads nothing: the button draws as a text button.
    if (*mBitmapName && std::strlen(mBitmapName) <= kMaxBaseName) {
        const std::string base(mBitmapName);
        // The order of the loads matters, since a missing image copies a slot filled before it.
        // With only "b" and "b_h" present, Normal and Inactive show "b", while Highlighted and
        // Pressed show "b_h".
        mTextures[Normal] = loadControlTexture(base.c_str());
        if (!mTextures[Normal])
            mTextures[Normal] = loadControlTexture((base + "_n").c_str());
        mTextures[Highlighted] = loadControlTexture((base + "_h").c_str());
        if (!mTextures[Highlighted])
            mTextures[Highlighted] = mTextures[Normal];
        mTextures[Pressed] = loadControlTexture((base + "_d").c_str());
        if (!mTextures[Pressed])
            mTextures[Pressed] = mTextures[Highlighted];
        mTextures[Inactive] = loadControlTexture((base + "_i").c_str());
        if (!mTextures[Inactive])
            mTextures[Inactive] = mTextures[Normal];
    }
    setUpdate();
}

void GuiBitmapButtonCtrl::inspectPostApply() {
    GuiControl::inspectPostApply();
    // Only an extent of exactly 0 by 0 takes the size of the normal image; a size set on either
    // axis is kept.
    if (mBounds.extent.x == 0 && mBounds.extent.y == 0 && mTextures[Normal])
        mBounds.extent.set(S32(mTextures[Normal].getWidth()), S32(mTextures[Normal].getHeight()));
}

bool GuiBitmapButtonCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    setActive(true);
    // Comes after the parent's wake because setBitmap loads nothing unless mAwake is set.
    setBitmap(mBitmapName);
    return true;
}

void GuiBitmapButtonCtrl::onSleep() {
    for (TextureHandle& t : mTextures)
        t = TextureHandle();
    GuiControl::onSleep();
}

GuiBitmapButtonCtrl::State GuiBitmapButtonCtrl::drawState() const {
    // The order of the tests is the priority: an inactive button never looks pressed, and a
    // pressed or switched-on one ignores the mouse hovering over it.
    if (!mActive)
        return Inactive;
    if (mDepressed || mStateOn)
        return Pressed;
    return mMouseOver ? Highlighted : Normal;
}

const TextureHandle& GuiBitmapButtonCtrl::stateTexture(State state) const {
    // Pressed gets no fallback here; setBitmap has already given it the highlighted image if its
    // own was missing.
    if ((state == Highlighted || state == Inactive) && !mTextures[state])
        return mTextures[Normal];
    return mTextures[state];
}

void GuiBitmapButtonCtrl::renderButton(const TextureHandle& texture, Point2I offset, const RectI& updateRect) {
    dglClearBitmapModulation();
    dglDrawBitmapStretch(texture.getObject(), RectI(offset, mBounds.extent));
    renderChildControls(offset, updateRect);
}

void GuiBitmapButtonCtrl::onRender(Point2I offset, const RectI& updateRect) {
    const TextureHandle& texture = stateTexture(drawState());
    if (!texture)
        Parent::onRender(offset, updateRect);
    else
        renderButton(texture, offset, updateRect);
}

void GuiBitmapButtonTextCtrl::onRender(Point2I offset, const RectI& updateRect) {
    const TextureHandle& texture = stateTexture(drawState());
    if (!texture) {
        Parent::onRender(offset, updateRect);
        return;
    }
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    dglClearBitmapModulation();
    dglDrawBitmapStretch(texture.getObject(), RectI(offset, mBounds.extent));
    Point2I textPos = offset;
    // The caption shifts by a pixel only while the button is held down; one that is merely
    // switched on shows the pressed image with its caption in place.
    if (mDepressed)
        textPos += Point2I(1, 1);
    textPos += profile->mTextOffset;
    const ColorI& c = profile->mFontColor;
    dglSetBitmapModulation(ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f));
    renderJustifiedText(textPos, mBounds.extent, mButtonText);
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiBitmapButtonCtrl, setBitmap, void, 3, 3, "(string filename)") {
    object->setBitmap(argv[2]);
}
