#!/usr/bin/env bash
# Runs one test with private home, temp, runtime and data directories and no
# display or session bus of the caller's, so nothing touches the user's
# files, keyring, session bus or screen, and nothing the test starts outlives
# it: a bus started for the caller's display would.
set -eu
keyring=0
if [ "${1:-}" = "--keyring" ]; then keyring=1; shift; fi

root="$(mktemp -d "${TMPDIR:-/tmp}/zorv-test.XXXXXX")"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/tmp" "$root/runtime" "$root/data"
chmod 700 "$root/runtime"
export HOME="$root/home" TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/runtime" NOTES_DATA_DIR="$root/data"
export XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share" XDG_CACHE_HOME="$root/home/.cache"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

# Not exec: the folders go only when this shell is still there to remove them.
if ((keyring)); then
    dbus-run-session -- bash -c '
        eval "$(printf "test" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
        export GNOME_KEYRING_CONTROL
        "$@"' keyring "$@"
else
    "$@"
fi
