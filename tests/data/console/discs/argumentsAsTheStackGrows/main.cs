// Arguments pushed while the string stack grows: its buffer, its kept strings and its argument
// frames. Calls wait inside the arguments of calls that wait in turn, more than a hundred deep,
// with whole, negative and fractional numbers, texts and long texts for arguments.
echo("BEGIN");

function show(%a, %b, %c, %d, %e) {
    return %a @ "|" @ %b @ "|" @ %c @ "|" @ %d @ "|" @ strlen(%e) @ "|" @ (%a + %b + %c);
}

// Each level's call of show waits, with three numbers kept, for the level below, and each level
// passes a longer text down.
function deep(%n, %text) {
    if (%n <= 0)
        return strlen(%text);
    return show(%n, -%n * 3, %n / 4, deep(%n - 1, %text @ "ab" @ %n), %text);
}
%all = deep(130, "start");
echo(strlen(%all));
echo(getSubStr(%all, 0, 120));
echo(getSubStr(%all, strlen(%all) - 120, 120));

// As many arguments as a call takes, and more, each a number made as it is pushed.
function many(%a0, %a1, %a2, %a3, %a4, %a5, %a6, %a7, %a8, %a9, %a10, %a11, %a12, %a13, %a14, %a15,
              %a16, %a17, %a18) {
    return %a0 + %a1 + %a2 + %a3 + %a4 + %a5 + %a6 + %a7 + %a8 + %a9 + %a10 + %a11 + %a12 + %a13 +
           %a14 + %a15 + %a16 + %a17 + %a18 SPC %a0 SPC %a9 SPC %a18;
}
for (%i = 0; %i < 3; %i++)
    echo(many(%i, %i * 2, %i / 2, -%i, %i + 0.25, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, %i * 100,
              %i * 1000, %i * 10000, "surplus"));

// A long text ahead of the numbers moves them across the buffer's end as it grows.
%pad = "";
for (%i = 0; %i < 12; %i++) {
    for (%j = 0; %j < 1000; %j++)
        %pad = %pad @ "x";
    %shown = show(%i * 7, -%i, %i / 8, %pad, %pad);
    echo(strlen(%shown) SPC getSubStr(%shown, 0, 16) SPC getSubStr(%shown, strlen(%shown) - 16, 16) SPC
         many(%i, %pad, %i + 0.5));
}
echo("END");
