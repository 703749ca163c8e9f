#pragma once
// The text of an operation refused for the layout of a picture.

#include "foundation/text_exception.h"

namespace QOR {

// "Can't <action> <bits> BitPerPixel Images! Please convert it to a different
// format.", as a rotation of a 1-bit picture says.
[[noreturn]] inline void ThrowLayoutRefused(const char* action, int bitsPerPixel) {
    ThrowTextExceptionFormat("Can't %s %d BitPerPixel Images! Please convert it to a different format.", action,
                             bitsPerPixel);
}

}  // namespace QOR
