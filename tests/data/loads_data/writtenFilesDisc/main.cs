// Written files and file objects against the console's heaps, met by a disc's script: a 16 MiB
// disc file (big.txt) is held while a written file of 33,554,400 bytes (saved/big.txt) is read
// and a 16 MiB written file (saved/log.txt) is appended to. The test makes the files sparse.
%held = new FileObject();
echo("held: " @ %held.openForRead("big.txt"));
%f = new FileObject();
echo("open big: " @ %f.openForRead("saved/big.txt"));
echo("crc big: " @ getFileCRC("saved/big.txt"));
echo("append: " @ %f.openForAppend("saved/log.txt"));
%f.writeLine("more");
%f.close();
echo("log crc: " @ getFileCRC("saved/log.txt"));
echo("write: " @ %f.openForWrite("saved/notes.txt"));
%f.writeLine("first");
%f.close();
%f.openForAppend("saved/notes.txt");
%f.writeLine("second");
%f.close();
echo("read: " @ %f.openForRead("saved/notes.txt") @ " [" @ %f.readLine() @ "] [" @ %f.readLine() @ "] eof " @ %f.isEOF());
%f.delete();
%held.delete();
echo("done");
