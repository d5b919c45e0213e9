#!/usr/bin/env bash
# Starts the installed program on an X server of its own and waits for its
# main window; the program starts only when it finds its libraries in the
# prefix it was installed to. Then ends it: how it quits is for other tests.
#
# Usage: start-installed.sh <installed program>
set -uo pipefail
program=$1
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"
        exit 1
    fi
done

work="$(mktemp -d)"
serverPid=""
programPid=""
cleanUp() {
    [ -n "$programPid" ] && kill -TERM "$programPid" 2>/dev/null
    [ -n "$serverPid" ] && kill "$serverPid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
serverPid=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "FAIL: Xvfb did not start"
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb

"$program" >"$work/output" 2>&1 &
programPid=$!
for _ in $(seq 600); do
    if ! kill -0 "$programPid" 2>/dev/null; then
        wait "$programPid"
        echo "FAIL: $program ended with status $? before it showed a window:"
        cat "$work/output"
        programPid=""
        exit 1
    fi
    if xdotool search --onlyvisible --name '^Zorvelidane Notes$' >/dev/null 2>&1; then
        exit 0
    fi
    sleep 0.1
done
echo "FAIL: $program showed no window within 60 seconds:"
cat "$work/output"
exit 1
