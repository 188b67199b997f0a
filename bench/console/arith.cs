%sum = 0;
for (%i = 0; %i < 1000000; %i++)
    %sum = %sum + %i * 2 - %i;
echo(%sum);
