#pragma once
// What a worker's picture will take in memory, told from the file's probe before it
// is decoded, so that the workers can share one memory budget, and the budget.

#include <cstdint>

#include "foundation/string.h"
#include "generator/gallery_pictures.h"

namespace QOR {

// Bytes that MakePictureWork holds at its peak for the probed file: the file itself
// (mapped), the picture as decoded (a JPEG at the scale it is decoded at), what its
// decoder holds beside it (libjpeg's coefficients, a TIFF's raster and tiles, an
// icon's entry decoded apart), the working copies its outputs are made from and
// the larger output itself (kOutputBytes).
// A file no decoder takes, or whose header its built-in decoder refuses, or whose
// picture is too large to count (the probe's tooLarge), fails at once: 0. A probe
// whose bytes pass what 64 bits hold gives kPictureTooLarge. A format whose size the built-in decoders cannot tell (a filter
// library's) gives kUnknownPictureCost, which asks for the whole budget.
constexpr int64_t kUnknownPictureCost = INT64_MAX;
constexpr int64_t kPictureTooLarge = -1;
int64_t PictureWorkCost(const CPictureProbe& probe);

// The larger of a picture's outputs while it is made, which its picture and working
// copies are held beside: the reduced or re-encoded picture, at most 600 x 600
// pixels at 24 bits (kLargestOutputSize), and its JPEG in a buffer of the
// encoder's size for it (3 bytes a pixel and 65 KB).
constexpr int64_t kOutputBytes = int64_t{kLargestOutputSize} * kLargestOutputSize * 3 * 2 + 66560;

// Bytes that a look at a file of fileBytes may hold at its peak: the file's
// mapping, and four copies of the largest profile its header may carry (the
// decoder's and three more while it becomes the header's property; 48 MB of TIFF
// profile take 187 MB). That profile is at most the file's size, a PNG's inflated
// one (format qorImgFormatPng) the size its header states where the PNG decoder
// keeps it (pngProfileBytes, PngProfileBytesToHold).
// Both steps of a probe look so: DetectPicture has the decoder of the format the
// extension names read the header (format 0 here: the PNG decoder detects a PNG by
// its signature alone), ReadPictureHeader the decoder of the format detected.
int64_t PictureProbeCost(int64_t fileBytes, qorImgFormat format, int64_t pngProfileBytes = 0);

// The picture and its working copies for a picture of width x height whose header
// gives bitsPerPixel (for a PNG: 32 with alpha, 24 without, else its bit depth),
// decoded at 1/denominator of each side; turned: it is turned upright after the
// load (a copy of it). kPictureTooLarge when that passes what 64 bits hold (a
// header may claim 2^31 x 2^31 pixels).
int64_t PictureWorkCostOf(int width, int height, int bitsPerPixel, int denominator, int turned);

}  // namespace QOR
