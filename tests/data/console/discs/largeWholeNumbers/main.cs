// Whole numbers beyond a float's digits, as a disc's script meets them.
echo("BEGIN");
echo("negative literal " @ -2147483647 SPC (-2147483647 | 0));
echo("literals " @ (16777217 == 16777217) SPC (16777216 == 16777217));
$v = 16777217;
echo("variable " @ $v SPC ($v == 16777217) SPC ($v | 0) SPC ($v + 0));
$a = 16777216;
$b = 16777217;
echo("two variables " @ ($a == $b));
function compare(%x, %y) { return %x == %y; }
echo("arguments " @ compare(16777217, 16777217) SPC compare(16777216, 16777217));
echo("END");
quit();
