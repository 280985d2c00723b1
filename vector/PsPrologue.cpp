/*
 * Holds the PostScript source of each prologue procedure and tiling pattern as a raw string, plus
 * a table pairing each text with its flag bit and name. PsPrologueText joins the texts of the set
 * bits in table order. Some texts rely on names defined elsewhere on the page: rlecmapimage reads
 * the string cmap from the raster writer's colour map, the colorimage fallback fills the string
 * grays from the image header, and DrawEllipse stores into mtrx. Each text begins and ends with a
 * line feed, so joined texts never run together.
 */
#include "vector/PsPrologue.h"

namespace {

// Takes (accent) (base). The shift is half of the base width minus the accent width: a base 6 wide
// and an accent 4 wide move the accent 1 unit right. gsave and grestore put the current point
// back, so the base is shown from the original position, and pop then drops the accent string.
constexpr const char* AccentShowText = R"(
/accentshow { % (accent) (base): the accent centred over the base, on its baseline
 gsave dup stringwidth pop 2 index stringwidth pop sub 2 div 0 rmoveto 1 index show grestore
 show pop
} bind def
)";

// Differs from accentshow only in 3 rmoveto, which lifts the accent 3 units before it is shown.
constexpr const char* AccentShowCapitalText = R"(
/ACCENTSHOW { % (accent) (base): as accentshow, the accent raised over a capital
 gsave dup stringwidth pop 2 index stringwidth pop sub 2 div 3 rmoveto 1 index show grestore
 show pop
} bind def
)";

// Packets of hexadecimal bytes: a count c >= 128 is followed by c - 127 colour indexes, a smaller
// count by one index repeated c + 1 times; indexes are looked up in the string cmap (R, G, B).
constexpr const char* RleCmapImageText = R"(
% run-length encoded colour-mapped image: width height bits matrix rlecmapimage
/rlecmapimage {
 /buffer 1 string def
 /rgbval 3 string def
 /block 384 string def
 { currentfile buffer readhexstring pop
   /bcount exch 0 get store
   bcount 128 ge
   { 0 1 bcount 128 sub
     { currentfile buffer readhexstring pop pop
       /rgbval cmap buffer 0 get 3 mul 3 getinterval store
       block exch 3 mul rgbval putinterval
     } for
     block 0 bcount 127 sub 3 mul getinterval
   }
   { currentfile buffer readhexstring pop pop
     /rgbval cmap buffer 0 get 3 mul 3 getinterval store
     0 1 bcount { block exch 3 mul rgbval putinterval } for
     block 0 bcount 1 add 3 mul getinterval
   } ifelse
 }
 false 3 colorimage
} bind def
)";

// Arguments are popped in reverse, endangle first. The current matrix is saved in mtrx, and a
// unit-circle arc is drawn in translated and scaled space. setmatrix then restores the matrix, so
// the elliptic path remains but a later stroke uses an unscaled line width. Unlike the other
// procedures, this one is not bound.
constexpr const char* DrawEllipseText = R"(
/DrawEllipse { % x y xrad yrad startangle endangle: the elliptic arc as the current path
 /endangle exch def /startangle exch def /yrad exch def /xrad exch def /y exch def /x exch def
 /savematrix mtrx currentmatrix def
 x y translate xrad yrad scale 0 0 1 startangle endangle arc
 savematrix setmatrix
} def
)";

// Grey I = (20 R + 32 G + 12 B) idiv 64 into the string grays that the raster writer defines.
constexpr const char* ColorImageText = R"(
% colorimage for interpreters without it: colour data shown as grey
/colorimage where { pop } {
 /colortogray { % (rgb data) -> (grey data)
  /rgbdata exch store
  /npixls rgbdata length 3 idiv store
  /rgbindx 0 store
  0 1 npixls 1 sub {
   grays exch
   rgbdata rgbindx get 20 mul
   rgbdata rgbindx 1 add get 32 mul add
   rgbdata rgbindx 2 add get 12 mul add
   64 idiv put
   /rgbindx rgbindx 3 add store
  } for
  grays 0 npixls getinterval
 } bind def
 /mergeprocs { % proc1 proc2 -> one procedure running both
  2 copy length exch length add array cvx
  dup 0 4 index putinterval
  dup 3 index length 3 index putinterval
  3 1 roll pop pop
 } bind def
 /colorimage { % width height bits matrix proc false 3
  pop pop {colortogray} mergeprocs image
 } bind def
} ifelse
)";

