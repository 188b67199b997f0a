// Status lines whose text sits on the baseline alone ("l", "a" and "n": no descenders): on one
// line, wrapped onto two, and wrapped at the small size. The test reads from the picture that
// every glyph of a line ends on the same row. Each control stands a whole number of rows from
// the game screen's own, so its lines fall between rows as that one's do.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   Canvas.hideCursor();
   %word = "llana";
   %text[0] = %word SPC %word SPC %word;
   %text[1] = %text[0];
   for (%i = 0; %i < 9; %i++)
      %text[1] = %text[1] SPC %word;
   %text[2] = %text[1];
   for (%i = 0; %i < 12; %i++)
      %text[2] = %text[2] SPC %word;
   %gui = Screen::make("BaselineGui", "");
   for (%k = 0; %k < 3; %k++)
   {
      %status = Screen::status(%gui);
      %status.position = "16" SPC (60 + 80 * %k);
      Screen::setStatus(%status, %text[%k]);
      echo("status " @ %k @ ": scale " @ %status.scale);
   }
   Screen::show(%gui, "");
   echo("END");
}
