// Remote console fixture: the test client logs in over loopback and ends the run with quit().
function startTelnet(%full, %readOnly)
{
   telnetSetParameters(@PORT@, %full, %readOnly);
}
startTelnet("fullpw", "readpw");
// The services hold the passwords now: a trace of them shows stars.
trace(true);
startTelnet("fullpw", "readpw");
trace(false);
echo("ready");
