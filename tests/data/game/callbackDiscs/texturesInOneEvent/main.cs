// One event makes and deletes two hundred thousand shapes, each with a texture of its own in the
// graphics emulation. Kept until the next buffer swap, the deleted textures would fill the heaps
// after about 177,000 shapes; nothing draws them, so they go as they are deleted.
createCanvas("Churn");
function churn() {
    for (%i = 0; %i < 200000; %i++) {
        %o = new TSStatic() { shapeName = "sbody.dts"; };
        if (!isObject(%o))
            break;
        %o.delete();
    }
    echo("check: made and deleted " @ %i @ " shapes in one event");
    quit();
}
schedule(0, 0, churn);
