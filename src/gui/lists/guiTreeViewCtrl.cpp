// The tree's item model: the item table and its free list, insertion and removal, sibling moves,
// expansion, the rebuild of the visible rows (which builds the children of shown sets), the icon
// table and the control's life cycle.
#include "gui/lists/guiTreeViewCtrl.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "core/unicode.h"
#include "gui/lists/guiScrollReach.h"
#include "platform/platformString.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

IMPLEMENT_CLASS_RECORD(GuiTreeViewCtrl);

namespace {

// The position in this colon-separated list is the icon number that kClassIcons uses: audio stands
// at 5 and sky at 23, counting from 0. Inserting or removing a path shifts every later number, so
// new icons belong at the end unless the table below is changed too.
const char* const kDefaultIcons =
    "common/ui/default:common/ui/simgroup:common/ui/simgroup_closed:common/ui/simgroup_selected:"
    "common/ui/simgroup_selected_closed:common/ui/audio:common/ui/camera:common/ui/fxfoliage:common/ui/fxlight:"
    "common/ui/fxshapereplicator:common/ui/fxsunlight:common/ui/hidden:common/ui/interior:common/ui/lightning:"
    "common/ui/common/ui/shll_icon_passworded_hi:common/ui/shll_icon_passworded:common/ui/mission_area:"
    "common/ui/particle:common/ui/path:common/ui/pathmarker:common/ui/physical_area:common/ui/precipitation:"
    "common/ui/shape:common/ui/sky:common/ui/static_shape:common/ui/sun:common/ui/terrain:common/ui/trigger:"
    "common/ui/water:common/ui/default";

struct ClassIcon {
    const char* name;
    S32 icon;
};
// Names are compared exactly and with case, so a derived class needs its own row or it gets the
// default icon.
const ClassIcon kClassIcons[] = {
    {"Sky", 23},
    {"Sun", 25},
    {"Lightning", 13},
    {"Water", 28},
    {"WaterBlock", 28},
    {"Terrain", 26},
    {"TerrainBlock", 26},
    {"AudioEmitter", 5},
    {"Precipitation", 21},
    {"ParticleEmitter", 17},
    {"ParticleEmitterNode", 17},
    {"fxSunLight", 10},
    {"fxLight", 8},
    {"TSStatic", 24},
    {"fxShapeReplicator", 9},
    {"fxFoliageReplicator", 7},
    {"MissionArea", 16},
    {"Path", 18},
    {"PathMarker", 19},
    {"Marker", 19},
    {"Trigger", 27},
    {"PhysicalZone", 20},
    {"Camera", 6},
    {"SimGroup", 1},
    {"Interior", 12},
    {"InteriorInstance", 12},
    {"Item", 22},
};

} // namespace

// ---- item records ----

bool GuiTreeViewCtrl::Item::isExpanded() const {
    // An inspector item keeps its expansion in the object it shows, not in the record, so the
    // state outlives the record when the tree is destroyed and built again. An item whose object
    // is gone counts as collapsed.
    if (isInspectorData()) {
        SimObject* o = object();
        return o && o->isExpanded();
    }
    return (mState & Expanded) != 0;
}

void GuiTreeViewCtrl::Item::setExpanded(bool expanded) {
    if (isInspectorData() && object()) {
        object()->setExpanded(expanded);
        return;
    }
    mState = expanded ? (mState | Expanded) : (mState & ~Expanded);
}

bool GuiTreeViewCtrl::Item::isParent() const {
    if (mChild)
        return true;
    // A collapsed set has no child records yet, because these are built only when it is expanded.
    // The set itself is asked instead, so a group with members counts as a parent before its first
    // opening.
    if ((mState & VirtualParent) && object()) {
        auto* set = dynamic_cast<SimSet*>(object());
        return set && set->size() > 0;
    }
    return false;
}

// Script-item data asked of an inspector item: reported, and the access does nothing.
bool GuiTreeViewCtrl::Item::refusesScriptData(const char* action) const {
    // True means refused, and the getters then answer an empty text or 0. The script fields and
    // the object belong to different kinds of item, so each accessor checks the kind before it
    // touches either.
    if (!isInspectorData())
        return false;
    Con::errorf("Tried to %s for item %d, which is InspectorData!", action, mId);
    return true;
}

const char* GuiTreeViewCtrl::Item::getText() {
    return refusesScriptData("get the text") ? "" : mText.c_str();
}

void GuiTreeViewCtrl::Item::setText(const char* text) {
    if (!refusesScriptData("set text"))
        mText = text ? text : "";
}

const char* GuiTreeViewCtrl::Item::getValue() {
    return refusesScriptData("get the value") ? "" : mValue.c_str();
}

void GuiTreeViewCtrl::Item::setValue(const char* value) {
    if (!refusesScriptData("set value"))
        mValue = value ? value : "";
}

S32 GuiTreeViewCtrl::Item::getNormalImage() {
    return refusesScriptData("get the normal image") ? 0 : mNormalImage;
}