// Uncoloured tiling patterns: the colour comes from setpattern, so the tiles use no colour
// operator.
constexpr const char* BoxFill1Text = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-4 -4 4 4] /XStep 8 /YStep 8
 /PaintProc { pop newpath 0 0 moveto 4 0 rlineto 0 4 rlineto -4 0 rlineto 0 -8 rlineto
  -4 0 rlineto 0 4 rlineto closepath fill }
>> matrix makepattern /BoxFill1 exch def
)";

// The same tile as BoxFill1 at twice the size: BBox, steps and every coordinate are doubled.
constexpr const char* BoxFill2Text = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-8 -8 8 8] /XStep 16 /YStep 16
 /PaintProc { pop newpath 0 0 moveto 8 0 rlineto 0 8 rlineto -8 0 rlineto 0 -16 rlineto
  -8 0 rlineto 0 8 rlineto closepath fill }
>> matrix makepattern /BoxFill2 exch def
)";

// The first pop in each PaintProc discards the pattern dictionary. makepattern fixes the tile
// space from the matrix current when the prologue runs, so later page scaling does not resize
// tiles or their 0.4 line width.
constexpr const char* BrickFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-4 -4 4 4] /XStep 8 /YStep 8
 /PaintProc { pop 0.4 setlinewidth newpath
  -4 -2 moveto 8 0 rlineto -4 2 moveto 8 0 rlineto
  0 -2 moveto 0 4 rlineto -4 2 moveto 0 2 rlineto -4 -4 moveto 0 2 rlineto
  3.8 2 moveto 0 2 rlineto stroke }
>> matrix makepattern /BrickFill exch def
)";

// Eight strokes of 2 units along both axes, four rising and four falling, are drawn in a single
// stroke.
constexpr const char* DiagBrickFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-4 -4 4 4] /XStep 8 /YStep 8
 /PaintProc { pop 0.4 setlinewidth newpath
  -4 -4 moveto 2 2 rlineto -2 -2 moveto 2 2 rlineto 0 0 moveto 2 2 rlineto 2 2 moveto 2 2 rlineto
  -4 0 moveto 2 -2 rlineto -2 2 moveto 2 -2 rlineto 0 4 moveto 2 -2 rlineto 2 -2 moveto 2 -2 rlineto
  stroke }
>> matrix makepattern /DiagBrickFill exch def
)";

// The BBox is 6 by 8, equal to XStep and YStep, so tiles abut with no gap. The path is a closed
// hexagon plus six short spokes, stroked once.
constexpr const char* HoneycombFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-3 -4 3 4] /XStep 6 /YStep 8
 /PaintProc { pop 0.4 setlinewidth newpath
  -1 -2 moveto 2 0 rlineto 1 2 rlineto -1 2 rlineto -2 0 rlineto -1 -2 rlineto closepath
  -1 -2 moveto 0 -2 rlineto 1 -2 moveto 0 -2 rlineto -1 2 moveto 0 2 rlineto 1 2 moveto 0 2 rlineto
  -2 0 moveto -1 0 rlineto 2 0 moveto 1 0 rlineto stroke }
>> matrix makepattern /HoneycombFill exch def
)";

// Four 3-by-0.6 rectangles form two crosses, centred at (-2, -2) and (3, 3), all filled by one
// fill.
constexpr const char* PlusFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-5 -5 5 5] /XStep 10 /YStep 10
 /PaintProc { pop newpath
  -3.5 -2.3 moveto 3 0 rlineto 0 0.6 rlineto -3 0 rlineto closepath
  -2.3 -3.5 moveto 0.6 0 rlineto 0 3 rlineto -0.6 0 rlineto closepath
  1.5 2.7 moveto 3 0 rlineto 0 0.6 rlineto -3 0 rlineto closepath
  2.7 1.5 moveto 0.6 0 rlineto 0 3 rlineto -0.6 0 rlineto closepath fill }
