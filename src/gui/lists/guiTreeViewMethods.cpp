// The tree's script methods. Item ids are read as numbers; an id that names no item gives the
// error line of the operation and an empty result.
#include "console/consoleConstructor.h"
#include "gui/lists/guiTreeViewCtrl.h"
#include "platform/platformString.h"

#include <cstdio>

namespace {

// Exposes the tree to scripts by converting text arguments and passing the calls on to the
// control's own methods. The script's first argument is argv[2], because the method name and the
// object come before it, and the argument limits of each registration count those two as well.
// Missing optional arguments are detected through argc and replaced by defaults. Number text
// returned to a script is written to a console return buffer, since a local array would be gone
// once the function returns.
const char* numberText(S32 value) {
    char* buffer = Con::getReturnBuffer(16);
    std::snprintf(buffer, 16, "%d", value);
    return buffer;
}

} // namespace

// The body is empty, but a reference to this function makes a linker take this file from a static
// library, and the registrations below come with it.
void GuiTreeViewCtrl::linkScriptMethods() {}

ConsoleMethod(GuiTreeViewCtrl, insertItem, S32, 4, 8,
              "(int parent, string text, string value = \"\", string iconClass = \"\", int normalImage = 0, int "
              "expandedImage = 0)") {
    // Both image numbers are narrowed to S16, so values outside -32768 to 32767 do not survive.
    // With just parent and text, argc is 4 and the four remaining arguments take their defaults.
    return object->insertItem(dAtoi(argv[2]), argv[3], argc > 4 ? argv[4] : "", argc > 5 ? argv[5] : "",
                              S16(argc > 6 ? dAtoi(argv[6]) : 0), S16(argc > 7 ? dAtoi(argv[7]) : 0));
}

