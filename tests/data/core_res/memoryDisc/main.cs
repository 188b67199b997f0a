// Whole files against the console's heaps, met by a script: each file is held once, and what no
// longer fits fails by name while the game goes on. The test makes the files sparse: big1.txt to
// big5.txt (15 MiB each), crc.bin (32 MiB) and big.dts (a 32 MiB shape).
datablock ShapeBaseData(BigShape) {
    shapeFile = "big.dts";
};
echo("shape: " @ isObject(BigShape));
for (%i = 1; %i <= 5; %i++) {
    %file[%i] = new FileObject();
    echo("open " @ %i @ ": " @ %file[%i].openForRead("big" @ %i @ ".txt"));
}
for (%i = 3; %i <= 5; %i++)
    %file[%i].delete();
echo("first line: " @ strlen(%file[1].readLine()) @ " eof " @ %file[1].isEOF());
echo("crc after two: " @ getFileCRC("crc.bin"));
%file[1].delete();
%file[2].delete();
echo("crc alone: " @ getFileCRC("crc.bin"));
echo("done");
