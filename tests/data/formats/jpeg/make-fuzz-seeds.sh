#!/usr/bin/env bash
# Makes the JPEG, PNG and MNG seeds of the fuzz corpus (fuzz/corpus/jpeg, png, mng) with
# ImageMagick, cjpeg and exiftool. Each seed starts with a line naming its extension.
set -euo pipefail
source "$(dirname "$0")/../fuzz-seed-common.sh"

/usr/bin/cjpeg -outfile "$work/baseline.jpg" "$work/picture.ppm"
seed jpeg baseline jpg "$work/baseline.jpg"
/usr/bin/cjpeg -progressive -outfile "$work/progressive.jpg" "$work/picture.ppm"
seed jpeg progressive jpg "$work/progressive.jpg"
/usr/bin/cjpeg -grayscale -arithmetic -outfile "$work/grey.jpg" "$work/picture.ppm"
seed jpeg grey-arithmetic jpeg "$work/grey.jpg"
"$convert" "$work/picture.ppm" -colorspace CMYK "$work/cmyk.jpg"
seed jpeg cmyk jpg "$work/cmyk.jpg"
cp "$work/baseline.jpg" "$work/tagged.jpg"
/usr/bin/exiftool -q -overwrite_original -EXIF:Artist=seed -XMP:Creator=seed "$work/tagged.jpg"
seed jpeg exif-xmp jpg "$work/tagged.jpg"

"$convert" "$work/picture.ppm" "PNG24:$work/rgb.png"
seed png rgb png "$work/rgb.png"
"$convert" -size 9x5 gradient: -depth 16 -define png:color-type=0 -define png:bit-depth=16 "PNG:$work/grey16.png"
seed png grey-16 png "$work/grey16.png"
"$convert" -size 9x5 plasma:fractal -seed 3 -colors 4 -interlace PNG "PNG8:$work/palette.png"
seed png palette-interlaced png "$work/palette.png"
"$convert" -size 9x5 gradient:none-red -depth 16 "PNG64:$work/rgba16.png"
/usr/bin/exiftool -q -overwrite_original -EXIF:Artist=seed "$work/rgba16.png"
seed png rgba-16-exif png "$work/rgba16.png"
"$convert" "$work/rgb.png" "$work/grey16.png" "$work/palette.png" "$work/three.mng"
seed mng three-images mng "$work/three.mng"
