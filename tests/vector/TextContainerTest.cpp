/*
 * Tests TextContainer's PostScript output and geometry. TextOf builds a container holding one
 * piece of text in a given size and alignment. Text renders any VectorObject against an optional
 * PsState, and FlagsOf collects the prologue procedures that output relies on. The cases cover
 * escaping, accents, line breaks, alignment, font and colour changes written only when the state
 * differs, rotation and boxes, refusal of non-finite positions, width estimates and transforms.
 */
#include "vector/TextContainer.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "TestTransforms.h"
#include "vector/PsPrologue.h"

namespace {

std::string Text(const VectorObject& object, PsState* state = nullptr)
{
    const String text = object.PostScriptText(state);
    return text.IsEmpty() ? std::string() : std::string(text);
}

TextContainer TextOf(const char* text, float size = 10, uint8_t alignment = 0)
{
    TextContainer container;
    container.Alignment = alignment;
    PsState state;
    state.FontSize = size;
    container.AddText(text, state);
    return container;
}

uint32_t FlagsOf(const VectorObject& object)
{
    uint32_t flags = 0;
    object.CollectPrologueFlags(flags);
    return flags;
}

// This is the prefix every case expects for size 10 at the origin, with the size written scaled to
// 26.60.
const std::string Font = "\n/Times-Roman findfont 26.60 scalefont setfont\nnewpath 0.00 0.00 moveto";

} // namespace

TEST(TextContainer, WritesStringsAccentsAndAlignment)
{
    // An accent becomes an octal code and a base letter shown through accentshow, or through
    // ACCENTSHOW on a capital, which sets its own prologue flag. Parentheses and backslashes are
    // escaped, and tabs and bytes outside ASCII become octal escapes.
    const struct {
        const char* name;
        const char* text;
        uint8_t alignment;
        std::string written;
        uint32_t flags;
    } cases[] = {
        {"plain", "abc", 0, Font + "\n(abc)\nshow", 0},
        {"accent", "caf\\'{e}", 0, Font + "\n(caf) show (\\302)(e) accentshow", PrologueAccentShow},
        {"accent on a capital", "\\'{E}x", 0, Font + "\n(\\302)(E) ACCENTSHOW (x)\nshow",
            PrologueAccentShowCapital},
        {"two accents in a row", "\\v{c}\\r{u}", 0, Font + "\n(\\317)(c) accentshow (\\312)(u) accentshow",
            PrologueAccentShow},
        {"grave and dieresis", "a\\`{e}\\\"{o}", 0,
            Font + "\n(a) show (\\301)(e) accentshow (\\310)(o) accentshow", PrologueAccentShow},
        {"accent without its brace", "x\\'{e", 0, Font + "\n(x) show (\\302)(e) accentshow",
            PrologueAccentShow},
        {"quote accent", "\\accent39ab", 0, Font + "\n( \\47)(a) accentshow (b)\nshow", PrologueAccentShow},
        {"quote accent at the end", "x\\accent39", 0, Font + "\n(x) show ( \\47)() accentshow",
            PrologueAccentShow},
        {"parentheses", "f(x)", 0, Font + "\n(f\\(x\\))\nshow", 0},
        {"backslashes", "C:\\ \\n", 0, Font + "\n(C:\\\\ \\\\n)\nshow", 0},
        {"bytes outside ASCII", "\xc3\xa9\t", 0, Font + "\n(\\303\\251\\011)\nshow", 0},
        {"two lines", "a\nb", 0, Font + "\n(a)\nshow newpath 0.00 -26.87 moveto\n(b)\nshow", 0},
        {"right", "abc", 2, Font + "\n(abc)\ndup stringwidth pop -1 mul 0 rmoveto\nshow", 0},
        {"centred", "abc", 6, Font + "\n(abc)\ndup stringwidth pop -2 div 0 rmoveto\nshow", 0},
        {"left by the alignment bits", "abc", 4, Font + "\n(abc)\nshow", 0},
        {"right with accents", "caf\\'{e}s", 2,
            Font
                + "\n(cafes)\nstringwidth pop -1 mul 0 rmoveto\n(caf) show (\\302)(e) accentshow "
                  "(s)\nshow",
            PrologueAccentShow},
        {"right ending in an accent", "caf\\'{e}", 2,
            Font + "\n(cafe)\nstringwidth pop -1 mul 0 rmoveto\n(caf) show (\\302)(e) accentshow",
            PrologueAccentShow},
    };
    // With accents, right alignment measures the text without accent marks, for example (cafes),
    // before the pieces are shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextContainer text = TextOf(c.text, 10, c.alignment);
        EXPECT_EQ(Text(text), c.written);
        EXPECT_EQ(FlagsOf(text), c.flags);
    }
}

