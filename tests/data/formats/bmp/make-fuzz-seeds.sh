#!/usr/bin/env bash
# Makes the BMP and GIF seeds of the fuzz corpus (fuzz/corpus/bmp, fuzz/corpus/gif) with
# ImageMagick, netpbm and PIL. Each seed starts with a line naming its extension.
set -euo pipefail
source "$(dirname "$0")/../fuzz-seed-common.sh"

"$convert" -size 13x7 gradient:red-blue -colors 6 -depth 8 ppm:"$work/few.ppm"

"$convert" "$work/picture.ppm" "bmp3:$work/rgb.bmp"
seed bmp rgb bmp "$work/rgb.bmp"
"$convert" "$work/few.ppm" -type palette -compress RLE "bmp3:$work/rle8.bmp"
seed bmp rle8 rle "$work/rle8.bmp"
"$convert" "$work/picture.ppm" -define bmp:subtype=RGB565 "bmp:$work/565.bmp"
seed bmp bit-fields-565 bmp "$work/565.bmp"
"$convert" "$work/picture.ppm" -alpha set -channel A -evaluate set 40% "bmp:$work/alpha.bmp"
seed bmp alpha bmp "$work/alpha.bmp"
/usr/bin/ppmtobmp -os2 -bpp=4 "$work/few.ppm" > "$work/core.bmp"
seed bmp core-4 bmp "$work/core.bmp"
cat "$work/rgb.bmp" "$work/core.bmp" > "$work/two.bmp"
seed bmp two-bitmaps bmp "$work/two.bmp"
tail -c +15 "$work/rgb.bmp" > "$work/rgb.dib"
seed bmp dib dib "$work/rgb.dib"

"$convert" "$work/picture.ppm" "$work/picture.gif"
seed gif colour gif "$work/picture.gif"
/usr/bin/pamtogif -interlace "$work/few.ppm" > "$work/interlaced.gif"
seed gif interlaced gif "$work/interlaced.gif"
"$convert" "$work/picture.ppm" "$work/few.ppm" -set comment seed "$work/two.gif"
seed gif two-images-comment gif "$work/two.gif"
/usr/bin/python3 -c "import sys
from PIL import Image
Image.open(sys.argv[1]).convert('1').save(sys.argv[2])" "$work/picture.ppm" "$work/bilevel.gif"
seed gif bilevel gif "$work/bilevel.gif"
