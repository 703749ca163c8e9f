/*
 * Inflates zlib data piece by piece and stops at a byte limit the caller names. One loop drives
 * zlib and hands each piece to a callable, so the same loop can keep the bytes or merely count
 * them. InflateBounded keeps them in a single pass. InflateWithin and InflateIntoArray read the
 * same input twice, first counting and then storing with the counted total as the limit, so data
 * over the limit cost time but no memory for a result.
 */
#include "pdf/pdf_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "foundation/text_exception.h"

namespace QORPDF {

namespace {

// Inflates data, handing each piece made to take(bytes, count), until the stream
// ends, fails, or limit bytes were made.
template <typename Take>
InflateEnd Run(const unsigned char* data, size_t size, size_t limit, Take take) {
    if (size == 0) return InflateEnd::kDamaged;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) QOR::ThrowTextException("Error decoding Flate data!");
    unsigned char chunk[65536];
    size_t made = 0;
    size_t offered = 0;
    InflateEnd end = InflateEnd::kDamaged;
    for (;;) {
        if (z.avail_in == 0 && offered < size) {
            // zlib counts its input in 32 bits.
            const size_t piece = std::min<size_t>(size - offered, UINT_MAX);
            z.next_in = const_cast<Bytef*>(data + offered);
            z.avail_in = static_cast<uInt>(piece);
            offered += piece;
        }
        // Asks zlib for one spare byte, which is never handed to take. With limit 10 and data of
        // exactly 10 bytes, the stream ends with the spare byte unused and the result is
        // kComplete; with an 11th byte it stays kLimit. A limit of 0 comes here at once.
        if (made >= limit) {
            end = InflateEnd::kLimit;
            // Exactly at the limit: the stream may end there too.
            z.next_out = chunk;
            z.avail_out = 1;
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_STREAM_END && z.avail_out == 1) end = InflateEnd::kComplete;
            break;
        }
        z.next_out = chunk;
        // Capping at limit - made keeps made from passing the limit, so the subtraction cannot
        // wrap: a limit of 100000 gives 65536 bytes, then at most 34464.
        z.avail_out = static_cast<uInt>(std::min(sizeof chunk, limit - made));
        const int status = inflate(&z, Z_NO_FLUSH);
        const size_t count = static_cast<size_t>(z.next_out - chunk);
        // Comes before the status is looked at, so bytes made by a call that then fails are still
        // delivered.
        if (count > 0) take(chunk, count);
        made += count;
        if (status == Z_STREAM_END) {
            end = InflateEnd::kComplete;
            break;
        }
        // The second condition catches input that runs out before the stream ends; end is then
        // still kDamaged.
        if (status != Z_OK || (count == 0 && z.avail_in == 0 && offered >= size)) break;
    }
    inflateEnd(&z);
    return end;
}

}  // namespace

std::vector<unsigned char> InflateBounded(const unsigned char* data, size_t size, size_t limit, InflateEnd* end) {
    std::vector<unsigned char> out;
    const InflateEnd how =
        Run(data, size, limit, [&](const unsigned char* bytes, size_t count) { out.insert(out.end(), bytes, bytes + count); });
    if (end != nullptr) *end = how;
    return out;
}

namespace {

// How many bytes the data inflate to, up to limit, and how they end there.
size_t InflatedSize(const unsigned char* data, size_t size, size_t limit, InflateEnd* end) {
    size_t total = 0;
    *end = Run(data, size, limit, [&](const unsigned char*, size_t count) { total += count; });
    return total;
}

}  // namespace

std::vector<unsigned char> InflateWithin(const unsigned char* data, size_t size, size_t limit, InflateEnd* end) {
    std::vector<unsigned char> out;
    const size_t total = InflatedSize(data, size, limit, end);
    if (*end == InflateEnd::kLimit || total == 0) return out;
    out.reserve(total);
    // This run's own result is dropped: stopping at total, it may report kLimit for damaged data,
    // while *end must keep what the count found.
    Run(data, size, total, [&](const unsigned char* bytes, size_t count) { out.insert(out.end(), bytes, bytes + count); });
    return out;
}

void InflateIntoArray(const unsigned char* data, size_t size, size_t limit, QOR::CArraySimple<unsigned char>& out,
                      InflateEnd* end) {
    out.SetSize(0);
    // An array counts its bytes in 32 bits.
    limit = std::min<size_t>(limit, INT_MAX);
    const size_t total = InflatedSize(data, size, limit, end);
    if (*end == InflateEnd::kLimit || total == 0) return;
    out.SetSize(static_cast<int>(total));
    size_t at = 0;
    // The second pass makes at most total bytes, the size just set, so the copies stay inside the
    // array.
    Run(data, size, total, [&](const unsigned char* bytes, size_t count) {
        std::copy(bytes, bytes + count, out.GetData() + at);
        at += count;
    });
}

}  // namespace QORPDF
