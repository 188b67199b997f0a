// Packages activated and deactivated.
function greet() { return "plain"; }
function Tool::use() { return "tool"; }
package Loud {
    function greet() { return "LOUD " @ Parent::greet(); }
    function Tool::use() { return "loud tool"; }
};
package Quiet {
    function greet() { return "quiet " @ Parent::greet(); }
};
function callGreet() { return greet(); }
echo(callGreet());
echo(isPackage(Loud) SPC isPackage(Quiet) SPC isPackage(Nothing));
activatePackage(Loud);
echo(callGreet() SPC Tool::use());
activatePackage(Quiet);
echo(callGreet());
deactivatePackage(Quiet);
echo(callGreet());
activatePackage(Quiet);
deactivatePackage(Loud);
echo(callGreet() SPC Tool::use());
activatePackage(Quiet);
echo(callGreet());
deactivatePackage(Quiet);
package Loud {
    function later() { return "defined while inactive"; }
};
activatePackage(Loud);
echo(later() SPC greet());
function greet() { return "redefined base"; }
echo(greet());
deactivatePackage(Loud);
echo(greet());
activatePackage(Unknown);
deactivatePackage(Unknown);
echo("done");
