// A button whose profile's sounds were deleted is hovered and pressed, and an extended pop-up whose
// profile's child profile was deleted is woken, opened and chosen from, the way a player does it
// (the remote's pointer and A button, input.txt). Lines starting "check:" are compared.
function check(%t) { echo("check: " @ %t); }
createCanvas("Pointers");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
datablock AudioDescription(ClickDescription) { volume = 1; };
datablock AudioProfile(ClickSound) { filename = "click.wav"; description = ClickDescription; };
new GuiControlProfile(ChildProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControlProfile(ButtonProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
    soundButtonOver = ClickSound; soundButtonDown = ClickSound; };
new GuiControlProfile(MenuProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
    profileForChildren = ChildProfile; };
new GuiControl(Screen) {
    extent = "640 480";
    new GuiButtonCtrl(Play) { profile = ButtonProfile; position = "40 40"; extent = "100 30"; text = "Play";
        command = "check(\"play pressed\");"; };
    new GuiPopUpMenuCtrlEx(Colour) { profile = MenuProfile; position = "240 40"; extent = "120 20"; };
    new GuiControl(Ticker);
};
Colour.add("White", 1);
Colour.add("Black", 2);
function Colour::onSelect(%this, %id, %text) { check("colour " @ %id SPC %text); }

ClickSound.delete();
ChildProfile.delete();
check("sounds [" @ ButtonProfile.soundButtonOver @ "][" @ ButtonProfile.soundButtonDown @ "] children [" @
      MenuProfile.profileForChildren @ "]");
// Waking the screen wakes the pop-up.
Canvas.setContent(Screen);

function Ticker::onPreRender(%this) {
    $frame++;
    if ($frame == 30) {
        check("left " @ isObject(Play) SPC isObject(Colour) SPC Colour.getText());
        quit();
    }
}
