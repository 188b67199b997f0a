// expandEscape grows its text up to four times: a result over the limit of the growing string
// functions (1 MiB) is refused with an error and the text comes back as it was.
%colour = "\c0";
%tabs = "\t";
%plain = "a";
for (%i = 0; %i < 19; %i++) {
    %colour = %colour @ %colour;
    %tabs = %tabs @ %tabs;
    %plain = %plain @ %plain;
}
echo("512 KiB plain: " @ strlen(expandEscape(%plain)));
echo("512 KiB of tabs, exactly the limit: " @ strlen(expandEscape(%tabs)));
echo("256 KiB of colours: " @ strlen(expandEscape(getSubStr(%colour, 0, 262144))));
%result = expandEscape(%colour);
echo("512 KiB of colours: " @ strlen(%result) @ " unchanged " @ (%result $= %colour));
%colour = "";
for (%i = 0; %i < 4; %i++)
    %plain = %plain @ %plain;
echo("8 MiB plain: " @ strlen(expandEscape(%plain)));
echo("done");
