#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a camera it uses two
# synthetic cameras. Arguments go to the program (e.g. ./run.sh -nosplash).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

program="$build/app/pelorin"
if [ ! -x "$program" ]; then
    echo "The program itself is not built yet: so far only its libraries exist (run ./test.sh to test them)."
    exit 0
fi
if ! compgen -G "/dev/video*" >/dev/null && [ -z "${PELORIN_SYNTHETIC_CAMERAS:-}" ]; then
    export PELORIN_SYNTHETIC_CAMERAS=2
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run it under a virtual one, e.g. xvfb-run -a -s \"-screen 0 1280x1024x24\" ./run.sh"
    exit 1
fi
exec "$program" "$@"
