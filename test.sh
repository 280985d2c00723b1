#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
# Extra arguments go to ctest (e.g. ./test.sh -L unit, ./test.sh -R PixelLineOps).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh

build=build/test
# -O1 with line tables: the sanitizers' usual level, half the compile time of -O2 -g.
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DPELORIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"

run=(ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@")
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}"
else
    "${run[@]}"
fi
