// A collapsible panel: a caption bar (indicator, caption, decorative bar) over one content child
// that fills the rest. Clicking the bar collapses the pane to the bar or expands it again.
#pragma once

#include "gui/guiControl.h"

class GuiPaneControl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiPaneControl)
    static void initPersistFields();

    GuiPaneControl();

    virtual void setCaptionID(S32 id);
    virtual void setCaptionID(const char* variableName);

    void setCollapsed(bool collapse);
    bool isCollapsed() const { return mCollapsed; }
    bool isDepressed() const { return mDepressed; }
    const Point2I& barSize() const { return mBarSize; }
    const char* getCaption() const { return mCaption; }

    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseMove(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;

private:
    // Draws the caption at the bar's start; its width.
    S32 drawCaption(const Point2I& offset);
    bool inBar(const GuiEvent& event) { return globalToLocalCoord(event.mousePoint).y < mBarSize.y; }

    StringTableEntry mCaption;
    StringTableEntry mCaptionID;
    bool mCollapsable = true;
    bool mBarBehindText = true;
    Resource<GFont> mFont;
    bool mCollapsed = false;
    Point2I mOriginalExtents{10, 10};
    Point2I mBarSize{20, 20};
    bool mMouseOver = false;
    bool mDepressed = false;
};
