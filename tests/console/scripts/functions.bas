rem Functions, arguments and calls to natives.
function add(%a, %b) return %a + %b end
echo(add(2, 3))
echo(add(2) @ "|")
echo(add(1, 2, 3))
function noReturn() %x = 1 end
echo("[" @ noReturn() @ "]")
sub lastString() echo("side effect") end
echo("[" @ lastString() @ "]")
function setGlobal($g) return $g end
setGlobal("bound to a global")
echo($g)
function fact(%n) if %n <= 1 then return 1 end return %n * fact(%n - 1) end
echo(fact(10))
function empty() end
echo("[" @ empty() @ "]")
function redefine() return "first" end
function redefine() return "second" end
echo(redefine())
echo(nativeSum(1, 2) SPC nativeSum(1, 2, 3))
echo("[" @ nativeSum(1) @ "]")
echo("[" @ nativeSum(1, 2, 3, 4) @ "]")
echo(nativeHalf(5) SPC nativeHalf(5) + 1 SPC nativeIsEmpty("") SPC nativeIsEmpty("x"))
echo(nativeArgCount(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25))
nativeVoid()
%v = nativeVoid()
echo(nativeEcho("through the return area") SPC nativeEcho(nativeEcho("twice")))
noSuchFunction(1, 2)
echo("[" @ noSuchFunction() @ "]")
echo(call("add", 20, 22))
function deep(%n) if %n > 0 then return deep(%n - 1) end return "bottom" end
echo(deep(500))
trace(1)
function traced(%a, %b) return %a @ %b end
traced("x", "y")
trace(0)
echo(isFunction("add") SPC isFunction("nothingHere"))
rem Runaway recursion is stopped with a script error that unwinds every script frame.
function runaway(%n) return runaway(%n + 1) end
echo("[" @ runaway(0) @ "]")
echo("not reached: the whole execution unwinds")
