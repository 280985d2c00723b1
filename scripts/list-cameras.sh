#!/usr/bin/env bash
# Manual check, not run by CI: builds the camera listing tool and prints the video devices as the
# program sees them (names, modes with their media subtypes and frame rates, controls with their
# values). Compare with `v4l2-ctl --list-formats-ext` and `v4l2-ctl --list-ctrls` (Debian v4l-utils),
# which this prints too for every listed device when it is installed.
#   scripts/list-cameras.sh [build directory, default build/release]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target pelorin-cameras >/dev/null

listing=$("$build/platform/pelorin-cameras")
echo "$listing"
if command -v v4l2-ctl >/dev/null; then
    for device in $(echo "$listing" | sed -n 's/^camera: .*(\(\/dev\/[^)]*\))$/\1/p'); do
        echo "== v4l2-ctl -d $device"
        v4l2-ctl -d "$device" --list-formats-ext --list-ctrls-menus
    done
fi
