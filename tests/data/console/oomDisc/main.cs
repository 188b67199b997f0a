// Fills the console's memory with variables until an allocation fails: the program halts with
// its message and the memory report, which prints through the console without allocating.
function fill()
{
   for (%i = 0; ; %i++)
      $fill[%i] = "a value long enough to use up the memory soon, a value long enough to use it up";
}
echo("filling");
fill();