S32 GuiTreeViewCtrl::Item::getExpandedImage() {
    return refusesScriptData("get the expanded image") ? 0 : mExpandedImage;
}

void GuiTreeViewCtrl::Item::setNormalImage(S32 image) {
    const std::string action = "set normal image " + std::to_string(image);
    // The image number is narrowed to a signed byte, so only -128 to 127 survive; 200 would be
    // stored as -56.
    if (!refusesScriptData(action.c_str()))
        mNormalImage = S8(image);
}

void GuiTreeViewCtrl::Item::setExpandedImage(S32 image) {
    const std::string action = "set expanded image " + std::to_string(image);
    if (!refusesScriptData(action.c_str()))
        mExpandedImage = S8(image);
}

SimObject* GuiTreeViewCtrl::Item::getObject() {
    // The reverse of refusesScriptData: here script items are the ones reported, and they yield
    // null.
    if (!isInspectorData()) {
        Con::errorf("Tried to get the object for item %d, which is not InspectorData!", mId);
        return nullptr;
    }
    return object();
}

void GuiTreeViewCtrl::Item::setObject(SimObject* o) {
    if (!isInspectorData()) {
        Con::errorf("Tried to set the object for item %d, which is not InspectorData!", mId);
        return;
    }
    mInspectorInfo.mObject = o;
}

const char* GuiTreeViewCtrl::Item::displayText(DisplayBuffer& buffer) const {
    if (!isInspectorData())
        return mText.c_str();
    SimObject* o = object();
    if (!o)
        return "";
    const char* className = o->getClassName() ? o->getClassName() : "";
    const char* name = o->getName();
    const char* internal = o->getInternalName();
    // Object 1234 of class Sun named noon shows as "1234: Sun - noon". Without a name, an internal
    // name noon gives "1234: Sun [noon]". The result lives in the caller's buffer and must not be
    // used after it, whereas a script item returns its own string.
    buffer = std::to_string(o->getId()) + ": " + className;
    if (name && *name)
        buffer.append(" - ").append(name);
    else if (internal && *internal)
        buffer.append(" [").append(internal).append("]");
    return buffer.c_str();
}

S32 GuiTreeViewCtrl::Item::reportId() const {
    // Scripts are given the object's id for an inspector item; once the object is gone the item's
    // own table id is used.
    if (isInspectorData() && object())
        return S32(object()->getId());
    return mId;
}

// ---- construction ----

GuiTreeViewCtrl::GuiTreeViewCtrl() {
    mActive = true;
    setSize(Point2I(1, 0));
}

GuiTreeViewCtrl::~GuiTreeViewCtrl() {
    // Destruction can happen inside a callback, when the depth is above zero. Resetting it makes
    // destroyTree free the records at once instead of retiring them for a later frame that will
    // not come.
    mCallDepth = 0;
    destroyTree();
    freeRecords(mRetired);
}

// Newest first: every record holds a reference to the profile, which keeps its references
// newest first in a list; freeing in the other order would walk that list once per record.
void GuiTreeViewCtrl::freeRecords(std::vector<std::unique_ptr<Item>>& records) {
    while (!records.empty())
        records.pop_back();
}

void GuiTreeViewCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiTreeViewCtrl C;
    addGroup("TreeView");
    addField("tabSize", TypeS32, FIELD_OFFSET(mTabSize, C));
    addField("textOffset", TypeS32, FIELD_OFFSET(mTextOffset, C));
    addField("fullRowSelect", TypeBool, FIELD_OFFSET(mFullRowSelect, C));
    addField("itemHeight", TypeS32, FIELD_OFFSET(mItemHeight, C));
    addField("destroyTreeOnSleep", TypeBool, FIELD_OFFSET(mDestroyOnSleep, C));
    addField("MouseDragging", TypeBool, FIELD_OFFSET(mSupportMouseDragging, C));
    addField("MultipleSelections", TypeBool, FIELD_OFFSET(mMultipleSelections, C));
    addField("DeleteObjectAllowed", TypeBool, FIELD_OFFSET(mDeleteObjectAllowed, C));
    addField("DragToItemAllowed", TypeBool, FIELD_OFFSET(mDragToItemAllowed, C));
    endGroup("TreeView");
}

// ---- callbacks ----

bool GuiTreeViewCtrl::guarded(const std::function<void()>& fn) {
    Hold hold(this);
    // While the depth is above zero destroyTree only retires records, because a frame further down
    // may still be using them. Code that can run script should therefore go through here.
    mCallDepth++;
    fn();
    // False tells the caller that fn deleted the tree, and it must return without using its
    // members. The hold keeps the memory valid just long enough for this test.
    if (isDeleted())
        return false;
    mCallDepth--;
    return true;
}

