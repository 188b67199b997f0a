// An action's undo deletes its manager and then itself; another's redo does the same in the
// other order; a third manager is deleted by an action's onRemove while the manager clears.
function UndoScriptAction::undo(%this) {
    echo("check: undo of" SPC %this.actionName);
    if (%this.kind $= "undoKills") {
        %this.manager.delete();
        %this.delete();
    }
}
function UndoScriptAction::redo(%this) {
    echo("check: redo of" SPC %this.actionName);
    if (%this.kind $= "redoKills") {
        %manager = %this.manager;
        %this.delete();
        %manager.delete();
    }
}
function UndoScriptAction::onRemove(%this) {
    echo("check: removed" SPC %this.actionName);
    if (%this.kind $= "removeKills")
        %this.manager.delete();
}

function makeAction(%kind, %name, %manager) {
    %action = new UndoScriptAction() { kind = %kind; actionName = %name; manager = %manager; };
    %action.addToManager(%manager);
    return %action;
}

new UndoManager(FirstManager);
makeAction("", "first", FirstManager);
makeAction("undoKills", "second", FirstManager);
FirstManager.undo();
echo("check: first manager gone" SPC !isObject(FirstManager));

new UndoManager(SecondManager);
$kept = makeAction("redoKills", "third", SecondManager);
SecondManager.undo();
echo("check: second manager" SPC isObject(SecondManager) SPC SecondManager.getRedoCount());
SecondManager.redo();
echo("check: second manager gone" SPC !isObject(SecondManager) SPC "action gone" SPC !isObject($kept));

new UndoManager(ThirdManager);
makeAction("removeKills", "fourth", ThirdManager);
makeAction("", "fifth", ThirdManager);
ThirdManager.clearAll();
echo("check: third manager gone" SPC !isObject(ThirdManager));

// The memory of all of them goes at the end of this pass; the next one still runs.
function finish() {
    echo("check: end");
    quit();
}
schedule(50, 0, finish);
