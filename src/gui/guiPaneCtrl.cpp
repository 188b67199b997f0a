/*
 * Draws and operates a caption bar above one content child. onWake takes the font and measures the
 * bar from the profile's images, and that bar size then drives layout, hit tests and the collapsed
 * height. A click in the bar goes from onMouseDown through onMouseUp to setCollapsed, which
 * changes the pane's extent through resize; resize in turn tells the parent and lays out the
 * content. mCollapsed must be changed before resize is called, because resize reads it to decide
 * whether to touch the content.
 */
#include "gui/guiPaneCtrl.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "platform/platformString.h"

IMPLEMENT_CLASS_RECORD(GuiPaneControl);

// The two string members have no initializer in the class, so they must be set here.
GuiPaneControl::GuiPaneControl() {
    mCaption = StringTable->insert("A Pane");
    mCaptionID = Con::emptyName();
    mMinExtent.set(10, 10);
    mActive = true;
}

void GuiPaneControl::initPersistFields() {
    Parent::initPersistFields();
    addField("caption", TypeString, FIELD_OFFSET(mCaption, GuiPaneControl));
    addField("captionID", TypeString, FIELD_OFFSET(mCaptionID, GuiPaneControl));
    addField("collapsable", TypeBool, FIELD_OFFSET(mCollapsable, GuiPaneControl));
    addField("barBehindText", TypeBool, FIELD_OFFSET(mBarBehindText, GuiPaneControl));
}

// An id without text leaves the present caption in place.
void GuiPaneControl::setCaptionID(S32 id) {
    if (const char* text = getGUIString(id))
        mCaption = StringTable->insert(text);
}

// Takes the name of a script variable that holds the string id. The name is what gets stored, so
// onWake can look the id up again. -1 stands for an unset variable, so a variable that really
// holds -1 is ignored too.
void GuiPaneControl::setCaptionID(const char* variableName) {
    const S32 id = Con::getIntVariable(variableName, -1);
    if (id == -1)
        return;
    mCaptionID = StringTable->insert(variableName);
    setCaptionID(id);
}

bool GuiPaneControl::onWake() {
    if (!Parent::onWake())
        return false;
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    mFont = profile->mFont;
    if (mCaptionID && *mCaptionID)
        setCaptionID(mCaptionID);
    // constructBitmapArray must run before mBitmapArrayRects is read. The bar takes the larger
    // width and height of the first two images, and at least the font's height: images of 16 by 12
    // and 14 by 18 with a font 20 high give a bar of 16 by 20.
    const S32 images = profile->constructBitmapArray();
    if (images > 0) {
        const std::vector<RectI>& r = profile->mBitmapArrayRects;
        const RectI& a = r[0];
        const RectI& b = images > 1 ? r[1] : r[0];
        mBarSize.set(a.extent.x > b.extent.x ? a.extent.x : b.extent.x,
                     a.extent.y > b.extent.y ? a.extent.y : b.extent.y);
        if (GFont* font = mFont.getObject())
            if (S32(font->getHeight()) > mBarSize.y)
                mBarSize.y = S32(font->getHeight());
    } else {
        mBarSize.set(20, 20);
    }
    return true;
}

// Drops the font taken in onWake; until the next wake drawCaption finds none and returns 0.
void GuiPaneControl::onSleep() {
    mFont = Resource<GFont>();
    Parent::onSleep();
}

// Does nothing for a pane without children, one that is not collapsable, or one already in the
// wanted state.
void GuiPaneControl::setCollapsed(bool collapse) {
    if (size() == 0 || !mCollapsable)
        return;
    GuiControl* content = dynamic_cast<GuiControl*>(at(0));
    // resize calls into the parent and the content, so the content is held and tested again before
    // its visibility is changed.
    SimObject::Hold holdContent(content);
    if (mCollapsed && !collapse) {
        // Cleared before resize, which then also lays out the content at its restored size.
        mCollapsed = false;
        resize(mBounds.point, mOriginalExtents);
        if (content && !content->isDeleted())
            content->setVisible(true);
    } else if (!mCollapsed && collapse) {
        // Set before resize, so that the content keeps its size instead of being squeezed into the
        // bar's height.
        mCollapsed = true;
        // Keeps the height for expanding. The width follows later resizes: a 200 by 150 pane
        // collapsed to 200 by 20 and then widened to 300 expands to 300 by 150.
        mOriginalExtents = mBounds.extent;
        resize(mBounds.point, Point2I(mBounds.extent.x, mBarSize.y));
        if (content && !content->isDeleted())
            content->setVisible(false);
    }
}