bool GuiTreeViewCtrl::notify(const char* method, const char* a, const char* b, const char* c) {
    // An undefined callback counts as success, so false has one meaning for callers: the tree is
    // gone.
    if (!isMethod(method))
        return true;
    return guarded([&] {
        // Arguments are counted, not positioned, so a null may only be followed by nulls. One
        // argument gives a count of 2, the method name included.
        const S32 argc = 1 + (a ? 1 : 0) + (b ? 1 : 0) + (c ? 1 : 0);
        Con::executef(this, argc, method, a, b, c);
    });
}

bool GuiTreeViewCtrl::notifyId(const char* method, S32 id) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", id);
    return notify(method, text);
}

// ---- the item table ----

GuiTreeViewCtrl::Item* GuiTreeViewCtrl::getItem(S32 id) const {
    // Ids start at 1 and lie one above their slot in mItems. The slot of a removed item is null,
    // so its id yields null until createItem hands it out again.
    if (id < 1 || id > S32(mItems.size()))
        return nullptr;
    return mItems[id - 1];
}

GuiTreeViewCtrl::Item* GuiTreeViewCtrl::createItem(S32 icon) {
    Item* item;
    // A freed record is reused together with its id, so an id kept after a removal may later name
    // a different item. The free list is chained through mNext, which must be read before the
    // links are reset below.
    if (mItemFreeList) {
        item = mItemFreeList;
        mItemFreeList = item->mNext;
        mItems[item->mId - 1] = item;
    } else {
        // Ids are 16-bit: refuse rather than wrap.
        if (mItems.size() >= size_t(MaxItems))
            return nullptr;
        // mPool owns the records and mItems only finds them by id. Since the pool holds pointers,
        // growing it does not move a record that others refer to.
        mPool.push_back(std::make_unique<Item>());
        item = mPool.back().get();
        mItems.push_back(item);
        item->mId = S16(mItems.size());
    }
    item->mProfile = mProfile.get();
    // Icon 0 cannot be asked for explicitly, because it selects the default icon.
    item->mIcon = icon ? U32(icon) : U32(DefaultIcon);
    item->mState = 0;
    item->mTabLevel = 0;
    item->mParent = item->mChild = item->mNext = item->mPrevious = nullptr;
    item->mText.clear();
    item->mValue.clear();
    item->mNormalImage = item->mExpandedImage = 0;
    item->mInspectorInfo.mObject = nullptr;
    mItemCount++;
    return item;
}

S32 GuiTreeViewCtrl::getIcon(const char* className) {
    if (className)
        for (const ClassIcon& c : kClassIcons)
            if (!std::strcmp(c.name, className))
                return c.icon;
    return DefaultIcon;
}

// An only child; otherwise placed beside the first or last child.
void GuiTreeViewCtrl::linkOnlyChild(Item* item, Item* parent) {
    item->mParent = parent;
    item->mPrevious = item->mNext = nullptr;
    parent->mChild = item;
}

void GuiTreeViewCtrl::linkLastChild(Item* item, Item* parent) {
    if (!parent->mChild) {
        linkOnlyChild(item, parent);
        return;
    }
    Item* last = parent->mChild;
    // Siblings have no tail pointer, so appending walks the whole chain of children.
    while (last->mNext)
        last = last->mNext;
    linkAfter(item, last);
}

void GuiTreeViewCtrl::linkFirstChild(Item* item, Item* parent) {
    if (parent->mChild)
        linkBefore(item, parent->mChild);
    else
        linkOnlyChild(item, parent);
}

void GuiTreeViewCtrl::linkAfter(Item* item, Item* after) {
    item->mParent = after->mParent;
    item->mPrevious = after;
    // The item always gets a predecessor here, so the parent's first-child pointer needs no
    // change, unlike in linkBefore.
    item->mNext = after->mNext;
    if (after->mNext)
        after->mNext->mPrevious = item;
    after->mNext = item;
}

void GuiTreeViewCtrl::linkBefore(Item* item, Item* before) {
    item->mParent = before->mParent;
    item->mNext = before;
    item->mPrevious = before->mPrevious;
    // Placing an item before a first child must also move the parent's child pointer. At root
    // level there is no parent and mRoot is not touched, so callers have to keep root items out or
    // update mRoot themselves.
    if (before->mPrevious)
        before->mPrevious->mNext = item;
    else if (before->mParent)
        before->mParent->mChild = item;
    before->mPrevious = item;
}

void GuiTreeViewCtrl::unlink(Item* item) {
    // mRoot is not updated here, so removeItem and dropStale advance it before they get this far.
    // The parent pointer is left in place for the caller to replace or clear.
    if (item->mPrevious)
        item->mPrevious->mNext = item->mNext;
    if (item->mNext)
        item->mNext->mPrevious = item->mPrevious;
    if (item->mParent && item->mParent->mChild == item)
        item->mParent->mChild = item->mNext;
    item->mPrevious = item->mNext = nullptr;
}

