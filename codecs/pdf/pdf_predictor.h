#pragma once
// The predictors of PDF's Flate and LZW filters, undone on decoded data: 1 none,
// 2 the TIFF predictor (each sample minus the same component of the sample to
// its left), 10 to 15 the PNG row filters (each row starts with its filter type
// byte: none, sub, up, average, Paeth).
//
// The data are rows of columns samples of colors components of bits bits each (1,
// 2, 4, 8 or 16; 16-bit samples big-endian). The output holds the rows without
// filter type bytes and is never longer than the input, and the work buffers are
// sized by the data, never by the row length the parameters announce. A damaged
// stream keeps what it gave: decoding stops before a row whose filter type is
// unknown or at a filter type byte that ends the data, and a last row cut short is
// decoded as far as it goes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QOR {

struct CPdfPredictorLayout {
    int32_t predictor = 1;
    int32_t colors = 1;
    int32_t bits = 8;
    int32_t columns = 1;
};

// "Unsupported predictor value %d!" for a predictor other than 1, 2 and 10 to 15;
// "Invalid predictor parameters!" for colours outside 1 to 32, bits other than 1,
// 2, 4, 8 and 16, or columns below 1 or making a row of more than 1 GB.
std::vector<unsigned char> UndoPdfPredictor(const unsigned char* data, size_t size, const CPdfPredictorLayout& layout);

}  // namespace QOR
