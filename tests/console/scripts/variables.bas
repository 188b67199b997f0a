rem Local, global and array variables.
$Global = "g"
echo($global SPC $GLOBAL)
%local = "l"
echo(%local SPC %LOCAL)
function scope()
    echo("inside:" SPC %local @ "|" @ $global)
    %local = "inner"
    $global = "changed"
end
scope()
echo("after:" SPC %local SPC $global)
$arr[0] = "zero"
$arr[1] = "one"
$arr["key"] = "keyed"
echo($arr0 SPC $arr1 SPC $arrkey SPC $arr[1])
$grid[1, 2] = "cell"
echo($grid1_2 SPC $grid[1, 2])
%i = 3
$arr[%i + 1] = "four"
echo($arr4)
$x = $y = 5
echo($x SPC $y)
echo("undefined:[" @ $neverSet @ "]")
$Con::warnUndefinedVariables = 1
echo("warned:[" @ $neverSet2 @ "]")
$Con::warnUndefinedVariables = 0
$copy = $arr[0]
echo($copy)
$n = 10
$n++
$n--
$n--
echo($n)
$str = "12abc"
$str++
echo($str)
$ns::var = "namespaced"
echo($ns::var SPC $NS::VAR)
