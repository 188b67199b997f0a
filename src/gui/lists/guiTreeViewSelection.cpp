// The tree's selection: the items shown selected, the remembered ids that outlive rebuilding and
// emptying the tree, and the script callbacks that report each change. Every callback may delete
// the tree; the operations stop at once when it does.
#include "console/console.h"
#include "gui/lists/guiTreeViewCtrl.h"
#include "platform/platformString.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

GuiTreeViewCtrl::Item* GuiTreeViewCtrl::findInspectorItem(S32 objectId) const {
    for (Item* item : mItems)
        if (item && item->isInspectorData() && item->object() && S32(item->object()->getId()) == objectId)
            return item;
    return nullptr;
}

bool GuiTreeViewCtrl::forget(S32 id) {
    for (auto it = mSelected.begin(); it != mSelected.end(); ++it)
        if (it->id == id) {
            mSelected.erase(it);
            return true;
        }
    return false;
}

void GuiTreeViewCtrl::eraseSelected(Item* item) {
    auto it = std::find(mSelectedItems.begin(), mSelectedItems.end(), item);
    if (it != mSelectedItems.end())
        mSelectedItems.erase(it);
}

bool GuiTreeViewCtrl::markSelected(Item* item) {
    const bool listed = std::find(mSelectedItems.begin(), mSelectedItems.end(), item) != mSelectedItems.end();
    item->mState |= Item::Selected;
    scrollVisible(item);
    // The rebuild inside may already have listed a newly remembered item: list it once.
    const bool listedNow = std::find(mSelectedItems.begin(), mSelectedItems.end(), item) != mSelectedItems.end();
    if (listed || !listedNow)
        mSelectedItems.insert(mSelectedItems.begin(), item);
    return notifyId("onAddSelection", item->mId);
}

bool GuiTreeViewCtrl::clearSelectionSingle() {
    Hold hold(this);
    while (!mSelectedItems.empty()) {
        const size_t count = mSelectedItems.size();
        Item* last = mSelectedItems.back();
        const bool done = setItemSelected(last->mId, false);
        if (isDeleted())
            return false;
        // Dropped without a match, and always progressing whatever the callbacks add.
        if ((!done || mSelectedItems.size() >= count) && !mSelectedItems.empty())
            mSelectedItems.pop_back();
    }
    mSelectedItems.clear();
    mSelected.clear();
    return notify("onClearSelection");
}

void GuiTreeViewCtrl::addSelection(S32 id) {
    if (getItem(id)) {
        if (!mMultipleSelections && !clearSelectionSingle())
            return;
        remember(id, false);
        if (Item* item = getItem(id))
            markSelected(item);
        return;
    }
    if (Item* item = findInspectorItem(id)) {
        if (std::find(mSelectedItems.begin(), mSelectedItems.end(), item) != mSelectedItems.end())
            return;
        markSelected(item);
        return;
    }
    // An object no item shows yet: selected as soon as one does.
    if (!mMultipleSelections && !clearSelectionSingle())
        return;
    remember(id, true);
}

void GuiTreeViewCtrl::removeSelection(S32 id) {
    Item* item = getItem(id);
    const S32 objectId = item && item->isInspectorData() && item->object() ? S32(item->object()->getId()) : id;
    for (auto it = mSelected.begin(); it != mSelected.end(); ++it)
        if (it->id == objectId || it->id == id) {
            mSelected.erase(it);
            break;
        }
    if (!item)
        item = findInspectorItem(id);
    if (!item)
        return;
    item->mState &= ~Item::Selected;
    eraseSelected(item);
    notifyId("onRemoveSelection", item->mId);
}

bool GuiTreeViewCtrl::setItemSelected(S32 id, bool select) {
    Item* item = getItem(id);
    if (select) {
        // An item id is remembered by addSelection below; remembering it here too would leave
        // an entry behind after deselection, and the next rebuild would select the item again.
        if (!item)
            remember(id, true);
        if (!item)
            item = findInspectorItem(id);
        if (!item)
            return false;
        const S32 itemId = item->mId;
        Hold hold(this);
        addSelection(itemId);
        if (isDeleted())
            return false;
        if (Item* again = getItem(itemId)) {
            onItemSelected(again);
            if (isDeleted())
                return false;
        }
        setUpdate();
        return true;
    }
    if (item && item->isStale()) {
        mSelected.clear();
    } else {
        const S32 match = item && item->isInspectorData() && item->object() ? S32(item->object()->getId()) : id;
        forget(match);
    }
    if (!item)
        item = findInspectorItem(id);
    if (!item)
        return false;
    item->mState &= ~Item::Selected;
    if (!notifyId("onUnSelect", item->reportId()))
        return false;
    eraseSelected(item);
    setUpdate();
    return true;
}

