// The tree view as a disc's scripts meet it: a tree built and changed from script, the selection
// callbacks, an inspector tree over live groups, callbacks that delete items or the whole tree,
// and wrong objects and ids passed to its methods.
createCanvas("Brask Zarod");
echo("BEGIN");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(TreeProfile) { modal = true; bitmap = "treeArt"; };

function Tree::onDefineIcons(%this) { return true; }
function Tree::onSelect(%this, %id) { echo("select" SPC %id); }
function Tree::onUnSelect(%this, %id) { echo("unselect" SPC %id); }
function Tree::onClearSelection(%this) { echo("clear"); }

new GuiControl(Screen) {
    new GuiScrollCtrl(Scroll) { Extent = "300 300";
        new GuiTreeViewCtrl(Opening) { class = Tree; Profile = TreeProfile; };
    };
};
Canvas.setContent(Screen);

// Openings by move order.
%e4 = Opening.insertItem(0, "1.e4", "e2e4");
%e5 = Opening.insertItem(%e4, "1...e5", "e7e5");
%c5 = Opening.insertItem(%e4, "1...c5", "c7c5");
%nf3 = Opening.insertItem(%e5, "2.Nf3", "g1f3");
echo("ids" SPC %e4 SPC %e5 SPC %c5 SPC %nf3 SPC Opening.getItemCount());
echo("path" SPC Opening.getTextToRoot(%nf3, " "));
echo("expand" SPC Opening.expandItem(%nf3) SPC Opening.getChild(%e4) SPC Opening.getNextSibling(%e5));
Opening.moveItemUp(%c5);
echo("moved" SPC Opening.getChild(%e4) SPC Opening.getPrevSibling(%e5));
Opening.moveItemUp(%e4);
Opening.moveItemDown(%e5);
echo("removed" SPC Opening.removeItem(%e5) SPC Opening.getItemCount() SPC Opening.insertItem(%e4, "1...e6"));
echo("select" SPC Opening.selectItem(%c5) SPC Opening.getSelectedItem());
Opening.clear();
echo("after clear" SPC Opening.insertItem(0, "1.d4") SPC Opening.getItemCount());

// A selection callback that removes the item being selected, and one that deletes the tree.
function Opening::onInspect(%this, %id) { echo("inspect" SPC %id SPC "removes it"); %this.removeItem(%id); }
%d5 = Opening.insertItem(1, "1...d5");
Opening.expandItem(1);
echo("picked" SPC Opening.selectItem(%d5) SPC Opening.getItemCount() SPC Opening.getItemText(%d5));
function Opening::onInspect(%this, %id) { echo("inspect" SPC %id SPC "deletes the tree"); %this.delete(); }
%nf6 = Opening.insertItem(1, "1...Nf6");
Opening.selectItem(%nf6);
echo("tree gone" SPC isObject(Opening));

// An inspector tree over live groups; deleting the selection deletes the objects shown.
new SimGroup(Board) {
    new SimGroup(WhitePieces) { new ScriptObject(WhiteKing); new ScriptObject(WhiteQueen); };
    new ScriptObject(Clock);
};
Scroll.add(new GuiTreeViewCtrl(Inspector) { class = Tree; Profile = TreeProfile; MultipleSelections = false; });
Inspector.open(Board);
Inspector.expandItem(Inspector.getFirstRootItem());
Inspector.buildVisibleTree(false);
%white = Inspector.findItemByObjectId(WhitePieces.getId());
echo("inspector" SPC Inspector.getItemCount() SPC (Inspector.getItemValue(%white) == WhitePieces.getId()));
Inspector.expandItem(%white);
Inspector.buildVisibleTree(false);
echo("members" SPC Inspector.getItemCount());
WhitePieces.add(new ScriptObject(WhiteRook));
Inspector.buildVisibleTree(false);
echo("new member" SPC Inspector.getItemCount());
function Inspector::onSelect(%this, %id) { echo("select" SPC (%id == WhiteQueen.getId() ? "queen" : %id)); }
function Inspector::onUnSelect(%this, %id) { echo("unselect" SPC (%id == WhiteQueen.getId() ? "queen" : %id)); }
Inspector.selectItem(WhiteQueen.getId());
function Inspector::onObjectDeleteCompleted(%this) { echo("deleted" SPC isObject(WhiteQueen) SPC isObject(WhiteKing)); %this.delete(); }
Inspector.deleteSelection();
echo("inspector gone" SPC isObject(Inspector) SPC isObject(Board));

// Wrong objects and ids.
Scroll.add(new GuiTreeViewCtrl(Last) { class = Tree; Profile = TreeProfile; });
Clock.insertItem(0, "x");
Last.open(Clock);
echo("opened root group" SPC (Last.getItemValue(1) == RootGroup.getId()));
Last.clear();
echo("bad ids" SPC Last.removeItem(99) SPC Last.getChild(-3) SPC Last.selectItem(42) SPC Last.expandItem("junk"));
Last.moveItemDown(7);
Last.insertItem(0);
echo("END");
