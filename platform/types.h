#pragma once
// Integer types of the library's interfaces on Linux x86-64.
//
// The library's interfaces were written for a platform where `long` is 32 bits wide.
// Here `long` in an interface is `int32_t`; DWORD and COLORREF are `uint32_t`.
// Addresses and handles that travel as integers use pointer-sized integers.

#include <cstdint>
#include <cstddef>

namespace QOR {

using qlong = int32_t;       // 32-bit signed integer of the interfaces
using DWORD = uint32_t;      // 32-bit unsigned value
using COLORREF = uint32_t;   // 0x00BBGGRR colour
using BYTE = uint8_t;
using qintptr = intptr_t;    // an address or handle passed as an integer

// One palette entry as bitmaps store it: blue, green, red, then a reserved byte.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

}  // namespace QOR
