#!/usr/bin/env bash
# Fails when a built library breaks the ABI it was released with: abidiff of
# the library against its baseline, counting only the types of its public
# headers. Added functions keep the ABI; a removed or changed function or
# variable, or what abidiff calls incompatible (a vtable that moved or grew
# under a class a program may derive from), does not.
#
# Usage: check-abi.sh <baseline.abi> <library.so> <public headers dir>
set -uo pipefail
baseline=$1 library=$2 headers=$3
if ! command -v abidiff >/dev/null; then
    echo "abidiff is not installed (scripts/setup.sh installs abigail-tools)"
    exit 1
fi
report=$(abidiff --drop-private-types --headers-dir2 "$headers" "$baseline" "$library" 2>&1)
status=$?
echo "$report"
if ((status & 3)); then
    echo "FAIL: abidiff could not compare $library with $baseline (status $status)"
    exit 1
fi
if ((status & 8)) || grep -Eq '\b[1-9][0-9]* (Removed|Changed)\b' <<<"$report"; then
    echo "FAIL: $library is not compatible with the ABI of its release; keep it, or change its SONAME and its baseline"
    exit 1
fi
