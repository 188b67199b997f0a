new ScriptObject(Made) { count = 3; };
echo("made " @ Made.count @ " " @ isObject(Made));
