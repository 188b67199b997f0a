// Unary '*' compiles to nothing of its own. Where a number is wanted the loaded file's line is
// reported when it compiles, the current string stands for the number, and the value stacks stay
// even: a long loop of such sums runs to its end and the script goes on.
$Scripts::ignoreDSOs = true;
echo("BEGIN");
exec("stars.cs");
echo("END");
