// Two layout containers that draw nothing of their own: a stack that lines its visible children
// up (top to bottom, bottom to top, left to right or right to left), gives them its width or
// height and grows or shrinks to fit them, and an array that places its children in a grid of
// fixed columns and rows.
#pragma once

#include "core/tVector.h"
#include "gui/guiControl.h"

class GuiStackControl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiStackControl)
    static void initPersistFields();

    enum StackingType { stackingTypeVert = 4, stackingTypeHoriz = 5, stackingTypeDyn = 6 };
    enum HorizStacking { horizStackLeft = 0, horizStackRight = 1 };
    enum VertStacking { vertStackTop = 2, vertStackBottom = 3 };

    GuiStackControl();

    bool reOrder(SimObject* object, SimObject* target = nullptr) override;
    void addObject(SimObject* object) override;
    void removeObject(SimObject* object) override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void childResized(GuiControl* child) override;
    bool onWake() override;
    void onSleep() override;

    void updatePanes();
    void stackFromTop();
    void stackFromBottom();
    void stackFromLeft();
    void stackFromRight();

private:
    // The visible control children in child order.
    std::vector<GuiControl*> visibleChildren();
    // Fits the stack's height to a vertical run of total pixels.
    void fitHeight(S32 total);

    S32 mStackingType = stackingTypeVert;
    S32 mStackHorizSizing = horizStackLeft;
    S32 mStackVertSizing = vertStackTop;
    S32 mPadding = 0;
    bool mResizing = false;
};

class GuiControlArrayControl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiControlArrayControl)
    static void initPersistFields();

    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void inspectPostApply() override;
    bool onWake() override;
    void onSleep() override;

private:
    S32 mCols = 0;
    Vector<S32> mColumnSizes;
    S32 mRowSize = 30;
    S32 mRowSpacing = 2;
    S32 mColSpacing = 0;
};