S32 GuiTreeViewCtrl::insertItem(S32 parentId, const char* text, const char* value, const char* iconClass,
                                S16 normalImage, S16 expandedImage) {
    // Parent id 0 means root level and passes this test. Failures return 0, which is not the id of
    // any item.
    if (parentId < 0 || parentId > S32(mItems.size())) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::insertItem: invalid parent id!");
        return 0;
    }
    Item* parent = parentId ? mItems[parentId - 1] : nullptr;
    if (parentId && !parent) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::insertItem: parent item invalid!");
        return 0;
    }
    Item* item = createItem(getIcon(iconClass));
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::insertItem: the tree holds %d items already!",
                    S32(MaxItems));
        return 0;
    }
    item->mText = text ? text : "";
    item->mValue = value ? value : "";
    item->mNormalImage = S8(normalImage);
    item->mExpandedImage = S8(expandedImage);
    if (!parent) {
        if (!mRoot) {
            mRoot = item;
        } else {
            // Script items join the end of the root chain, while addInspectorDataItem puts its
            // root item at the front.
            Item* last = mRoot;
            while (last->mNext)
                last = last->mNext;
            last->mNext = item;
            item->mPrevious = last;
        }
        mFlags |= RebuildVisible;
    } else {
        linkLastChild(item, parent);
        // A child of a collapsed parent changes no visible row, so the rebuild is saved unless one
        // was already pending.
        if (parent->isExpanded())
            mFlags |= RebuildVisible;
    }
    const S32 id = item->mId;
    if (mFlags & RebuildVisible)
        buildVisibleTree(false);
    return id;
}

void GuiTreeViewCtrl::addInspectorDataItem(Item* parent, SimObject* object) {
    if (!object)
        return;
    Item* item = createItem(getIcon(object->getClassName()));
    // A full table drops the object silently, where insertItem reports it.
    if (!item)
        return;
    item->mState |= Item::InspectorData;
    // A set is marked so that its members get their own items only when it is expanded during a
    // rebuild.
    if (dynamic_cast<SimSet*>(object))
        item->mState |= Item::VirtualParent;
    item->mInspectorInfo.mObject = object;
    if (!parent) {
        item->mNext = mRoot;
        if (mRoot)
            mRoot->mPrevious = item;
        mRoot = item;
    } else {
        linkLastChild(item, parent);
    }
    if (!parent || parent->isExpanded())
        mFlags |= RebuildVisible;
    // During a rebuild this call returns at once, because buildVisibleTree refuses to nest. That
    // lets onVirtualParentBuild add a set's members through this method, and the running pass then
    // lists them.
    buildVisibleTree(false);
}

// Unlinks one record and puts it on the free list. The object it shows is collected in
// `doomed` when given, for deletion once the tree's structure is settled.
void GuiTreeViewCtrl::destroyItem(Item* item, Doomed* doomed) {
    SimObject* o = item->isInspectorData() ? item->object() : nullptr;
    // The object is noted before the record's pointer is cleared below. Only registered objects
    // are collected.
    if (doomed && o && o->isProperlyAdded())
        doomed->emplace_back(o);
    item->mText.clear();
    item->mValue.clear();
    item->mInspectorInfo.mObject = nullptr;
    unlink(item);
    item->mParent = nullptr;
    // The child pointer is simply dropped, so the descendants must be destroyed first or their
    // records would stay in the table without a parent.
    item->mChild = nullptr;
    mItems[item->mId - 1] = nullptr;
    // The record stays in mPool and only joins the free list, so pointers left in mVisibleItems
    // still lead to valid memory until the next rebuild. unlink has to run first, since mNext now
    // takes on its second use.
    item->mNext = mItemFreeList;
    mItemFreeList = item;
    mItemCount--;
    if (mInstantGroupItem == item->mId)
        mInstantGroupItem = 0;
}

// Destroys the descendants of `item` depth first: the children from the last to the first.
void GuiTreeViewCtrl::destroyChildren(Item* item, Doomed* doomed) {
    // Each pass destroys one last child, and unlink clears mChild with the final one, which ends
    // the loop. The recursion is as deep as the subtree.
    while (item->mChild) {
        Item* last = item->mChild;
        while (last->mNext)
            last = last->mNext;
        destroyChildren(last, doomed);
        destroyItem(last, doomed);
    }
}

bool GuiTreeViewCtrl::deleteDoomed(Doomed& doomed) {
    if (doomed.empty())
        return true;
    return guarded([&] {
        // Each entry is tested again just before its deletion, because deleting one object, such
        // as a group, can delete others in the list. Deletion may also run script that removes
        // this tree, hence the guard around the loop.
        for (auto& o : doomed)
            if (o && o->isProperlyAdded())
                o->deleteObject();
    });
}

bool GuiTreeViewCtrl::removeItem(S32 id) {
    // Id 0 empties the tree and leaves the shown objects alone. Any other valid id also deletes
    // the objects shown by the removed inspector items.
    if (id == 0) {
        destroyTree();
        return true;
    }
    Item* item = getItem(id);
    if (!item)
        return false;
    // This must come before destroyItem, which reuses the item's mNext for the free list and would
    // send the root chain there.
    if (item == mRoot)
        mRoot = item->mNext;
    Doomed doomed;
    destroyChildren(item, &doomed);
    destroyItem(item, &doomed);
    // The objects are deleted only after the links are consistent, since script run by a deletion
    // may call back into the tree. If that deleted the tree itself, no rebuild may follow.
    if (deleteDoomed(doomed))
        buildVisibleTree(false);
    return true;
}

