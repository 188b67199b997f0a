rem String operators.
$a = "Hello"
$b = "World"
echo($a @ $b)
echo($a SPC $b)
echo($a TAB $b)
echo($a NL $b)
echo(($a $= "hello") SPC ($a $= "Hellos") SPC ($a !$= "HELLO") SPC ($a !$= "x"))
echo(1 @ 2 + 3)
echo("n=" @ 1.50 @ ";" @ 2 * 1.5)
$s = ""
for $i = 0, $i < 5, $i++ do
    $s = $s @ $i end
echo($s)
$long = ""
for $i = 0, $i < 300, $i++ begin
    $long = $long @ "ab" end
echo("long length parts:" SPC ($long $= $long) SPC ($long + 0))
echo("equal numbers as strings:" SPC ("1.0" $= "1") SPC ("1.0" == "1"))
switch$ $a
    case "HELLO":
        echo("switch$ ignores case")
    default:
        echo("not reached")
end
