#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the test oracles need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
    # build
    build-essential cmake pkg-config ninja-build
    libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev libswscale-dev
    libwxgtk3.2-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libwebp-dev
    gettext
    # fuzzing (scripts/fuzz.sh) and the layout check (scripts/check-format.sh)
    clang libclang-rt-14-dev clang-format
    # gui tests, screenshots and a window manager to try windows under
    xvfb xauth x11-apps x11-utils xdotool openbox
    # test oracles
    imagemagick netpbm python3 python3-pil python3-scipy ffmpeg libtiff-tools ghostscript icoutils
    giflib-tools libimage-exiftool-perl libjpeg-turbo-progs pngcheck webp fitsverify libwmf-bin
    xpmutils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
