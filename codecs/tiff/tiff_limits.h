#pragma once
// How much a TIFF directory may cost on the word of its tags (see
// codecs/decode_limits.h for the rule every decoder follows).
//
// A directory's pixels come from its strips or tiles. Each compression turns a
// byte of data into at most so many bytes of samples; the strips' byte counts,
// cut to the data the file holds (and all of them together to the file's size,
// since strips may share their data), bound what the directory can describe. A
// picture beyond that is refused before anything is allocated, unless it is small
// enough to be always allowed.

#include <cstdint>

#include <tiffio.h>

namespace QOR {

// Sample bytes a byte of data may become under a compression: none 1, PackBits 64
// (two bytes give 128), LZW 2730 (a 12-bit code gives up to 4096 bytes), Deflate
// 1032, CCITT 1024 (8192 pixels a byte: a blank fax row costs a bit in 2-D
// coding, so a huge blank page is refused like a flat arithmetic-coded JPEG),
// JPEG 3072 (1024 pixels of three samples a byte), any other 1032.
uint64_t TiffExpansionLimit(int compression);

// The bytes of data the strips or tiles of the current directory hold, cut to the
// file.
uint64_t TiffDataBytes(TIFF* tiff, uint64_t fileSize);

// Whether a picture of rows rows (the directory's own width) and imageBytes bytes
// (as the decoder will hold it) may be made from the current directory: its cost
// (codecs/decode_limits.h) within what is always allowed, or its rows' samples
// as stored (every row of every plane padded to whole bytes) and their cost
// within what the data describes.
bool TiffPictureFitsData(TIFF* tiff, uint64_t fileSize, uint64_t rows, uint64_t imageBytes);

// Whether a block of bytes of samples (a strip or a row of tiles the decoder holds
// at once) is always allowed or within what the data describes.
bool TiffBlockFitsData(TIFF* tiff, uint64_t fileSize, uint64_t bytes);

// The largest single block libtiff may allocate while reading a source of
// fileSize bytes: 32 MB, and 2730 bytes more per byte of the source (with the
// picture and raster of an always-allowed size, a tiny file stays below 100 MB).
tmsize_t TiffLibraryAllocationLimit(int64_t fileSize);

}  // namespace QOR
