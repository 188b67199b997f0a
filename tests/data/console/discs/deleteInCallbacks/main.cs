// Objects that delete themselves from their own callbacks while script declares or uses them.
echo("BEGIN");
function Gone::onAdd(%this) { echo("onAdd deletes"); %this.delete(); }
%o = new ScriptObject(G1) { class = "Gone"; };
echo("after new: [" @ %o @ "] " @ isObject(G1));
function Nested::onAdd(%this) { %this.delete(); }
new SimGroup(Grp) { new ScriptObject(N1) { class = "Nested"; }; new ScriptObject(N2); };
echo("group " @ Grp.getCount() SPC isObject(N1) SPC isObject(N2));
function Selfish::kill(%this) { %this.delete(); return isObject(%this); }
new ScriptObject(S1) { class = "Selfish"; };
echo("kill [" @ S1.kill() @ "]");
function Rem::onRemove(%this) { %this.delete(); }
new ScriptObject(R1) { class = "Rem"; };
R1.delete();
echo("removed " @ isObject(R1));
function Later::onAdd(%this) { %this.schedule(0, "delete"); }
new ScriptObject(L1) { class = "Later"; };
echo("later " @ isObject(L1));
echo("END");
