// Without a socket layer both services refuse to listen.
telnetSetParameters(@PORT@, "fullpw", "readpw");
dbgSetParameters(@DBGPORT@, "dbgpw");
echo("ready");
