#pragma once
// Colours of a picture that carries its own ICC profile, brought to sRGB through
// LittleCMS 2, so that a program that ignores the profile (or a file written
// without it) shows the colours the profile meant.
//
// Only RGB profiles apply to 24-bit pixels (red, green, blue). A profile that
// LittleCMS cannot read or use, one of another colour space, and one that maps
// every colour to sRGB within one level (an sRGB profile under any name) leave
// the pixels as they are. The intent is the profile's own default (perceptual for
// the usual display profiles), without black point compensation.

#include <cstddef>

#include "platform/types.h"

namespace QOR {

// Converts height rows of width pixels (3 bytes each, rows stride bytes apart) in
// place from profile (size bytes) to sRGB; 1 when they were converted, 0 when they
// were left as they are (above). Never throws.
int ConvertRgbToSrgb(const unsigned char* profile, size_t size, BYTE* pixels, int width, int height, int stride);

}  // namespace QOR
