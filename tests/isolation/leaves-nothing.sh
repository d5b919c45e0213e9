#!/usr/bin/env bash
# Runs a few commands the way every test runs, with and without a keyring,
# from a caller that has an X display, and fails when a folder or a process
# of theirs outlives them.
#
# Usage: leaves-nothing.sh <tests/run-isolated.sh>
set -uo pipefail
isolate=$1
for tool in Xvfb secret-tool; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"
        exit 1
    fi
done

work="$(mktemp -d)"
mkdir "$work/tmp"
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
serverPid=$!
# Every process the runs start carries this mark in its environment.
mark="ZORV_ISOLATION_CHECK=$work"

leftoverProcesses() {
    grep -lzxF "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}
cleanUp() {
    local pids
    pids=$(leftoverProcesses)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    kill "$serverPid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT

for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "FAIL: Xvfb did not start"
    exit 1
fi

runIsolated() {
    env "$mark" TMPDIR="$work/tmp" DISPLAY=":$(head -n1 "$work/display")" "$isolate" "$@"
}
# A keyring in use; a test without one that asks the session bus for secrets;
# a test that fails.
runIsolated --keyring bash -c 'printf s | secret-tool store --label=probe probe 1 && secret-tool lookup probe 1 >/dev/null' ||
    { echo "FAIL: the keyring run failed"; exit 1; }
runIsolated bash -c 'secret-tool lookup probe 1; true' || { echo "FAIL: the run without a keyring failed"; exit 1; }
runIsolated false && { echo "FAIL: a failing run passed"; exit 1; }

# What a run started may take a moment to notice that its bus is gone.
for _ in $(seq 50); do
    [ -z "$(leftoverProcesses)" ] && break
    sleep 0.1
done
status=0
folders=$(find "$work/tmp" -mindepth 1 -maxdepth 1)
if [ -n "$folders" ]; then
    echo "FAIL: folders left behind:"
    echo "$folders"
    status=1
fi
for pid in $(leftoverProcesses); do
    echo "FAIL: process left behind: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline")"
    status=1
done
exit $status
