// Ghost indexes as a disc's scripts ask for them on a connection that ghosts nothing: every
// lookup answers "none", and what is not a replicated object is an error.
echo("BEGIN");
%c = new NetConnection();
echo("ghost 0: " @ %c.resolveGhostID(0));
echo("ghost -1: " @ %c.resolveGhostID(-1));
echo("ghost 4096: " @ %c.resolveGhostID(4096));
echo("ghost text: " @ %c.resolveGhostID("knight"));
echo("object 0: " @ %c.resolveObjectFromGhostIndex(0));
echo("object 99999: " @ %c.resolveObjectFromGhostIndex(99999));
%o = new SimpleNetObject(Herald);
echo("never ghosted: " @ %c.getGhostID(%o));
echo("by name: " @ %c.getGhostID(Herald));
echo("a connection: " @ %c.getGhostID(%c));
echo("nothing: " @ %c.getGhostID("NoSuchObject"));
%o.delete();
echo("deleted: " @ %c.getGhostID(%o));
%c.resolveGhostID();
%c.getGhostID(1, 2);
%c.delete();
echo("END");