void GuiTreeViewCtrl::removeAllChildren(S32 id) {
    Item* item = getItem(id);
    if (!item)
        return;
    Doomed doomed;
    destroyChildren(item, &doomed);
    if (deleteDoomed(doomed))
        buildVisibleTree(false);
}

void GuiTreeViewCtrl::destroyTree() {
    // Object references are dropped first, so records that are only retired no longer point at
    // objects either.
    for (auto& item : mPool)
        item->mInspectorInfo.mObject = nullptr;
    if (mCallDepth > 0) {
        // A frame below the running callback may still hold records.
        for (auto& item : mPool)
            mRetired.push_back(std::move(item));
    }
    freeRecords(mPool);
    mItems.clear();
    mVisibleItems.clear();
    mSelectedItems.clear();
    mRoot = nullptr;
    mItemFreeList = nullptr;
    mItemCount = 0;
    mSelectedItem = 0;
    mInstantGroupItem = 0;
    mMaxWidth = 0;
    mDragHoverRow = -1;
    setSize(Point2I(1, 0));
}

// ---- sets ----

SimSet* GuiTreeViewCtrl::setOf(Item* item) {
    // The search starts at the item itself and climbs past script items to the nearest inspector
    // item. If the object there is no set the answer is null; it does not climb further.
    for (; item; item = item->mParent)
        if (item->isInspectorData())
            return dynamic_cast<SimSet*>(item->object());
    return nullptr;
}

void GuiTreeViewCtrl::takeOut(SimSet* set, SimObject* object) {
    if (!set || !object)
        return;
    if (set->size() > 0) {
        // The former last member is put back at the end, so it stays last whatever the removal
        // does to the order. If it was the one removed, there is nothing to restore.
        SimObject* last = set->last();
        set->removeObject(object);
        if (last != object && set->isMember(last))
            set->reOrder(last);
    } else {
        set->removeObject(object);
    }
}

// ---- moves ----

GuiTreeViewCtrl::Item* GuiTreeViewCtrl::inspectorSibling(Item* item, bool after) {
    Item* i = after ? item->mNext : item->mPrevious;
    // Script items have no object and so no place in a set; a move looks past them to find the
    // neighbour that counts for the set's order.
    while (i && !i->isInspectorData())
        i = after ? i->mNext : i->mPrevious;
    return i;
}

void GuiTreeViewCtrl::placeBefore(SimSet* set, SimObject* object, SimObject* target) {
    // Script items and stale objects arrive here as null, and a shown object may have left the
    // set, so the order changes only when both are different, present members.
    if (set && object && target && object != target && set->isMember(object) && set->isMember(target))
        set->reOrder(object, target);
}

void GuiTreeViewCtrl::moveItemUp(S32 id) {
    Item* item = getItem(id);
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::moveItemUp: invalid item id!");
        return;
    }
    Item* prev = item->mPrevious;
    Item* parent = item->mParent;
    // A first child has nothing above it. Root items are refused because the relinking below does
    // not maintain mRoot.
    if (!prev || !parent) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::moveItemUp: Unable to move item up, bad data!");
        return;
    }
    unlink(item);
    linkBefore(item, prev);
    // With siblings A, B, C, moving C up gives A, C, B. The next inspector sibling is then B, and
    // the set places C before B to match the tree.
    if (item->isInspectorData())
        if (Item* next = inspectorSibling(item, true))
            placeBefore(setOf(parent), item->object(), next->object());
    buildVisibleTree(false);
}

void GuiTreeViewCtrl::moveItemDown(S32 id) {
    Item* item = getItem(id);
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::moveItemDown: invalid item id!");
        return;
    }
    Item* next = item->mNext;
    if (!next) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::moveItemDown: no next sibling?");
        return;
    }
    // The root chain is kept as it is: root items do not move.
    if (!item->mParent) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::moveItemDown: Unable to move item down, bad data!");
        return;
    }
    unlink(item);
    linkAfter(item, next);
    // With siblings A, B, C, moving A down gives B, A, C. A set member can only be placed before
    // another here, so it is B that goes before A and not A after B.
    if (item->isInspectorData())
        if (Item* before = inspectorSibling(item, false))
            placeBefore(setOf(item->mParent), before->object(), item->object());
    buildVisibleTree(false);
}

// ---- expansion and rows ----

