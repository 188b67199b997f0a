// Transformed and wave-animated bitmaps as a disc's scripts meet them.
echo("BEGIN");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Fx");
new GuiControl(Screen) { extent = "640 480";
    new GuiBitmapExCtrl(Ex) { position = "10 10"; extent = "64 64"; bitmap = "missing"; };
    new GuiBitmapFxCtrl(Fx) { position = "100 10"; extent = "64 64"; AlphaFunction = "Sin"; AlphaBase = 0.5; };
};
Canvas.setContent(Screen);
Ex.setAngle(370);
Ex.setScale(0, -2);
Ex.setFlip(5, 0);
Ex.setPivot(-3, 4);
Ex.setColor(0.5, 1, 300, 1);
echo("ex: " @ Ex.getAngle() @ " | " @ Ex.getScale() @ " | " @ Ex.getFlip() @ " | " @ Ex.getPivot() @ " | " @ Ex.getColor());
Ex.SrcBlend = "ONE"; Ex.DstBlend = "DST COLOR";
echo("blend: " @ Ex.SrcBlend @ " / " @ Ex.DstBlend);
echo("fx alpha: " @ Fx.getWaveAlpha());
Fx.setWaveAngle("sawtooth", 0, 720, 1, 0);
Fx.setWaveScaleX("no such wave", 1, 2, 3, 4);
Fx.setWaveAlphaPhase(0.25);
echo("fx angle: " @ Fx.getWaveAngle() @ " | scale x: " @ Fx.getWaveScaleX() @ " | alpha: " @ Fx.getWaveAlpha());

// Wrong argument counts and wrong objects are refused.
Ex.setAngle();
Fx.setWaveColor(Sin);
GuiBitmapExCtrl::setAngle(Screen, 45);
GuiBitmapFxCtrl::setWaveAngle(Ex, Sin, 0, 1, 1, 0);
echo("ex still: " @ Ex.getAngle() @ ", angle wave of Ex: [" @ Ex.getWaveAngle() @ "]");

// A control that deletes itself from its own wake callback.
function Doomed::onWake(%this) {
    %this.setAngle(90);
    echo("deleting from onWake");
    %this.delete();
}
Screen.add(new GuiBitmapFxCtrl(Doomed) { extent = "10 10"; bitmap = "missing"; AngleFunction = "Square"; });
echo("doomed gone: " @ !isObject(Doomed));
function Ex::onWake(%this) {
    echo("ex wakes, angle " @ %this.getAngle());
    %this.delete();
}
new GuiControl(Blank);
Canvas.setContent(Blank);
Canvas.setContent(Screen);
echo("ex gone: " @ !isObject(Ex) @ ", fx alive: " @ isObject(Fx));
Screen.delete();
Blank.delete();
echo("END");
