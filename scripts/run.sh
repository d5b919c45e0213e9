#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments are
# passed to the program (for example --new-note). Once a build exists, the
# package check is skipped until setup.sh changes, so a launch costs only a
# look at what needs rebuilding.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-config.sh"
setup_done="$build_dir/.setup-done"
if [ ! -f "$setup_done" ] || [ "$root/scripts/setup.sh" -nt "$setup_done" ]; then
    bash "$root/scripts/setup.sh"
    mkdir -p "$build_dir"
    touch "$setup_done"
fi
configure_build
ninja -C "$build_dir" --quiet zorvelidane-notes
exec "$build_dir/app/zorvelidane-notes" "$@"
