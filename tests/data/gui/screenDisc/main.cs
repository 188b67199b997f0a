// A menu screen with a dialog on top and the pointer's cursor, built the way a disc's scripts
// build one; the test compares the last frame with its golden picture.
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(Backdrop) { opaque = true; fillColor = "30 50 90 255"; };
new GuiControlProfile(Panel) { opaque = true; fillColor = "60 80 130 255"; border = 4;
    bevelColorHL = "200 210 255 255"; bevelColorLL = "10 10 30 255"; borderColor = "90 100 160 255"; };
new GuiControlProfile(Sunken) { opaque = true; fillColor = "20 30 50 255"; border = 3;
    bevelColorHL = "200 210 255 255"; bevelColorLL = "0 0 0 255"; borderColorNA = "120 120 120 255"; };
new GuiControlProfile(DialogFrame) { opaque = true; fillColor = "120 40 40 255"; border = 5;
    borderColor = "255 220 220 255"; };
new GuiControlProfile(Clear);
new GuiCursor(Arrow) { bitmapName = "arrow"; hotSpot = "0 0"; };

createCanvas("Brask Zarod");
new GuiControl(Menu) { Profile = Backdrop;
    new GuiControl() { Profile = Panel; Position = "40 40"; Extent = "240 300";
        new GuiControl() { Profile = Sunken; Position = "20 20"; Extent = "200 40"; };
        new GuiControl() { Profile = Sunken; Position = "20 80"; Extent = "200 40"; };
        new GuiControl() { Profile = Sunken; Position = "20 140"; Extent = "200 40"; Visible = false; };
    };
};
new GuiControl(Confirm) { Profile = Clear;
    new GuiControl() { Profile = DialogFrame; Position = "320 200"; Extent = "240 120";
        new GuiControl() { Profile = Panel; Position = "20 70"; Extent = "90 30"; };
        new GuiControl() { Profile = Panel; Position = "130 70"; Extent = "90 30"; };
    };
};
Canvas.setContent(Menu);
Canvas.pushDialog(Confirm, 1);
Canvas.setCursor(Arrow);
Canvas.setCursorPos(400, 290);
