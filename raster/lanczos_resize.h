#pragma once
// Sharp resampling of byte-per-channel rows (1 to 4 bytes per pixel, packed top-down
// rows without padding) to an exact size: a separable Lanczos-3 filter, the sinc
// sin(pi t) / (pi t) windowed by sin(pi t / 3) / (pi t / 3) for |t| < 3. On a side
// that is reduced, the filter is stretched by the reduction factor, so that it also
// removes the detail the smaller picture cannot hold instead of folding it back as
// moire.
//
// Geometry: pixel centres are aligned, the destination's first and last pixels
// sharing the source's outer edges: destination pixel i of a side samples the
// source at (i + 0.5) x extent / destinationSize - 0.5 (source pixel j's centre at
// j). Taps that fall outside the source are left out and the remaining weights
// made to sum to 1, so a constant picture stays constant and the borders keep
// their colour. Sums are kept in single precision; results are rounded to the
// nearest value and clipped to 0..255.
//
// Failures throw CTextException: "Invalid Parameter!" (null or overlapping buffers,
// a size of 0 or below, more bytes than one image buffer holds, bytesPerPixel
// outside 1..4, an extent outside (0, size]) and "Out of memory!".

#include <functional>

#include "platform/types.h"

namespace QOR {

// Resamples source (sourceWidth x sourceHeight) into destination (destinationWidth
// x destinationHeight, the caller's). The source spans extentX x extentY of its
// own pixels from its top left corner: its size (0 means that), or less where its
// last column or row stands for a part of a pixel only, as after an area average
// whose last block was partial.
void ResizeLanczos3(const BYTE* source, int sourceWidth, int sourceHeight, int bytesPerPixel, BYTE* destination,
                    int destinationWidth, int destinationHeight, double extentX = 0, double extentY = 0);

// A reduction to an exact size as sharp as the filter above at a fraction of its
// cost on large reductions: each side is first averaged by whole blocks
// (CImgUtil::ReduceByArea) of floor(extent / (6 x destination)) pixels, which
// leaves between six and twelve times the destination size, and ResizeLanczos3
// takes it from there. A box that leaves less blurs what the filter would keep: on
// a detailed photo's thumbnail, a box down to within twice the size ends 10 to 15
// dB further from the plain filter than this one, and one down to three times
// still half a dB. A side that grows is only resampled. The averaged picture is
// never held whole: its rows are made as the filter reaches them, and only the
// rows the filter spans at once are kept (six times the reduction left to it, and
// two more: 52 rows for 5000 to 600). The extents as above. Failures as above.
void ReduceSharp(const BYTE* source, int sourceWidth, int sourceHeight, int bytesPerPixel, BYTE* destination,
                 int destinationWidth, int destinationHeight, double extentX = 0, double extentY = 0);

// The same reduction of a source that is not held whole: fillRow(y, row) writes
// source row y (sourceWidth x bytesPerPixel bytes) into row, asked for once each,
// top to bottom, so a picture of another layout can be widened a row at a time.
// One source row is held while the boxes average; without a box the filter's rows
// are the source's own. The same bytes as ReduceSharp of the same rows.
void ReduceSharpFromRows(const std::function<void(int y, BYTE* row)>& fillRow, int sourceWidth, int sourceHeight,
                         int bytesPerPixel, BYTE* destination, int destinationWidth, int destinationHeight,
                         double extentX = 0, double extentY = 0);

// The same reduction of 1-bit rows: bitRow(y) gives source row y (sourceWidth
// pixels, the first in the top bit of its first byte; the pointer need last until
// the next call), asked for once each, top to bottom. A clear pixel stands for the
// bytesPerPixel bytes at colours, a set one for those at colours + bytesPerPixel.
// The boxes count set pixels (CImgUtil::ReduceBitsByAreaFromRows) instead of
// widening them. The same bytes as ReduceSharpFromRows of the rows widened to
// those colours.
void ReduceSharpFromBits(const std::function<const BYTE*(int y)>& bitRow, int sourceWidth, int sourceHeight,
                         const BYTE* colours, int bytesPerPixel, BYTE* destination, int destinationWidth,
                         int destinationHeight, double extentX = 0, double extentY = 0);

}  // namespace QOR
