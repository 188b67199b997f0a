# Sourced by the window's tests: a display of our own and a scratch folder with an empty flash
# store. Xvfb takes the first free number itself and says which once it listens, so that tests
# started side by side never share one. Sets work, xvfb (its process) and n (the display number);
# skips the test (77) without Xvfb.
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb" 2>&1 &
xvfb=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $xvfb 2>/dev/null; then echo "Xvfb did not start"; exit 77; fi
    sleep 0.05
done
n=$(cat "$work/display")
mkdir "$work/flash"
