// The file search goes round: after its end, or after a count, it starts at the first match.
echo("BEGIN");
setModPaths("data");
%first = findFirstFile("data/*.dat");
%second = findNextFile("data/*.dat");
echo("two different: " @ (%first !$= %second && %first !$= "" && %second !$= ""));
echo("end [" @ findNextFile("data/*.dat") @ "]");
echo("again first: " @ (findNextFile("data/*.dat") $= %first));
echo("count " @ getFileCount("data/*.dat"));
echo("after count first: " @ (findNextFile("data/*.dat") $= %first));
echo("then second: " @ (findNextFile("data/*.dat") $= %second));
echo("END");
