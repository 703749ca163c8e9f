#pragma once
// Bounded inflation of the zlib data in PDF streams (content streams, images,
// object and cross-reference streams): a stream of a few bytes can announce
// gigabytes, so every caller names the most it takes.

#include <cstddef>
#include <vector>

#include "foundation/array_simple.h"

namespace QORPDF {

// How zlib data ended: at the end of their stream, damaged or cut short (what was
// made before stays), or at the caller's limit with more to come.
enum class InflateEnd { kComplete, kDamaged, kLimit };

// At most limit bytes of the inflated data.
std::vector<unsigned char> InflateBounded(const unsigned char* data, size_t size, size_t limit,
                                          InflateEnd* end = nullptr);

// As InflateBounded, but the data are counted first without being kept, and made
// only when they take at most limit bytes; otherwise nothing is made, the vector
// is empty and *end is kLimit. For limits set by a budget, which data a few bytes
// long can pass by megabytes.
std::vector<unsigned char> InflateWithin(const unsigned char* data, size_t size, size_t limit, InflateEnd* end);

// The inflated data in an array of exactly their size, made only when they take
// at most limit bytes (they are counted first, without being kept); otherwise the
// array stays empty and *end is kLimit.
void InflateIntoArray(const unsigned char* data, size_t size, size_t limit, QOR::CArraySimple<unsigned char>& out,
                      InflateEnd* end);

}  // namespace QORPDF
