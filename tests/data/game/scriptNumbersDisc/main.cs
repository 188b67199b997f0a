// Numbers that are not finite, handed to the engine as a player's scripts would: a shape's flash
// and white-out, the shadow detail level, an AI player's destination, transform and scale, and
// whole numbers from floats. Each is refused or clamped; the walker still walks to where it was
// sent. Then long accented text, cut by characters.
echo("start");
new TSStatic(Floor) { shapeName = "rground.dts"; };
datablock PlayerData(Hero) { shapeFile = "figure.dts"; };
datablock StaticShapeData(Crate) { shapeFile = "rbox.dts"; };

function near(%pos) { return mFloatLength(getWord(%pos, 0), 1) SPC mFloatLength(getWord(%pos, 1), 1); }

new StaticShape(Box) { dataBlock = Crate; position = "10 10 0.5"; };
Box.setDamageFlash(0.25);
Box.setDamageFlash(0 / 0);
Box.setWhiteOut(1.25);
Box.setWhiteOut("nan");
echo("flash" SPC Box.getDamageFlash() SPC "white-out" SPC Box.getWhiteOut());

setShadowDetailLevel(0.5);
setShadowDetailLevel(0 / 0);
echo("shadows" SPC $pref::Shadows);
setShadowDetailLevel("inf");
echo("shadows" SPC $pref::Shadows);

new AIPlayer(Walker) { dataBlock = Hero; position = "0 0 0.5"; };
Walker.setMoveDestination("4 3 0");
Walker.setMoveDestination("nan 20 0");
Walker.setMoveSpeed("nan");
Walker.setAimLocation("1 inf 0");
echo("Walker walks to" SPC Walker.getMoveDestination());
Walker.setTransform("0 0 0.5 0 0 1 nan");
Walker.setScale("1 1 -inf");
echo("Walker scale" SPC Walker.getScale());

// The largest and smallest whole numbers, less 2147483600 to keep the transcript's ids apart.
echo("whole" SPC mFloor("1e20") - 2147483600 SPC mCeil("-1e20") + 2147483600 SPC mFloor("nan") SPC mCeil(2.5));

// Text cut at its limits keeps whole letters: 1024 of them in a text control, the last that fits
// in a dynamic field's 255 bytes.
$accented = "a";
for ($i = 0; $i < 1500; $i++)
    $accented = $accented @ "\xc3\xa9";
new GuiControlProfile(PlainProfile);
new GuiTextCtrl(Label) { Profile = PlainProfile; };
Label.setText($accented);
Box.note = $accented;
echo("text bytes" SPC strlen(Label.getValue()) - 2000 SPC strlen(Box.getDynamicField(0)));

// Whole numbers past the S32 range held at its bounds, the largest random draw below 1, a player
// name cut between whole characters, a bad channel named before a bad volume, and the time keeper's
// interval held to what one step takes (the largest one would stop every schedule, this one's too).
new MissionArea(Area);
Area.setArea(2147483648, "-4e9", 12.7, 0);
echo("area" SPC Area.getArea());
setRandomSeed(739806647);
echo("below one" SPC (getRandom() < 1));
echo("name bytes" SPC strlen(strToPlayerName("ABCDEFGHIJKLMNOé")));
echo("channel" SPC alxSetChannelVolume(40, "nan"));
$pref::timeManagerProcessInterval = 2147483647;

function finish() {
    echo("interval" SPC $pref::timeManagerProcessInterval);
    $pref::timeManagerProcessInterval = 0;
    echo("Walker at" SPC near(Walker.getPosition()));
    echo("end");
    quit();
}
schedule(4000, 0, finish);
