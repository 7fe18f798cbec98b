#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Soravel.
# Does nothing when every package is already present. Run as root or with sudo available.
set -euo pipefail

PACKAGES=(
    build-essential g++ cmake ninja-build ccache git pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qt6-svg-dev qt6-translations-l10n libqt6svg6 qt6-qpa-plugins libgl-dev
    libsqlite3-dev libsqlitecpp-dev libxml2-dev libssl-dev libtomlplusplus-dev nlohmann-json3-dev
    libtag1-dev libicu-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool fonts-dejavu-core fonts-dejavu-extra python3 libshout-tools
    # The HTML report's script runs in a headless browser.
    chromium
    # The Debian package: its dependencies come from the binaries (dpkg-shlibdeps), and the
    # installed desktop entry and metainfo are checked.
    dpkg-dev desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
