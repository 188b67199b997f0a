// Undo and redo: bounded stacks of undoable actions, with script-implemented actions.
#pragma once

#include "console/stringTableEntry.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"

#include <vector>

class UndoManager;

class UndoAction : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(UndoAction)
    static void initPersistFields();

    explicit UndoAction(const char* actionName = " ");
    ~UndoAction() override;
    // Leaves the manager's stacks, so that they never hold a deleted action.
    void onRemove() override;

    virtual void undo() {}
    virtual void redo() {}

    void addToManager(UndoManager* manager = nullptr);
    UndoManager* getManager() const;

    StringTableEntry mActionName;

protected:
    // Reads null once the manager is gone.
    SimObjectPtr<UndoManager> mUndoManager;
    friend class UndoManager;
};

class UndoScriptAction : public UndoAction {
    typedef UndoAction Parent;

public:
    DECLARE_CLASS_RECORD(UndoScriptAction)
    static void initPersistFields();

    void undo() override;
    void redo() override;
    bool onAdd() override;
    void onRemove() override;
};

class UndoManager : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(UndoManager)
    static void initPersistFields();

    explicit UndoManager(U32 levels = 100);
    ~UndoManager() override;
    // The actions leave with the manager, while their pointers to it still read it.
    void onRemove() override;

    // The manager named "DefaultUndoManager", created and registered on first use.
    static UndoManager* getDefaultManager();

    void addAction(UndoAction* action);
    void undo();
    void redo();
    void removeAction(UndoAction* action);
    void clearAll();

    S32 getUndoCount() const { return S32(mUndoStack.size()); }
    S32 getRedoCount() const { return S32(mRedoStack.size()); }
    const char* getUndoName(S32 index) const;
    const char* getRedoName(S32 index) const;
    const char* getNextUndoName() const;
    const char* getNextRedoName() const;

    U32 mNumLevels;

private:
    friend class UndoAction;
    // Takes an action off whichever stack holds it; true when it was on one.
    bool takeAction(UndoAction* action);
    // Script that runs meanwhile may delete other actions (which leave the stacks themselves)
    // or the manager. Each answers false when the manager was deleted.
    bool destroyStack(std::vector<UndoAction*>& stack);
    bool callback(const char* name);
    void pushBounded(std::vector<UndoAction*>& stack, UndoAction* action);

    std::vector<UndoAction*> mUndoStack;
    std::vector<UndoAction*> mRedoStack;
};
