#pragma once
// Shared pieces of the codec tests: files in and out of memory, the pixels of an
// image as red, green, blue, and the outside decoders the codecs are compared with.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/gif_base.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/qor_img.h"
#include "raster/tests/raster_test_support.h"

namespace QOR::CodecTest {

using RasterTest::HaveTool;
using RasterTest::PortableMap;
using RasterTest::RandomBytes;
using RasterTest::ReadPortableMap;
using RasterTest::RunCommand;
using RasterTest::TempFolder;

// A value's bytes, least significant first.
inline std::string Le16(uint32_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }
inline std::string Le32(uint32_t value) { return Le16(value) + Le16(value >> 16); }

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Loads bytes of format (0: detect) into image; the failure's message, or "" after
// success.
inline std::string LoadBytes(CQORImg& image, const std::string& bytes, qorImgFormat format) {
    RegisterBuiltInCodecs();
    try {
        image.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), format);
    } catch (const CTextException& e) {
        return e.GetText();
    }
    return "";
}

// Saves image as format into memory with the format defaults off; the bytes.
inline std::string SaveBytes(CQORImg& image, qorImgFormat format) {
    RegisterBuiltInCodecs();
    image.SetApplyFormatDefaults(0);
    std::vector<char> buffer(static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3 + 66560);
    int written = 0;
    image.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), format, &written);
    return std::string(buffer.data(), static_cast<size_t>(written));
}

// The pixels as red, green, blue rows; 1- and 8-bit images through their palette
// (an index beyond it reads as black).
inline std::vector<BYTE> RgbPixels(const CQORImg& image) {
    std::vector<BYTE> rgb;
    const int bits = image.GetBitsPerPixel();
    const CImgPalette& palette = image.GetPalette();
    for (int y = 0; y < image.GetHeight(); ++y) {
        const BYTE* row = image.GetLine(y);
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (bits == 24) {
                rgb.insert(rgb.end(), row + 3 * x, row + 3 * x + 3);
                continue;
            }
            const int index = bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
            RGBQUAD entry{};
            palette.GetEntry(index, entry);
            rgb.insert(rgb.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
        }
    }
    return rgb;
}

// A property of the image as text (numbers in decimal); "(none)" when it is missing.
inline std::string PropertyText(const CQORImg& image, const std::string& name) {
    if (!image.GetProperties().Contains(name)) return "(none)";
    return image.GetProperties().Get(name).AsString();
}

// What ImageMagick decodes from file (a frame selector such as "[1]" may follow
// the name), as an 8-bit P6 map.
inline bool DecodeWithImageMagick(const std::string& file, PortableMap* out, const TempFolder& folder) {
    const std::string ppm = folder.File("imagemagick.ppm");
    return RunCommand("convert '" + file + "' -depth 8 ppm:" + ppm + " 2>/dev/null") && ReadPortableMap(ppm, out) &&
           out->kind == '6';
}

// Decodes file with netpbm's bmptopnm, as an 8-bit P6 map.
inline bool DecodeWithBmptopnm(const std::string& file, PortableMap* out, const TempFolder& folder) {
    const std::string ppm = folder.File("bmptopnm.ppm");
    return RunCommand("bmptopnm '" + file + "' 2>/dev/null | ppmtoppm 2>/dev/null > " + ppm) && ReadPortableMap(ppm, out) &&
           out->kind == '6';
}

// One image's data as the GIF coders write it (coder 0 plain, 1 LZW, 2 run-length)
// from one byte per pixel: the minimum code size, the sub-blocks, the terminator.
inline std::string EncodeGifData(int coder, const std::vector<BYTE>& pixels, int width, int height, int bits) {
    const int minCodeSize = bits == 1 ? 2 : 8;
    std::vector<const BYTE*> rows;
    std::vector<BYTE> packed;
    if (bits == 1) {
        const int rowBytes = (width + 7) / 8;
        packed.assign(static_cast<size_t>(rowBytes) * height, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (pixels[static_cast<size_t>(y) * width + x]) packed[static_cast<size_t>(y) * rowBytes + x / 8] |= 0x80 >> (x % 8);
            }
        }
        for (int y = 0; y < height; ++y) rows.push_back(packed.data() + static_cast<size_t>(y) * rowBytes);
    } else {
        for (int y = 0; y < height; ++y) rows.push_back(pixels.data() + static_cast<size_t>(y) * width);
    }
    std::vector<char> buffer(pixels.size() * 2 + 4096);
    CDataSource target;
    target.OpenMemoryForWrite(buffer.data(), static_cast<int>(buffer.size()));
    target.WriteByte(minCodeSize);
    CGIFBase base;
    CGIFPixelReader reader(rows.data(), width, height, bits, nullptr);
    if (coder == 0) base.EncodePlain(reader, minCodeSize, target);
    if (coder == 1) base.EncodeLzw(reader, minCodeSize, target);
    if (coder == 2) base.EncodeRunLength(reader, minCodeSize, target);
    target.WriteByte(0);
    return std::string(buffer.data(), static_cast<size_t>(target.GetSize()));
}

}  // namespace QOR::CodecTest
