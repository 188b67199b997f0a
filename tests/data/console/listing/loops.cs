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
function mix(%a, %b) {
    %r = %a * 2 - %b;
    for (%i = 0; %i < 3; %i++) {
        %r = %r + %a * %b;
        if (%a < %b)
            %r = %r - 1;
    }
    %b -= 0.5;
    while (%b > %a)
        %b--;
    return %r @ " " @ %b;
}
