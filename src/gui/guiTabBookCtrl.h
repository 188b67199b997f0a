// A book of pages with a strip of tabs along one edge: one page shows at a time, clicking a tab
// shows its page and tells the scripts. Tabs wrap into further rows (or columns) and rows that
// overflowed are stretched to the full edge. A page is a text control whose text is its label.
#pragma once

#include "gui/guiTextCtrl.h"

#include <vector>

class GuiTabPageCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTabPageCtrl)

    GuiTabPageCtrl();

    void setText(const char* text) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    GuiControl* findHitControl(const Point2I& pt, S32 initialLayer = -1) override;
    void onMouseDown(const GuiEvent& event) override;
    GuiControl* findNextTabable(GuiControl* curResponder, bool firstCall = true) override;
    GuiControl* findPrevTabable(GuiControl* curResponder, bool firstCall = true) override;
    bool onKeyDown(const GuiEvent& event) override;
};

class GuiTabBookCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTabBookCtrl)
    static void initPersistFields();

    enum TabPosition { AlignTop = 0, AlignBottom, AlignLeft, AlignRight };

    struct TabHeaderInfo {
        GuiTabPageCtrl* page = nullptr;
        S32 tabRow = -1;
        S32 tabColumn = -1;
        RectI tabRect;
    };

    GuiTabBookCtrl();

    bool onAdd() override;
    void onRemove() override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void childResized(GuiControl* child) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void setUpdate() override;
    bool onWake() override;
    void onSleep() override;
    void onPreRender() override;
    void onChildRemoved(GuiControl* child) override;
    void onChildAdded(GuiControl* child) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseMove(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;

    void selectPage(S32 index);
    void selectPage(GuiTabPageCtrl* page);
    void addNewPage();
    void calculatePageTabs();
    S32 calculatePageTabWidth(GuiTabPageCtrl* page);
    void balanceRow(S32 row, S32 usedWidth);
    void balanceColumn(S32 column, S32 usedHeight);
    TabHeaderInfo* findHitTab(const Point2I& point);
    void renderTab(const RectI& tabRect, GuiTabPageCtrl* page);
    void renderJustifiedTextRot(Point2I offset, Point2I extent, const char* text, F32 rotation);

    const std::vector<TabHeaderInfo>& pages() const { return mPages; }
    GuiTabPageCtrl* activePage() const { return mActivePage; }
    const RectI& pageRect() const { return mPageRect; }
    const RectI& tabRect() const { return mTabRect; }

private:
    // The stretch shared by balanceRow and balanceColumn.
    void balance(bool rows, S32 index, S32 used);

    std::vector<TabHeaderInfo> mPages;
    GuiTabPageCtrl* mActivePage = nullptr;
    GuiTabPageCtrl* mHoverPage = nullptr;
    RectI mPageRect, mTabRect;
    bool mHasTexture = false;
    S32 mTabPosition = AlignTop;
    S32 mTabHeight = 24;
    S32 mTabMargin = 7;
    S32 mMinTabWidth = 64;
    S32 mDefaultTabTextWidth = 0;
    S32 mLastTabPosition = AlignTop;
    S32 mLastTabHeight = 24;
    S32 mLastDefaultTabTextWidth = 0;
    // Pages placed in each row or column during the current layout pass.
    std::vector<std::vector<U32>> mLines;
};
