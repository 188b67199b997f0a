// One event makes and deletes a million objects, then a hundred and fifty chess controllers, each
// started on a search before it is deleted. Kept until the event ended, the shells would fill the
// heaps after about 270,000 objects, and the controllers' engines after about a hundred.
new CBrask(Setter);
Setter.SetTimeMode(2);
Setter.SetDepth(30);

function churn() {
    for (%i = 0; %i < 1000000; %i++) {
        %o = new ScriptObject() { kept = %i; };
        %o.delete();
    }
    echo("check: made and deleted a million objects in one event: " @ (%i == 1000000));
    for (%i = 0; %i < 150; %i++) {
        %c = new CBrask();
        %c.Init();
        %c.GetMove();
        %c.delete();
    }
    echo("check: made, started and deleted " @ %i @ " controllers in one event");
    Setter.delete();
    quit();
}
schedule(0, 0, churn);
