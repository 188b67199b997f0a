// A line of 3 MiB read with the heaps nearly full, met by a disc's script. The test makes the
// files: line.txt (a line of 3,145,728 letters, "abc" to "xyz", then "next") and pad0.bin to pad89.bin (1 MiB each,
// sparse). The room the interpreter needs to take the line over is taken when it is read, or the
// line is refused by name; a variable that cannot hold it is refused by name; nothing halts.
echo("BEGIN");
%lines = new FileObject();
echo("open: " @ %lines.openForRead("line.txt"));

// The heaps are filled with open files until they refuse one.
for (%n = 0; %n < 90; %n++) {
   %pad[%n] = new FileObject();
   if (!%pad[%n].openForRead("pad" @ %n @ ".bin"))
      break;
}
echo("check: the heaps refused a file before the last " @ (%n < 90));

// One file is given back at a time, and the line read again, until it comes whole.
%whole = false;
%short = 0;
while (%n > 0 && !%whole) {
   %n--;
   %pad[%n].close();
   if (!%lines.openForRead("line.txt"))
      continue;
   %line = %lines.readLine();
   if (strlen(%line) == 3145728)
      %whole = true;
   else
      %short++;
}
echo("check: the line was refused at first " @ (%short > 0));
echo("check: the line came whole " @ %whole);
echo("check: its letters " @ getSubStr(%line, 0, 3) @ getSubStr(%line, 3145725, 3));
echo("check: the line after it " @ %lines.readLine());
for (%i = 0; %i < 90; %i++)
   if (isObject(%pad[%i]))
      %pad[%i].delete();
%lines.delete();
echo("END");
