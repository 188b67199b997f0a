// Debugger fixture: waits for the client, then runs code spread over two more files.
dbgSetParameters(@DBGPORT@, "dbgpw", true);
echo("ready");
exec("lib.cs");
exec("run.cs");
