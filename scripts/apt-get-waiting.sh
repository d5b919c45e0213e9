#!/usr/bin/env bash
# apt-get that waits, up to ten minutes, while another process (an install,
# the system's own updates) holds the package manager's locks, instead of
# failing at once. apt-get waits for the dpkg locks itself; the lock of the
# package lists it does not wait for, so a run stopped by it is tried again.
#
# Usage: apt-get-waiting.sh <apt-get arguments...>  (as root)
set -uo pipefail
waitSeconds=600
deadline=$((SECONDS + waitSeconds))
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
while :; do
    # Untranslated, so that a lock held by another process can be told apart.
    LC_ALL=C apt-get -o DPkg::Lock::Timeout="$waitSeconds" "$@" 2>"$errors"
    status=$?
    if ((status == 0)) || ! grep -q '^E: Could not get lock' "$errors" || ((SECONDS >= deadline)); then
        cat "$errors" >&2
        exit $status
    fi
    sleep 2
done
