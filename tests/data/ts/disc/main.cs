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

Good.delete();
echo("deleted: " @ isObject(Good));
echo("done");
