#pragma once
// The wireless bitmap layout shared by the WBMP decoder and encoder: type 0 only
// (uncompressed, one bit a pixel). A file is the type (0), the fixed header byte
// (0), the width and the height as multi-byte integers, then the rows from the top,
// each starting on a byte, most significant bit first, bit 1 white, 0 black.
//
// A multi-byte integer holds 7 bits a byte, most significant group first; every
// byte but the last has its top bit set. Sizes of up to 127 take one byte.

#include <cstdint>
#include <string>

#include "platform/picture_size.h"

namespace QOR {

constexpr int kWbmpType = 0;
// The type, the fixed header and two integers of at most five bytes each.
constexpr int kWbmpMaxHeaderBytes = 12;
// Five groups of seven bits carry any positive 32-bit size.
constexpr int kWbmpMaxIntegerBytes = 5;

// Reads the multi-byte integer at data[*at] (size bytes in all) into *value and
// moves *at past it. false when it runs past size or kWbmpMaxIntegerBytes, or its
// value exceeds INT32_MAX.
bool ReadWbmpInteger(const unsigned char* data, int size, int* at, int32_t* value);

// Appends value (0 or more) as a multi-byte integer.
void AppendWbmpInteger(std::string& out, int32_t value);

// Bytes of one row of width pixels.
inline int64_t WbmpRowBytes(int64_t width) { return Platform::PictureRowBytes(width, 1); }

}  // namespace QOR
