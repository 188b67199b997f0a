// The loading beat comes due while a new controller's Init reads its game collections; the bar's
// script starts the same controller. The beat runs once the first Init has returned, so the second
// Init replaces what the first made instead of making a second engine under it.
function updateLoadingBar() {
    $beats++;
    if ($beats > 1)
        return;
    echo("check: beat starts the controller again");
    B.Init();
}
enableHeartBeat();

function start() {
    new CBrask(B);
    B.Init();
    echo("check: Init returned at " @ B.GetFEN() @ (($beats > 0) ? " after the beat" : " without a beat"));
    disableHeartBeat();
    B.delete();
    quit();
}
schedule(2500, 0, start);
