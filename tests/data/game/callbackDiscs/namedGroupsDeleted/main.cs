// Scripts try to delete the engine's named groups, directly, by moving them into a group of
// their own and deleting that, and by emptying the root; then the engine goes on using them.
%names = "RootGroup ClientGroup GuiGroup DataBlockGroup GhostAlwaysSet ActionMapGroup ActiveActionMapSet";
for (%i = 0; %i < getWordCount(%names); %i++) {
    %name = getWord(%names, %i);
    %id = %name.getId();
    %name.delete();
    echo("check:" SPC %name SPC "after delete" SPC isObject(%name) SPC (%name.getId() == %id));
}

new SimGroup(Pocket);
Pocket.add(GuiGroup);
Pocket.add(ClientGroup);
Pocket.delete();
echo("check: moved away" SPC isObject(GuiGroup) SPC isObject(ClientGroup) SPC (GuiGroup.getGroup() == RootGroup.getId()));

RootGroup.remove(DataBlockGroup);
RootGroup.clear();
echo("check: root keeps" SPC (DataBlockGroup.getGroup() == RootGroup.getId()) SPC (ActionMapGroup.getGroup() == RootGroup.getId()));

// The engine goes on using them: datablocks, action maps and controls join them.
datablock ShapeBaseData(Later) { category = "late"; };
new ActionMap(LaterMap);
LaterMap.push();
new GuiControl(LaterControl);
echo("check: joined" SPC DataBlockGroup.isMember(Later) SPC ActiveActionMapSet.isMember(LaterMap));

function finish() {
    echo("check: end");
    quit();
}
schedule(50, 0, finish);
