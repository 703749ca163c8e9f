#pragma once
// Moving forward over data a decoder does not read.

#include <cstdint>

#include "image/data_source.h"

namespace QOR {

// Bytes from the source's position to its end (0 when it stands at or past it).
inline int64_t BytesLeft(CDataSource& source) {
    const int64_t left = static_cast<int64_t>(source.GetSize()) - source.Tell();
    return left > 0 ? left : 0;
}

// Moves count bytes forward; false (the position unchanged) when count is
// negative or reaches past the end of the data. Skipping to exactly the end is
// allowed, although a memory source refuses to stand there: the last byte is
// then read instead.
inline bool SkipBytes(CDataSource& source, int64_t count) {
    if (count == 0) return true;
    const int64_t left = BytesLeft(source);
    if (count < 0 || count > left) return false;
    if (count < left) return source.Seek(static_cast<int32_t>(count), 1) != 0;
    if (count > 1 && !source.Seek(static_cast<int32_t>(count - 1), 1)) return false;
    source.ReadBlock(1);
    return true;
}

}  // namespace QOR
