#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, then the
# embedded fonts. Safe to run again: it does nothing when all is present.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev libgl-dev
    libsecret-1-dev libglib2.0-dev gnome-keyring dbus dbus-x11 libsecret-tools
    sqlite3 libsqlite3-dev zlib1g-dev libarchive-dev zip unzip xdg-utils clang-format poppler-utils cmark-gfm
    fonts-material-design-icons-iconfont
    xvfb xauth xdotool trayer x11-utils openbox
    desktop-file-utils appstream abigail-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The machine may carry its own Node.js, which conflicts with Debian's npm.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "setup: installing ${missing[*]}"
    $sudo bash "$root/scripts/apt-get-waiting.sh" update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive bash "$root/scripts/apt-get-waiting.sh" install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

# IBM Plex comes from npm as WOFF; Material Icons from Debian.
fonts="$root/resources/fonts"
mkdir -p "$fonts"
need_plex=0
for f in IBMPlexSans-Regular.woff IBMPlexSans-Italic.woff IBMPlexMono-Medium.woff; do
    [ -s "$fonts/$f" ] || need_plex=1
done
if ((need_plex)); then
    echo "setup: fetching IBM Plex fonts"
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' EXIT
    (cd "$tmp" && npm pack --silent @ibm/plex-sans @ibm/plex-mono >/dev/null 2>&1)
    for tgz in "$tmp"/*.tgz; do tar -xzf "$tgz" -C "$tmp" --transform "s,^package,$(basename "$tgz" .tgz)," ; done
    for f in IBMPlexSans-Regular.woff IBMPlexSans-Italic.woff; do
        find "$tmp" -path '*fonts/complete/woff/*' -name "$f" -exec cp {} "$fonts/$f" \; -quit
    done
    find "$tmp" -path '*fonts/complete/woff/*' -name IBMPlexMono-Medium.woff -exec cp {} "$fonts/IBMPlexMono-Medium.woff" \; -quit
fi
material=$(find /usr/share/fonts -name 'MaterialIcons-Regular.*tf' | head -n 1)
[ -s "$fonts/$(basename "$material")" ] || cp "$material" "$fonts/"
