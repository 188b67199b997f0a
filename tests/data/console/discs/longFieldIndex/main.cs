// A field index longer than 255 bytes is cut there, between whole characters, and the script goes
// on: the field is the one its first 255 bytes name (254 when a character would be split).
echo("BEGIN");
%o = new ScriptObject();
for (%i = 0; %i < 300; %i++) {
   %long = %long @ "i";
   if (%i == 253)
      %first254 = %long;
   if (%i == 254)
      %first255 = %long;
}
%o.f[%long] = "kept";
echo("whole index: " @ %o.f[%long]);
echo("first 255 bytes: " @ %o.f[%first255]);
echo("first 254 bytes: [" @ %o.f[%first254] @ "]");
for (%i = 0; %i < 200; %i++) {
   %accented = %accented @ "é";
   if (%i == 126)
      %first127 = %accented;
}
%o.g[%accented] = "accented";
echo("whole accented index: " @ %o.g[%accented]);
echo("first 127 characters: " @ %o.g[%first127]);
echo("fields: " @ %o.getDynamicFieldCount());
%o.delete();
echo("deleted object: [" @ %o.f[%long] @ "]");
%o.f[%long] = "lost";
echo("went on");
echo("END");
