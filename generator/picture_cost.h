#pragma once
// What a worker's picture will take in memory, told from the file's header before
// it is decoded, so that the workers can share one memory budget.

#include <cstdint>

#include "foundation/string.h"
#include "generator/gallery_pictures.h"

namespace QOR {

// Bytes that MakePictureWork holds at its peak for the picture file at path: the
// file itself, the picture as decoded (a JPEG at the scale it is decoded at) and the working copies
// its outputs are made from. Read from the header only; a file whose size the
// built-in decoders cannot tell (a filter library's format, a damaged header)
// gives kUnknownPictureCost, which asks for the whole budget. Never throws.
constexpr int64_t kUnknownPictureCost = INT64_MAX;
int64_t PictureWorkCost(CPictureEdits& edits, const String& path, int maxPictureSize, int maxThumbSize);

// The same for a picture of width x height whose header gives bitsPerPixel (for a
// PNG: 32 with alpha, 24 without, else its bit depth), decoded at 1/denominator of
// each side; turned: it is turned upright after the load (a copy of it).
int64_t PictureWorkCostOf(int width, int height, int bitsPerPixel, int denominator, int turned);

// The budget the workers share, in bytes: the environment variable
// TINDRAVEL_MEMORY_MB when it is a whole number of megabytes from 1, else
// kDefaultMemoryBudgetMb.
constexpr int64_t kDefaultMemoryBudgetMb = 256;
int64_t GalleryMemoryBudget();

}  // namespace QOR
