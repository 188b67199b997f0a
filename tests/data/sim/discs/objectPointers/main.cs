// Fields that name other objects (a datablock naming a datablock, a GUI profile naming sounds and a
// child profile, text controls naming their refusal sound) read as empty once those objects are
// deleted, including objects that delete themselves from their own callbacks, and wrong objects
// are refused.
function check(%t) { echo("check: " @ %t); }
function show(%label, %obj, %field) { check(%label SPC "[" @ %obj.getFieldValue(%field) @ "]"); }

datablock AudioDescription(Quiet) { volume = 0.5; };
datablock AudioSampleEnvironment(Hall) { room = -100; };
datablock AudioProfile(Click) { filename = "click.wav"; description = Quiet; environment = Hall; };
new GuiControlProfile(ChildProfile) { fontSize = 12; };
new GuiControlProfile(ButtonProfile) { soundButtonDown = Click; soundButtonOver = Click; profileForChildren = ChildProfile; };
new GuiTextEditCtrl(NameEdit) { deniedSound = Click; };
new GuiMLTextCtrl(Page) { deniedSound = Click; };
show("down", ButtonProfile, soundButtonDown);
show("over", ButtonProfile, soundButtonOver);
show("children", ButtonProfile, profileForChildren);
show("edit denied", NameEdit, deniedSound);
show("page denied", Page, deniedSound);
show("description", Click, description);
show("environment", Click, environment);

// The objects named go; every field that named them reads empty, and as the number 0.
Click.delete();
ChildProfile.delete();
Quiet.delete();
Hall.delete();
show("down", ButtonProfile, soundButtonDown);
show("over", ButtonProfile, soundButtonOver);
show("children", ButtonProfile, profileForChildren);
show("edit denied", NameEdit, deniedSound);
show("page denied", Page, deniedSound);
check("as numbers " @ ButtonProfile.soundButtonOver + 0 SPC isObject(ButtonProfile.profileForChildren));

// New objects under the old names: the fields do not find them by themselves, and take them when told.
datablock AudioDescription(Quiet) { volume = 0.25; };
datablock AudioProfile(Click) { filename = "click.wav"; description = Quiet; };
show("down again", ButtonProfile, soundButtonDown);
ButtonProfile.soundButtonDown = Click;
show("down set", ButtonProfile, soundButtonDown);
show("new description", Click, description);

// Wrong objects: a profile is not a sound, a sound is not a description.
ButtonProfile.soundButtonOver = ButtonProfile;
show("over wrong", ButtonProfile, soundButtonOver);
Click.description = Click;
show("description wrong", Click, description);

// An object that a field names while it deletes itself from its own callbacks.
function Fleeting::onAdd(%this) { ButtonProfile.profileForChildren = %this; %this.delete(); }
new ScriptObject(Flash) { class = Fleeting; };
check("in its onAdd [" @ ButtonProfile.profileForChildren @ "] " @ isObject(Flash));
function Leaving::onRemove(%this) { ButtonProfile.profileForChildren = %this; }
function Leaving::vanish(%this) {
    ButtonProfile.profileForChildren = %this;
    %this.delete();
    return "[" @ ButtonProfile.profileForChildren @ "]";
}
new ScriptObject(Leaver) { class = Leaving; };
check("in its own method " @ Leaver.vanish());
new ScriptObject(Goner) { class = Leaving; };
Goner.delete();
check("in its onRemove [" @ ButtonProfile.profileForChildren @ "]");

// The holders go before what they name; deleting that afterwards is quiet.
ButtonProfile.delete();
NameEdit.delete();
Page.delete();
Click.delete();
check("done");
quit();
