// The viewer's companion script: it runs before its shape loads.
echo("companion runs; shapes so far: " @ (isObject(showSet) ? showSet.getCount() : 0));
