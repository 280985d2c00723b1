#!/usr/bin/env bash
# Makes the fixtures of the video line converter tests that the synthetic-camera fixtures do not
# cover: the same 64x48 picture (tests/data/platform/synthetic/source-64x48.rgb) as planar 4:2:2
# (a luma plane, then half-width U and V planes), full-range BT.601, written by ffmpeg.
# Run from anywhere; writes into tests/data/camera/converters/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source_picture="$root/tests/data/platform/synthetic/source-64x48.rgb"
out="$root/tests/data/camera/converters"
mkdir -p "$out"
ffmpeg=/usr/bin/ffmpeg

"$ffmpeg" -v error -y -f rawvideo -pix_fmt rgb24 -s 64x48 -i "$source_picture" \
    -sws_flags neighbor+accurate_rnd+full_chroma_int -sws_dither none \
    -vf "scale=out_range=pc:out_color_matrix=bt601" -pix_fmt yuv422p -f rawvideo "$out/yuv422p.raw"
