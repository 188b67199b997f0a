/*
 * Keeps actions on an undo and a redo stack and moves them between the two as they are undone and
 * redone. The stacks hold plain pointers while each action holds a link back to its manager, so an
 * action that is removed or destroyed uses that link to take itself off. addToManager sets the
 * link and then pushes the action. Changes are announced to script callbacks, and script may
 * delete the action or the manager, which is why the code checks both again after such calls.
 */
#include "sim/undo.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_CLASS_RECORD(UndoAction);
IMPLEMENT_CLASS_RECORD(UndoScriptAction);
IMPLEMENT_CLASS_RECORD(UndoManager);

namespace {

// Registered actions leave the simulation properly; unregistered ones are plain objects.
void destroyAction(UndoAction* action) {
    if (action->isProperlyAdded())
        action->deleteObject();
    else
        delete action;
}

bool isScriptAction(UndoAction* action) {
    return dynamic_cast<UndoScriptAction*>(action) != nullptr;
}

} // namespace

//-----------------------------------------------------------------------------
// Actions

void UndoAction::initPersistFields() {
    Parent::initPersistFields();
    addField("actionName", TypeString, FIELD_OFFSET(mActionName, UndoAction),
             "A brief description of the action, for UI representation of this undo/redo action.");
}

// A null name becomes a single space, so a name built here is not null.
UndoAction::UndoAction(const char* actionName) : mActionName(Con::intern(actionName ? actionName : " ")) {
    mNamespaceLinks = 3;
}

UndoAction::~UndoAction() {
    clearAllNotifications();
    // Covers an action destroyed without onRemove having run. Where it did run, the link is
    // already null and nothing happens here.
    if (UndoManager* manager = getManager())
        manager->takeAction(this);
}

UndoManager* UndoAction::getManager() const {
    return mUndoManager;
}

void UndoAction::onRemove() {
    // "onRemoveUndo" is sent only if the action was still on a stack, so one already taken off is
    // not announced twice.
    if (UndoManager* manager = getManager())
        if (manager->takeAction(this))
            manager->callback("onRemoveUndo");
    mUndoManager = nullptr;
    Parent::onRemove();
}

void UndoAction::addToManager(UndoManager* manager) {
    if (!manager)
        manager = UndoManager::getDefaultManager();
    // A manager that is going would destroy the action a second time, or never.
    if (manager->isRemoved() || isDeleted()) {
        Con::errorf("UndoAction::addToManager - (%u) cannot join (%u): one of them is being removed", unsigned(getId()),
                    unsigned(manager->getId()));
        return;
    }
    // The link must be in place before addAction, whose callback may delete the action: its
    // removal finds the stacks through this link.
    mUndoManager = manager;
    manager->addAction(this);
}

void UndoScriptAction::initPersistFields() {
    Parent::initPersistFields();
}

void UndoScriptAction::undo() {
    Con::executef(this, 1, "undo");
}

void UndoScriptAction::redo() {
    Con::executef(this, 1, "redo");
}

bool UndoScriptAction::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Script hears of the action only after the parent's registration has succeeded, and only if
    // it defines the method.
    if (isMethod("onAdd"))
        Con::executef(this, 1, "onAdd");
    return true;
}

void UndoScriptAction::onRemove() {
    // removeAction takes the action off and sends the callback but does not destroy a script
    // action, which is already being removed here. Clearing the link afterwards keeps
    // Parent::onRemove from going to the manager again.
    if (UndoManager* manager = getManager())
        manager->removeAction(this);
    mUndoManager = nullptr;
    if (isMethod("onRemove"))
        Con::executef(this, 1, "onRemove");
    Parent::onRemove();
}

//-----------------------------------------------------------------------------
// The manager

void UndoManager::initPersistFields() {
    addField("numLevels", TypeS32, FIELD_OFFSET(mNumLevels, UndoManager), "Number of undo & redo levels.");
}

UndoManager::UndoManager(U32 levels) : mNumLevels(levels) {
    mUndoStack.reserve(10);
    mRedoStack.reserve(10);
}

UndoManager::~UndoManager() {
    // Both stacks are already empty if onRemove ran; otherwise the actions are destroyed here.
    destroyStack(mUndoStack);
    destroyStack(mRedoStack);
}

void UndoManager::onRemove() {
    destroyStack(mUndoStack);
    destroyStack(mRedoStack);
    Parent::onRemove();
}

UndoManager* UndoManager::getDefaultManager() {
    UndoManager* manager = nullptr;
    // Looked up by name on each call rather than cached, so a default manager that was deleted is
    // replaced by a new one at the next call.
    if (Sim::findObject("DefaultUndoManager", manager))
        return manager;
    manager = new UndoManager(100);
    manager->assignName("DefaultUndoManager");
    manager->registerObject();
    return manager;
}

void UndoManager::pushBounded(std::vector<UndoAction*>& stack, UndoAction* action) {
    // The newest action is at the back and the oldest at index 0, an order that undo, redo and the
    // name lookups rely on.
    stack.push_back(action);
    if (stack.size() > mNumLevels)
        stack.erase(stack.begin());
}

// Oldest first, each action taken off the stack before it is destroyed, so that its own removal
// finds nothing.
// A manager that is going (its onRemove or destructor runs this) empties its stacks to the end.
bool UndoManager::destroyStack(std::vector<UndoAction*>& stack) {
    // Read once before the loop, to tell a manager that was already going from one that a script
    // removes during the loop. Only the second case stops early.
    const bool dying = isRemoved();
    // The front is read afresh on each pass instead of through an iterator, because destroying one
    // action can run script that takes others off this stack.
    while (!stack.empty()) {
        UndoAction* action = stack.front();
        stack.erase(stack.begin());
        // With no link the action's onRemove and destructor do not come back to the manager, so no
        // "onRemoveUndo" is sent for actions destroyed here.
        action->mUndoManager = nullptr;
        destroyAction(action);
        if (!dying && isRemoved())
            return false;
    }
    return true;
}

