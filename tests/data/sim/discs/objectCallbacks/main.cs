// Objects that delete themselves from their own onAdd, message and event callbacks.
function check(%t) { echo("check: " @ %t); }
function SelfKill::onAdd(%this) { check("onAdd " @ %this.getName()); %this.delete(); }
%o = new ScriptObject(A) { class = SelfKill; };
check("ScriptObject made " @ %o @ " exists " @ isObject(A));
%l = new ScriptMsgListener(SelfKill);
check("listener made " @ %l @ " exists " @ isObject(SelfKill));
function UndoScriptAction::onAdd(%this) { check("action onAdd"); %this.delete(); }
%u = new UndoScriptAction();
check("action made " @ %u);
function Message::onAdd(%this) { check("msg onAdd"); %this.delete(); }
%m = new Message();
check("message " @ %m);
function ML::onMessageReceived(%this, %q, %e, %d) { check("ML got " @ %e); %this.delete(); return 1; }
new ScriptMsgListener(ML); registerMessageListener("Q", ML);
new MessageForwarder(FW) { toQueue = "Q"; };
function FW::onMessageReceived(%this, %q, %e, %d) { check("FW got " @ %e); %this.delete(); return 1; }
registerMessageListener("P", FW);
check("dispatch " @ dispatchMessage("P", "hello", "x"));
new EventManager(EM) { queue = "E"; };
EM.registerEvent("Go");
new ScriptObject(Sub);
function Sub::onGo(%this, %d) { check("Sub go " @ %d); EM.delete(); return 1; }
EM.subscribe(Sub, "Go");
check("post " @ EM.postEvent("Go", "now"));
function SelfGroup::onRemove(%this) { check("onRemove"); %this.delete(); }
new ScriptObject(G) { class = SelfGroup; };
G.delete();
check("done");
