/*
 * Turns predicted sample rows, as they stand once a PDF stream's compression is undone, back into
 * plain bytes. UndoPdfPredictor checks the layout, works out the row length and sends each row
 * either to the TIFF undoing, which needs only the row itself, or to the PNG one, which also needs
 * the decoded row above. Both work in place on a copy, so the caller's data stays untouched. Rows
 * must run top to bottom and bytes left to right, since each builds on values already restored.
 */
#include "codecs/pdf/pdf_predictor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/text_exception.h"

namespace QOR {

namespace {

constexpr uint64_t kMaxRowBytes = uint64_t{1} << 30;

// The neighbour closest to left + up - upLeft, ties going to left, then up. With 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and up (20) is returned.
int Paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Undoes the TIFF predictor on the first count bytes of one row.
void UndoTiffRow(unsigned char* row, size_t count, const CPdfPredictorLayout& layout) {
    const size_t colors = static_cast<size_t>(layout.colors);
    if (layout.bits == 8) {
        for (size_t i = colors; i < count; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - colors]);
    } else if (layout.bits == 16) {
        const size_t stride = 2 * colors;
        // Samples are high byte first, and the carry passes between the two bytes. An odd byte at
        // the end of a cut row stays as it is.
        for (size_t i = stride; i + 1 < count; i += 2) {
            const unsigned value = ((row[i] << 8 | row[i + 1]) + (row[i - stride] << 8 | row[i - stride + 1])) & 0xFFFF;
            row[i] = static_cast<unsigned char>(value >> 8);
            row[i + 1] = static_cast<unsigned char>(value);
        }
    } else {
        // Samples of 1, 2 or 4 bits, packed from the high bits down.
        const int bits = layout.bits;
        const unsigned mask = (1u << bits) - 1;
        // Leaves a row's padding bits alone and stops at the last whole sample of a cut row.
        const size_t samples = std::min(static_cast<size_t>(layout.columns) * colors, count * 8 / static_cast<size_t>(bits));
        // With 2 bits, sample 5 starts at bit 10, so it lies in byte 1 and is shifted down by 4.
        auto shiftOf = [bits](size_t s) { return 8 - bits - static_cast<int>(s * static_cast<size_t>(bits) % 8); };
        for (size_t s = colors; s < samples; ++s) {
            const size_t at = s * static_cast<size_t>(bits) / 8;
            const size_t leftAt = (s - colors) * static_cast<size_t>(bits) / 8;
            const unsigned left = (row[leftAt] >> shiftOf(s - colors)) & mask;
            const unsigned value = (((row[at] >> shiftOf(s)) & mask) + left) & mask;
            row[at] = static_cast<unsigned char>((row[at] & ~(mask << shiftOf(s))) | (value << shiftOf(s)));
        }
    }
}

// Undoes one PNG filter on the first count bytes of row, given the row above.
void UndoPngRow(int type, unsigned char* row, const unsigned char* up, size_t count, size_t pixelBytes) {
    switch (type) {
        case 1:
            for (size_t i = pixelBytes; i < count; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - pixelBytes]);
            break;
        case 2:
            for (size_t i = 0; i < count; ++i) row[i] = static_cast<unsigned char>(row[i] + up[i]);
            break;
        case 3:
            for (size_t i = 0; i < count; ++i) {
                const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
                // The sum is taken as int, so 200 and 100 average to 150 before the result wraps
                // to a byte.
                row[i] = static_cast<unsigned char>(row[i] + (left + up[i]) / 2);
            }
            break;
        case 4:
            for (size_t i = 0; i < count; ++i) {
                const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
                const int upLeft = i >= pixelBytes ? up[i - pixelBytes] : 0;
                row[i] = static_cast<unsigned char>(row[i] + Paeth(left, up[i], upLeft));
            }
            break;
        // Type 0 stores the row unfiltered.
        default:
            break;
    }
}

}  // namespace

std::vector<unsigned char> UndoPdfPredictor(const unsigned char* data, size_t size, const CPdfPredictorLayout& layout) {
    const int predictor = layout.predictor;
    if (predictor != 1 && predictor != 2 && (predictor < 10 || predictor > 15)) {
        ThrowTextExceptionFormat("Unsupported predictor value %d!", predictor);
    }
    // Comes before the layout checks, so unpredicted or empty data passes whatever the other
    // parameters hold.
    if (predictor == 1 || size == 0) return std::vector<unsigned char>(data, data + size);
    const int bits = layout.bits;
    if (layout.colors < 1 || layout.colors > 32 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
        layout.columns < 1) {
        ThrowTextException("Invalid predictor parameters!");
    }
    // Widened before multiplying: the largest int columns with 32 colours of 16 bits needs about
    // 40 bits.
    const uint64_t rowBits = static_cast<uint64_t>(layout.columns) * static_cast<uint64_t>(layout.colors) *
                             static_cast<uint64_t>(bits);
    const uint64_t rowBytes64 = (rowBits + 7) / 8;
    if (rowBytes64 > kMaxRowBytes) ThrowTextException("Invalid predictor parameters!");
    const size_t rowBytes = static_cast<size_t>(rowBytes64);

    if (predictor == 2) {
        std::vector<unsigned char> out(data, data + size);
        for (size_t at = 0; at < size; at += rowBytes) UndoTiffRow(out.data() + at, std::min(rowBytes, size - at), layout);
        return out;
    }

    // PNG: every row begins with its filter type byte.
    const size_t pixelBytes = std::max<size_t>(1, static_cast<size_t>(layout.colors) * static_cast<size_t>(bits) / 8);
    std::vector<unsigned char> out;
    // Leaves out one type byte per row started: 11 bytes with 4-byte rows start 3 rows, so 8 are
    // reserved.
    out.reserve(size - std::min(size, (size + rowBytes) / (rowBytes + 1)));
    // The row above holds at most what the data can fill: a row the parameters
    // announce longer than the data is only the data's length (the last row).
    std::vector<unsigned char> up(std::min(rowBytes, size - 1), 0);
    for (size_t at = 0; at < size;) {
        const int type = data[at++];
        // An unknown type ends the decoding, and the rows restored so far are returned. The type
        // comes from each row, so predictors 10 to 15 are all handled alike.
        if (type > 4) break;
        const size_t count = std::min(rowBytes, size - at);
        // A filter type byte that ends the data begins no row.
        if (count == 0) break;
        const size_t start = out.size();
        out.insert(out.end(), data + at, data + at + count);
        UndoPngRow(type, out.data() + start, up.data(), count, pixelBytes);
        // The next row needs the restored bytes, not the filtered ones; for the first row, up is
        // all zeros.
        std::memcpy(up.data(), out.data() + start, count);
        at += count;
    }
    return out;
}

}  // namespace QOR
