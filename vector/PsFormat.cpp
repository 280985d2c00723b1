/*
 * Formats printf-style text from a list of tagged arguments, using to_chars, so no locale is
 * involved. PsAppendFormat walks the format string, copying plain characters and turning "%%" into
 * '%'. It hands each conversion to ParseConversion, then renders the next argument with RealText,
 * IntegerText or its text, and pads the result with AppendPadded. PsFormatArg's Real and Integer
 * convert between the numeric kinds and give 0 for text. The whole result is built in a local
 * string and appended to `out` once, at the end.
 */
#include "vector/PsFormat.h"

#include <array>
#include <cassert>
#include <charconv>
#include <limits>
#include <string>

namespace {

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1; // -1: the conversion's default
    char kind = 0;
};

// Parses the conversion after a '%'; returns the position after it, or null when the text ends
// inside it.
const char* ParseConversion(const char* p, Conversion& conversion)
{
    // Flags may come in any order and may repeat; "%-08d" sets both of them and a width of 8.
    for (;; ++p) {
        if (*p == '-')
            conversion.leftAlign = true;
        else if (*p == '0')
            conversion.zeroPad = true;
        else
            break;
    }
    for (; *p >= '0' && *p <= '9'; ++p)
        conversion.width = conversion.width * 10 + (*p - '0');
    // A dot with no digits after it sets the precision to 0, as in "%.f".
    if (*p == '.') {
        conversion.precision = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p)
            conversion.precision = conversion.precision * 10 + (*p - '0');
    }
    if (*p == '\0')
        return nullptr;
    conversion.kind = *p;
    return p + 1;
}

std::string RealText(double value, const Conversion& conversion)
{
    // Infinities and NaN print as zero.
    if (!std::isfinite(value))
        value = 0;
    std::array<char, 400> text {}; // room for any double in fixed notation
    const int precision = conversion.precision < 0 ? 6 : conversion.precision;
    const auto format = conversion.kind == 'g' ? std::chars_format::general : std::chars_format::fixed;
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
    // A failed conversion yields an empty string.
    return std::string(text.data(), result.ec == std::errc() ? result.ptr : text.data());
}

std::string IntegerText(int64_t value, const Conversion& conversion)
{
    std::array<char, 24> text {};
    const int base = conversion.kind == 'X' ? 16 : 10;
    // Only 'd' shows a sign; for 'u' and 'X' a negative value is taken modulo 2^64, so -1 prints
    // as FFFFFFFFFFFFFFFF under 'X'.
    const bool negative = value < 0 && conversion.kind == 'd';
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude, base);
    std::string digits(text.data(), result.ptr);
    if (base == 16)
        for (char& c : digits)
            c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    // Precision is a minimum digit count: "%.3d" of 7 gives "007".
    if (conversion.precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(conversion.precision) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

void AppendPadded(std::string& out, const std::string& text, const Conversion& conversion)
{
    const size_t width = static_cast<size_t>(conversion.width);
    if (text.size() >= width) {
        out.append(text);
    } else if (conversion.leftAlign) {
        out.append(text).append(width - text.size(), ' ');
    } else if (conversion.zeroPad && conversion.kind != 's') {
        // Zeros go after a leading minus: "%08.2f" of -3.14159 gives "-3.14", which is padded to
        // "-0003.14".
        const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
        out.append(text, 0, sign).append(width - text.size(), '0').append(text, sign);
    } else {
        out.append(width - text.size(), ' ').append(text);
    }
}

} // namespace

double PsFormatArg::Real() const
{
    switch (kind_) {
    case Kind::Real:
        return real_;
    case Kind::Integer:
        return static_cast<double>(integer_);
    case Kind::Text:
        break;
    }
    return 0;
}

int64_t PsFormatArg::Integer() const
{
    switch (kind_) {
    case Kind::Integer:
        return integer_;
    // Truncates toward zero, so -2.9 becomes -2; NaN, infinities and magnitudes of 2^63 or more
    // give 0.
    case Kind::Real:
        // Only finite values inside the range convert; the bound is exact as a double.
        if (std::isfinite(real_) && std::fabs(real_) < 0x1p63)
            return static_cast<int64_t>(real_);
        return 0;
    case Kind::Text:
        break;
    }
    return 0;
}

void PsAppendFormat(String& out, const char* format, std::initializer_list<PsFormatArg> args)
{
    std::string text;
    auto next = args.begin();
    const char* p = format;
    while (p && *p) {
        if (*p != '%') {
            text.push_back(*p++);
            continue;
        }
        if (p[1] == '%') {
            text.push_back('%');
            p += 2;
            continue;
        }
        Conversion conversion;
        p = ParseConversion(p + 1, conversion);
        // A format that ends inside a conversion drops that conversion and stops.
        if (!p)
            break;
        assert(next != args.end() && "fewer arguments than conversions");
        // With assertions off, a conversion that has no argument is skipped and writes nothing.
        if (next == args.end())
            continue;
        const PsFormatArg& arg = *next++;
        switch (conversion.kind) {
        case 'f':
        case 'g':
            AppendPadded(text, RealText(arg.Real(), conversion), conversion);
            break;
        case 'd':
        case 'u':
        case 'X':
            AppendPadded(text, IntegerText(arg.Integer(), conversion), conversion);
            break;
        case 's':
            AppendPadded(text, arg.Text(), conversion);
            break;
        // An unknown conversion still uses up its argument and writes nothing.
        default:
            assert(false && "unsupported conversion");
        }
    }
    assert(next == args.end() && "more arguments than conversions");
    out += text.c_str();
}
