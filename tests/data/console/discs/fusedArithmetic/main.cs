// Loops and arithmetic on locals, with the counters changed by eval, objects deleted by their
// own methods inside the loop and methods called on objects that are not there.
echo("BEGIN");
function counters(%n) {
    %sum = 0;
    for (%i = 0; %i < %n; %i++)
        %sum = %sum + %i * 2 - %i;
    echo("sum " @ %sum @ " i " @ %i);
    %x = 10;
    %x -= 2.5;
    %x *= 3;
    %x /= 4;
    %x++;
    echo("x " @ %x @ " int view " @ (%x | 0));
    %neg = -3.75;
    %neg -= 1;
    echo("neg " @ %neg @ " int view " @ (%neg | 0));
    %t = "-3";
    echo("text int view " @ (%t | 0) @ " " @ (%t + 1));
    for (%j = 5; %j > %i - 8; %j--) {
        if (%j == 3)
            continue;
        %acc = %acc + %j * %j;
    }
    echo("acc " @ %acc @ " j " @ %j);
    %big = 4294967295;
    %big *= 2;
    echo("big " @ %big @ " int view " @ (%big | 0) @ " zero " @ %big / 0);
}
counters(10);

function evalCounter() {
    for (%i = 0; %i < 10; %i++) {
        if (%i == 2)
            eval("%i = 7;");
        echo("i " @ %i);
    }
}
evalCounter();

function Counter::step(%this, %k) {
    %this.total = %this.total + %k;
    if (%k >= 3)
        %this.delete();
    return %k * 2;
}
function deleting() {
    new ScriptObject(C1) { class = "Counter"; total = 0; };
    %c = "C1";
    %r = 0;
    for (%k = 0; %k < 5; %k++)
        %r = %r + %c.step(%k);
    echo("r " @ %r @ " exists " @ isObject(%c));
}
deleting();

function wrong() {
    %w = 0;
    for (%k = 0; %k < 2; %k++)
        %w = %w + "nothere".step(%k) + 1;
    echo("w " @ %w);
    %w = %w * %missing + %missing;
    echo("w " @ %w);
}
wrong();
echo("END");
