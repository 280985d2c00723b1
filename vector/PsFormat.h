#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <initializer_list>

#include "raster/String.h"

// One argument of PsAppendFormat: a number or a C string.
class PsFormatArg {
public:
    PsFormatArg(double value)
        : kind_(Kind::Real)
        , real_(value)
    {
    }
    template <std::integral T>
    PsFormatArg(T value)
        : kind_(Kind::Integer)
        , integer_(static_cast<int64_t>(value))
    {
    }
    PsFormatArg(const char* text)
        : kind_(Kind::Text)
        , text_(text)
    {
    }

    // The number as a double (0 for text) and as an integer (truncated toward zero, 0 when it
    // does not fit or for text).
    double Real() const;
    int64_t Integer() const;
    const char* Text() const { return kind_ == Kind::Text && text_ ? text_ : ""; }

private:
    enum class Kind { Real, Integer, Text };
    Kind kind_;
    double real_ = 0;
    int64_t integer_ = 0;
    const char* text_ = nullptr;
};

// Appends printf-style text for PostScript: every number is written with a dot whatever the
// locale, and a non-finite number is written as 0, never as "nan" or "inf". The conversions are
// d, u, X, s, f, g and %%, with the flags '-' and '0', a width and a precision, each as printf
// writes them in the C locale. Missing arguments write nothing.
void PsAppendFormat(String& out, const char* format, std::initializer_list<PsFormatArg> args);

template <typename... Args> void PsAppend(String& out, const char* format, const Args&... args)
{
    PsAppendFormat(out, format, {PsFormatArg(args)...});
}

// True when every value is a finite number; objects holding other values write nothing.
inline bool AllFinite(std::initializer_list<double> values)
{
    for (const double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}