>> matrix makepattern /PlusFill exch def
)";

// The triangle spans 6 units of the 8-unit step, leaving a 2-unit gap between tiles in both
// directions.
constexpr const char* TriangleFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-3 -3 3 3] /XStep 8 /YStep 8
 /PaintProc { pop newpath -3 3 moveto 6 0 rlineto 0 -6 rlineto closepath fill }
>> matrix makepattern /TriangleFill exch def
)";

// The square spans -1.8 to 1.8; adding half the 0.4 line width, its stroke reaches exactly the ±2
// BBox.
constexpr const char* SmSquareFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-2 -2 2 2] /XStep 5 /YStep 5
 /PaintProc { pop 0.4 setlinewidth newpath
  -1.8 -1.8 moveto 3.6 0 rlineto 0 3.6 rlineto -3.6 0 rlineto closepath stroke }
>> matrix makepattern /SmSquareFill exch def
)";

// Each radius-2.5 circle is filled from 160 to 430 degrees, which is 270 degrees of arc. The
// remaining 90 degrees, from 70 to 160, are only stroked.
constexpr const char* BallsFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-5 -5 5 5] /XStep 10 /YStep 10
 /PaintProc { pop 0.4 setlinewidth
  newpath -2.5 -2.5 2.5 160 430 arc closepath fill
  newpath 2.5 2.5 2.5 160 430 arc closepath fill
  newpath -2.5 -2.5 2.5 70 160 arc stroke
  newpath 2.5 2.5 2.5 70 160 arc stroke }
>> matrix makepattern /BallsFill exch def
)";

constexpr const char* FishscaleFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-3 -3 3 3] /XStep 6 /YStep 6
 /PaintProc { pop 0.4 setlinewidth
  newpath 0 0 3 180 360 arc stroke
  newpath -3 3 3 270 360 arc stroke
  newpath 3 3 3 180 270 arc stroke }
>> matrix makepattern /FishscaleFill exch def
)";

// arcn runs clockwise, from 180 degrees down to 270 taken as -90, so each arc sweeps three
// quarters of its circle. The second shape is the first moved 3 right and 3 up.
constexpr const char* ArchFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-3 -3 3 3] /XStep 6 /YStep 6
 /PaintProc { pop
  newpath -3 0 moveto 0 0 3 180 270 arcn 0 -3 lineto 0 -1.5 lineto -3 -1.5 lineto closepath fill
  newpath 0 3 moveto 3 3 3 180 270 arcn 3 0 lineto 3 1.5 lineto 0 1.5 lineto closepath fill }
>> matrix makepattern /ArchFill exch def
)";

// The closed hexagon and six open strokes, each running from a hexagon corner to the 4-by-6 tile
// edge, are stroked together.
constexpr const char* ChainlinkFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-2 -3 2 3] /XStep 4 /YStep 6
 /PaintProc { pop 0.4 setlinewidth newpath
  0 -2 moveto 1 0.7 rlineto 0 2.6 rlineto -1 0.7 rlineto -1 -0.7 rlineto 0 -2.6 rlineto closepath
  0 -2 moveto 0 -1 rlineto 0 2 moveto 0 1 rlineto
  1 -1.3 moveto 1 -0.7 rlineto 1 1.3 moveto 1 0.7 rlineto
  -1 -1.3 moveto -1 -0.7 rlineto -1 1.3 moveto -1 0.7 rlineto stroke }
>> matrix makepattern /ChainlinkFill exch def
)";

