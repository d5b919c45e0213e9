#!/usr/bin/env bash
# Times starts of the program (bench/startup_probe: start to main window
# painted) on a private session bus whose secret service does not answer.
#   startup_silent_secrets.sh <startup_probe> <silent_secret_service> <own|activation|none> [starts]
# own: a stand-in owns the service's name and never replies; activation: the
# bus starts a program for the name that never takes it (the bus gives up
# after its default 25 s); none: no secret service on the bus at all (floor).
set -eu
probe=$1
standin=$2
mode=$3
starts=${4:-5}

root="$(mktemp -d "${TMPDIR:-/tmp}/zorv-silent.XXXXXX")"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home" "$root/tmp" "$root/runtime" "$root/data" "$root/services"
chmod 700 "$root/runtime"
if [ "$mode" != none ]; then
    printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=%s --idle\n' "$standin" \
        >"$root/services/org.freedesktop.secrets.service"
fi
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:dir=$root</listen>
<servicedir>$root/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF

dbus-daemon --config-file="$root/bus.conf" --nofork --print-address=3 3>"$root/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$root/address" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="$(head -1 "$root/address")"
if [ "$mode" = own ]; then
    "$standin" --own "$DBUS_SESSION_BUS_ADDRESS" >"$root/standin" &
    pids+=($!)
    for _ in $(seq 50); do grep -q ready "$root/standin" 2>/dev/null && break; sleep 0.1; done
fi
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$root/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$root/display" ] && break; sleep 0.1; done

export DISPLAY=":$(head -1 "$root/display")" HOME="$root/home" TMPDIR="$root/tmp"
export XDG_RUNTIME_DIR="$root/runtime" NOTES_DATA_DIR="$root/data"
export XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share" XDG_CACHE_HOME="$root/home/.cache"
for start in $(seq "$starts"); do
    begin=$(date +%s%N)
    timeout 300 "$probe" 2>/dev/null | grep -m1 -q painted || echo "start $start: no paint"
    end=$(date +%s%N)
    echo "start $start ($mode): $(((end - begin) / 1000000)) ms to main window painted"
done
