rem eval shares the caller's frame (the evaluated texts are in the main syntax).
$r = eval("return 1 + 2;")
echo("[" @ $r @ "]")
echo("[" @ eval("1 + 2;") @ "]")
eval("$fromEval = \"set by eval\";")
echo($fromEval)
function useEval(%x)
    eval("%y = %x * 2;")
    echo("local from eval:" SPC %y)
    return eval("return %x @ %y;")
end
echo(useEval(21))
eval("function madeByEval() { return \"made\"; }")
echo(madeByEval())
echo("[" @ eval("") @ "]")
function evalReturn() return eval("return \"returned\";") end
echo(evalReturn())
%topLocal = "top"
eval("echo(%topLocal);")
