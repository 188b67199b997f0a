// A conditional's value keeps its sign and its text whichever branch is taken.
%a = 0 ? 1 : -1;
echo("int or negative: " @ 3 + %a);
%b = 1 ? -1 : 1;
echo("negative or int: " @ 3 + %b);
%c = 0 ? 1 : 1 - 2.5;
echo("int or float: " @ %c);
%d = 0 ? 5 : "abc";
echo("int or text: " @ %d);
%e = 1 ? "abc" : 5;
echo("text or int: " @ %e);
%f = 0 ? 7 : strlen("four");
echo("int or call: " @ %f);
%g = 1 ? 7 : 8;
echo("int or int: " @ %g + 1);
echo("passed on: " @ (0 ? 1 : -2) * 3);
