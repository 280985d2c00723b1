#pragma once

#include <cstdint>
#include <exception>

// The one exception type of the capture layer: a failed call's result code and a static text.
class WinAPIException : public std::exception {
public:
    // `text` must outlive the exception (a string literal); it is never copied or freed.
    WinAPIException(int32_t errorCode, const char* text)
        : ErrorCode(errorCode)
        , Text(text)
    {
    }

    const char* what() const noexcept override { return Text; }

    int32_t ErrorCode;
    const char* Text;
};
