// Script listeners answer a dispatch with texts longer than the call's return area: the texts the
// dispatch hands each listener must stay what the script passed.
echo("BEGIN");
function longAnswer(%length) {
   %s = "1";
   while (strlen(%s) < %length) %s = %s @ "x";
   return %s;
}
function Listener::onMessageReceived(%this, %queue, %event, %data) {
   echo(%this.getName() SPC %queue SPC %event SPC %data);
   return longAnswer(%this.length);
}
registerMessageQueue("Q");
new ScriptMsgListener(Short) { class = "Listener"; length = 1001; };
new ScriptMsgListener(Long) { class = "Listener"; length = 2000; };
registerMessageListener("Q", Short);
registerMessageListener("Q", Long);
echo("delivered " @ dispatchMessage("Q", "myEvent", "myData"));
echo("END");