TEST(TextContainer, WritesFontsOnlyWhenTheyChange)
{
    // A size of 10 writes 26.60, 20 writes 53 and 30 / 2.66 writes 30, while 0.001 writes no
    // scalefont at all.
    const struct {
        float size;
        const char* font;
    } sizes[] = {{10, " 26.60 scalefont setfont"}, {20, " 53 scalefont setfont"}, {0.001f, " setfont"},
        {30.0f / 2.66f, " 30 scalefont setfont"}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        const std::string written = Text(TextOf("a", c.size));
        EXPECT_EQ(
            written.substr(0, written.find("\nnewpath")), std::string("\n/Times-Roman findfont") + c.font);
    }

    TextContainer text;
    PsState state;
    state.FontSize = 10;
    text.AddText("one ", state);
    text.AddText("two", state);
    // Text added with an unchanged state joins the last piece.
    EXPECT_EQ(text.PieceCount(), 1); // merged
    state.TextColor = {255, 0, 0};
    text.AddText("red", state);
    state.FontWeight = 700;
    text.AddText("bold", state);
    // A colour change and a weight change each start a new piece, and weight 700 picks the bold
    // face.
    ASSERT_EQ(text.PieceCount(), 3);
    EXPECT_EQ(std::string(text.Pieces[2]->FontName), "Times-Bold");

    PsState page;
    // The page state starts with no font, so the first piece selects one. Later pieces write only
    // what differs: the colour for the second piece and the font for the third.
    EXPECT_EQ(Text(text, &page),
        Font
            + "\n(one two)\nshow\n1 0 0 setrgbcolor\n(red)\nshow\n/Times-Bold findfont 26.60 scalefont "
              "setfont\n(bold)\nshow");
    EXPECT_EQ(std::string(page.FontName), "Times-Bold");
    EXPECT_EQ(page.LineColor, (RGBBytes {255, 0, 0}));
    // The state knows the font now: writing again selects none, and no colour either.
    TextContainer more;
    more.AddText("more", state);
    EXPECT_EQ(Text(more, &page).find("findfont"), std::string::npos);

    PsState italic;
    italic.FontItalic = 1;
    TextContainer slanted;
    slanted.AddText("i", italic);
    italic.FontWeight = 500;
    slanted.AddText("b", italic);
    EXPECT_EQ(std::string(slanted.Pieces[0]->FontName), "Times-Italic");
    // With italic set, weight 500 already selects the bold italic face.
    EXPECT_EQ(std::string(slanted.Pieces[1]->FontName), "Times-BoldItalic");
}

