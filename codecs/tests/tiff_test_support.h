#pragma once
// Shared pieces of the TIFF tests: files built tag by tag (little-endian, so that
// damaged and hostile directories can be written as they stand), and TIFF files
// written and read through the container in memory.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codecs/tests/codec_test_support.h"

namespace QOR::CodecTest {

// One directory entry: tag, field type (3 SHORT, 4 LONG, 5 RATIONAL, 2 ASCII, 7
// UNDEFINED), count and the value bytes (little-endian).
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string bytes;
};

inline TiffEntry TiffShort(uint16_t tag, uint16_t value) { return {tag, 3, 1, Le16(value)}; }
inline TiffEntry TiffLong(uint16_t tag, uint32_t value) { return {tag, 4, 1, Le32(value)}; }
inline TiffEntry TiffShorts(uint16_t tag, const std::vector<uint16_t>& values) {
    std::string bytes;
    for (uint16_t v : values) bytes += Le16(v);
    return {tag, 3, static_cast<uint32_t>(values.size()), bytes};
}
inline TiffEntry TiffLongs(uint16_t tag, const std::vector<uint32_t>& values) {
    std::string bytes;
    for (uint32_t v : values) bytes += Le32(v);
    return {tag, 4, static_cast<uint32_t>(values.size()), bytes};
}
inline TiffEntry TiffRational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    return {tag, 5, 1, Le32(numerator) + Le32(denominator)};
}

// "II", 42, the data at offset 8 (so a strip of it starts at 8), then one
// directory of the entries (sorted by tag) and the values that do not fit in
// their entries.
inline std::string TiffFile(std::vector<TiffEntry> entries, const std::string& data) {
    std::map<uint16_t, TiffEntry> sorted;
    for (TiffEntry& e : entries) sorted[e.tag] = e;
    const uint32_t ifd = static_cast<uint32_t>(8 + data.size() + (data.size() & 1));
    std::string file = "II" + Le16(42) + Le32(ifd) + data;
    if (data.size() & 1) file += '\0';
    const uint32_t valuesStart = ifd + 2 + 12 * static_cast<uint32_t>(sorted.size()) + 4;
    std::string directory = Le16(static_cast<uint32_t>(sorted.size())), values;
    for (const auto& [tag, e] : sorted) {
        directory += Le16(e.tag) + Le16(e.type) + Le32(e.count);
        if (e.bytes.size() <= 4) {
            directory += e.bytes + std::string(4 - e.bytes.size(), '\0');
        } else {
            directory += Le32(valuesStart + static_cast<uint32_t>(values.size()));
            values += e.bytes;
            if (values.size() & 1) values += '\0';
        }
    }
    return file + directory + Le32(0) + values;
}

// A one-strip grey (or other) file: width x height, bits per sample, samples,
// photometric, compression, the strip's bytes at offset 8, more entries.
inline std::string SimpleTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric,
                              uint16_t compression, const std::string& strip, std::vector<TiffEntry> more = {}) {
    std::vector<TiffEntry> entries = {TiffLong(256, width),
                                      TiffLong(257, height),
                                      TiffShorts(258, std::vector<uint16_t>(samples, bits)),
                                      TiffShort(259, compression),
                                      TiffShort(262, photometric),
                                      TiffLong(273, 8),
                                      TiffShort(277, samples),
                                      TiffLong(278, height),
                                      TiffLong(279, static_cast<uint32_t>(strip.size()))};
    entries.insert(entries.end(), more.begin(), more.end());
    return TiffFile(entries, strip);
}

// Saves image as TIFF into memory (format defaults off); the bytes.
inline std::string SaveTiff(CQORImg& image, int compression) {
    RegisterBuiltInCodecs();
    image.SetApplyFormatDefaults(0);
    image.SetTiffCompression(compression);
    std::vector<char> buffer(static_cast<size_t>(image.GetImageSizeInBytes()) * 2 + 66560);
    int written = 0;
    image.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), qorImgFormatTiff, &written);
    return std::string(buffer.data(), static_cast<size_t>(written));
}

// The picture laid over white by its mask, as red, green, blue per pixel.
inline std::vector<BYTE> OverWhite(const CQORImg& image) {
    const std::vector<BYTE> rgba = RgbaOf(image);
    std::vector<BYTE> out;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int a = rgba[i + 3];
        for (int c = 0; c < 3; ++c) out.push_back(static_cast<BYTE>((rgba[i + c] * a + 255 * (255 - a) + 127) / 255));
    }
    return out;
}

// ImageMagick's pixels of a file laid over white, as red, green, blue per pixel.
inline std::vector<BYTE> ImageMagickOverWhite(const std::string& file) {
    const std::string bytes = CommandOutput("convert '" + file + "' -background white -flatten -depth 8 rgb:- 2>/dev/null");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

}  // namespace QOR::CodecTest
