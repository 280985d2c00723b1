#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with two synthetic cameras (unless
# PELORIN_SYNTHETIC_CAMERAS says otherwise). Arguments go to the program (e.g. ./run.sh -nosplash).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

program="$build/app/pelorin"
# Real cameras are not listed yet (no V4L2 source): two synthetic cameras stand in unless the
# variable already names others.
export PELORIN_SYNTHETIC_CAMERAS="${PELORIN_SYNTHETIC_CAMERAS:-2}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run it under a virtual one, e.g. xvfb-run -a -s \"-screen 0 1280x1024x24\" ./run.sh"
    exit 1
fi
exec "$program" "$@"
