rem Literals and escapes (a float needs digits before its point here).
echo("plain text")
echo('tagged text is shown in its tag form once registered')
echo(42 SPC -17 SPC 0x1F SPC 0XfF SPC 007)
echo(1.5 SPC 0.25 SPC 1e3 SPC 2.5E-3 SPC 0.1)
echo(true SPC false)
echo("tab[\t] quote[\"] apostrophe[\'] backslash[\\]")
echo("hex[\x41\x62] unknown escape[\q]")
echo("line one\nline two")
echo("a" NL "b")
echo("a" TAB "b")
echo("a" SPC "b" @ "c")
$c = "x\c0y"
echo("colour codes[" @ $c @ "][" @ "\c0" @ "]")
$v = break
echo($v)
echo(bareWord)
echo("" @ "" @ "")