constexpr const char* PatioFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-3 -3 3 3] /XStep 6 /YStep 6
 /PaintProc { pop 0.4 setlinewidth
  newpath -3 -3 1 0 90 arc stroke newpath 3 -3 1 90 180 arc stroke
  newpath 3 3 1 180 270 arc stroke newpath -3 3 1 270 360 arc stroke
  newpath 0 0 1 0 360 arc stroke
  newpath -2 -3 moveto -1 0 lineto -2 3 lineto 2 -3 moveto 1 0 lineto 2 3 lineto stroke }
>> matrix makepattern /PatioFill exch def
)";

// One diamond outline is stroked. A smaller inner diamond is filled, and four corner triangles
// share one fill.
constexpr const char* WeaveFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-4 -4 4 4] /XStep 8 /YStep 8
 /PaintProc { pop 0.4 setlinewidth
  newpath -4 0 moveto 0 4 lineto 4 0 lineto 0 -4 lineto closepath stroke
  newpath -2 0 moveto 0 2 lineto 2 0 lineto 0 -2 lineto closepath fill
  newpath -4 -4 moveto -2 -4 lineto -4 -2 lineto closepath
  4 -4 moveto 4 -2 lineto 2 -4 lineto closepath
  4 4 moveto 2 4 lineto 4 2 lineto closepath
  -4 4 moveto -4 2 lineto -2 4 lineto closepath fill }
>> matrix makepattern /WeaveFill exch def
)";

// arcn and arc alternate, so successive radius-1 half circles bend to opposite sides of the axis,
// forming one continuous stroked curve.
constexpr const char* WavesFillText = R"(
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-4 -4 4 4] /XStep 8 /YStep 8
 /PaintProc { pop 0.4 setlinewidth newpath
  -4 0 moveto -3 0 1 180 0 arcn -2 0 lineto -1 0 1 180 360 arc 0 0 lineto
  1 0 1 180 0 arcn 2 0 lineto 3 0 1 180 360 arc stroke }
>> matrix makepattern /WavesFill exch def
)";

} // namespace

// Rows are listed in emission order, not bit order. rlecmapimage precedes the colorimage fallback;
// bind leaves a name that is not an operator to be looked up when the procedure runs. The array
// size must equal the row count. PsPrologueText reads only Bit and Text.
const std::array<PsPrologueProc, 20> PsPrologueProcs = {{
    {PrologueAccentShow, "accentshow", AccentShowText},
    {PrologueAccentShowCapital, "ACCENTSHOW", AccentShowCapitalText},
    {PrologueRleCmapImage, "rlecmapimage", RleCmapImageText},
    {PrologueDrawEllipse, "DrawEllipse", DrawEllipseText},
    {PrologueColorImage, "colorimage", ColorImageText},
    {PrologueBoxFill1, "BoxFill1", BoxFill1Text},
    {PrologueBoxFill2, "BoxFill2", BoxFill2Text},
    {PrologueBrickFill, "BrickFill", BrickFillText},
    {PrologueDiagBrickFill, "DiagBrickFill", DiagBrickFillText},
    {PrologueHoneycombFill, "HoneycombFill", HoneycombFillText},
    {ProloguePlusFill, "PlusFill", PlusFillText},
    {PrologueTriangleFill, "TriangleFill", TriangleFillText},
    {PrologueSmSquareFill, "SmSquareFill", SmSquareFillText},
    {PrologueBallsFill, "BallsFill", BallsFillText},
    {PrologueFishscaleFill, "FishscaleFill", FishscaleFillText},
    {PrologueArchFill, "ArchFill", ArchFillText},
    {PrologueChainlinkFill, "ChainlinkFill", ChainlinkFillText},
    {ProloguePatioFill, "PatioFill", PatioFillText},
    {PrologueWeaveFill, "WeaveFill", WeaveFillText},
    {PrologueWavesFill, "WavesFill", WavesFillText},
}};

// Flags 0x1 | 0x8 give the accentshow text followed by DrawEllipse, because accentshow comes first
// in the table. Bits without a row are ignored, and 0 gives the empty string.
String PsPrologueText(uint32_t flags)
{
    String text;
    for (const PsPrologueProc& proc : PsPrologueProcs)
        if (flags & proc.Bit)
            text += proc.Text;
    return text;
}