bool GuiTreeViewCtrl::setItemExpanded(S32 id, bool expand) {
    Item* item = getItem(id);
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::setItemExpanded: invalid item id!");
        return false;
    }
    if (item->isExpanded() == expand)
        return true;
    if (expand) {
        // Every ancestor is opened as well, since an item under a collapsed parent has no row.
        // Rows are not rebuilt here; they follow with the next buildVisibleTree, which onPreRender
        // also runs at intervals.
        for (Item* i = item; i; i = i->mParent) {
            if (i->mState & Item::VirtualParent)
                onVirtualParentExpand(i);
            i->setExpanded(true);
        }
    } else {
        if (item->mState & Item::VirtualParent)
            onVirtualParentCollapse(item);
        item->setExpanded(false);
    }
    return true;
}

S32 GuiTreeViewCtrl::textWidth(const Item* item) const {
    GuiControlProfile* profile = item->mProfile.get() ? item->mProfile.get() : mProfile.get();
    GFont* f = profile ? profile->getFont() : nullptr;
    if (!f)
        return 0;
    Item::DisplayBuffer buffer;
    return S32(f->getStrWidth(item->displayText(buffer)));
}

void GuiTreeViewCtrl::buildVisibleTree(bool force) {
    // Adding a set's members during the build leads back here; without this test the nested pass
    // would clear the row list that the outer one is filling.
    if (mFlags & BuildingVisTree)
        return;
    mMaxWidth = 0;
    mVisibleItems.clear();
    mFlags |= BuildingVisTree;
    mFlags &= ~RebuildVisible;
    for (Item* item = mRoot; item;) {
        // The successor is read first because buildItem may drop a stale item, whose mNext then
        // points into the free list. The child loop in buildItem does the same.
        Item* next = item->mNext;
        buildItem(item, 0, force);
        item = next;
    }
    mCellSize.set(mMaxWidth + 1, mItemHeight);
    setSize(Point2I(1, S32(mVisibleItems.size())));
    // The selection is matched only after all rows exist, as items may have been dropped on the
    // way.
    syncSelection();
    mFlags &= ~BuildingVisTree;
}

// A stale inspector item goes with its descendants; nothing it shows is deleted (a set does not
// own its members).
void GuiTreeViewCtrl::dropStale(Item* item) {
    if (item == mRoot)
        mRoot = item->mNext;
    // Passing null instead of a list keeps objects shown further down alive; only their records
    // go.
    destroyChildren(item, nullptr);
    destroyItem(item, nullptr);
}

void GuiTreeViewCtrl::buildItem(Item* item, S32 level, bool force) {
    GuiControlProfile* profile = mProfile.get();
    // A hidden or inactive tree gets no rows at all, and its sets are not expanded into items.
    if (!mActive || !mVisible || !profile)
        return;
    if (item->isStale()) {
        dropStale(item);
        return;
    }
    // A set's missing children are created before its row is listed, so the loop below already
    // finds them. False means the item was dropped and must not be used again.
    if ((item->mState & Item::VirtualParent) && !onVirtualParentBuild(item, force))
        return;
    item->mTabLevel = S16(level);
    mVisibleItems.push_back(item);
    if (profile->getFont()) {
        // At level 1, with a tab size of 15, an item height of 20 and a text 50 pixels wide, this
        // is 30 + 50 + 40 = 120, before the width of the profile's first bitmap is added.
        S32 width = (level + 1) * mTabSize + textWidth(item) + (level + 1) * mItemHeight;
        if (!profile->mBitmapArrayRects.empty())
            width += profile->mBitmapArrayRects[0].extent.x;
        mMaxWidth = std::max(mMaxWidth, width);
    }
    // With force, rows are listed below collapsed items too, without changing their expanded
    // state.
    if (item->isExpanded() || force)
        for (Item* child = item->mChild; child;) {
            Item* next = child->mNext;
            buildItem(child, level + 1, force);
            child = next;
        }
}

void GuiTreeViewCtrl::collectShown(const Item* parent, std::unordered_set<const SimObject*>& shown) {
    for (const Item* child = parent->mChild; child; child = child->mNext) {
        // The whole subtree is collected and not just the direct children, so a member already
        // shown deeper down, for example under a script item, is not added a second time.
        if (child->isInspectorData() && child->object())
            shown.insert(child->object());
        collectShown(child, shown);
    }
}

bool GuiTreeViewCtrl::onVirtualParentBuild(Item* item, bool force) {
    if (!item->isInspectorData())
        return true;
    if (item->isStale()) {
        dropStale(item);
        return false;
    }
    // A collapsed set stops here, so a large group costs nothing until it is opened or the build
    // is forced.
    if (!item->isExpanded() && !force)
        return true;
    auto* set = dynamic_cast<SimSet*>(item->object());
    if (!set)
        return true;
    // One walk of the subtree rather than one per member: a large group stays linear.
    std::unordered_set<const SimObject*> shown;
    collectShown(item, shown);
    for (U32 i = 0; i < set->size(); i++) {
        SimObject* member = set->at(i);
        // insert reports true only for an object not seen yet, which skips members that already
        // have an item as well as null entries being filtered before it.
        if (member && shown.insert(member).second)
            addInspectorDataItem(item, member);
    }
    return true;
}

bool GuiTreeViewCtrl::onVirtualParentExpand(Item*) {
    return true;
}

