#!/usr/bin/env bash
# Fails when a shared library exports a symbol outside its public API: every
# defined dynamic symbol must belong to a Zorv namespace, and none to the
# internal namespace or a class's private part.
set -euo pipefail
status=0
for library in "$@"; do
    symbols=$(nm -D --defined-only -C "$library" | cut -d' ' -f3-)
    if [[ -z "$symbols" ]]; then
        echo "$library: exports nothing"
        status=1
        continue
    fi
    foreign=$(grep -Ev '^((typeinfo|typeinfo name|vtable|VTT) for |non-virtual thunk to )?Zorv(Account|Update|Feedback)::' <<<"$symbols" || true)
    internal=$(grep -E '::Internal::|::Private\b|anonymous namespace' <<<"$symbols" || true)
    for found in "$foreign" "$internal"; do
        if [[ -n "$found" ]]; then
            echo "$library exports symbols outside its API:"
            echo "$found"
            status=1
        fi
    done
done
exit $status
