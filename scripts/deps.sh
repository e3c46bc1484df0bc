#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, test and run, skipping those present.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev
    qtbase5-dev libqt5sql5-sqlite qt5-image-formats-plugins
    qttranslations5-l10n
    libcurl4-openssl-dev libcpp-httplib-dev curl
    libssl-dev openssl
    ffmpeg libmpv-dev
    libunwind-dev
    libjpeg62-turbo-dev libpng-dev libwebp-dev libtiff-dev
    libexiv2-dev
    xvfb xauth xcompmgr openbox libxcb1-dev libgl1-mesa-dri
    fonts-wqy-microhei
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
