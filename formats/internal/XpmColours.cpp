/*
 * Reads the colour value of an X pixmap colour entry into RGB channels. It skips the separator
 * character, blanks and an optional "c" or "s" key. It then reads either "#" with hexadecimal
 * digits, or a colour name looked up by binary search in the sorted name table. The helpers cast
 * characters to unsigned bytes for the character tests and trim leading white space in place.
 */
#include "formats/internal/XpmColours.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "formats/internal/TextCharacters.h"
#include "formats/internal/XpmColourNames.h"

namespace {

int Byte(char c)
{
    // Going through unsigned char keeps bytes above 127 non-negative for the character tests.
    return static_cast<unsigned char>(c);
}

// The value of a run of hexadecimal digits; a character that is not one counts 0.
uint32_t HexValue(std::string_view text)
{
    uint32_t value = 0;
    for (const char c : text)
        value = value << 4 | static_cast<uint32_t>(std::max(HexDigitValue(Byte(c)), 0));
    return value;
}

void SkipBlanks(std::string_view& text)
{
    while (!text.empty() && IsWhiteSpace(Byte(text.front())))
        text.remove_prefix(1);
}

} // namespace

XpmColourKind ParseXpmColour(std::string_view text, PixelRGB& colour)
{
    if (!text.empty())
        text.remove_prefix(1);
    SkipBlanks(text);
    if (text.size() >= 2 && (text[0] == 'c' || text[0] == 's') && IsWhiteSpace(Byte(text[1]))) {
        text.remove_prefix(2);
        SkipBlanks(text);
    }
    if (text.empty())
        return XpmColourKind::None;
    if (text.front() == '#') {
        const std::string_view digits = text.substr(1);
        // Twelve digits count as 16-bit only when the seventh is hexadecimal, so "#ff0000 and more
        // text" still falls to Hex8.
        if (digits.size() >= 12 && HexDigitValue(Byte(digits[6])) >= 0) {
            colour = {HexValue(digits.substr(0, 4)), HexValue(digits.substr(4, 4)),
                HexValue(digits.substr(8, 4)), 0};
            return XpmColourKind::Hex16;
        }
        if (digits.size() < 6)
            return XpmColourKind::None;
        colour = {
            HexValue(digits.substr(0, 2)), HexValue(digits.substr(2, 2)), HexValue(digits.substr(4, 2)), 0};
        return XpmColourKind::Hex8;
    }
    // Blanks are dropped and letters lowered, so "Dim Gray" becomes "dimgray", the form the table
    // stores.
    std::string name;
    for (const char c : text)
        if (!IsWhiteSpace(Byte(c)))
            name += static_cast<char>(ToLower(Byte(c)));
    const std::span<const XpmColourName> names = XpmColourNames();
    // lower_bound gives the first entry not below the key, so the equality test that follows
    // decides the match.
    const auto found = std::lower_bound(
        names.begin(), names.end(), name, [](const XpmColourName& entry, const std::string& key) {
            return entry.name < std::string_view(key);
        });
    if (found != names.end() && found->name == std::string_view(name)) {
        colour = {found->r, found->g, found->b, 0};
        return XpmColourKind::Named;
    }
    return XpmColourKind::None;
}
