#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// libjpeg's error manager for callers that take control back on a library error. A fatal error
// records the library's message in `message`, then jumps back to the setjmp on `jump`; it never
// prints and never exits the process. Warnings (damaged data the library works around) are
// counted in library.num_warnings and printed nowhere.
//
// The caller's setjmp sits in a small function; every object with a destructor that lives across
// it is declared before the setjmp and not changed after.
struct JpegErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Sets `errors` up (an empty message, no warnings) and returns what the decompress or compress
// struct's `err` must point at.
jpeg_error_mgr* UseJpegErrorManager(JpegErrorManager& errors);
