rem The texts evaluated here are in the main syntax, so their errors read as there.
$ScriptError = ""
evalNamed("broken.cs", "$ok = \"ran\";\n$x = ;\n$after = 1;")
echo("before the error:" SPC $ok SPC "after:" SPC "[" @ $after @ "]")
echo("ScriptError:" SPC $ScriptError)
$h1 = $ScriptErrorHash
evalNamed("other.cs", "if (1) { echo(1) }")
echo($ScriptError)
echo("hash advanced by" SPC $ScriptErrorHash - $h1)
$ScriptError = ""
evalNamed("semi.cs", "do { $d = 1; } while (0);")
evalNamed("stmt.cs", "5;")
evalNamed("ident.cs", "namespace;")
evalNamed("illegal.cs", "$a = #;")
echo($ScriptError)
echo("[" @ eval("$noName = ;") @ "]")
evalNamed("comment.cs", "$c = 1; /* never closed")
evalNamed("escape.cs", "$e = \"bad \\x4 escape\"; $f = 1;")
echo("[" @ $f @ "]")
echo("done")
