#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raster/String.h"
#include "vector/VectorAttributes.h"
#include "vector/VectorObject.h"

// A run of text in one font, size and colour. Text is kept as the inside of a PostScript string
// (backslashes, parentheses and bytes outside printable ASCII escaped) and may hold line feeds and
// the accent commands \'{x} \v{x} \r{x} \`{x} \"{x} and \accent39x.
struct TextPiece {
    String FontName; // PostScript font name
    String Text;
    float FontSize = 0;
    RGBBytes Color;
};

// Text at a position, rotated about a pivot, made of pieces. Accented letters are drawn with the
// accentshow and ACCENTSHOW procedures of the prologue.
class TextContainer : public VectorObject {
public:
    static constexpr uint8_t BoxModeFilled = 2; // a box of the state's BackColor behind each string

    TextContainer() = default;
    TextContainer(const TextContainer& other);

    // Adds text in the state's font, size and text colour, merged into the last piece when that
    // has the same font, size and colour. Empty text adds nothing.
    void AddText(const char* text, const PsState& state);
    // True without pieces or when every piece is empty.
    bool IsEmpty() const;
    // A rough width and height of the text from per-letter advances.
    void EstimateExtent(float& width, float& height) const;

    String PostScriptText(PsState* state) const override;
    // Maps the position and pivot; font sizes scale with the transform's scale at the pivot.
    void Transform(PointTransform& transform) override;
    void CollectPrologueFlags(uint32_t& flags) const override;
    VectorObject* Clone() const override { return CloneOf(*this); }

    int32_t PieceCount() const { return static_cast<int32_t>(Pieces.size()); }

    float TextX = 0;
    float TextY = 0;
    float TextRotation = 0; // degrees about the pivot
    float PivotDX = 0; // pivot relative to (TextX, TextY)
    float PivotDY = 0;
    uint8_t Alignment = 0; // (Alignment >> 1) & 3: 1 right, 3 centred, otherwise left
    uint8_t BoxMode = 0;
    std::vector<std::unique_ptr<TextPiece>> Pieces; // entries may be null

private:
    bool IsFinite() const;
};

// 1 + the number of line feeds; null counts as empty text.
int CountLines(const char* text);
// Appends "R G B setrgbcolor" with the bytes divided by 256.
void AppendColorText(uint8_t r, uint8_t g, uint8_t b, String& text);
