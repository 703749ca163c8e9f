// DIB rows through their channel masks, and run-length data expanded to indexes.

#include "platform/dib_pixels.h"

#include <algorithm>

namespace QOR {

DibMasks DibChannelMasks(int bitCount, const uint32_t* fieldMasks, uint32_t alphaMask) {
    DibMasks m;
    // The caller's masks count only for 16 and 32 bits, so a 24-bit DIB keeps its byte layout even
    // when fieldMasks is given. Without them, alphaMask reaches only the 32-bit case.
    if (fieldMasks != nullptr && (bitCount == 16 || bitCount == 32)) {
        const uint32_t keep = bitCount == 16 ? 0xFFFF : 0xFFFFFFFF;
        m.red = fieldMasks[0] & keep;
        m.green = fieldMasks[1] & keep;
        m.blue = fieldMasks[2] & keep;
        m.alpha = alphaMask & keep;
    } else if (bitCount == 16) {
        m.red = 0x7C00;
        m.green = 0x03E0;
        m.blue = 0x001F;
    } else {
        m.red = 0xFF0000;
        m.green = 0x00FF00;
        m.blue = 0x0000FF;
        m.alpha = bitCount == 32 ? alphaMask : 0;
    }
    return m;
}

// The plain byte path needs these exact masks: swapped red and blue, or an alpha anywhere but the
// top byte of 32 bits, goes through the fields instead.
CDibRowReader::CDibRowReader(int bitCount, const DibMasks& masks)
    : bytes_(bitCount / 8), hasAlpha_(masks.alpha != 0),
      bytesInOrder_(bitCount >= 24 && masks.red == 0xFF0000 && masks.green == 0xFF00 && masks.blue == 0xFF &&
                    (masks.alpha == 0 || (bitCount == 32 && masks.alpha == 0xFF000000))),
      red_(masks.red), green_(masks.green), blue_(masks.blue), alpha_(masks.alpha) {}

uint32_t CDibRowReader::Value(const uint8_t* row, int x) const {
    const uint8_t* p = row + static_cast<size_t>(x) * bytes_;
    switch (bytes_) {
        case 2: return p[0] | p[1] << 8;
        case 3: return p[0] | p[1] << 8 | p[2] << 16;
        // The top byte is cast before its shift, because a value of 128 or more shifted by 24
        // would not fit an int.
        default: return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
}

void CDibRowReader::Read(const uint8_t* row, int pixels, uint8_t* rgb, uint8_t* alpha) const {
    if (bytesInOrder_) {
        // Blue, green, red (and alpha) bytes: no fields to take apart.
        for (int x = 0; x < pixels; ++x, rgb += 3, row += bytes_) {
            rgb[0] = row[2];
            rgb[1] = row[1];
            rgb[2] = row[0];
            if (alpha != nullptr) alpha[x] = hasAlpha_ ? row[3] : 255;
        }
        return;
    }
    for (int x = 0; x < pixels; ++x, rgb += 3) {
        const uint32_t v = Value(row, x);
        rgb[0] = red_.Read(v);
        rgb[1] = green_.Read(v);
        rgb[2] = blue_.Read(v);
        if (alpha != nullptr) alpha[x] = hasAlpha_ ? alpha_.Read(v) : 255;
    }
}

uint32_t CDibRowReader::Pixel(const uint8_t* row, int x) const {
    const uint32_t v = Value(row, x);
    // Value already has red, green and blue in their places here, so only the fourth byte has to
    // go.
    if (bytesInOrder_) return v & 0xFFFFFF;
    return static_cast<uint32_t>(red_.Read(v)) << 16 | static_cast<uint32_t>(green_.Read(v)) << 8 | blue_.Read(v);
}

DibRleEnd ExpandDibRle(const uint8_t* data, size_t length, bool four, int width, int height, uint8_t* indexes) {
    int64_t row = height - 1;
    int64_t x = 0;
    // Writes count pixels given by index(k) at the current place; false once the
    // data runs above the first row.
    auto put = [&](int count, auto index) {
        if (count <= 0) return true;
        if (row < 0) return false;
        // With width 10 and x at 8, a run of 5 writes 2 and leaves x at 13; a further run then
        // gets a negative n and writes nothing, until an end of line resets x.
        const int64_t n = std::min<int64_t>(count, width - x);
        if (n > 0 && row < height) {
            uint8_t* d = indexes + static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x);
            for (int64_t k = 0; k < n; ++k) d[k] = index(static_cast<int>(k));
        }
        x += count;
        return true;
    };
    size_t i = 0;
    while (i + 1 < length) {
        const uint8_t first = data[i];
        const uint8_t second = data[i + 1];
        i += 2;
        // At 4 bits, a count of 5 with the value 0x3A gives 3, 10, 3, 10, 3.
        if (first != 0) {
            // A run: first pixels of the value (two alternating nibbles at 4 bits).
            if (!put(first, [&](int k) { return four ? ((k & 1) ? second & 0x0F : second >> 4) : second; }))
                return DibRleEnd::AboveFirstRow;
            continue;
        }
        if (second == 0) {
            // The end of the top line takes row to -1, which is no error by itself: put refuses
            // only when pixels follow.
            --row;
            x = 0;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            // A delta cut off by the end of the data still ends as Complete.
            if (i + 1 >= length) break;
            x += data[i];
            row -= data[i + 1];
            i += 2;
        } else {
            // Absolute pixels, padded to a whole number of 16-bit words.
            const size_t bytes = four ? (second + 1u) / 2 : second;
            const size_t present = std::min(bytes, length - i);
            // Five 4-bit pixels take 3 bytes; with just 2 present, count drops to 4, so run is not
            // read past the data.
            const int count = static_cast<int>(four ? std::min<size_t>(second, present * 2) : present);
            const uint8_t* run = data + i;
            // Skips the pad byte too: 3 bytes move i by 4. In cut-off data i can pass length, and
            // the loop condition then ends the expansion.
            i += bytes + (bytes & 1);
            if (!put(count, [&](int k) { return four ? ((k & 1) ? run[k / 2] & 0x0F : run[k / 2] >> 4) : run[k]; }))
                return DibRleEnd::AboveFirstRow;
        }
    }
    return DibRleEnd::Complete;
}

}  // namespace QOR
