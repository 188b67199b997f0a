function acc(%n) {
    %s = 0;
    for (%i = 0; %i < %n; %i++)
        %s = %s + %i;
    %t = %s;
    return %t @ "";
}
$r = acc(5);
%top = 2;
while (%top > 0) {
    %top--;
    %word = %top @ "x";
}
$w = %word;
