#pragma once
// Photoshop documents and Macintosh pictures made byte by byte for the tests.

#include <string>
#include <vector>

#include "codecs/tests/codec_test_support.h"
#include "platform/types.h"

namespace QOR::CodecTest {

// The PackBits code of one row as the files' own writers code it, unlike ours
// (codecs/packbits.h): runs of 3 or more equal bytes repeated, the rest in literal
// runs of at most 128. The damaged-file tables count on these lengths.
inline std::string PackedRow(const BYTE* row, int length) {
    std::string out;
    int i = 0;
    while (i < length) {
        int run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out += static_cast<char>(1 - run);
            out += static_cast<char>(row[i]);
            i += run;
            continue;
        }
        // A literal run ends where a repeat of 3 begins.
        int literal = 0;
        while (i + literal < length && literal < 128) {
            const int j = i + literal;
            if (j + 2 < length && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
            ++literal;
        }
        out += static_cast<char>(literal - 1);
        out.append(reinterpret_cast<const char*>(row + i), static_cast<size_t>(literal));
        i += literal;
    }
    return out;
}

// One channel of width x height bytes as a document stores it: raw rows, or
// PackBits rows with their byte counts in front (counts: false for the composite,
// which keeps all counts of all channels together).
struct PsdChannel {
    int id = 0;
    std::vector<BYTE> pixels;  // rowBytes x height
};

inline std::string PackedRows(const std::vector<BYTE>& pixels, int rowBytes, int height, std::string* counts) {
    std::string data;
    for (int y = 0; y < height; ++y) {
        const std::string row = PackedRow(pixels.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
        *counts += Be16(static_cast<uint32_t>(row.size()));
        data += row;
    }
    return data;
}

// A layer: bounds, channels and what follows them in the record.
struct PsdLayer {
    int top = 0, left = 0, width = 0, height = 0;
    std::vector<PsdChannel> channels;
    bool packBits = false;
    std::string blendKey = "norm";
    int opacity = 255;
    int clipping = 0;
    int flags = 0;
    std::string name = "Layer";
    // Layer mask data (empty: none) and additional layer information blocks.
    std::string maskData;
    std::string extra;
};

// A tagged block of additional layer information.
inline std::string TaggedBlock(const std::string& key, const std::string& data) {
    return "8BIM" + key + Be32(static_cast<uint32_t>(data.size())) + data;
}

inline std::string PsdChannelData(const PsdChannel& c, int rowBytes, int height, bool packBits) {
    if (!packBits) return Be16(0) + std::string(c.pixels.begin(), c.pixels.end());
    std::string counts;
    const std::string data = PackedRows(c.pixels, rowBytes, height, &counts);
    return Be16(1) + counts + data;
}

struct PsdDocument {
    int mode = 3;
    int depth = 8;
    int width = 0, height = 0;
    int channels = 3;
    std::string colorData;
    std::string resources;
    std::vector<PsdLayer> layers;
    bool negativeLayerCount = false;
    // The composite: one plane per channel of rowBytes x height bytes.
    std::vector<std::vector<BYTE>> composite;
    bool packBits = false;

    int RowBytes() const { return depth == 1 ? (width + 7) / 8 : width; }

    std::string LayerSection() const {
        if (layers.empty()) return "";
        std::string records, data;
        for (const PsdLayer& l : layers) {
            records += Be32(static_cast<uint32_t>(l.top)) + Be32(static_cast<uint32_t>(l.left)) +
                       Be32(static_cast<uint32_t>(l.top + l.height)) + Be32(static_cast<uint32_t>(l.left + l.width));
            records += Be16(static_cast<uint32_t>(l.channels.size()));
            std::string channelData;
            for (const PsdChannel& c : l.channels) {
                const std::string bytes = PsdChannelData(c, c.id == -2 ? MaskWidth(l) : l.width,
                                                         c.id == -2 ? MaskHeight(l) : l.height, l.packBits);
                records += Be16(static_cast<uint32_t>(c.id & 0xFFFF)) + Be32(static_cast<uint32_t>(bytes.size()));
                channelData += bytes;
            }
            std::string name(1, static_cast<char>(l.name.size()));
            name += l.name;
            while (name.size() % 4) name += '\0';
            const std::string extra = Be32(static_cast<uint32_t>(l.maskData.size())) + l.maskData + Be32(0) + name + l.extra;
            records += "8BIM" + l.blendKey + static_cast<char>(l.opacity) + static_cast<char>(l.clipping) +
                       static_cast<char>(l.flags) + '\0' + Be32(static_cast<uint32_t>(extra.size())) + extra;
            data += channelData;
        }
        const int count = static_cast<int>(layers.size());
        std::string info = Be16(static_cast<uint32_t>(negativeLayerCount ? -count : count) & 0xFFFF) + records + data;
        if (info.size() % 2) info += '\0';
        info = Be32(static_cast<uint32_t>(info.size())) + info;
        return info + Be32(0);  // no global layer mask
    }

    static int MaskHeight(const PsdLayer& l) {
        return l.maskData.size() >= 16 ? static_cast<int>(GetBe32(l.maskData, 8) - GetBe32(l.maskData, 0)) : 0;
    }
    static int MaskWidth(const PsdLayer& l) {
        return l.maskData.size() >= 16 ? static_cast<int>(GetBe32(l.maskData, 12) - GetBe32(l.maskData, 4)) : 0;
    }
    static uint32_t GetBe32(const std::string& s, size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(s[at]) << 24 | static_cast<unsigned char>(s[at + 1]) << 16 |
                                     static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]));
    }

    std::string Bytes() const {
        std::string out = "8BPS" + Be16(1) + std::string(6, '\0') + Be16(static_cast<uint32_t>(channels)) +
                          Be32(static_cast<uint32_t>(height)) + Be32(static_cast<uint32_t>(width)) +
                          Be16(static_cast<uint32_t>(depth)) + Be16(static_cast<uint32_t>(mode));
        out += Be32(static_cast<uint32_t>(colorData.size())) + colorData;
        out += Be32(static_cast<uint32_t>(resources.size())) + resources;
        const std::string layerSection = LayerSection();
        out += Be32(static_cast<uint32_t>(layerSection.size())) + layerSection;
        if (!packBits) {
            out += Be16(0);
            for (const auto& plane : composite) out.append(plane.begin(), plane.end());
        } else {
            std::string counts, data;
            for (const auto& plane : composite) data += PackedRows(plane, RowBytes(), height, &counts);
            out += Be16(1) + counts + data;
        }
        return out;
    }
};

