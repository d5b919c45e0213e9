#!/usr/bin/env bash
# Runs a test on a private X server with a system tray (trayer), for what an
# offscreen test cannot see. Without Xvfb or trayer the test is skipped, but
# in CI (CI set), where the set-up installs them, it fails.
set -u
cannotRun() {
    if [ -n "${CI:-}" ]; then
        echo "FAIL: $1"
        exit 1
    fi
    echo "SKIP: $1"
    exit 0
}
for tool in Xvfb trayer; do
    command -v "$tool" >/dev/null || cannotRun "$tool is not installed (scripts/setup.sh installs it)"
done

displayFile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$displayFile" >/dev/null 2>&1 &
serverPid=$!
for _ in $(seq 100); do
    [ -s "$displayFile" ] && break
    sleep 0.05
done
if [ ! -s "$displayFile" ]; then
    kill "$serverPid" 2>/dev/null
    cannotRun "Xvfb did not start"
fi
export DISPLAY=":$(head -n1 "$displayFile")"
rm -f "$displayFile"

trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
trayPid=$!
# The tray announces itself on the X server; give it a moment.
sleep 1

QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$trayPid" "$serverPid" 2>/dev/null
wait 2>/dev/null
exit $status
