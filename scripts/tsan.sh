#!/usr/bin/env bash
# Builds the threaded tests with ThreadSanitizer in build/tsan and runs them: the capture graph,
# the synthetic cameras, the video devices (start, stop, format change and unplugging while
# streaming, on fake devices), the timers, the camera devices and their hand-off to the GUI thread,
# the frame pump, the main window taking frames from a streaming thread, the line converters while
# the processor features are restricted, and the shared-raster use counts under readers and writers
# in many threads. Any report fails the run. (The whole-program test
# drives menus by key presses, which the program slowed down by ThreadSanitizer does not take
# reliably; the main-window test covers its streaming hand-off.)
#   scripts/tsan.sh
# GUI tests run under xvfb-run when there is no display.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/tsan"
jobs=$(nproc)

# -O1 with line tables, as the test build: the sanitizer's reports keep their lines at half the compile time.
flags="-O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$build" -G Ninja -DPELORIN_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
    -DPELORIN_BUILD_BENCH=OFF >/dev/null

# Test program, then the tests it runs (a gtest filter).
runs=(
    "platform/test_platform_unit" "ComApartment.*:FilterGraph*:StreamingGraph.*:CaptureBuilder.*:SyntheticCameraGraph.*:SyntheticCaptureFilter.*:Win32MultimediaTimer.*:V4l2CaptureFilter.*:V4l2Cameras.*"
    "camera/test_camera_unit" "CameraInput*:FrameGrabber.*:FrameNotice.*:RtTimer.*:CamRtExec.*:CriticalSectionExt.*:CameraDriverTest.*:VideoLineDispatchThreads.*"
    "camera/test_camera_gui" "CameraSelection.StreamingCamera*"
    "raster/test_raster_slow" "UsageCountStress.*"
    "app/test_app_gui" "FramePumpTest.*:MainFrameTest.FramesFromAStreamingThread*:V4l2CameraProgram.*"
)

targets=()
for ((i = 0; i < ${#runs[@]}; i += 2)); do
    targets+=("$(basename "${runs[i]}")")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp halt_on_error=1 second_deadlock_stack=1"
display=()
if [[ -z "${DISPLAY:-}" ]]; then
    display=(xvfb-run -a -s "-screen 0 1600x1200x24")
fi

log="$build/last-run.log"
for ((i = 0; i < ${#runs[@]}; i += 2)); do
    echo "== ${runs[i]} --gtest_filter=${runs[i + 1]}"
    "${display[@]}" "$build/tests/${runs[i]}" --gtest_filter="${runs[i + 1]}" --gtest_brief=1 | tee "$log"
    # A filter that no longer matches would pass silently.
    if ! grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$log"; then
        echo "tsan: ${runs[i]} ran no test for ${runs[i + 1]}"
        exit 1
    fi
done
