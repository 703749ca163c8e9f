#pragma once
// The transparency a decoder kept on a picture, in the forms its users need: the
// alpha of each palette index, and one alpha byte a pixel.

#include <vector>

#include "image/qor_img.h"

namespace QOR {

// The alpha of each palette index from what the decoder kept: a GIF's transparent
// index ("TRANSPARENTCOLOR" with the frame number) or a PNG's tRNS ("PALETTEALPHA";
// indexes past its end are opaque). False when the picture has neither.
bool PaletteAlphaOf(const CQORImg& image, BYTE (&alpha)[256]);

// One alpha byte a pixel, rows top-down, 0 transparent: the mask when it has the
// picture's size, else the fourth byte of a 32-bit picture, else the palette alpha
// of a 1- or 8-bit picture. False, and alpha left empty, when the picture has none
// of them or every pixel is opaque.
bool AlphaPlaneOf(const CQORImg& image, std::vector<BYTE>& alpha);

}  // namespace QOR