bool UndoManager::callback(const char* name) {
    // The hold spans the script call and the check after it, as the script may delete this
    // manager.
    Hold hold(this);
    Con::executef(this, 1, name);
    return !isDeleted();
}

void UndoManager::addAction(UndoAction* action) {
    if (!action)
        return;
    pushBounded(mUndoStack, action);
    // A new action makes the undone ones obsolete. They are destroyed after the callback, so
    // "onAddUndo" still sees the old redo stack, and not at all if the manager was deleted.
    if (callback("onAddUndo"))
        destroyStack(mRedoStack);
}

// The callbacks may delete the action, or the manager, which destroys its actions.
void UndoManager::undo() {
    if (mUndoStack.empty())
        return;
    UndoAction* action = mUndoStack.back();
    Hold holdAction(action);
    // The move comes before any script runs, so "onUndo" and the action's own undo() see the
    // stacks as they will be afterwards. With A and B on the undo stack, B goes to the back of the
    // redo stack, where redo() takes it first.
    mUndoStack.pop_back();
    pushBounded(mRedoStack, action);
    if (callback("onUndo") && !action->isDeleted())
        action->undo();
}

void UndoManager::redo() {
    if (mRedoStack.empty())
        return;
    UndoAction* action = mRedoStack.back();
    Hold holdAction(action);
    mRedoStack.pop_back();
    // Pushed directly and not through addAction, which would send "onAddUndo" and destroy the
    // actions still waiting to be redone.
    pushBounded(mUndoStack, action);
    if (callback("onRedo") && !action->isDeleted())
        action->redo();
}

bool UndoManager::takeAction(UndoAction* action) {
    for (std::vector<UndoAction*>* stack : {&mUndoStack, &mRedoStack}) {
        auto it = std::find(stack->begin(), stack->end(), action);
        if (it != stack->end()) {
            // Only the pointer comes off. Destroying the action and clearing its link are left to
            // the caller.
            stack->erase(it);
            return true;
        }
    }
    return false;
}

void UndoManager::removeAction(UndoAction* action) {
    if (!takeAction(action))
        return;
    // A script action's own onRemove calls this function, so destroying it here would delete it a
    // second time. Other actions are destroyed, with the link cleared first.
    if (!isScriptAction(action)) {
        action->mUndoManager = nullptr;
        destroyAction(action);
    }
    callback("onRemoveUndo");
}

void UndoManager::clearAll() {
    // If the manager is removed while the first stack empties, the && skips both the second stack
    // and the callback.
    if (destroyStack(mUndoStack) && destroyStack(mRedoStack))
        callback("onClear");
}

const char* UndoManager::getUndoName(S32 index) const {
    // Index 0 is the oldest action; the highest index is the one undo() takes next.
    if (index < 0 || index >= getUndoCount())
        return nullptr;
    return mUndoStack[size_t(index)]->mActionName;
}

const char* UndoManager::getRedoName(S32 index) const {
    if (index < 0 || index >= getRedoCount())
        return nullptr;
    // Counted from the back, so index 0 is the action redo() takes next: with three actions, index
    // 0 reads slot 2 and index 2 reads slot 0.
    return mRedoStack[mRedoStack.size() - 1 - size_t(index)]->mActionName;
}

const char* UndoManager::getNextUndoName() const {
    return mUndoStack.empty() ? nullptr : mUndoStack.back()->mActionName;
}

const char* UndoManager::getNextRedoName() const {
    return mRedoStack.empty() ? nullptr : mRedoStack.back()->mActionName;
}

namespace {
const char* copyName(const char* name) {
    // The name is null when the stack is empty; script gets an empty text instead.
    if (!name)
        return "";
    char* buffer = Con::getReturnBuffer(U32(std::strlen(name) + 1));
    std::strcpy(buffer, name);
    return buffer;
}
} // namespace

ConsoleMethod(UndoManager, clearAll, void, 2, 2, "") {
    object->clearAll();
}

ConsoleMethod(UndoManager, getUndoCount, S32, 2, 2, "") {
    return object->getUndoCount();
}

// The argument counts include two leading entries, so the index is argv[2]. A null name for an
// index out of range becomes an empty text.
ConsoleMethod(UndoManager, getUndoName, const char*, 3, 3, "(index)") {
    const char* name = object->getUndoName(dAtoi(argv[2]));
    return name ? name : "";
}

ConsoleMethod(UndoManager, getRedoCount, S32, 2, 2, "") {
    return object->getRedoCount();
}

ConsoleMethod(UndoManager, getRedoName, const char*, 3, 3, "(index)") {
    const char* name = object->getRedoName(dAtoi(argv[2]));
    return name ? name : "";
}

ConsoleMethod(UndoAction, addToManager, void, 2, 3, "([manager])") {
    // Stays null when no argument is given, which makes addToManager use the default manager.
    UndoManager* manager = nullptr;
    if (argc > 2)
        Sim::findObject(argv[2], manager);
    object->addToManager(manager);
}

ConsoleMethod(UndoManager, undo, void, 2, 2, "") {
    object->undo();
}

ConsoleMethod(UndoManager, redo, void, 2, 2, "") {
    object->redo();
}

ConsoleMethod(UndoManager, getNextUndoName, const char*, 2, 2, "") {
    return copyName(object->getNextUndoName());
}

ConsoleMethod(UndoManager, getNextRedoName, const char*, 2, 2, "") {
    return copyName(object->getNextRedoName());
}
