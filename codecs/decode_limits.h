#pragma once
// How much pixel memory a decoder may ask for on the word of a file's header.
//
// A header can announce a picture of gigabytes in a file of a few bytes. Where the
// coded data bounds what it can describe, a picture larger than that bound is
// refused before it is created. Small pictures are always allowed, so that short
// or damaged files of ordinary size still decode as far as their data goes.

#include <cstdint>

namespace QOR {

constexpr uint64_t kImageBytesAlwaysAllowed = uint64_t{16} << 20;

// Whether a picture of imageBytes may be created when the coded data can describe
// at most describableBytes.
inline bool ImageFitsCodedData(uint64_t imageBytes, uint64_t describableBytes) {
    return imageBytes <= kImageBytesAlwaysAllowed || imageBytes <= describableBytes;
}

}  // namespace QOR
