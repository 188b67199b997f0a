// Two hundred thousand pending schedule calls: each either waits and runs, or is refused with 0
// and a console error while the script goes on; the game goes on either way.
function tick() {
    $ticks++;
}

function post(%count) {
    for (%i = 0; %i < %count; %i++)
        if (!schedule(500, 0, tick))
            $refused++;
}

function finish() {
    echo("check: every call that was taken ran" SPC ($ticks + $refused == 200000));
    quit();
}

post(200000);
echo("check: the script goes on");
schedule(1000, 0, finish);
