// A schedule every 10 ms makes and deletes 200 objects with a 16 KiB field each; the first pass
// catches up about a second of them at once. A deleted object's onRemove still reads its fields;
// a method that deletes its own object keeps the field's text it was given.
function grow(%text, %times) {
    for (%i = 0; %i < %times; %i++)
        %text = %text @ %text;
    return %text;
}
$big = grow("0123456789abcdef", 10);

function Keeper::consume(%this, %text) {
    %this.delete();
    echo("check: argument kept" SPC strlen(%text) SPC "field after delete '" @ %this.payload @ "'");
}
new ScriptObject(Kept) { class = Keeper; payload = $big; };
Kept.consume(Kept.payload);

function Churned::onRemove(%this) {
    if (strlen(%this.payload) != 16384)
        $lost++;
}

function churn() {
    for (%i = 0; %i < 200; %i++) {
        %o = new ScriptObject() { class = Churned; payload = $big; };
        %o.delete();
    }
    $rounds++;
    if ($rounds == 150) {
        echo("check: 150 rounds, onRemove lost" SPC $lost + 0 SPC "payloads");
        quit();
        return;
    }
    schedule(10, 0, churn);
}
schedule(10, 0, churn);
