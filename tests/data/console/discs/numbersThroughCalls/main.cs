// Numbers handed to script functions and returned from them: each parameter and result reads
// the same as text, as an integer and as a float, whatever made it.
echo("BEGIN");

function views(%a) {
    return "[" @ %a @ "] int " @ (%a | 0) @ " float " @ (%a * 1) @ " half " @ (%a / 2) @ " text " @ (%a $= "5");
}
echo(views(5));
echo(views(2 + 3));
echo(views(10 / 2));
echo(views(-7 * 1));
echo(views(0 * -1));
echo(views(2.5 * 1));
echo(views(999999 + 0));
echo(views(1000000 + 0));
echo(views(-999999 - 0));
echo(views(123456789 | 0));
echo(views(1234567890 | 0));
echo(views(2147483647 | 0));
echo(views(-2147483647 - 1 | 0));
echo(views(1 / 3));
echo(views("12abc"));
echo(views("  42"));
echo(views(" "));

// Results go back as numbers, as text, and into further calls.
function twice(%n) { return %n * 2; }
function quarter(%n) { return %n / 4; }
echo(twice(twice(3)) + 1);
echo(twice(21) @ "!");
echo(quarter(twice(3)) + 0.25);
echo(twice(500000) + 0);
echo(twice(-0.5) SPC quarter(-2) SPC twice("x"));
echo(strlen(twice(12345)) + twice(1));
echo(getSubStr(twice(6172), 1, 2) + 1);
echo(eval("return 6 * 7;") + 1);

// A parameter named as a global binds that global; surplus arguments are dropped and missing
// ones stay undefined.
function toGlobal($callNumber, %b) { return $callNumber + %b; }
echo(toGlobal(8, 4) SPC $callNumber SPC ($callNumber $= "8"));
echo(toGlobal(3 * 3) SPC $callNumber);
echo(toGlobal(1, 2, 3, 4) SPC $callNumber);

// Recursion passes numbers at every depth.
function fib(%n) {
    if (%n < 2)
        return %n;
    return fib(%n - 1) + fib(%n - 2);
}
echo(fib(15));
function countDown(%n) { return %n <= 0 ? "done" : countDown(%n - 1) @ "," @ %n; }
echo(countDown(5));

// Methods on objects: a method that deletes its own object, and a wrong object.
function ScriptObject::scaled(%this, %k) { return %this.base * %k; }
function ScriptObject::vanish(%this, %k) { %this.delete(); return %k + 1; }
new ScriptObject(Holder) { base = 4; };
echo(Holder.scaled(2.5) + 1);
echo(Holder.vanish(41) * 1);
echo("gone " @ isObject(Holder));
echo("wrong [" @ Holder.scaled(3) @ "] [" @ ScriptObject::scaled(12345678, 3) @ "]");

// Variables holding numbers, read as text (into calls, joins and comparisons), read the same as
// their text read back through a join.
function sameViews(%label, %v) {
    %direct = views(%v);
    %joined = views("" @ %v);
    echo(%label SPC (%direct $= %joined ? "same" : "DIFF " @ %direct @ " / " @ %joined) SPC %direct);
}
%i = 7 | 0;              sameViews("int", %i);
%neg = -3 | 0;           sameViews("negative int", %neg);
%big = 2147483647 | 0;   sameViews("big int", %big);
%w = 12 * 1;             sameViews("whole float", %w);
%f = 2.5 * 1;            sameViews("fraction", %f);
%z = 0 * -1;             sameViews("negative zero", %z);
%m = 1000000 * 3;        sameViews("million", %m);
%t = 1 / 3;              sameViews("third", %t);
$gi = -12 | 0;           sameViews("global int", $gi);
$gf = 0.25 * 1;          sameViews("global float", $gf);
echo("as args " @ views(%neg) SPC twice(%f) SPC (%i @ %w) SPC (%big $= "2147483647"));

// A method called through a local holding an object's id: the object's parameter is that id's
// text, read as text, as a number, as an object, and passed on.
function ScriptObject::idUses(%this, %k) {
    %again = %this;
    return (%this $= %this.getId()) SPC (%this + 0 == %this.getId()) SPC %this.base * %k SPC
        %again.base SPC isObject(%this) SPC (strlen(%this) == strlen(%this.getId()));
}
%held = new ScriptObject() { base = 9; };
echo("through id " @ %held.idUses(2));
%copy = %held;
%held.delete();
echo("after delete " @ isObject(%copy) SPC "[" @ %copy.base @ "]");

// Trace lines show the texts the callee binds.
trace(true);
echo(twice(7 * 3));
trace(false);
echo("END");
