// Scripts of up to 1 MiB (1048576 bytes) compile, however densely written; a longer one is refused
// before it is compiled, with an error naming it. Each file is written here, then run.
$Scripts::ignoreDSOs = true;
echo("BEGIN");
%pairs = "+1";
for (%i = 0; %i < 19; %i++)
    %pairs = %pairs @ %pairs;
%letters = strreplace(getSubStr(%pairs, 0, 524284), "+1", "aa");

// Each file holds its text and a line end of two bytes.
function write(%name, %text) {
    %f = new FileObject();
    %f.openForWrite(%name);
    %f.writeLine(%text);
    %f.close();
    %f.delete();
}
// 524284 additions: 8 + 2 x 524284 bytes, the limit exactly.
write("made/chain.cs", "$x=1 " @ getSubStr(%pairs, 0, 1048568) @ ";");
echo(exec("made/chain.cs") SPC $x);
// One byte more.
write("made/longer.cs", "$x=1  " @ getSubStr(%pairs, 0, 1048568) @ ";");
$x = "unchanged";
echo(exec("made/longer.cs") SPC $x);
// A string literal as long as the limit allows.
write("made/literal.cs", "$s=\"" @ %letters @ getSubStr(%letters, 0, 524284) @ "\";");
echo(exec("made/literal.cs") SPC strlen($s));
// Text evaluated directly is held to the same limit.
echo("[" @ eval("$y = 2;" @ %letters @ %letters @ %letters) @ "] [" @ $y @ "]");
echo("END");
