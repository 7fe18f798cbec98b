#!/usr/bin/env bash
# Builds the Debian package (Release), installs it on this machine with apt-get, checks the
# installed desktop entry and metainfo with the desktop's validators, starts the installed
# /usr/bin/soravel on a virtual X display as a brand-new user whose Traktor listener is in
# broadcast mode, and checks from its log that it took the shipped store and the broadcast helper
# from where the package put them (never from a build tree) and ran the helper. Then removes the
# package and checks that none of its files is left.
#
# Run as root (or with sudo). Needs no network beyond the Debian archive for the package's
# dependencies. Too slow for ctest; run it before a release and after changing the install rules.
#
# Environment: SORAVEL_PACKAGE_BUILD_DIR  build folder (default: build-package in the source tree)
#              SORAVEL_KEEP_PACKAGE=1     leave the package installed at the end
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SORAVEL_PACKAGE_BUILD_DIR:-$root/build-package}
app_id=io.github.soravel.Soravel

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -q "$@"; }

step() { printf '\n== %s\n' "$*"; }
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

work=$(mktemp -d /tmp/soravel-package-check.XXXXXX)
soravel_pid=""
cleanup() {
    if [ -n "$soravel_pid" ] && kill -0 "$soravel_pid" 2>/dev/null; then
        kill -KILL "$soravel_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "Build dependencies"
"$root/scripts/install-deps.sh"

step "Release build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSORAVEL_BUILD_TESTS=OFF -DSORAVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

step "Package"
rm -f "$build"/soravel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/.*VERSION = "\([^"]*\)".*/\1/p' "$root/src/soravel/version.h")
arch=$(dpkg --print-architecture)
deb="$build/soravel_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb (found: $(ls "$build"/*.deb 2>/dev/null || echo nothing))"
echo "$deb"
dpkg-deb --field "$deb" Package Version Architecture Maintainer Installed-Size Depends Recommends
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ -n "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "the package names no maintainer"
depends=$(dpkg-deb --field "$deb" Depends)
# Read from the binaries, so these stand for the rest; the platform plugins are named by hand.
for lib in libc6 libqt6core6 libqt6widgets6 libqt6network6 qt6-qpa-plugins; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
for path in ./usr/bin/soravel ./usr/bin/soravel-cli ./usr/libexec/soravel/traktor_nowplaying \
    ./usr/share/soravel/recordings.db ./usr/share/applications/$app_id.desktop \
    ./usr/share/metainfo/$app_id.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/soravel.svg \
    ./usr/share/icons/hicolor/48x48/apps/soravel.png ./usr/share/doc/soravel/copyright; do
    grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
# Nothing of the build machine may travel: no build folder or source path inside the package.
if grep -E "$build|$root|/include/|\.a$|cmake" "$work/contents"; then
    fail "the package holds development files"
fi

step "Install"
if dpkg-query -W -f='${Status}' soravel 2>/dev/null | grep -q 'install ok installed'; then
    echo "soravel is installed already; the package replaces it"
fi
# apt-get reads a local package path only when it looks like one.
apt_get install -y --no-install-recommends "$(realpath "$deb")"
dpkg-query -W -f='${Status}\n' soravel | grep -q 'install ok installed' || fail "not installed"
dpkg -L soravel >"$work/installed"

step "Validators"
desktop-file-validate "/usr/share/applications/$app_id.desktop"
echo "desktop-file-validate: no complaint"
appstreamcli validate --no-net --explain "/usr/share/metainfo/$app_id.metainfo.xml"

step "Run the installed program as a new user"
home="$work/home"
mkdir -p "$home/config/soravel" "$home/data" "$work/outside"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# A configuration file means the setup wizard is done; the listener starts on its own.
cat >"$home/config/soravel/config.toml" <<EOF
dj_name = "Package Check"
language = "en"

[listeners]
active = "traktor"

[listeners.traktor]
mode = "broadcast"
broadcast_port = $port
EOF
log="$home/data/soravel/logs/soravel.log"
# From a folder outside the source tree, with no variable of ours pointing anywhere.
(
    cd "$work/outside"
    exec env -u SORAVEL_CONFIG_DIR -u SORAVEL_DATA_DIR -u SORAVEL_DEBUG \
        HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1920x1080x24" \
        sh -c 'echo $$ >"$0"; exec /usr/bin/soravel' "$work/soravel.pid"
) >"$work/soravel.out" 2>&1 &
runner=$!
for _ in $(seq 1 300); do
    [ -s "$work/soravel.pid" ] && break
    sleep 0.1
done
soravel_pid=$(cat "$work/soravel.pid" 2>/dev/null || true)
[ -n "$soravel_pid" ] || fail "soravel did not start: $(cat "$work/soravel.out")"
running=""
for _ in $(seq 1 600); do
    if grep -q "traktor_nowplaying is running" "$log" 2>/dev/null; then
        running=yes
        break
    fi
    kill -0 "$soravel_pid" 2>/dev/null || break
    sleep 0.1
done
# A desktop log-out: the program ends in order, and its helper with it.
kill -TERM "$soravel_pid" 2>/dev/null || true
for _ in $(seq 1 300); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$runner" 2>/dev/null; then
    fail "soravel did not end within 30 s of SIGTERM"
fi
wait "$runner" || fail "soravel ended with status $?: $(cat "$work/soravel.out")"
soravel_pid=""
echo "--- soravel.log"
cat "$log"
echo "---"
[ -n "$running" ] || fail "the broadcast helper never ran"
grep -q "Shipped data: /usr/share/soravel$" "$log" || fail "shipped data not taken from /usr/share/soravel"
grep -q "Recordings store: /usr/share/soravel/recordings.db$" "$log" ||
    fail "recordings store not taken from /usr/share/soravel"
grep -Eq "Pipeline loaded: [1-9][0-9]* records" "$log" || fail "the shipped store did not load"
grep -q "Broadcast helper: /usr/libexec/soravel/traktor_nowplaying$" "$log" ||
    fail "broadcast helper not found in /usr/libexec/soravel"
grep -q "helper=/usr/libexec/soravel/traktor_nowplaying exists=true" "$log" ||
    fail "the listener did not start the installed helper"
if grep -F -e "$root" -e "$build" "$log" "$work/soravel.out"; then
    fail "the installed program used the build tree"
fi
helper_pid=$(sed -n 's/.*spawned traktor_nowplaying (pid=\([0-9]*\)).*/\1/p' "$log" | tail -n 1)
[ -n "$helper_pid" ] || fail "the log names no helper process"
if kill -0 "$helper_pid" 2>/dev/null; then
    fail "the broadcast helper (pid $helper_pid) outlived the program"
fi

if [ "${SORAVEL_KEEP_PACKAGE:-0}" = 1 ]; then
    step "Package left installed"
    exit 0
fi

step "Remove"
apt_get remove -y soravel
if dpkg-query -W -f='${Status}' soravel 2>/dev/null | grep -q 'install ok installed'; then
    fail "soravel is still installed"
fi
left=()
while IFS= read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then
        left+=("$path")
    fi
done <"$work/installed"
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
for dir in /usr/share/soravel /usr/libexec/soravel /usr/share/doc/soravel; do
    [ ! -e "$dir" ] || fail "left behind: $dir"
done

step "Package check passed: $(basename "$deb")"
