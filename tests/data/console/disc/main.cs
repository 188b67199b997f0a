// Entry script of the test disc: shows that brask runs it through the console.
function entryTotal(%a, %b) { return %a + %b; }
echo("entry script ran: " @ entryTotal(1, 2));
