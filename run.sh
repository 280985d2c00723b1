#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the cameras plugged in, or with two
# synthetic cameras when there is none (PELORIN_SYNTHETIC_CAMERAS, when set, adds its own beside the
# real ones). Arguments go to the program (e.g. ./run.sh -nosplash).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

program="$build/app/pelorin"
cameras=$("$build/platform/pelorin-cameras" | grep -c '^camera: ' || true)
if [ -z "${PELORIN_SYNTHETIC_CAMERAS+set}" ] && [ "$cameras" -eq 0 ]; then
    export PELORIN_SYNTHETIC_CAMERAS=2
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run it under a virtual one, e.g. xvfb-run -a -s \"-screen 0 1280x1024x24\" ./run.sh"
    exit 1
fi
exec "$program" "$@"
