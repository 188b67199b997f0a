// The parameters of script functions seen every way a script can reach a frame's variables:
// through the code's own names, by a name made at run time, from eval in the same frame, after
// removal, with repeated and global names, with too few and too many arguments, and from a
// method whose object is deleted or missing.
echo("BEGIN");

function plain(%a, %b) { return %a SPC %b; }
function byMadeName(%a, %b) { return %a[""] SPC %b[""] SPC %a SPC %b; }
function fromEval(%a, %b) {
    eval("%c = %a @ %b;");
    return %a SPC %b SPC %c;
}
function evalChangesParameter(%n) {
    eval("%n = %n * 10;");
    return %n + 1;
}
function repeated(%a, %a) { return %a; }
function globalBetween(%a, $paramGlobal, %b) { return %a SPC $paramGlobal SPC %b; }
function six(%p1, %p2, %p3, %p4, %p5, %p6) { return %p1 SPC %p2 SPC %p3 SPC %p4 SPC %p5 SPC %p6; }
function localAfter(%a) {
    %x = %a + 1;
    %y = %x @ "y";
    return %a SPC %x SPC %y SPC %x[""];
}
function recurse(%n, %acc) {
    if (%n <= 0)
        return %acc;
    return recurse(%n - 1, %acc @ %n);
}
function paramDeleted(%a, %b) {
    deleteVariables("%a");
    return "[" @ %a @ "][" @ %b @ "]";
}

echo("plain:" SPC plain(1, "two"));
echo("made name:" SPC byMadeName(3, "four"));
echo("eval:" SPC fromEval(5, 6));
echo("eval changes:" SPC evalChangesParameter(7));
echo("repeated:" SPC repeated(1, 2));
echo("global between:" SPC globalBetween("x", "g", "y") SPC $paramGlobal);
echo("six:" SPC six(1, 2, 3, 4, 5, 6));
echo("six, two given:" SPC six(1, 2));
echo("six, eight given:" SPC six(1, 2, 3, 4, 5, 6, 7, 8));
echo("none given:" SPC plain());
echo("local after:" SPC localAfter(41));
echo("recurse:" SPC recurse(6, ""));
echo("deleted:" SPC paramDeleted(1, 2));

// Methods: the object parameter comes first; a method deleting its own object still returns
// what its parameters held; a missing object is reported.
new ScriptObject(ParamHolder) { class = "ParamClass"; };
function ParamClass::show(%this, %a, %b) { return %this.getName() SPC %a SPC %b; }
function ParamClass::vanish(%this, %a) {
    %this.delete();
    return "gone" SPC %a SPC isObject(%this);
}
echo("method:" SPC ParamHolder.show(1, 2));
echo("method by id:" SPC ParamHolder.getId().show(3, 4));
echo("self delete:" SPC ParamHolder.vanish(5));
echo("missing object:" SPC ParamHolder.show(6, 7));
echo("wrong object:" SPC "987654".show(8, 9));

// The trace names each call's parameters.
trace(1);
plain(10, 11);
trace(0);
echo("END");
