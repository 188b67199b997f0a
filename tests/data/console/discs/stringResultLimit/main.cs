// Functions that pad or grow a string from a number the script gives stop at 1 MiB (1048576
// bytes): up to it the result is whole, past it the call reports an error and returns its text.
echo("BEGIN");
echo(strlen(setWord("a", 1048574, "x")) SPC getWord(setWord("a", 1048574, "x"), 1048574));
echo(strlen(setField("a", 1048574, "x")) SPC getFieldCount(setField("a", 1048574, "x")));
echo(strlen(setRecord("a", 1048574, "x")) SPC getRecordCount(setRecord("a", 1048574, "x")));
echo("[" @ setWord("a", 1048575, "x") @ "]");
echo("[" @ setField("a b", 200000000, "x") @ "]");
echo("[" @ setRecord("a", 2147483647, "x") @ "]");
echo("[" @ setWord("a b c", 1, "y") @ "]");

// strreplace: 1024 x 1024 bytes is allowed, one more byte is not.
%k = "";
for (%i = 0; %i < 1024; %i++)
    %k = %k @ "k";
%s = "";
for (%i = 0; %i < 1024; %i++)
    %s = %s @ "a";
echo(strlen(strreplace(%s, "a", %k)));
echo(strlen(strreplace(%s @ "a", "a", %k)));
echo(strreplace("one two", "o", "00"));
echo("END");
