#pragma once
// PNG files for the tests, written by libpng itself from sample values, and the
// chunk structure of PNG bytes.

#include <csetjmp>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace QOR::CodecTest {

// A picture as sample values, and the chunks to write around it.
struct PngPicture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    std::vector<int> samples;             // Channels() values per pixel, rows top-down
    std::vector<png_color> palette;       // colour type 3
    std::vector<png_byte> paletteAlpha;   // tRNS of colour type 3
    bool transparentColour = false;       // tRNS of colour types 0 and 2: the first pixel's value
    bool physical = false;                // pHYs
    png_uint_32 physicalX = 0, physicalY = 0;
    int physicalUnit = PNG_RESOLUTION_METER;

    int Channels() const {
        switch (colorType) {
            case PNG_COLOR_TYPE_RGB: return 3;
            case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
            case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
            default: return 1;
        }
    }
};

// Random samples below 2^bitDepth; 16-bit samples are a byte times 257, so that
// keeping the high byte and scaling to 8 bits agree. A palette of as many entries
// as the indexes reach.
inline PngPicture RandomPngPicture(int width, int height, int colorType, int bitDepth, uint32_t seed) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = colorType;
    picture.bitDepth = bitDepth;
    std::mt19937 rng(seed);
    const int levels = bitDepth == 16 ? 256 : 1 << bitDepth;
    const int indexes = colorType == PNG_COLOR_TYPE_PALETTE ? std::min(levels, 200) : levels;
    picture.samples.resize(static_cast<size_t>(width) * height * picture.Channels());
    for (int& s : picture.samples) s = static_cast<int>(rng() % indexes) * (bitDepth == 16 ? 257 : 1);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        picture.palette.resize(static_cast<size_t>(indexes));
        for (png_color& c : picture.palette) c = {static_cast<png_byte>(rng()), static_cast<png_byte>(rng()), static_cast<png_byte>(rng())};
    }
    return picture;
}

// The PNG file of a picture, through libpng.
inline std::string WritePng(const PngPicture& picture) {
    // Samples packed into rows: below 8 bits the first sample in the high bits,
    // 16 bits high byte first.
    const int perRow = picture.width * picture.Channels();
    const size_t rowBytes = (static_cast<size_t>(perRow) * picture.bitDepth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(picture.height), std::vector<png_byte>(rowBytes));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < picture.height; ++y) {
        std::vector<png_byte>& row = rows[static_cast<size_t>(y)];
        for (int i = 0; i < perRow; ++i) {
            const int s = picture.samples[static_cast<size_t>(y) * perRow + i];
            if (picture.bitDepth == 16) {
                row[2 * i] = static_cast<png_byte>(s >> 8);
                row[2 * i + 1] = static_cast<png_byte>(s);
            } else if (picture.bitDepth == 8) {
                row[i] = static_cast<png_byte>(s);
            } else {
                const int bit = i * picture.bitDepth;
                row[bit / 8] |= static_cast<png_byte>(s << (8 - picture.bitDepth - bit % 8));
            }
        }
        pointers.push_back(row.data());
    }
    png_color_16 colour = {};
    if (picture.transparentColour) {
        const int* first = picture.samples.data();
        if (picture.colorType == PNG_COLOR_TYPE_GRAY) {
            colour.gray = static_cast<png_uint_16>(first[0]);
        } else {
            colour.red = static_cast<png_uint_16>(first[0]);
            colour.green = static_cast<png_uint_16>(first[1]);
            colour.blue = static_cast<png_uint_16>(first[2]);
        }
    }

    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test picture";
        return std::string();
    }
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 picture.bitDepth, picture.colorType, picture.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty()) {
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    }
    if (!picture.paletteAlpha.empty()) {
        png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()), nullptr);
    }
    if (picture.transparentColour) png_set_tRNS(png, info, nullptr, 0, &colour);
    if (picture.physical) png_set_pHYs(png, info, picture.physicalX, picture.physicalY, picture.physicalUnit);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// One chunk of a PNG file: where it starts (its length field), its type and data.
struct PngChunk {
    size_t offset;
    std::string type;
    std::string data;
};

inline uint32_t ReadBigEndian(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
}

inline void WriteBigEndian(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

inline std::vector<PngChunk> PngChunks(const std::string& bytes) {
    std::vector<PngChunk> chunks;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = ReadBigEndian(bytes, at);
        if (at + 12 + length > bytes.size()) break;
        chunks.push_back({at, bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// A whole chunk (length, type, data, CRC).
inline std::string MakePngChunk(const std::string& type, const std::string& data) {
    std::string chunk(4, '\0');
    WriteBigEndian(chunk, 0, static_cast<uint32_t>(data.size()));
    chunk += type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    chunk += std::string(4, '\0');
    WriteBigEndian(chunk, chunk.size() - 4, static_cast<uint32_t>(crc));
    return chunk;
}

// Rewrites the CRC of the chunk that starts at offset after its data was changed.
inline void FixPngCrc(std::string& bytes, size_t offset) {
    const uint32_t length = ReadBigEndian(bytes, offset);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + offset + 4), length + 4);
    WriteBigEndian(bytes, offset + 8 + length, static_cast<uint32_t>(crc));
}

}  // namespace QOR::CodecTest
