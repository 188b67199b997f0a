// Buttons, layouts and small controls as a disc's scripts meet them: clicks from scripts,
// radio groups, three-state boxes, stacks and frame sets, callbacks that delete their own
// controls, and wrong objects passed to methods.
createCanvas("Brask Zarod");
echo("BEGIN");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(GuiTabPageProfile);

function Menu::onClick(%this) { echo("click" SPC %this.getName() SPC %this.getValue()); }
function Choice::onClick(%this) { echo("choice" SPC %this.getName() SPC %this.getValue()); }
function Box::onClick(%this) { echo("box" SPC %this.getValue() SPC %this.isActive()); }

new GuiStackControl(MenuStack) {
    Extent = "200 10"; Padding = 5;
    new GuiButtonCtrl(Play) { class = Menu; text = "Play"; Extent = "200 20"; };
    new GuiButtonCtrl(Sound) { class = Menu; buttonType = "ToggleButton"; Extent = "200 30"; Variable = "$pref::sound"; };
    new GuiRadioCtrl(Easy) { class = Choice; Extent = "200 10"; };
    new GuiRadioCtrl(Hard) { class = Choice; Extent = "200 10"; };
    new GuiCheckBoxCtrl(Tri) { class = Box; useInactiveState = true; Extent = "200 10"; };
};
Canvas.setContent(MenuStack);
echo("stack" SPC Play.getPosition() SPC Sound.getPosition() SPC Easy.getPosition() SPC MenuStack.getExtent());

Play.performClick();
Sound.performClick();
echo("sound" SPC $pref::sound);
Easy.performClick();
Hard.performClick();
echo("radio" SPC Easy.getValue() SPC Hard.getValue());
Tri.performClick();
Tri.performClick();
Tri.performClick();
Tri.setStateOn("-1");
echo("tri" SPC Tri.getValue() SPC Tri.isActive());
Tri.setStateOn("true");
echo("tri" SPC Tri.getValue());

// A button whose click deletes it, and one whose click deletes its neighbour.
function Gone::onClick(%this) { %this.delete(); echo("deleted itself"); }
function Killer::onClick(%this) { Victim.delete(); echo("deleted the victim"); }
MenuStack.add(new GuiButtonCtrl(Gone) { Extent = "200 20"; });
MenuStack.add(new GuiButtonCtrl(Killer) { Extent = "200 20"; });
MenuStack.add(new GuiButtonCtrl(Victim) { Extent = "200 20"; });
Gone.performClick();
Killer.performClick();
echo("after" SPC isObject(Gone) SPC isObject(Victim) SPC MenuStack.getExtent());

// Wrong objects and arguments.
MenuStack.performClick();
Play.updateStack();
Play.setStateOn();
echo("frame" SPC new GuiFrameSetCtrl(Frames).getColumnOffset(3));
Frames.setColumnOffset(0, 99);
Frames.removeRow();
Frames.removeRow();
new GuiTabBookCtrl(Book);
Book.add(new GuiControl(Loose));
Book.selectPage(9);
new GuiSliderCtrl(Slide) { range = "2 2"; };
Slide.setValue(5);
echo("slider" SPC Slide.getValue());
new GuiColorPickerCtrl(Picker);
Picker.setSelectorPos("");
echo("picker" SPC Picker.getSelectorPos() SPC Picker.getValue());
echo("END");
quit();
