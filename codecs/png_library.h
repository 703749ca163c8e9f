#pragma once
// libpng glue shared by the PNG decoder and encoder. The libpng structures carry a
// CCodecLibraryError as their error pointer: the error callbacks and the I/O
// callbacks record a failure there and jump back to RunPng, which raises it.

#include <png.h>

#include "codecs/library_error.h"

namespace QOR {

inline CCodecLibraryError& PngFailureOf(png_const_structrp png) {
    return *static_cast<CCodecLibraryError*>(png_get_error_ptr(png));
}

// Records libpng's message as a failure with code and jumps back to RunPng.
[[noreturn]] inline void LeavePngWithError(png_structp png, int code, png_const_charp message) {
    PngFailureOf(png).SetLibraryError(code, message);
    png_longjmp(png, 1);
}

// Runs step, which calls libpng, with libpng's jumps leading back here, and then
// raises the failure that was recorded (fallbackCode and fallbackText when libpng
// jumped back without one). step may throw C++ exceptions of its own between
// libpng calls, but must hold no object with a destructor across one.
template <typename F>
void RunPng(png_structp png, int fallbackCode, const char* fallbackText, F&& step) {
    if (setjmp(png_jmpbuf(png)) != 0) PngFailureOf(png).Raise(fallbackCode, fallbackText);
    step();
}

}  // namespace QOR
