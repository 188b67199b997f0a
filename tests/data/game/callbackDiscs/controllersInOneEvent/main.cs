// One event makes three thousand chess controllers, starts each on a search and deletes it. Kept
// until the event ended, the controllers' engines would fill the heaps after about a hundred.
new CBrask(Setter);
Setter.SetTimeMode(2);
Setter.SetDepth(30);

function churn() {
    for (%i = 0; %i < 3000; %i++) {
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
