// Undo managers and actions deleted from inside the manager's callbacks.
function check(%text) { echo("check: " @ %text); }
function UndoScriptAction::undo(%this) { check("undo " @ %this.actionName); }
function UndoScriptAction::redo(%this) { check("redo " @ %this.actionName); }
function UndoScriptAction::onRemove(%this) { if (%this.kill !$= "") %this.kill.delete(); }
function report(%manager, %what) {
   check(%what);
   if (%manager.getId() == $doomed)
      %manager.delete();
}
function UndoManager::onAddUndo(%this) { report(%this, "onAddUndo"); }
function UndoManager::onUndo(%this) { report(%this, "onUndo"); }
function UndoManager::onRedo(%this) { report(%this, "onRedo"); }
function UndoManager::onRemoveUndo(%this) { report(%this, "onRemoveUndo"); }
function UndoManager::onClear(%this) { report(%this, "onClear"); }
function fresh() {
   $doomed = 0;
   new UndoManager(M);
   $a = new UndoScriptAction() { actionName = "a"; };
   $a.addToManager(M);
   $b = new UndoScriptAction() { actionName = "b"; };
   $b.addToManager(M);
}
function left() { check("left " @ isObject(M) @ isObject($a) @ isObject($b)); }

fresh(); $doomed = M.getId(); $c = new UndoScriptAction(); $c.addToManager(M); left();
fresh(); $doomed = M.getId(); M.undo(); left();
fresh(); M.undo(); $doomed = M.getId(); M.redo(); left();
fresh(); $doomed = M.getId(); $a.delete(); left();
fresh(); $doomed = M.getId(); M.clearAll(); left();
fresh(); $a.kill = M; M.clearAll(); left();
fresh(); $a.kill = $b; M.clearAll(); left();
M.delete();
check("done");
