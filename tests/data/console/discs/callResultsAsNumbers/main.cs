// Results of script functions used at once as numbers read the same as the same results kept in
// a variable first and read back from their text.
echo("BEGIN");

function give(%v) { return %v; }
function giveJoined(%v) { return "" @ %v; }
function giveNothing(%v) { }
function giveFromCall(%v) { return give(%v); }
function giveLength(%v) { return strlen(%v); }
function giveSum(%a, %b) { return %a + %b; }
function giveBits(%a) { return %a | 0; }

// Each result as a float, as an integer, in a comparison and in a branch, straight from the
// call and through a variable. The checks are made per function so that every use is a call
// site of its own.
$checkBody = "%direct = FN(%v) + 0 SPC (FN(%v) | 0) SPC (FN(%v) * 2) SPC (FN(%v) - 16777217) SPC" SPC
    "(FN(%v) < 3) SPC (FN(%v) ? \"yes\" : \"no\");" SPC
    "%kept = FN(%v);" SPC
    "%viaText = %kept + 0 SPC (%kept | 0) SPC (%kept * 2) SPC (%kept - 16777217) SPC (%kept < 3) SPC" SPC
    "(%kept ? \"yes\" : \"no\");" SPC
    "echo(%label SPC \"[\" @ %kept @ \"]\" SPC %direct SPC" SPC
    "(%direct $= %viaText ? \"same\" : \"DIFF \" @ %viaText));";
function check(%label, %fn, %v) {
    if (!isFunction("check_" @ %fn))
        eval("function check_" @ %fn @ "(%label, %v) {" SPC strreplace($checkBody, "FN", %fn) SPC "}");
    call("check_" @ %fn, %label, %v);
}
function checkEach(%fn) {
    check(%fn @ " small", %fn, 5);
    check(%fn @ " zero", %fn, 0);
    check(%fn @ " two digits", %fn, 42);
    check(%fn @ " hundred", %fn, 100);
    check(%fn @ " negative", %fn, -7);
    check(%fn @ " negative two digits", %fn, -99);
    check(%fn @ " negative zero", %fn, 0 * -1);
    check(%fn @ " beyond a float's digits", %fn, 16777217);
    check(%fn @ " nine digits", %fn, 123456789);
    check(%fn @ " ten digits", %fn, 1234567890);
    check(%fn @ " largest", %fn, 2147483647);
    check(%fn @ " fraction", %fn, 2.5);
    check(%fn @ " million", %fn, 1000000 * 1);
    check(%fn @ " third", %fn, 1 / 3);
    check(%fn @ " text", %fn, "12abc");
    check(%fn @ " spaces", %fn, "  8");
    check(%fn @ " empty", %fn, "");
}
checkEach("give");
checkEach("giveJoined");
checkEach("giveNothing");
checkEach("giveFromCall");
checkEach("giveLength");
checkEach("giveBits");

// Calls written out, not through call(): the sites the interpreter compiles for each use.
echo(give(5) + 1 SPC give(-7) + 1 SPC give(2.5) + 1 SPC give(1234567890) + 1 SPC give("x") + 1);
echo((give(5) | 0) SPC (give(-7) | 0) SPC (give(2.5) | 0) SPC (give(1234567890) | 0) SPC (give("3x") | 0));
echo(giveSum(40, 2) * 1 SPC (giveSum(-1, -1) | 0) SPC giveSum(0.25, 0.5) + 0 SPC giveSum(999999, 1) + 0);
echo(giveNothing(1) + 1 SPC (giveNothing(1) | 0) SPC (give(0) ? "t" : "f") SPC (give(-1) ? "t" : "f"));
echo(give(give(give(7))) * give(6) SPC (give(9) << give(2)) SPC (give(100) % give(7)));

// Counting and summing with results in loops.
function fib(%n) { return %n < 2 ? %n : fib(%n - 1) + fib(%n - 2); }
%total = 0;
for (%i = 0; %i < 12; %i++)
    %total += fib(%i);
echo("fib total " @ %total SPC (fib(20) | 0) SPC fib(24) / 2);

// A function redefined between two runs of the same call site.
function site() { return give(3) + 1; }
echo("before " @ site());
function give(%v) { return %v * 10; }
echo("after " @ site());
echo("END");
