%s = "";
for (%i = 0; %i < 100000; %i++)
    %s = %s @ "x";
echo(%s $= "" ? "empty" : "built");
