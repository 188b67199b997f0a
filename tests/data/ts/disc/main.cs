// Shape constructor datablocks as a disc declares them; the shapes are copied beside this script.
datablock TSShapeConstructor(Good)
{
   baseShape = "sample-v25.dts";
   sequence0 = "sample.dsq run";
};
echo("good: " @ isObject(Good) @ " " @ Good.baseShape @ " " @ Good.sequence0);

datablock TSShapeConstructor(Missing)
{
   baseShape = "sample-v24.dts";
   sequence0 = "sample.dsq";
   sequence1 = "missing.dsq";
};
echo("missing: " @ isObject(Missing));

datablock TSShapeConstructor(Escaping)
{
   baseShape = "../sample-v25.dts";
};
echo("escaping: " @ isObject(Escaping));

// A sequence file below version 17, whole and cut short.
datablock TSShapeConstructor(Old)
{
   baseShape = "sample-v22.dts";
   sequence0 = "old-sequence.dsq";
};
echo("old: " @ isObject(Old));

datablock TSShapeConstructor(OldCut)
{
   baseShape = "sample-v21.dts";
   sequence0 = "old-cut.dsq";
};
echo("old cut: " @ isObject(OldCut));

Good.delete();
echo("deleted: " @ isObject(Good));
echo("done");
