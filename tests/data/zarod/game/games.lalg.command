# games.lalg: the move lists of games.pgn in long algebraic form, one game per line, made with
# Debian's pgn-extract 19.04 (run from this directory):
/usr/games/pgn-extract -Wlalg -C -N -V --notags --nomovenumbers --nochecks --noresults -w 1000 -s games.pgn 2>/dev/null | grep -v '^$' > games.lalg
