// A script nests controls and groups 50,000 deep in a loop. Nesting stops at 512 levels of groups
// (the root group, whose id 0 depthOf does not see, counts) with an error for the refused add; the
// screen is drawn and the groups are deleted as usual.
createCanvas("Deep");
new GuiControlProfile(GuiDefaultProfile) { opaque = true; border = true; };
new GuiControl(Screen) { extent = "640 480"; };
Canvas.setContent(Screen);
echo("BEGIN");

function depthOf(%object) {
    %depth = 0;
    for (%walk = %object; isObject(%walk); %walk = %walk.getGroup())
        %depth++;
    return %depth;
}

// Adds each new object to the one before; stops at the first that is refused.
function nest(%at, %isControl) {
    for (%i = 0; %i < 50000; %i++) {
        %next = %isControl ? new GuiControl() { extent = "640 480"; } : new SimGroup();
        %at.add(%next);
        if (%next.getGroup() != %at) {
            %next.delete();
            return "refused at " @ %i @ ", depth " @ depthOf(%at);
        }
        %at = %next;
    }
    return "never refused, depth " @ depthOf(%at);
}

echo("controls: " @ nest(Screen.getId(), true));
echo("groups: " @ nest(new SimGroup(Top), false));
// A group whose own tree is deep is refused under another group as a whole.
%lower = Top.getObject(0);
Top.remove(%lower);
echo("split: " @ depthOf(Top) SPC depthOf(%lower.getObject(0)));
%holder = new SimGroup(Holder) { new SimGroup(Inner); };
Inner.add(%lower);
echo("deep tree under two more: " @ (%lower.getGroup() == Inner.getId()));
Top.add(%lower);
echo("back: " @ (%lower.getGroup() == Top.getId()));
echo("END");