ConsoleMethod(GuiTreeViewCtrl, removeItem, bool, 3, 3, "(int item)") {
    return object->removeItem(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, removeAllChildren, void, 3, 3, "(int item)") {
    object->removeAllChildren(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, clear, void, 2, 2, "()") {
    object->destroyTree();
}

ConsoleMethod(GuiTreeViewCtrl, editItem, bool, 5, 5, "(int item, string text, string value)") {
    return object->editItem(dAtoi(argv[2]), argv[3], argv[4]);
}

ConsoleMethod(GuiTreeViewCtrl, getItemText, const char*, 3, 3, "(int item)") {
    GuiTreeViewCtrl::Item* item = object->getItem(dAtoi(argv[2]));
    // An item with empty text also gives an empty result; the error line tells the two cases
    // apart.
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::getItemText: invalid item id!");
        return "";
    }
    return item->getText();
}

ConsoleMethod(GuiTreeViewCtrl, getItemValue, const char*, 3, 3, "(int item)") {
    GuiTreeViewCtrl::Item* item = object->getItem(dAtoi(argv[2]));
    if (!item) {
        Con::errorf(ConsoleLogEntry::Plain, "GuiTreeViewCtrl::getItemValue: invalid item id!");
        return "";
    }
    // An inspector item reports its object's id in place of a stored value, and an empty string
    // when it has no object.
    if (item->isInspectorData())
        return item->object() ? numberText(S32(item->object()->getId())) : "";
    return item->getValue();
}

ConsoleMethod(GuiTreeViewCtrl, getTextToRoot, const char*, 4, 4, "(int item, string delimiter)") {
    return object->getTextToRoot(dAtoi(argv[2]), argv[3]);
}

ConsoleMethod(GuiTreeViewCtrl, getFirstRootItem, S32, 2, 2, "()") {
    return object->getFirstRootItem();
}

ConsoleMethod(GuiTreeViewCtrl, getChild, S32, 3, 3, "(int item)") {
    return object->getChildItem(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, getParent, S32, 3, 3, "(int item)") {
    return object->getParentItem(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, getNextSibling, S32, 3, 3, "(int item)") {
    return object->getNextSiblingItem(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, getPrevSibling, S32, 3, 3, "(int item)") {
    return object->getPrevSiblingItem(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, getItemCount, S32, 2, 2, "()") {
    return object->getItemCount();
}

ConsoleMethod(GuiTreeViewCtrl, findItemByName, S32, 3, 3, "(string text)") {
    return object->findItemByName(argv[2]);
}

ConsoleMethod(GuiTreeViewCtrl, findItemByObjectId, S32, 3, 3, "(int objectId)") {
    return object->findItemByObjectId(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, selectItem, bool, 3, 4, "(int item, bool select = true)") {
    // Selecting this way also runs onSelect, and onInspect for an item that is not a parent, which
    // addSelection does not. An id matching nothing is remembered for a later rebuild, yet the
    // result is false.
    return object->setItemSelected(dAtoi(argv[2]), argc > 3 ? dAtob(argv[3]) : true);
}

ConsoleMethod(GuiTreeViewCtrl, addSelection, void, 3, 3, "(int item)") {
    // The number is tried as an item id first and then as an object id. If neither matches, it is
    // remembered until a row shows that object.
    object->addSelection(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, removeSelection, void, 3, 3, "(int item)") {
    // Reports onRemoveSelection, whereas selectItem with false reports onUnSelect.
    object->removeSelection(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, addChildSelectionByValue, void, 4, 4, "(int parent, string value)") {
    // Stops at the first direct child whose value matches, ignoring case. An inspector child is
    // compared by its object's id written as text.
    object->addChildSelectionByValue(dAtoi(argv[2]), argv[3], true);
}

ConsoleMethod(GuiTreeViewCtrl, removeChildSelectionByValue, void, 4, 4, "(int parent, string value)") {
    object->addChildSelectionByValue(dAtoi(argv[2]), argv[3], false);
}

ConsoleMethod(GuiTreeViewCtrl, clearSelection, void, 2, 2, "()") {
    object->clearSelection();
}

ConsoleMethod(GuiTreeViewCtrl, deleteSelection, void, 2, 2, "()") {
    // Selected items without a parent are deselected but stay in the tree. When no item is shown
    // selected, the objects behind remembered object ids are deleted instead.
    object->deleteSelection();
}

ConsoleMethod(GuiTreeViewCtrl, lockSelection, void, 2, 3, "(bool lock = true)") {
    // Affects the objects of items currently shown selected; ids that are merely remembered are
    // passed over.
    object->lockSelection(argc > 2 ? dAtob(argv[2]) : true);
}

ConsoleMethod(GuiTreeViewCtrl, getSelectedItem, S32, 2, 2, "()") {
    return object->getSelectedItem();
}

ConsoleMethod(GuiTreeViewCtrl, getSelectedObject, S32, 2, 2, "()") {
    // Gives -1 when the selected item is missing or has no object.
    return object->getSelectedObject();
}

ConsoleMethod(GuiTreeViewCtrl, getSelectedItemsCount, S32, 2, 2, "()") {
    return object->getSelectedItemsCount();
}

ConsoleMethod(GuiTreeViewCtrl, getSelectedItemList, const char*, 2, 2, "()") {
    // Lists the remembered ids, which can include objects that no row shows. Each id is followed
    // by a space, as in "12 15 ", and the list is cut short with an error line when the buffer is
    // full.
    return object->getSelectedItemList();
}

ConsoleMethod(GuiTreeViewCtrl, expandItem, bool, 3, 4, "(int item, bool expand = true)") {
    return object->setItemExpanded(dAtoi(argv[2]), argc > 3 ? dAtob(argv[3]) : true);
}

ConsoleMethod(GuiTreeViewCtrl, scrollVisible, void, 3, 3, "(int item)") {
    // An unknown id is ignored here without an error line.
    if (GuiTreeViewCtrl::Item* item = object->getItem(dAtoi(argv[2])))
        object->scrollVisible(item);
}

ConsoleMethod(GuiTreeViewCtrl, buildVisibleTree, void, 3, 3, "(bool force)") {
    object->buildVisibleTree(dAtob(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, moveItemUp, void, 3, 3, "(int item)") {
    object->moveItemUp(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, moveItemDown, void, 3, 3, "(int item)") {
    object->moveItemDown(dAtoi(argv[2]));
}

ConsoleMethod(GuiTreeViewCtrl, buildIconTable, bool, 3, 3, "(string icons)") {
    return object->buildIconTable(argv[2]);
}

ConsoleMethod(GuiTreeViewCtrl, open, void, 3, 4, "(SimSet object, bool editable = true)") {
    object->open(argv[2], argc > 3 ? dAtob(argv[3]) : true);
}
