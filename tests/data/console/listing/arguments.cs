function pair(%a, %b) {
    return %a @ ":" @ %b;
}
function twice(%n) {
    return %n * 2;
}
function pairs(%x) {
    return pair(%x + 1, 2 * 3) SPC
        pair(twice(4) - 0.25,
             twice(-2.5)) SPC pair(
        10 / 4,
        -0);
}
function same(%v) {
    return %v;
}