TEST(TextContainer, RotatesAboutThePivotAndDrawsBoxes)
{
    TextContainer text = TextOf("a");
    text.TextX = 10;
    text.TextY = 20;
    text.PivotDX = 1;
    text.TextRotation = 360.005f;
    // A rotation this close to a full turn writes no rotate.
    EXPECT_EQ(Text(text).find("rotate"), std::string::npos);
    text.TextRotation = 30;
    PsState state;
    state.LineColor = {1, 2, 3};
    state.BackColor = {128, 128, 128};
    text.BoxMode = TextContainer::BoxModeFilled;
    const std::string written = Text(text, &state);
    // The turn is about the position plus the pivot offset, (10 + 1, 20). The text colour, black
    // here, is set even though the state holds another line colour.
    const std::string rotation
        = "\ngsave\n11.00 20.00 translate\n30 rotate\n-11.00 -20.00 translate\n0 0 0 setrgbcolor";
    EXPECT_EQ(written.substr(0, rotation.size()), rotation);
    EXPECT_NE(written.find("true charpath pathbbox"), std::string::npos);
    // The filled box uses the background colour, 128/255 written as 0.5, inside its own gsave.
    EXPECT_NE(written.find("\n0.5 0.5 0.5 setrgbcolor\nfill grestore\nshow\ngrestore"), std::string::npos);
    EXPECT_EQ(state.LineColor, (RGBBytes {1, 2, 3})); // restored with the graphics state
    EXPECT_EQ(state.FontSize, 0); // the font was set inside gsave only
}

TEST(TextContainer, RefusesPositionsThatAreNotFinite)
{
    TextContainer text = TextOf("a");
    text.TextY = std::numeric_limits<float>::infinity();
    // An infinite coordinate writes nothing, just as an empty container does.
    EXPECT_EQ(Text(text), "");
    TextContainer noPieces;
    EXPECT_EQ(Text(noPieces), "");
    EXPECT_TRUE(noPieces.IsEmpty());
    noPieces.AddText("", PsState());
    // Adding an empty string leaves the container empty.
    EXPECT_TRUE(noPieces.IsEmpty());
}

TEST(TextContainer, EstimatesItsExtent)
{
    // Widths are estimated per character at size 10, for example 7.1 for m and 2.6 each for i and
    // l. An accent command counts as its letter only, and the height is 10 per line.
    const struct {
        const char* text;
        float width, height;
    } cases[] = {
        {"mil", 7.1f + 2.6f + 2.6f, 10},
        {"A\nbb", 8.8f, 20},
        {"\\'{e}", 4.4f, 10},
        {"\\accent39a", 4.4f, 10},
        {"(x)", 13.2f, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float width = 0;
        float height = 0;
        TextOf(c.text).EstimateExtent(width, height);
        EXPECT_NEAR(width, c.width, 1e-4);
        EXPECT_NEAR(height, c.height, 1e-4);
    }
    // A trailing newline still counts as a line, and a null text counts as one line.
    EXPECT_EQ(CountLines("a\nb\n"), 3);
    EXPECT_EQ(CountLines(nullptr), 1);
    String color;
    // Each channel is divided by 255, so 128 is written as 0.5.
    AppendColorText(255, 0, 128, color);
    EXPECT_STREQ(color, "1 0 0.5 setrgbcolor");
}

TEST(TextContainer, TransformsPositionPivotAndSizes)
{
    TextContainer text = TextOf("a");
    text.TextX = 2;
    text.TextY = 1;
    text.PivotDX = 1;
    QuarterTurn turn;
    // Position (2, 1) becomes (-1, 2), and the pivot offset (1, 0) turns with it to (0, 1).
    text.Transform(turn);
    EXPECT_EQ(text.TextX, -1);
    EXPECT_EQ(text.TextY, 2);
    EXPECT_EQ(text.PivotDX, 0);
    EXPECT_EQ(text.PivotDY, 1);
    EXPECT_NEAR(text.Pieces[0]->FontSize, 10, 1e-4); // a rotation keeps the size

    Scale twice(2);
    text.Transform(twice);
    // A uniform scale of 2 doubles the piece's font size from 10 to 20.
    EXPECT_NEAR(text.Pieces[0]->FontSize, 20, 1e-4);

    const std::unique_ptr<VectorObject> copy(text.Clone());
    auto* copied = dynamic_cast<TextContainer*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // The clone holds its own pieces yet writes identical text.
    EXPECT_NE(copied->Pieces[0].get(), text.Pieces[0].get());
    EXPECT_EQ(Text(*copied), Text(text));
}
