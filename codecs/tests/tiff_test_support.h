#pragma once
// Shared pieces of the TIFF tests: files built tag by tag (little-endian, so that
// damaged and hostile directories can be written as they stand), and TIFF files
// written and read through the container in memory.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <tiffio.h>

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

// A WhitePoint tag (318) of chromaticity x, y, as two rationals.
inline TiffEntry WhitePointTag(double x, double y) {
    std::string bytes;
    for (double v : {x, y}) bytes += Le32(static_cast<uint32_t>(std::lround(v * 1e6))) + Le32(1000000);
    return {318, 5, 2, bytes};
}

// The three loads an L*a*b* file goes through: road 0 plain, 1 with the sRGB
// conversion, 2 colour-managed into the profile file target. The load's failure,
// or "" after success.
inline std::string LoadByRoad(CQORImg& image, const std::string& bytes, int road, const std::string& target) {
    image.SetSrgbConversion(road == 1 ? 1 : 0);
    if (road == 2) {
        image.SetIccEnabled(1);
        image.SetIccTargetProfile(String(target.c_str()));
    }
    return LoadBytes(image, bytes, 0);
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

// Grey, RGB, CIE L*a*b* and CMYK files of every depth and layout, written by
// libtiff: the same 8-bit levels at every depth (12 bits v * 16 + v / 16, 16 bits
// v * 257, floats v / 255; L*a*b*'s signed a* and b* (v - 128) / 4, which keeps
// them within sRGB, in 256ths at 16 bits), so that every layout of a picture
// reads as the same 8-bit levels. Its
// 16 x 16 tiles and strips of 8 rows end inside the picture.
inline constexpr uint32_t kLayoutWidth = 40, kLayoutHeight = 30, kLayoutTile = 16, kLayoutRowsPerStrip = 8;

struct TiffLayout {
    int bits;  // 8, 12, 16 or 32 (floats)
    bool tiled;
    bool separate;
    bool alpha;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_SEPARATED;  // CMYK inks, or grey (1), RGB (2), CIE L*a*b* (8)
    // The WhitePoint of L*a*b* (x, y); none (libtiff's D50) while x is 0.
    float whiteX = 0, whiteY = 0;

    int Colours() const {
        return photometric == PHOTOMETRIC_MINISBLACK ? 1 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 3;
    }
    int Samples() const { return Colours() + (alpha ? 1 : 0); }
};

// The 8-bit level of sample s (cyan, magenta, yellow, black, alpha; the first
// ones also grey, red, green, blue and L*, a*, b*) of pixel (x, y): ramps across
// the colours, a black that stays below full, an alpha over its whole range.
inline BYTE LayoutLevel(int s, uint32_t x, uint32_t y) {
    switch (s) {
        case 0: return static_cast<BYTE>(x * 255 / (kLayoutWidth - 1));
        case 1: return static_cast<BYTE>(y * 255 / (kLayoutHeight - 1));
        case 2: return static_cast<BYTE>((x * 3 + y * 5) * 255 / (3 * (kLayoutWidth - 1) + 5 * (kLayoutHeight - 1)));
        case 3: return static_cast<BYTE>((x + 2 * y) % 7 * 24);
        default: return static_cast<BYTE>((x * 11 + y * 17) % 256);
    }
}

// count pixels of row y from column x (those outside the picture repeat its edge)
// as stored: every sample for contiguous data, else sample plane alone.
inline std::string StoredLayoutRow(const TiffLayout& l, uint32_t y, uint32_t x, uint32_t count, int plane) {
    const int samples = l.Samples();
    const bool lab = l.photometric == PHOTOMETRIC_CIELAB;
    std::vector<BYTE> levels;
    std::vector<bool> chroma;
    for (uint32_t i = 0; i < count; ++i)
        for (int s = l.separate ? plane : 0; s < (l.separate ? plane + 1 : samples); ++s) {
            const int which = s < l.Colours() ? s : 4;
            levels.push_back(LayoutLevel(which, std::min(x + i, kLayoutWidth - 1), std::min(y, kLayoutHeight - 1)));
            chroma.push_back(lab && (s == 1 || s == 2));
        }
    std::string out;
    if (l.bits == 12) {
        // Level v as the 12-bit value whose top 8 bits are v, two to three bytes.
        for (size_t i = 0; i < levels.size(); i += 2) {
            const unsigned a = levels[i] * 16u + (levels[i] >> 4);
            const unsigned b = i + 1 < levels.size() ? levels[i + 1] * 16u + (levels[i + 1] >> 4) : 0;
            out += {static_cast<char>(a >> 4), static_cast<char>((a & 15) << 4 | b >> 8)};
            if (i + 1 < levels.size()) out += static_cast<char>(b & 0xFF);
        }
        return out;
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        const BYTE level = levels[i];
        char bytes[4];
        const int signedChroma = (level - 128) / 4;
        if (l.bits == 8) {
            bytes[0] = static_cast<char>(chroma[i] ? signedChroma : level);
        } else if (l.bits == 16) {
            const uint16_t value = chroma[i] ? static_cast<uint16_t>(static_cast<int16_t>(signedChroma * 256))
                                             : static_cast<uint16_t>(level * 257);
            std::memcpy(bytes, &value, 2);
        } else {
            const float value = level / 255.0f;
            std::memcpy(bytes, &value, 4);
        }
        out.append(bytes, static_cast<size_t>(l.bits / 8));
    }
    return out;
}

// The layout written by libtiff in its compression, with profile when it is not empty;
// "" when libtiff refuses it.
inline std::string WrittenLayoutTiff(const TiffLayout& l, const std::string& profile, const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return "";
    const int samples = l.Samples();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kLayoutWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kLayoutHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, l.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
    if (l.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (l.alpha) {
        const uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, types);
    }
    if (!profile.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    if (l.whiteX > 0) {
        float white[2] = {l.whiteX, l.whiteY};
        TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
    }
    bool ok = true;
    const int planes = l.separate ? samples : 1;
    if (l.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kLayoutTile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kLayoutTile);
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < kLayoutHeight; y += kLayoutTile)
                for (uint32_t x = 0; x < kLayoutWidth; x += kLayoutTile) {
                    std::string tile;
                    for (uint32_t r = 0; r < kLayoutTile; ++r) tile += StoredLayoutRow(l, y + r, x, kLayoutTile, p);
                    ok = ok && TIFFWriteTile(tiff, tile.data(), x, y, 0, static_cast<uint16_t>(p)) >= 0;
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kLayoutRowsPerStrip);
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < kLayoutHeight; ++y) {
                std::string row = StoredLayoutRow(l, y, 0, kLayoutWidth, p);
                ok = ok && TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(p)) >= 0;
            }
    }
    TIFFClose(tiff);
    return ok ? ReadFile(path) : "";
}

// The colours of red, green, blue, alpha pixels (colours); or their alpha levels.
inline std::vector<BYTE> Channels(const std::vector<BYTE>& rgba, bool colours) {
    std::vector<BYTE> out;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (colours) out.insert(out.end(), rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 3);
        else out.push_back(rgba[i + 3]);
    }
    return out;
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