void GuiPaneControl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    Hold hold(this);
    // Called before and after the change, so that both the old and the new area are repainted.
    setUpdate();
    mBounds.point = newPosition;
    // The minimum extent wins over the requested one, also for the collapsed height.
    mBounds.extent.set(newExtent.x > mMinExtent.x ? newExtent.x : mMinExtent.x,
                       newExtent.y > mMinExtent.y ? newExtent.y : mMinExtent.y);
    mOriginalExtents.x = mBounds.extent.x;
    // The parent may react by deleting this pane, hence the Hold above and the test below.
    if (GuiControl* parent = getParent())
        parent->childResized(this);
    if (isDeleted())
        return;
    setUpdate();
    // The content gets all space below the bar: a 200 by 150 pane with a bar 20 high gives it 200
    // by 130 at (0, 20).
    if (size() > 0 && !mCollapsed)
        if (GuiControl* content = dynamic_cast<GuiControl*>(at(0)))
            content->resize(Point2I(0, mBarSize.y), Point2I(mBounds.extent.x, mBounds.extent.y - mBarSize.y));
}

// The returned width tells onRender where the decorative bar may begin. It is 0 when the profile
// or font is missing, in which case nothing is drawn.
S32 GuiPaneControl::drawCaption(const Point2I& offset) {
    GuiControlProfile* profile = mProfile.get();
    GFont* font = mFont.getObject();
    if (!profile || !font)
        return 0;
    const ColorI& c = mMouseOver ? profile->mFontColorHL : profile->mFontColor;
    dglSetBitmapModulation(ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f));
    dglDrawText(font, Point2I(offset.x + mBarSize.x, offset.y), mCaption, profile->mFontColors);
    return S32(font->getStrWidth(mCaption));
}

void GuiPaneControl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    const std::vector<RectI>& r = profile->mBitmapArrayRects;
    TextureObject* t = profile->mTextureHandle.getObject();
    dglClearBitmapModulation();
    // Image 0 is the indicator for the collapsed state, image 1 for the expanded one.
    if (r.size() >= 2 && mCollapsable && t)
        dglDrawBitmapSR(t, offset, r[mCollapsed ? 0 : 1]);
    S32 textWidth = 0;
    // With mBarBehindText off, the caption is drawn first and the bar starts after it. With it on,
    // textWidth stays 0 and the caption is drawn over the bar at the end.
    if (!mBarBehindText)
        textWidth = drawCaption(offset);
    if (r.size() >= 5 && t) {
        // drawCaption leaves the text colour as modulation, which would tint the bar images.
        dglClearBitmapModulation();
        S32 x = offset.x + mBarSize.x + textWidth;
        // Centres the bar images on the caption bar: 20 high with an image 8 high gives 10 - 4 = 6
        // below the top.
        const S32 y = offset.y + mBarSize.y / 2 - r[3].extent.y / 2;
        dglDrawBitmapSR(t, Point2I(x, y), r[2]);
        x += r[2].extent.x;
        // What remains between the two end images: for a width of 200, a 20 wide indicator, no
        // text and ends of 10, that is 200 - 30 - 10 = 160. With no room left the middle is
        // skipped.
        const S32 middle = mBounds.extent.x - (x - offset.x) - r[4].extent.x;
        if (middle > 0) {
            const RectI src(r[3].point.x + 1, r[3].point.y, r[3].extent.x - 2, r[3].extent.y);
            dglDrawBitmapStretchSR(t, RectI(x, y, middle, r[3].extent.y), src);
            x += middle;
        }
        dglDrawBitmapSR(t, Point2I(x, y), r[4]);
    }
    if (mBarBehindText)
        drawCaption(offset);
    if (!mCollapsed)
        renderChildControls(offset, updateRect);
}

void GuiPaneControl::onMouseMove(const GuiEvent& event) {
    mMouseOver = inBar(event);
    // During a locked press mDepressed follows the pointer, so moving off the bar disarms the
    // click and coming back arms it again.
    if (isMouseLocked())
        mDepressed = mMouseOver;
}

void GuiPaneControl::onMouseEnter(const GuiEvent&) {
    setUpdate();
    mMouseOver = true;
    if (isMouseLocked())
        mDepressed = true;
}

void GuiPaneControl::onMouseLeave(const GuiEvent&) {
    setUpdate();
    mMouseOver = false;
    if (isMouseLocked())
        mDepressed = false;
}

// inBar compares only the height, so the bar reacts over its whole width.
void GuiPaneControl::onMouseDown(const GuiEvent& event) {
    if (!mCollapsable || !inBar(event))
        return;
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    mDepressed = true;
    setUpdate();
}

void GuiPaneControl::onMouseUp(const GuiEvent& event) {
    if (!mActive || !mCollapsable)
        return;
    Hold hold(this);
    // The lock is released before the toggle, since setCollapsed reaches out to the parent and the
    // content.
    mouseUnlock();
    if (isDeleted())
        return;
    setUpdate();
    if (inBar(event) && mDepressed)
        setCollapsed(!mCollapsed);
}

ConsoleMethod(GuiPaneControl, setCollapsed, void, 3, 3, "(bool collapsed)") {
    object->setCollapsed(dAtob(argv[2]));
}
