// Single values that once sized a call's work without bound. Whole-number arguments of the string
// functions saturate as script numbers do (4000000000 wrapped to a negative count and answered
// "", and 4e+09 read as 4), and a pattern of a thousand '*a' pieces matches in time linear in its
// length (it never returned, matched against one 40-letter global). A constant written bare is the
// number it writes too: beyond the signed 32 bits it stands as its digits, never its low 32 bits.
echo("BEGIN");
echo("getSubStr:" SPC getSubStr("hello", 1, "4000000000"));
echo("getSubStr of a bare constant:" SPC getSubStr("hello", 1, 4000000000));
echo("bare constants:" SPC 2147483647 SPC -2147483648 SPC (2147483648 > 0) SPC (4294967295 > 0) SPC (-2147483648 < 0) SPC 4294967296 SPC (4000000000 + 1));
echo("getSubStr from a sum: [" @ getSubStr("hello", 2000000000 + 2000000000, 2) @ "]");
echo("getSubStr past the end: [" @ getSubStr("hello", "4000000000", 2) @ "]");
echo("getSubStr below: [" @ getSubStr("hello", "-4000000000", 2) @ "]");
echo("getWords:" SPC getWords("a b c d", 1, "4000000000"));
echo("getWord past 2^32: [" @ getWord("a b c", "4294967297") @ "]");
echo("removeWord at 2^32:" SPC removeWord("a b c", "4294967296"));
echo("strpos:" SPC strpos("hello", "l", "4000000000"));
$aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab = 1;
%pattern = "$";
for (%i = 0; %i < 1000; %i++)
    %pattern = %pattern @ "*a";
export(%pattern @ "b");
echo("a thousand pieces: matched nothing");
export("$*a*a*a*a*a*a*a*a*a*a*a*a*ab");
deleteVariables(%pattern @ "b");
echo("kept:" SPC $aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab);
echo("END");
