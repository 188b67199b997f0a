// Control flow.
for (%i = 0; %i < 10; %i++) {
    if (%i == 2)
        continue;
    if (%i == 5)
        break;
    echo("for" SPC %i);
}
%j = 0;
while (%j < 3) {
    echo("while" SPC %j);
    %j++;
}
%k = 10;
do {
    echo("do" SPC %k);
    %k++;
} while (%k < 10)
for (;;) {
    echo("endless loop left by break");
    break;
}
if (1) if (0) echo("wrong"); else echo("else binds to the inner if");
for (%a = 0; %a < 3; %a++)
    for (%b = 0; %b < 3; %b++) {
        if (%b > %a)
            break;
        echo(%a @ %b);
    }
function classify(%n) {
    switch (%n) {
        case 1:
            return "one";
        case 2 or 3:
            return "two or three";
        case 4:
            echo("four falls to nothing");
        default:
            return "other";
    }
    return "after switch";
}
for (%n = 1; %n <= 5; %n++)
    echo(%n SPC classify(%n));
function pick(%s) {
    switch$ (%s) {
        case "apple" or "pear":
            return "fruit";
        case "carrot":
            return "vegetable";
    }
    return "unknown";
}
echo(pick("APPLE") SPC pick("carrot") SPC pick("stone"));
$evals = 0;
function counted() { $evals++; return 3; }
switch (counted()) {
    case 1 or 2 or 3:
        echo("matched after" SPC $evals SPC "evaluations");
}
break;
continue;
echo("after stray break and continue");
if (0) {} else { echo("empty if block"); }
while (0) {}
echo("done");
