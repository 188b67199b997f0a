rem Packages activated and deactivated.
function greet() return "plain" end
function Tool::use() return "tool" end
package Loud
    function greet() return "LOUD " @ Parent::greet() end
    sub Tool::use() return "loud tool" end
end
package Quiet
    function greet() return "quiet " @ Parent::greet() end
end
function callGreet() return greet() end
echo(callGreet())
echo(isPackage(Loud) SPC isPackage(Quiet) SPC isPackage(Nothing))
activatePackage(Loud)
echo(callGreet() SPC Tool::use())
activatePackage(Quiet)
echo(callGreet())
deactivatePackage(Quiet)
echo(callGreet())
activatePackage(Quiet)
deactivatePackage(Loud)
echo(callGreet() SPC Tool::use())
activatePackage(Quiet)
echo(callGreet())
deactivatePackage(Quiet)
package Loud
    function later() return "defined while inactive" end
end
activatePackage(Loud)
echo(later() SPC greet())
function greet() return "redefined base" end
echo(greet())
deactivatePackage(Loud)
echo(greet())
activatePackage(Unknown)
deactivatePackage(Unknown)
echo("done")
