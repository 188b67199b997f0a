rem Arithmetic, comparison and logical rules.
echo(1 + 2 * 3 SPC (1 + 2) * 3 SPC 10 / 4 SPC 7 - 10)
echo(5 % 0 SPC -7 % 3 SPC 7 % -3 SPC 17 % 5)
echo(1 << 4 SPC 256 >> 2 SPC -16 >> 2 SPC (6 & 3) SPC (6 | 3) SPC (6 ^ 3) SPC ~0 SPC (1 << 70))
echo("precedence:" SPC 1 | 2 SPC 4)
echo((1 && 5) SPC (0 || 7) SPC (0 && 1) SPC (3 || 0))
$calls = 0
function bump() $calls++ return 1 end
$r = 3 || bump()
$r = 0 && bump()
echo("short circuit calls:" SPC $calls)
$r = 1 && bump()
echo("evaluated calls:" SPC $calls)
echo(!0 SPC !1 SPC !"" SPC !"abc" SPC !0.0)
echo((2 < 3) SPC (3 < 2) SPC (2 <= 2) SPC (3 >= 4) SPC (2 == 2.0) SPC (2 != 2))
$big = 16777216
$bigger = 16777217
echo("single precision equal:" SPC ($big == $bigger))
echo(-3.5 SPC -(2) SPC - -4)
$f = -3.5
echo("float view to int:" SPC ($f | 0))
echo(1 / 0 SPC -1 / 0)
echo(1 ? "yes" : "no" SPC 0 ? "yes" : "no")
echo(1 ? 2 : 3 ? 4 : 5)
echo(0 ? 2 : 0 ? 4 : 5)
if "true" then echo("literal true is true") end
$t = "true"
if $t then echo("wrong") else echo("variable holding true is false") end
echo("3" + "4" SPC "3" @ "4" SPC "2abc" * 2)
echo(0.1 + 0.2 SPC 1e10 SPC 123456789 SPC 1.0)
$i = 2147483647
$i++
echo("incremented:" SPC $i)
$n = 5
$n += 3
$n -= 1
$n *= 2
$n /= 4
echo($n)
$m = 7
$m %= 4
$m <<= 3
$m |= 1
$m ^= 3
$m &= 14
$m >>= 1
echo($m)
