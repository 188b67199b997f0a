// A companion that deletes the current shape and the viewer's set while its own shape is being made.
showSet.getObject(0).delete();
showSet.delete();
echo("second companion deleted the first shape and the set");
