#!/usr/bin/env bash
# Makes the fixtures of the synthetic-camera encoder and MJPEG decoder tests with ffmpeg:
# a 64x48 RGB picture and what ffmpeg turns it into in each raw layout (YUV as limited-range
# BT.601 like a camera's, the luma-only layout full range),
# plus an MJPEG frame from ffmpeg's encoder and ffmpeg's own decode of it.
# Run from anywhere; writes into tests/data/platform/synthetic/.
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/tests/data/platform/synthetic"
mkdir -p "$out"
ffmpeg=/usr/bin/ffmpeg
python=/usr/bin/python3
width=64
height=48
size=${width}x${height}

# The picture: blocks of saturated and mid colours over a diagonal ramp, every 2x2 cell one
# colour (so any chroma subsampling of a cell is exact), a red mark at the top left.
"$python" - "$out/source-$size.rgb" "$width" "$height" <<'PY'
import sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
colours = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (220, 200, 40),
           (40, 200, 220), (200, 40, 220), (128, 128, 128), (250, 250, 250)]
data = bytearray()
for y in range(h):
    for x in range(w):
        cx, cy = x // 2, y // 2
        if cx < 4 and cy < 4:
            r, g, b = 255, 0, 0
        elif cy >= h // 4:
            r, g, b = colours[(cx // 4 + cy // 4) % len(colours)]
        else:
            ramp = (cx * 7 + cy * 5) % 256
            r, g, b = ramp, 255 - ramp, (ramp * 3) % 256
        data += bytes((r, g, b))
open(path, "wb").write(data)
PY

convert() { # pix_fmt output-file [extra ffmpeg arguments]
    local fmt=$1 file=$2
    shift 2
    "$ffmpeg" -v error -y -f rawvideo -pix_fmt rgb24 -s "$size" -i "$out/source-$size.rgb" \
        -sws_flags neighbor+accurate_rnd+full_chroma_int -sws_dither none \
        -vf "scale=out_range=${RANGE:-pc}:out_color_matrix=bt601${VFLIP:-}" "$@" -pix_fmt "$fmt" \
        -f rawvideo "$out/$file"
}

for fmt in bgr24 bgra rgb565le rgb555le rgb8; do
    convert $fmt "$fmt-topdown.raw"
    VFLIP=",vflip" convert $fmt "$fmt-bottomup.raw"
done
for fmt in gray x2rgb10le x2bgr10le rgb48le bgr48le rgba64le bgra64le; do
    convert $fmt "$fmt.raw"
done
for fmt in yuyv422 uyvy422 yvyu422 yuv420p nv12; do
    RANGE=tv convert $fmt "$fmt.raw"
done
RANGE=tv convert yuva444p ayuv.raw -c:v ayuv
RANGE=tv convert yuv422p10le v210.raw -c:v v210
convert gbrp10le r210.raw -c:v r210

# YV12: the I420 planes with V before U.
"$python" - "$out/yuv420p.raw" "$out/yv12.raw" "$width" "$height" <<'PY'
import sys
src, dst, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(src, "rb").read()
luma, chroma = w * h, (w // 2) * (h // 2)
open(dst, "wb").write(data[:luma] + data[luma + chroma:] + data[luma:luma + chroma])
PY

# MJPEG: ffmpeg's encoder, and ffmpeg's decode as bottom-up BGR.
"$ffmpeg" -v error -y -f rawvideo -pix_fmt rgb24 -s "$size" -i "$out/source-$size.rgb" \
    -c:v mjpeg -q:v 3 -pix_fmt yuvj422p -frames:v 1 -f mjpeg "$out/ffmpeg-mjpeg.jpg"
"$ffmpeg" -v error -y -i "$out/ffmpeg-mjpeg.jpg" -vf vflip -pix_fmt bgr24 -f rawvideo \
    "$out/ffmpeg-mjpeg-bottomup.bgr24"
