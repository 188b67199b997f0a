// The profile screen with every slot taken by a name of the longest kind the name field takes (15
// characters: wide letters, accented capitals, an ordinary name with blanks) and records of one
// and of many games, in the console's language. Each line of text on the screen is measured in its
// own font: one wider than its label is cut, a label that reaches into a button is drawn over, and
// lines closer than a line's pitch are drawn into each other. All are reported.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

new GuiControlProfile(ZTextMeasure) {
   fontType = "DejaVu Sans"; fontSize = 14; autoSizeWidth = true; autoSizeHeight = true;
};

$Names = "WWWWWWWWWWWWWWW" TAB "ÁÉÍÓÚÑÁÉÍÓÚÑÁÉÍ" TAB "MARÍA JOSÉ DE L" TAB "Maria Jose Luz" TAB
         "MMMMMMMMMMMMMMM" TAB "ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ" TAB "@@@@@@@@@@@@@@@" TAB "WWWWWWWWWWWWWWW" TAB
         "ÆÆÆÆÆÆÆÆÆÆÆÆÆÆÆ";

function begin()
{
   Profiles::start();
   Canvas.hideCursor();
   for (%i = 0; %i < getFieldCount($Names); %i++)
      Profiles::create(%i + 1, getField($Names, %i));
   // Records of one game and of many: "1 won" but "1234 lost".
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(8);
   Brask.ProfileSetGamesWon(1);
   Brask.ProfileSetGamesTied(1);
   Brask.ProfileSetGamesLost(1);
   Brask.SetActiveProfile(9);
   Brask.ProfileSetGamesWon(1234);
   Brask.ProfileSetGamesTied(5678);
   Brask.ProfileSetGamesLost(9012);
   Brask.SetActiveProfile(%active);
   echo("language: " @ tr("won"));
   ProfileScreen::open();
   schedule(100, 0, "check");
}

function check()
{
   %gui = ProfileGui;
   %m = new GuiTextCtrl() { profile = "ZTextMeasure"; position = "0 0"; extent = "1 1"; };
   %lines = 0;
   %faults = 0;
   for (%i = 0; %i < %gui.getCount(); %i++)
   {
      %c = %gui.getObject(%i);
      if (%c.getClassName() !$= "GuiTextCtrl" || !isLine(%c))
         continue;
      %lines++;
      %m.setText(%c.getValue());
      %width = getWord(%m.getExtent(), 0);
      $Measure::height = getWord(%m.getExtent(), 1);
      if (%width > getWord(%c.getExtent(), 0))
      {
         %faults++;
         echo("cut: " @ %c.getValue() @ " (" @ %width @ " in " @ getWord(%c.getExtent(), 0) @ ")");
      }
      for (%k = 0; %k < %gui.getCount(); %k++)
      {
         %o = %gui.getObject(%k);
         %button = %o.profile.getName() $= "ZButtonFill";
         if (%k == %i || !(%button || isLine(%o)))
            continue;
         if (%button ? overlaps(%c, %o) : (%k > %i && rowsCross(%c, %o)))
         {
            %faults++;
            echo("over: " @ %c.getValue() @ " and " @ (%button ? %o.getObject(0).getText() : %o.getValue()));
         }
      }
   }
   %m.delete();
   echo("lines: " @ %lines @ ", faults: " @ %faults);
   echo("END");
}

// The row a label draws its text in: the font's height, centred in the label.
function textTop(%c)
{
   return getWord(%c.getPosition(), 1) + ((getWord(%c.getExtent(), 1) - $Measure::height) >> 1);
}

// Lines of 14-pixel letters need 17 rows from one to the next: the font's height also holds the
// room for accents over capitals, which may reach into the descent of the line above.
$Measure::pitch = 17;

function rowsCross(%a, %b)
{
   %ax = getWord(%a.getPosition(), 0);
   %bx = getWord(%b.getPosition(), 0);
   %apart = textTop(%a) - textTop(%b);
   return %ax < %bx + getWord(%b.getExtent(), 0) && %bx < %ax + getWord(%a.getExtent(), 0) &&
          %apart < $Measure::pitch && -%apart < $Measure::pitch;
}

// The screen's lines of text, in the measurer's font.
function isLine(%c)
{
   %p = %c.profile.getName();
   return %p $= "ZText" || %p $= "ZTextDim";
}

function overlaps(%a, %b)
{
   %ax = getWord(%a.getPosition(), 0);
   %ay = getWord(%a.getPosition(), 1);
   %bx = getWord(%b.getPosition(), 0);
   %by = getWord(%b.getPosition(), 1);
   return %ax < %bx + getWord(%b.getExtent(), 0) && %bx < %ax + getWord(%a.getExtent(), 0) &&
          %ay < %by + getWord(%b.getExtent(), 1) && %by < %ay + getWord(%a.getExtent(), 1);
}