void GuiTreeViewCtrl::onItemSelected(Item* item) {
    const S32 id = item->mId;
    const bool parent = item->isParent();
    if (!item->isStale()) {
        const S32 reported = item->reportId();
        if (!notifyId("onSelect", reported))
            return;
        if (!parent && !notifyId("onInspect", reported))
            return;
    }
    mSelectedItem = id;
}

void GuiTreeViewCtrl::clearSelection() {
    clearSelectionSingle();
}

void GuiTreeViewCtrl::deleteSelection() {
    if (!notify("onDeleteSelection"))
        return;
    if (mSelectedItems.empty()) {
        // Only ids remembered as object ids name objects; item ids never do.
        Doomed doomed;
        for (const Remembered& r : mSelected)
            if (r.objectId)
                if (SimObject* o = Sim::findObject(U32(r.id)))
                    doomed.emplace_back(o);
        if (!deleteDoomed(doomed))
            return;
    } else {
        std::vector<S32> ids;
        std::vector<Item*> copy;
        copy.swap(mSelectedItems);
        for (Item* item : copy)
            if (liveItem(item))
                ids.push_back(item->mId);
        Hold hold(this);
        for (S32 id : ids) {
            Item* item = getItem(id);
            if (!item)
                continue; // gone with an earlier one's subtree
            setItemSelected(id, false);
            if (isDeleted())
                return;
            item = getItem(id);
            if (item && item->mParent) {
                removeItem(id);
                if (isDeleted())
                    return;
            }
        }
    }
    mSelected.clear();
    mSelectedItems.clear();
    notify("onObjectDeleteCompleted");
}

void GuiTreeViewCtrl::lockSelection(bool lock) {
    for (Item* item : mSelectedItems)
        if (item->isInspectorData() && item->object())
            item->object()->setLocked(lock);
}

// Runs at every rebuild, so it looks ids up in sets: a remembered id counts for a row when it
// is the row's item id and no shown selection has that item id, or else when it is the row's
// object id and no shown selection carries that id (an inspector item by its object's id).
void GuiTreeViewCtrl::syncSelection() {
    if (mSelected.empty())
        return;
    std::unordered_set<S32> remembered, itemIds, carriedIds;
    for (const Remembered& r : mSelected)
        remembered.insert(r.id);
    for (const Item* s : mSelectedItems) {
        itemIds.insert(s->mId);
        carriedIds.insert(s->reportId());
    }
    // Each newly marked row goes to the front, so the last one ends up first.
    std::vector<Item*> marked;
    for (Item* item : mVisibleItems) {
        const S32 objectId = item->isInspectorData() && item->object() ? S32(item->object()->getId()) : -1;
        const bool byItem = remembered.count(item->mId) && !itemIds.count(item->mId);
        const bool byObject =
            objectId != -1 && objectId != item->mId && remembered.count(objectId) && !carriedIds.count(objectId);
        if (!byItem && !byObject)
            continue;
        item->mState |= Item::Selected;
        marked.push_back(item);
        itemIds.insert(item->mId);
        carriedIds.insert(item->reportId());
    }
    mSelectedItems.insert(mSelectedItems.begin(), marked.rbegin(), marked.rend());
}

S32 GuiTreeViewCtrl::getSelectedObject() {
    Item* item = getItem(mSelectedItem);
    if (item && item->isInspectorData() && item->object())
        return S32(item->object()->getId());
    return -1;
}

void GuiTreeViewCtrl::addChildSelectionByValue(S32 parentId, const char* value, bool add) {
    Item* parent = getItem(parentId);
    if (!parent)
        return;
    for (Item* child = parent->mChild; child; child = child->mNext) {
        char objectId[16] = "";
        if (child->isInspectorData() && child->object())
            std::snprintf(objectId, sizeof(objectId), "%d", S32(child->object()->getId()));
        const char* v = child->isInspectorData() ? objectId : child->mValue.c_str();
        if (!dStricmp(v, value ? value : "")) {
            if (add)
                addSelection(child->mId);
            else
                removeSelection(child->mId);
            return;
        }
    }
}

const char* GuiTreeViewCtrl::getSelectedItemList() {
    char* buffer = Con::getReturnBuffer(1024);
    buffer[0] = 0;
    U32 length = 0;
    for (const Remembered& r : mSelected) {
        char entry[16];
        const U32 n = U32(std::snprintf(entry, sizeof(entry), "%d ", r.id));
        if (length + n > 1022) {
            Con::errorf(ConsoleLogEntry::Plain,
                        "GuiTreeViewCtrl::getSelectedItemList - Not enough room to return our object list");
            break;
        }
        std::memcpy(buffer + length, entry, n + 1);
        length += n;
    }
    return buffer;
}
