// Loaded by main.cs: unary '*' where numbers are wanted (lines 5 and 8) and where text is.
echo("loaded");
%text = "12";
echo("text:" @ *%text);
%sum = 3 + *4;
echo("sum" SPC (%sum >= 3));
for (%i = 0; %i < 5000; %i++)
    %x = %i * *%text;
echo("loop done" SPC %i);
