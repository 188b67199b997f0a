// Three million lines through the console, kept in its in-memory log for the console view: the
// log keeps the newest of them and the program ends normally.
for (%i = 0; %i < 3000000; %i++)
   echo("line " @ %i);
quit();
