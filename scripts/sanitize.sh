#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of their own and runs the
# test suite there; any report fails the test that triggered it. Run by hand,
# not part of CI (the instrumented suite is several times slower).
#
# Usage: scripts/sanitize.sh [ctest arguments...]
#   e.g. scripts/sanitize.sh -R 'sync|fakecloud'
# Environment: BUILD_DIR (default build-sanitize), JOBS (default 4),
#   DETECT_LEAKS=1 to also report leaks (Qt and its plugins keep
#   allocations until exit, so expect reports outside the program).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-sanitize}"
jobs="${JOBS:-4}"

bash "$root/scripts/setup.sh"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S "$root" -B "$build" -G Ninja -Wno-dev "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_TEST_TIMEOUT_SCALE=4 \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"

# No strict_string_checks: it reports the system's X keyboard library, whose
# strndup of a buffer without a terminating NUL is legal.
# The installed-tree test builds a program of its own without the sanitizers
# against the instrumented libraries: the runtime then comes with them.
export ASAN_OPTIONS="detect_leaks=${DETECT_LEAKS:-0}:abort_on_error=1:detect_stack_use_after_return=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QTEST_FUNCTION_TIMEOUT=1200000
ctest --test-dir "$build" -j "$jobs" --output-on-failure "$@"
