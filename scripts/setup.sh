#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the test oracles need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
    # build
    build-essential cmake pkg-config ninja-build
    libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev libswscale-dev
    libwxgtk3.2-dev libcairo2-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libwebp-dev libv4l-dev
    gettext
    # the toolkit's own Czech texts (-L cs): its catalogs and the locale cs_CZ.UTF-8
    wx3.2-i18n locales
    # fuzzing (scripts/fuzz.sh) and the layout check (scripts/check-format.sh)
    clang libclang-rt-14-dev clang-format
    # gui tests, screenshots and a window manager to try windows under
    xvfb xauth x11-apps x11-utils xdotool openbox
    # the program measure (scripts/measure-cpu.sh) counts repaints through the X damage reports
    python3-xlib
    # test oracles
    imagemagick netpbm python3 python3-pil python3-scipy ffmpeg libtiff-tools ghostscript icoutils
    giflib-tools libimage-exiftool-perl libjpeg-turbo-progs pngcheck webp fitsverify libwmf-bin libvips-tools
    xpmutils
)

czech_locale="cs_CZ.UTF-8"

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# locale -a lists the codeset in lower case without the dash.
has_czech_locale() { locale -a 2>/dev/null | grep -qx 'cs_CZ\.utf8'; }

if [ ${#missing[@]} -eq 0 ] && has_czech_locale; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if ! has_czech_locale; then
    # Debian builds the locales named in /etc/locale.gen. The program runs without it (the toolkit's
    # dates then stay English under -L cs), so a failure here only warns.
    echo "Generating the locale $czech_locale"
    if ! { $sudo sed -i "s/^# *\($czech_locale UTF-8\)/\1/" /etc/locale.gen \
        && { grep -qx "$czech_locale UTF-8" /etc/locale.gen \
            || echo "$czech_locale UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null; } \
        && $sudo locale-gen; }; then
        echo "Could not generate $czech_locale: the toolkit's dates stay English under -L cs" >&2
    fi
fi
