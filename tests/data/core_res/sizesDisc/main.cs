// Files whose size is a lie or too large, and files of another type, met by a script: each call
// answers its failure and the game runs on.
setModPaths("pack");
%f = new FileObject();
echo("claims open: " @ %f.openForRead("pack/claims/huge.txt"));
echo("big open: " @ %f.openForRead("big.txt"));
%f.delete();
echo("big crc: " @ getFileCRC("big.txt"));
echo("claims crc: " @ getFileCRC("pack/claims/huge.txt"));
echo("exec big: " @ exec("big.cs"));
echo("midi grid: " @ midiCreate("grid.png", "set.wt", "set.pcm"));
echo("midi shape: " @ midiCreate("shape.dts", "set.wt", "set.pcm"));
echo("midi swapped: " @ midiCreate("tune.mid", "tune.mid", "set.pcm"));
echo("midi tune: " @ midiCreate("tune.mid", "set.wt", "set.pcm"));
echo("done");
