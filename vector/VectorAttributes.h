#pragma once

#include <cstdint>

#include "raster/Palette.h"
#include "raster/Raster2D.h"
#include "raster/String.h"
#include "raster/UsageCount.h"

struct RGBBytes {
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;

    bool operator==(const RGBBytes&) const = default;
};

// Bits of PsState::Dirty: settings changed since PsWritePen last wrote them.
inline constexpr uint8_t DirtyLineColor = 0x1;
inline constexpr uint8_t DirtyLineStyle = 0x2;
inline constexpr uint8_t DirtyLineWidth = 0x4;
inline constexpr uint8_t DirtyFillColor = 0x8; // set by brushes, read by no writer
inline constexpr uint8_t DirtyLineCap = 0x10;
inline constexpr uint8_t DirtyLineJoin = 0x20;

// PsState::PathMode values.
inline constexpr uint8_t PathStandAlone = 0;
inline constexpr uint8_t PathFirstPart = 1; // first part of a compound path
inline constexpr uint8_t PathFollowingPart = 2; // continues the current path

// The PostScript graphics state while a vector image writes itself: the current values, and in
// Dirty what PsWritePen still has to write. Copies share the palette and raster.
struct PsState {
    int32_t FontId = 0;
    float FontSize = 0;
    uint32_t FontExtra = 0;
    float LineWidth = 0;
    float HatchSpacing = 1; // line distance of the hatch fills 94..99
    int16_t FontWeight = 0;
    int16_t FontFlags = 0;
    uint8_t FontItalic = 0;
    uint8_t Dirty = 0;
    uint8_t FillStyle = 0; // 0: paths are not filled
    uint8_t LineStyle = 0; // 0: paths are not stroked
    uint8_t LineCap = 0;
    uint8_t LineJoin = 0;
    RGBBytes FillColor;
    RGBBytes BackColor {255, 255, 255};
    RGBBytes LineColor;
    RGBBytes TextColor; // given to new text pieces
    uint8_t FillContrast = 0; // a fill colour equal to BackColor is inverted once
    uint8_t PathMode = PathStandAlone;
    String FontName; // PostScript name of the current font
    Ref<APalette> Palette;
    Ref<Raster2DAbstract> Raster;
};

// A drawing attribute of a vector image. ApplyToState with a null state does nothing.
class VectorAttribute {
public:
    static constexpr int KindNone = 0;
    static constexpr int KindPen = 1;
    static constexpr int KindBrush = 2;
    static constexpr int KindImageData = 3; // palette or raster

    virtual ~VectorAttribute() = default;
    virtual void ApplyToState(PsState* state) const = 0;
    virtual int Kind() const { return KindNone; }
};

// Line settings. Applying copies what differs from the state and marks it dirty; a negative
// width means "not set" and leaves the state's width alone.
class vecPen : public VectorAttribute {
public:
    vecPen() = default;
    explicit vecPen(const PsState& state);
    void ApplyToState(PsState* state) const override;
    int Kind() const override { return KindPen; }

    RGBBytes LineColor;
    uint8_t LineStyle = 1; // 0 none, 1 solid, 2..19 dash patterns
    uint8_t LineCap = 0;
    uint8_t LineJoin = 0;
    float LineWidth = -1;
};

// Fill settings: FillStyle bits 0..6 select the fill, bit 7 fills with BackColor first.
class vecBrush : public VectorAttribute {
public:
    vecBrush() = default;
    explicit vecBrush(const PsState& state);
    void ApplyToState(PsState* state) const override;
    int Kind() const override { return KindBrush; }
    // ORs in the prologue bit of a named pattern fill.
    void CollectPrologueFlags(uint32_t& flags) const;

    RGBBytes FillColor;
    RGBBytes BackColor {255, 255, 255};
    uint8_t FillStyle = 1;
};

// Text font; applying copies id, size, weight, italic and flags (not the colour).
class vecFont : public VectorAttribute {
public:
    vecFont() = default;
    explicit vecFont(const PsState& state);
    void ApplyToState(PsState* state) const override;

    int32_t FontId = 0;
    RGBBytes TextColor;
    float FontSize = 0;
    uint32_t FontExtra = 0;
    int16_t FontWeight = 0; // 500 and above is bold
    int16_t FontFlags = 0;
    uint8_t FontItalic = 0;
};

// A palette for the objects that follow; shares the palette (null allowed).
class attrPalette : public VectorAttribute {
public:
    explicit attrPalette(APalette* palette)
        : Palette(palette)
    {
    }
    void ApplyToState(PsState* state) const override;
    int Kind() const override { return KindImageData; }

    Ref<APalette> Palette;
};

// A raster (and its palette) for the objects that follow; applying sets only the raster.
class attrRaster : public VectorAttribute {
public:
    attrRaster(APalette* palette, Raster2DAbstract* raster)
        : Palette(palette)
        , Raster(raster)
    {
    }
    void ApplyToState(PsState* state) const override;
    int Kind() const override { return KindImageData; }

    Ref<APalette> Palette; // released after the raster
    Ref<Raster2DAbstract> Raster;
};

// The dash array and offset of a line style (2..19), "\n[]0" (solid) for any other.
const char* PsDashPattern(uint8_t lineStyle);

// Appends the line settings marked dirty (colour, dash, cap, join, width, in this order) and
// clears their bits.
void PsWritePen(PsState& state, String& out);

// Appends the fill of the current path for the state's fill style and its closing stroke; the
// edges are the path's extent. A null state or FillStyle 0 strokes only.
void PsWriteFill(float left, float right, float bottom, float top, String& out, PsState* state);