bool GuiTreeViewCtrl::onVirtualParentCollapse(Item*) {
    return true;
}

void GuiTreeViewCtrl::onPreRender() {
    Parent::onPreRender();
    // Between callbacks nothing further down can hold a retired record, so this is where they are
    // finally freed.
    if (mCallDepth == 0)
        freeRecords(mRetired);
    if (mRoot && liveItem(mRoot)) {
        // The rebuild picks up objects that joined a set without telling the tree. With an
        // interval of 5 it runs on every sixth call that finds a live root.
        if (++mRefreshTicks > mRefreshInterval) {
            buildVisibleTree(false);
            mRefreshTicks = 0;
        }
    }
}

S32 GuiTreeViewCtrl::rowOf(const Item* item) const {
    for (size_t r = 0; r < mVisibleItems.size(); r++)
        if (mVisibleItems[r] == item)
            return S32(r);
    return -1;
}

bool GuiTreeViewCtrl::scrollVisible(Item* item) {
    if (!item)
        return false;
    // All ancestors must be open before the rebuild, or the item would get no row to scroll to.
    // They stay open even if the scrolling then fails.
    for (Item* a = item->mParent; a; a = a->mParent)
        a->setExpanded(true);
    GuiControl* scroll = scrollParent();
    if (!scroll) {
        Con::warnf("GuiTreeViewCtrl::scrollVisible - parent control is not a GuiScrollCtrl!");
        return false;
    }
    buildVisibleTree(false);
    const S32 row = rowOf(item);
    if (row < 0) {
        Con::errorf(ConsoleLogEntry::Plain,
                    "GuiTreeViewCtrl::scrollVisible - was unable to find specified item in visible list!");
        return false;
    }
    // Rows are equally high, so row 12 at a height of 20 starts at pixel 240.
    GuiScrollReach::rectVisible(scroll, RectI(0, row * mItemHeight, mMaxWidth, mItemHeight));
    return true;
}

// ---- navigation ----

S32 GuiTreeViewCtrl::getFirstRootItem() const {
    return mRoot ? mRoot->mId : 0;
}

namespace {
// Follows one link of an item and answers the neighbour's id. An absent neighbour and an invalid
// id both give 0, but only the invalid id is reported.
template <class Pick>
S32 linkedId(GuiTreeViewCtrl& tree, S32 id, const char* message, Pick pick) {
    GuiTreeViewCtrl::Item* item = tree.getItem(id);
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "%s", message);
        return 0;
    }
    GuiTreeViewCtrl::Item* other = pick(item);
    return other ? other->mId : 0;
}
} // namespace

S32 GuiTreeViewCtrl::getChildItem(S32 id) {
    return linkedId(*this, id, "GuiTreeViewCtrl::getChild: invalid item id!", [](Item* i) { return i->mChild; });
}

S32 GuiTreeViewCtrl::getParentItem(S32 id) {
    return linkedId(*this, id, "GuiTreeViewCtrl::getParent: invalid item id!", [](Item* i) { return i->mParent; });
}

S32 GuiTreeViewCtrl::getNextSiblingItem(S32 id) {
    return linkedId(*this, id, "GuiTreeViewCtrl::getNextSibling: invalid item id!",
                    [](Item* i) { return i->mNext; });
}

S32 GuiTreeViewCtrl::getPrevSiblingItem(S32 id) {
    return linkedId(*this, id, "GuiTreeViewCtrl::getPrevSibling: invalid item id!",
                    [](Item* i) { return i->mPrevious; });
}

// ---- icons ----

bool GuiTreeViewCtrl::buildIconTable(const char* icons) {
    std::string list = icons ? icons : kDefaultIcons;
    const size_t tab = list.find('\t');
    // Everything from the first tab on is ignored.
    if (tab != std::string::npos)
        list.resize(tab);
    U32 index = 0;
    size_t start = 0;
    while (index < IconCount && start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string path = list.substr(start, std::min<size_t>(end - start, 255));
        // An empty entry still uses up its number: "a::b" loads a as icon 0, leaves icon 1 without
        // a texture and loads b as icon 2. Slots beyond the end of a short list keep what they
        // had, and entries beyond IconCount are not read.
        mIconTable[index++] = path.empty() ? TextureHandle() : TextureHandle(path.c_str(), KeepBitmapTexture);
        if (end == list.size())
            break;
        start = end + 1;
    }
    return true;
}

// ---- life cycle ----

bool GuiTreeViewCtrl::defineIcons() {
    bool defined = false;
    if (isMethod("onDefineIcons")) {
        std::string result;
        if (!guarded([&] {
                const char* r = Con::executef(this, 1, "onDefineIcons");
                // The result is copied at once, so the later test does not rely on a console
                // buffer that other script calls may reuse.
                result = r ? r : "";
            }))
            return false;
        // A true answer from the script means that the icon table is taken care of; otherwise the
        // built-in list is loaded. The method itself returns false only when the callback deleted
        // the tree.
        defined = dAtob(result.c_str());
    }
    if (!defined)
        buildIconTable(nullptr);
    return true;
}

