// Loads the heaps cannot hold, met by a disc's scripts: each is refused by name, or read without a
// copy, and the game goes on. The test makes the files: empty.lng (4 MiB of empty records, sparse)
// and pack/big.zip (one stored member of 32 MiB less 256 bytes).
setModPaths("pack");
%t = new LangTable(Huge);
echo("add " @ %t.addLanguage("empty.lng", "Empty"));
echo("strings: [" @ %t.getString(0) @ "]");
%t.delete();
echo("crc: " @ getFileCRC("pack/big/big.bin"));
echo("done");
