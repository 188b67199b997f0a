%hits = 0;
for (%i = 0; %i < 100000; %i++)
    %hits += isPackage("NoSuchPackage") + 1;
echo(%hits);