bool GuiTreeViewCtrl::onWake() {
    // Emptied before the base class runs the script's onWake, which typically fills the tree.
    if (mDestroyOnSleep)
        destroyTree();
    Hold hold(this);
    if (!Parent::onWake())
        return false;
    // The base class may run script that deletes the tree, and the hold keeps it readable for this
    // check.
    if (isDeleted())
        return false;
    GuiControlProfile* profile = mProfile.get();
    if (!profile || profile->constructBitmapArray() < 1) {
        Con::errorf("GuiTreeViewCtrl::onWake - the profile has no bitmap array");
        return false;
    }
    // Icons are defined on waking only for trees that are emptied on sleep; open defines them in
    // either case.
    if (mDestroyOnSleep && !defineIcons())
        return false;
    // The profile is read again because the icon callback may have replaced it.
    profile = mProfile.get();
    if (profile && profile->mAutoSizeHeight) {
        S32 height = profile->mBitmapArrayRects.empty() ? 0 : profile->mBitmapArrayRects[0].extent.y;
        if (GFont* f = font())
            height = std::max(height, S32(f->getHeight()));
        mItemHeight = height;
    }
    return true;
}

void GuiTreeViewCtrl::onSleep() {
    // The script's sleep callback may delete the tree, which then empties itself.
    Hold hold(this);
    Parent::onSleep();
    if (!isDeleted() && mDestroyOnSleep)
        destroyTree();
}

// ---- script items ----

bool GuiTreeViewCtrl::editItem(S32 id, const char* text, const char* value) {
    Item* item = getItem(id);
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::editItem: invalid item id!");
        return false;
    }
    // An inspector item's text is composed from its object each time it is shown, so there is
    // nothing here to edit.
    if (item->isInspectorData()) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::editItem: item %d is inspector data and may not be modified!",
                    id);
        return false;
    }
    item->mText = text ? text : "";
    item->mValue = value ? value : "";
    // The new text may be wider than any other row, so the rows are measured again.
    buildVisibleTree(false);
    return true;
}

const char* GuiTreeViewCtrl::getTextToRoot(S32 id, const char* delimiter) {
    Item* item = getItem(id);
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::getTextToRoot: invalid start item id!");
        return "";
    }
    if (item->isInspectorData()) {
        Con::errorf(ConsoleLogEntry::Plain,
                    "GuiTreeViewCtrl::getTextToRoot: cannot get text to root of inspector data items");
        return "";
    }
    std::string path = item->getText();
    if (path.size() > 1023)
        path.resize(1023);
    for (Item* a = item->mParent; a; a = a->mParent) {
        std::string text = a->getText();
        if (text.size() > 127)
            text.resize(127);
        // Each ancestor goes in front: for c under b under a, the delimiter / gives a/b/c.
        // Trimming cuts the end, so a path over 1023 characters loses the start item's side first.
        path = text + (delimiter ? delimiter : "") + path;
        if (path.size() > 1023)
            path.resize(1023);
    }
    // The path is a local string, so it is placed in the string table to give the caller a pointer
    // that stays valid.
    return StringTable->insert(path.c_str());
}

S32 GuiTreeViewCtrl::findItemByName(const char* text) {
    // Slots are searched in id order, so the lowest matching id wins. The comparison respects
    // case, and removed items leave null slots that are skipped.
    for (Item* item : mItems)
        if (item && !std::strcmp(item->getText(), text ? text : "") && !item->isInspectorData())
            return item->mId;
    return 0;
}

S32 GuiTreeViewCtrl::findItemByObjectId(S32 objectId) {
    for (Item* item : mItems) {
        if (!item)
            continue;
        SimObject* o = item->getObject();
        if (o && S32(o->getId()) == objectId)
            return item->mId;
    }
    // Not found is -1 here, whereas findItemByName answers 0.
    return -1;
}

// ---- inspector mode ----

void GuiTreeViewCtrl::open(const char* objectName, bool editable) {
    // An unknown name, or one that belongs to an object that is no set, becomes null and so opens
    // the root group.
    SimSet* set = dynamic_cast<SimSet*>(Sim::findObject(objectName ? objectName : ""));
    open(set, editable);
}

void GuiTreeViewCtrl::open(SimSet* set, bool editable) {
    SimSet* target = set ? set : dynamic_cast<SimSet*>(Sim::findObject(U32(Sim::RootGroupId)));
    // The icon callback below may delete the set that is about to be shown. The hold keeps it
    // readable until the last test, which then leaves the tree empty.
    SimObject::Hold holdTarget(target);
    destroyTree();
    mFlags = editable ? (mFlags | IsEditable) : (mFlags & ~IsEditable);
    // A false answer means the tree itself is gone, so no item may be added.
    if (!defineIcons())
        return;
    if (target && !target->isDeleted())
        addInspectorDataItem(nullptr, target);
}
