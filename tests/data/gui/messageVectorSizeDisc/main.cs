// A chat history of 1,000 messages of 200 words shown in a control 20 pixels wide: attaching wraps
// the first messages into lines of a character or two until the control's lines reach their
// bound, says so once, and gives each later message one line; a wrong object is refused, and
// deleting the vector while attached leaves the control one line high.
createCanvas("Brask Zarod");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControlProfile(Chat) { fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControl(Screen) { extent = "640 480";
    new GuiMessageVectorCtrl(View) { profile = Chat; extent = "20 20"; };
};
Canvas.setContent(Screen);

new MessageVector(One);
One.pushBackLine("x", 0);
View.attach(One);
$line = getWord(View.getExtent(), 1);
echo("check: one line is " @ ($line > 0 ? "as high as the font" : "missing"));

%words = "word0";
for (%w = 1; %w < 200; %w++)
    %words = %words SPC "word" @ %w;
new MessageVector(Log);
for (%i = 0; %i < 1000; %i++)
    Log.pushBackLine(%words, %i);
echo("check: attached " @ View.attach(Log));
%lines = getWord(View.getExtent(), 1) / $line;
echo("check: lines within the bound and one for each later message: " @ (%lines > 32768 && %lines <= 32768 + 1000));

echo("check: a wrong object: " @ View.attach(Screen));
Log.delete();
echo("check: the vector deleted while attached leaves " @ getWord(View.getExtent(), 1) / $line @ " line");
quit();
