// GuiTreeViewCtrl: a one-column grid that shows a hierarchy of items, one per row. Script items
// carry a text, a value and icon numbers; inspector items show a registered object, and those
// showing a set build their children from its members on demand. Items live in a table indexed
// by id - 1; removed records wait on a free list for reuse and are only freed when the tree is
// emptied, so a removed item still named by the selection is never a dangling pointer. Script
// callbacks may delete the tree or empty it: records emptied during a callback are kept until
// the outermost callback returns.
#pragma once

#include "gfx/gTexManager.h"
#include "gui/lists/guiArrayCtrl.h"
#include "sim/simObjectPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class SimSet;

class GuiTreeViewCtrl : public GuiArrayCtrl {
    typedef GuiArrayCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTreeViewCtrl)
    static void initPersistFields();
    // Brings the script methods' file into the program.
    static void linkScriptMethods();

    enum { MaxItems = 32767, IconCount = 32, DefaultIcon = 29 };

    struct Item {
        enum ItemState : U32 {
            Selected = 0x01,
            Expanded = 0x02,
            MouseOverBmp = 0x08,
            MouseOverText = 0x10,
            InspectorData = 0x20,
            VirtualParent = 0x40,
        };
        U32 mState = 0;
        SimObjectPtr<GuiControlProfile> mProfile;
        S16 mId = 0;
        S16 mTabLevel = 0;
        Item* mParent = nullptr;
        Item* mChild = nullptr;
        Item* mNext = nullptr;
        Item* mPrevious = nullptr;
        U32 mIcon = 0;
        S8 mNormalImage = 0;
        S8 mExpandedImage = 0;
        std::string mText, mValue;
        struct InspectorTag {
            SimObjectPtr<SimObject> mObject;
        } mInspectorInfo;

        bool isInspectorData() const { return (mState & InspectorData) != 0; }
        SimObject* object() const { return mInspectorInfo.mObject.get(); }
        // Inspector items whose object is gone.
        bool isStale() const { return isInspectorData() && !object(); }
        bool isParent() const;
        bool isExpanded() const;
        void setExpanded(bool expanded);
        bool refusesScriptData(const char* action) const;
        // Accessors that report a kind mismatch with Con::errorf.
        const char* getText();
        void setText(const char* text);
        const char* getValue();
        void setValue(const char* value);
        S32 getNormalImage();
        S32 getExpandedImage();
        void setNormalImage(S32 image);
        void setExpandedImage(S32 image);
        SimObject* getObject();
        void setObject(SimObject* object);
        // The shown text: a script item's own text, or an inspector item's object id, class and
        // name formatted whole into `buffer` (empty without an object).
        typedef std::string DisplayBuffer;
        const char* displayText(DisplayBuffer& buffer) const;
        // The object id for inspector items with an object, else the item id.
        S32 reportId() const;
    };

    GuiTreeViewCtrl();
    ~GuiTreeViewCtrl() override;

    // ---- items ----
    Item* getItem(S32 id) const;
    Item* createItem(S32 icon);
    S32 insertItem(S32 parentId, const char* text, const char* value = "", const char* iconClass = "",
                   S16 normalImage = 0, S16 expandedImage = 0);
    void addInspectorDataItem(Item* parent, SimObject* object);
    bool removeItem(S32 id);
    void removeAllChildren(S32 id);
    void destroyTree();
    void moveItemUp(S32 id);
    void moveItemDown(S32 id);
    bool setItemExpanded(S32 id, bool expand);
    void buildVisibleTree(bool force = false);
    bool scrollVisible(Item* item);
    S32 getFirstRootItem() const;
    S32 getChildItem(S32 id);
    S32 getParentItem(S32 id);
    S32 getNextSiblingItem(S32 id);
    S32 getPrevSiblingItem(S32 id);
    S32 getItemCount() const { return mItemCount; }
    static S32 getIcon(const char* className);
    bool buildIconTable(const char* icons);
    bool editItem(S32 id, const char* text, const char* value);
    const char* getTextToRoot(S32 id, const char* delimiter);
    const char* getSelectedItemList();
    S32 findItemByName(const char* text);
    S32 findItemByObjectId(S32 objectId);
    // Inspector mode: shows the set found by name or id (else the root group).
    void open(const char* objectName, bool editable = true);
    void open(SimSet* set, bool editable = true);

    virtual bool onVirtualParentBuild(Item* item, bool force = false);
    virtual bool onVirtualParentExpand(Item* item);
    virtual bool onVirtualParentCollapse(Item* item);
    virtual void onItemSelected(Item* item);

    // ---- selection ----
    void addSelection(S32 id);
    void removeSelection(S32 id);
    bool setItemSelected(S32 id, bool select);
    void clearSelection();
    void deleteSelection();
    void lockSelection(bool lock);
    void syncSelection();
    S32 getSelectedItemsCount() const { return S32(mSelectedItems.size()); }
    S32 getSelectedItem() const { return mSelectedItem; }
    S32 getSelectedObject();
    void addChildSelectionByValue(S32 parentId, const char* value, bool add);

    // ---- read access for callers and tests ----
    const std::vector<Item*>& visibleItems() const { return mVisibleItems; }
    const std::vector<Item*>& selectedItems() const { return mSelectedItems; }
    bool isEditable() const { return (mFlags & IsEditable) != 0; }
    TextureObject* icon(U32 index) const { return index < IconCount ? mIconTable[index].getObject() : nullptr; }
    S32 dragMidPoint() const { return mDragMidPoint; }

    // ---- control ----
    bool onWake() override;
    void onSleep() override;
    void onPreRender() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseMove(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseUp(const GuiEvent& event) override;
    void onRightMouseDown(const GuiEvent& event) override;
    void onMiddleMouseDown(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;

    enum HitFlags { OnIndent = 0x1, OnImage = 0x2, OnText = 0x4, OnRow = 0x8 };
    bool hitTest(const Point2I& point, Item*& item, U32& flags);
    enum DropPosition { DropOnto = 0, DropAbove = 1, DropBelow = 2 };

protected:
    enum TreeFlags : U32 { RebuildVisible = 0x01, IsEditable = 0x04, ShowTreeLines = 0x08, BuildingVisTree = 0x10 };

    // A remembered selection entry; object ids may be deleted by deleteSelection, item ids never.
    struct Remembered {
        S32 id;
        bool objectId;
    };

    std::vector<Item*> mItems;
    Item* mItemFreeList = nullptr;
    S32 mItemCount = 0;
    Item* mRoot = nullptr;
    std::vector<Item*> mVisibleItems;
    S32 mMaxWidth = 0;
    std::vector<Item*> mSelectedItems;
    std::vector<Remembered> mSelected;
    S32 mSelectedItem = 0;
    S32 mInstantGroupItem = 0;
    U32 mFlags = ShowTreeLines;
    TextureHandle mIconTable[IconCount];
    S32 mTabSize = 16;
    S32 mTextOffset = 2;
    bool mFullRowSelect = false;
    S32 mItemHeight = 20;
    bool mDestroyOnSleep = true;
    bool mSupportMouseDragging = true;
    bool mMultipleSelections = true;
    bool mDeleteObjectAllowed = true;
    bool mDragToItemAllowed = true;
    S32 mRefreshTicks = 0;
    S32 mRefreshInterval = 30;

    bool mIsDragging = false;
    S32 mDragRow = 0;
    S32 mDragHoverRow = -1;
    S32 mDragMidPoint = DropOnto;
    S32 mCurrentDragCell = 0;

    // Every record ever created since the last emptying (table slots and free list).
    std::vector<std::unique_ptr<Item>> mPool;
    // Records emptied while a callback ran; freed when the outermost callback returns.
    std::vector<std::unique_ptr<Item>> mRetired;
    S32 mCallDepth = 0;
    static void freeRecords(std::vector<std::unique_ptr<Item>>& records);

    // Runs a script callback on the tree when the script defines it; false when the call
    // deleted the tree (the caller must then return at once without touching members).
    bool notify(const char* method, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr);
    bool notifyId(const char* method, S32 id);
    // Runs outside code that may reach scripts (object deletion, command evaluation); false when
    // it deleted the tree.
    bool guarded(const std::function<void()>& fn);
    // Asks the script for icons (onDefineIcons), else loads the default list; false when the
    // callback deleted the tree.
    bool defineIcons();

    bool liveItem(const Item* item) const { return item && item->mId > 0 && getItem(item->mId) == item; }
    void buildItem(Item* item, S32 level, bool force);
    typedef std::vector<SimObjectPtr<SimObject>> Doomed;
    void destroyItem(Item* item, Doomed* doomed);
    void destroyChildren(Item* item, Doomed* doomed);
    // Deletes collected objects; false when that deleted the tree.
    bool deleteDoomed(Doomed& doomed);
    void dropStale(Item* item);
    // Every object an inspector item shows anywhere below `parent`.
    static void collectShown(const Item* parent, std::unordered_set<const SimObject*>& shown);
    Item* findInspectorItem(S32 objectId) const;
    void remember(S32 id, bool objectId) { mSelected.insert(mSelected.begin(), Remembered{id, objectId}); }
    bool forget(S32 id);
    void eraseSelected(Item* item);
    bool markSelected(Item* item);
    bool clearSelectionSingle();
    void unlink(Item* item);
    void linkAfter(Item* item, Item* after);
    void linkBefore(Item* item, Item* before);
    void linkOnlyChild(Item* item, Item* parent);
    void linkFirstChild(Item* item, Item* parent);
    void linkLastChild(Item* item, Item* parent);
    static SimSet* setOf(Item* item);
    // The nearest inspector item among the following (or preceding) siblings.
    static Item* inspectorSibling(Item* item, bool after);
    // Moves `object` to just before `target` when both are members of the set.
    static void placeBefore(SimSet* set, SimObject* object, SimObject* target);
    static void takeOut(SimSet* set, SimObject* object);
    void inspectorSearch(Item* item, Item* movedItem, SimSet* oldSet, SimSet* newSet);
    // Moves what a moved item shows from its old set to its new one: its own object, or for a
    // script item the objects of the inspector items below it.
    void carryObjects(Item* item, SimSet* oldSet, SimSet* newSet);
    void clearHover(Item* item);
    void setHoverFromHit(Item* item, U32 flags);
    bool selectByKey(Item* from, Item* to);
    bool editByKey(Item* s, U8 keyCode);
    S32 rowOf(const Item* item) const;
    S32 textWidth(const Item* item) const;
};
