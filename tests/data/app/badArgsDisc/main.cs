// The shell's script functions called the wrong way, and objects deleted from their own callbacks.
echo("set device: " @ setDisplayDevice("Nothing"));
echo("resolution list: [" @ getResolutionList(1234) @ "]");
echo("full-screen only: " @ isDeviceFullScreenOnly(""));
echo("driver: [" @ getVideoDriverInfo() @ "]");
echo("res: " @ getRes() @ " set: " @ setRes(-5, "x"));
echo("switch depth: " @ switchBitDepth());
videoSetGammaCorrection("not a number");
echo("redbook name: [" @ redbookGetDeviceName(-5) @ "] " @ redbookGetLastError());
echo("redbook play: " @ redbookPlay("x") @ " " @ redbookGetLastError());
saveJournal("../outside.jnl");
saveJournal("/tmp/absolute.jnl");
playJournal("/nonexistent/journal.jnl", true);
DumpUnflaggedAllocs("/tmp/unflagged.txt");
mathInit(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
setDisplayDevice();
echo("net port: " @ setNetPort("abc"));
echo("language: " @ getLanguageCode(1));

new ScriptObject(SelfDeleter);
function SelfDeleter::gone(%this) { %this.delete(); echo("deleted itself: " @ isObject(SelfDeleter)); }
SelfDeleter.schedule(5, gone);
function onExit() { GlobalActionMap.delete(); echo("onExit deleted the global map: " @ !isObject(GlobalActionMap)); }