// ---- Macintosh pictures ----------------------------------------------------------------

inline std::string Rect(int top, int left, int bottom, int right) {
    return Be16(static_cast<uint32_t>(top)) + Be16(static_cast<uint32_t>(left)) + Be16(static_cast<uint32_t>(bottom)) +
           Be16(static_cast<uint32_t>(right));
}

// The 512-byte header, picture size and frame, then the version opcode.
inline std::string PictStart(int version, int width, int height) {
    std::string out(512, '\0');
    out += Be16(0) + Rect(0, 0, height, width);
    out += version == 1 ? std::string("\x11\x01", 2) : std::string("\x00\x11\x02\xFF", 4);
    return out;
}

// The 36 bytes of pixel map fields after the bounds.
inline std::string PixMapFields(int packType, int pixelSize, int components, int componentSize, int dpi = 72) {
    return Be16(0) + Be16(static_cast<uint32_t>(packType)) + Be32(0) + Be16(static_cast<uint32_t>(dpi)) + Be16(0) +
           Be16(static_cast<uint32_t>(dpi)) + Be16(0) + Be16(pixelSize > 8 ? 16 : 0) +
           Be16(static_cast<uint32_t>(pixelSize)) + Be16(static_cast<uint32_t>(components)) +
           Be16(static_cast<uint32_t>(componentSize)) + Be32(0) + Be32(0) + Be32(0);
}

// Rows as a picture stores them: plain when rowBytes < 8, else each packed with
// its byte count (two bytes when rowBytes > 250).
inline std::string PictRows(const std::vector<std::vector<BYTE>>& rows, int rowBytes) {
    std::string out;
    for (const auto& row : rows) {
        if (rowBytes < 8) {
            out.append(row.begin(), row.end());
            continue;
        }
        const std::string packed = PackedRow(row.data(), static_cast<int>(row.size()));
        out += rowBytes > 250 ? Be16(static_cast<uint32_t>(packed.size())) : std::string(1, static_cast<char>(packed.size()));
        out += packed;
    }
    return out;
}

inline std::string ColorTable(const std::vector<RGBQUAD>& entries, int flags = 0) {
    std::string out = Be32(0) + Be16(static_cast<uint32_t>(flags)) + Be16(static_cast<uint32_t>(entries.size() - 1));
    for (size_t i = 0; i < entries.size(); ++i) {
        out += Be16(static_cast<uint32_t>(i)) + Be16(entries[i].rgbRed * 257u) + Be16(entries[i].rgbGreen * 257u) +
               Be16(entries[i].rgbBlue * 257u);
    }
    return out;
}

// A version 2 picture of one DirectBitsRect of 32-bit pixels: per row w bytes of
// each component (alpha first with four).
inline std::string Direct32(const std::vector<BYTE>& rgb, int width, int height, int components, int rowBytes) {
    std::string out = PictStart(2, width, height) + Be16(0x0C00) + std::string(24, '\0');
    out += Be16(0x9A) + Be32(0xFF) + Be16(0x8000u | static_cast<uint32_t>(rowBytes)) + Rect(0, 0, height, width) +
           PixMapFields(4, 32, components, 8) + Rect(0, 0, height, width) + Rect(0, 0, height, width) + Be16(0);
    std::vector<std::vector<BYTE>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<BYTE> row;
        if (components == 4) row.insert(row.end(), static_cast<size_t>(width), 0xEE);
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < width; ++x) row.push_back(rgb[static_cast<size_t>((y * width + x) * 3 + c)]);
        rows.push_back(row);
    }
    return out + PictRows(rows, rowBytes) + Be16(0xFF);
}

}  // namespace QOR::CodecTest
