exec("data/ui.cs");
function entryTotal(%a, %b) { return %a + %b; }
echo("entry script ran: " @ entryTotal(1, 2));
