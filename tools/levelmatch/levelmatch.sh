#!/bin/sh
# Reply times of the sample disc's levels and a match between two of them, through brask with the
# disc's own levels.cs and real clocks.
#
# usage: levelmatch.sh BRASK [times|match] [LEVELS] [A B GAMES] [TIMEMODE SECONDS MOVES GAIN]
#   times: reply times of LEVELS (e.g. "1 3 5") on ten positions out of the book
#   match: GAMES games of level A against level B, colours alternating, five openings
# The disc's clocks: time mode 0 1800 10 0 (30 min per 10 moves), 1 300 0 5 (blitz 5 min + 5 s).
set -e
brask=$1; what=${2:-times}; levels=${3:-"1 2 3 4 5"}; a=${4:-5}; b=${5:-3}; games=${6:-10}
tm=${7:-0}; secs=${8:-1800}; moves=${9:-10}; gain=${10:-0}
here=$(cd "$(dirname "$0")" && pwd)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
mkdir -p "$d/disc/scripts"
cp "$here/main.cs" "$d/disc/main.cs"
cp "$here/../../disc/scripts/levels.cs" "$d/disc/scripts/"
[ "$what" = times ] && g=0 || g=$games
cat > "$d/disc/args.cs" <<ARGS
\$Match::timesOnly = "$what";
\$Match::levels = "$levels";
\$Match::a = $a;
\$Match::b = $b;
\$Match::games = $g;
\$Match::timeMode = $tm;
\$Match::seconds = $secs;
\$Match::moves = $moves;
\$Match::gain = $gain;
\$Match::maxPlies = 300;
ARGS
"$brask" --disc "$d/disc" --realtime --log --flash "$d/flash" 2>&1 | grep -E '^(reply|level|game|match|moves)'
