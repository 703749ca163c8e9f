#pragma once
// PackBits run-length rows as Photoshop documents and Macintosh pictures store
// them: a header byte n, read as signed; 0 to 127: n + 1 literal units follow;
// -1 to -127: one unit follows, repeated 1 - n times; -128: nothing. A unit is one
// byte, or one 2-byte pixel in the 16-bit rows of a picture.

#include <string>

#include "platform/types.h"

namespace QOR::PsdPackBits {

// Unpacks one row of inLength bytes into at most outUnits units of unitBytes
// bytes; consecutive units land stride bytes apart (a unit's bytes side by side).
// *produced receives the units written. False when a run needs bytes beyond the
// row's input or would write more than outUnits units; what was unpacked before
// stays written.
bool UnpackRow(const BYTE* in, int inLength, BYTE* out, int outUnits, int stride, int unitBytes, int* produced);

// The PackBits row of length bytes: runs of 3 or more equal bytes repeated, the
// rest in literal runs of at most 128.
std::string PackRow(const BYTE* row, int length);

}  // namespace QOR::PsdPackBits
