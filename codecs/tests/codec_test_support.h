#pragma once
// Shared pieces of the codec tests: files in and out of memory, the pixels of an
// image as red, green, blue, photo-like pictures, outside tools and the outside
// decoders the codecs are compared with, and codecs driven directly so that a test
// sees the codes they raise.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "codecs/builtin_codecs.h"
#include "codecs/gif_base.h"
#include "codecs/pic_codec.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/qor_img.h"
#include "raster/tests/raster_test_support.h"

namespace QOR::CodecTest {

// The time one small damaged file may take to decode: a second in a normal build;
// the sanitizers' checks (and a loaded machine running their tests in parallel)
// make every decode a few times slower, so they get four.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::seconds kSmallFileDecodeBudget{4};
#else
inline constexpr std::chrono::seconds kSmallFileDecodeBudget{1};
#endif

using RasterTest::HaveTool;
using RasterTest::PortableMap;
using RasterTest::RandomBytes;
using RasterTest::ReadPortableMap;
using RasterTest::RunCommand;
using RasterTest::TempFolder;
using RasterTest::WritePortableMap;


// A value's bytes, least significant first.
inline std::string Le16(uint32_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }
inline std::string Le32(uint32_t value) { return Le16(value) + Le16(value >> 16); }
// A value's bytes, most significant first.
inline std::string Be16(uint32_t value) { return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)}; }
inline std::string Be32(uint32_t value) { return Be16(value >> 16) + Be16(value); }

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

// The image's WARNINGn properties, one after another; "" without any.
inline std::string AllWarnings(const CQORImg& image) {
    std::string text;
    for (int i = 0; image.GetProperties().Contains("WARNING" + std::to_string(i)); ++i)
        text += image.GetProperties().Get("WARNING" + std::to_string(i)).AsString();
    return text;
}

// The profile image keeps ("ICCPROFILE"), as bytes; empty without one.
inline std::string KeptProfile(const CQORImg& image) {
    if (!image.GetProperties().Contains("ICCPROFILE")) return {};
    const CArraySimple<unsigned char> bytes = image.GetProperties().Get("ICCPROFILE").GetBytes();
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
}

// Peak signal to noise ratio of two pictures of equal size, in dB (99 when equal).
inline double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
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


// A picture like a photo: smooth gradients, soft discs of colour and some grain.
// kind '6' gives red, green, blue; '5' grey.
inline PortableMap PhotoLike(int width, int height, uint32_t seed, char kind = '6') {
    PortableMap map;
    map.kind = kind;
    map.width = width;
    map.height = height;
    const int channels = kind == '5' ? 1 : 3;
    map.pixels.resize(static_cast<size_t>(width) * height * channels);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Disc {
        double x, y, r, colour[3];
    } discs[4];
    for (Disc& d : discs) {
        d.x = unit(rng) * width;
        d.y = unit(rng) * height;
        d.r = (0.1 + 0.3 * unit(rng)) * (width + height) / 2;
        for (double& c : d.colour) c = 255 * unit(rng);
    }
    size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v[3] = {200.0 * y / height + 30, 120 + 80 * std::sin(x * 0.03 + seed), 220.0 * x / width};
            for (const Disc& d : discs) {
                double w = std::exp(-((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y)) / (d.r * d.r));
                for (int c = 0; c < 3; ++c) v[c] = v[c] * (1 - w) + d.colour[c] * w;
            }
            for (double& c : v) c += (unit(rng) - 0.5) * 24;
            if (channels == 1) v[0] = 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2];
            for (int c = 0; c < channels; ++c) map.pixels[i++] = static_cast<BYTE>(std::lround(std::clamp(v[c], 0.0, 255.0)));
        }
    }
    return map;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a command printed on standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Where the segment of marker (its 0xFF) starts in the header of a JPEG file, up to
// and including the first scan header; npos when it has none there.
inline size_t JpegMarkerOffset(const std::string& jpeg, int marker) {
    for (size_t i = 2; i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF;) {
        const int here = static_cast<unsigned char>(jpeg[i + 1]);
        if (here == marker) return i;
        if (here == 0xDA) break;
        i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
    }
    return std::string::npos;
}

// The first byte of entropy-coded data: just after the first scan header.
inline size_t JpegScanDataOffset(const std::string& jpeg) {
    const size_t sos = JpegMarkerOffset(jpeg, 0xDA);
    EXPECT_NE(sos, std::string::npos) << "no scan";
    if (sos == std::string::npos) return jpeg.size();
    return sos + 2 + (static_cast<unsigned char>(jpeg[sos + 2]) << 8 | static_cast<unsigned char>(jpeg[sos + 3]));
}

// The file with another width and height in its frame header (baseline, extended
// or progressive; Huffman or arithmetic coding).
inline std::string JpegWithFrameSize(std::string jpeg, int width, int height) {
    size_t sof = std::string::npos;
    for (int marker : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA}) sof = std::min(sof, JpegMarkerOffset(jpeg, marker));
    EXPECT_NE(sof, std::string::npos) << "no frame header";
    if (sof == std::string::npos) return jpeg;
    jpeg[sof + 5] = static_cast<char>(height >> 8), jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8), jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

// Whatever the code run by action writes to standard output and standard error
// (file descriptors 1 and 2, so C libraries' output is caught too).
template <typename F>
std::string CapturedTerminalOutput(F action) {
    fflush(stdout);
    fflush(stderr);
    char path[] = "/tmp/tindravel-terminal-XXXXXX";
    const int capture = mkstemp(path);
    if (capture < 0) {
        ADD_FAILURE() << "no capture file";
        return "";
    }
    unlink(path);
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(capture, 1);
    dup2(capture, 2);
    action();
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    std::string output;
    char buffer[4096];
    lseek(capture, 0, SEEK_SET);
    for (ssize_t n; (n = read(capture, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    close(capture);
    return output;
}

// The end of a codec call: code -1 when it succeeded, else the exception's code and text.
struct Outcome {
    int code = -1;
    std::string text;
    bool Succeeded() const { return code == -1; }
};

template <typename F>
Outcome OutcomeOf(F action) {
    try {
        action();
    } catch (const CTextException& e) {
        return {e.GetCode(), e.GetText()};
    }
    return {};
}

// Decodes bytes with a TDecoder (options set by setup) into image.
template <typename TDecoder, typename Setup>
Outcome DecodeWith(const std::string& bytes, CQORImg& image, Setup setup) {
    CDataSource source;
    source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
    TDecoder decoder;
    setup(decoder);
    return OutcomeOf([&] { decoder.Decode(&image, source, 0); });
}

template <typename TDecoder>
Outcome DecodeWith(const std::string& bytes, CQORImg& image) {
    return DecodeWith<TDecoder>(bytes, image, [](TDecoder&) {});
}

// Whether a TDecoder's probe takes bytes (damaged-file tables run it to show the
// probe survives what the decoder refuses).
template <typename TDecoder>
bool ProbeWith(const std::string& bytes) {
    CDataSource source;
    source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
    TDecoder probe;
    CQORImg scratch;
    return probe.CanDecode(&scratch, source) != 0;
}

// The information record a TDecoder reads from bytes.
template <typename TDecoder>
Outcome InfoWith(const std::string& bytes, CImgFileInfo* info) {
    CDataSource source;
    source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
    TDecoder decoder;
    CQORImg image;
    return OutcomeOf([&] { decoder.GetInfo(&image, source, info); });
}

// What a growable-buffer target holds.
inline std::string WrittenBytes(CDataSource& target) {
    std::vector<unsigned char> data(static_cast<size_t>(target.GetGrowableBuffer().GetSize()));
    target.GetGrowableBuffer().CopyTo(data.data());
    return std::string(data.begin(), data.end());
}

// Encodes image with a TEncoder into a growing buffer (reporting progress to sink);
// *bytes receives what was written, *written the count the encoder reported.
template <typename TEncoder>
Outcome EncodeWith(CQORImg& image, std::string* bytes, int* written = nullptr, IProgressNotification* sink = nullptr) {
    CDataSource target(sink);
    target.OpenGrowableBuffer();
    TEncoder encoder;
    int count = -1;
    Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &count); });
    *bytes = WrittenBytes(target);
    if (written != nullptr) *written = count;
    return outcome;
}

// Progress reports of one pass over a picture: count of them, from 0 rising to
// below 1.
inline void ExpectRisingProgress(const std::vector<double>& fractions, size_t count) {
    ASSERT_EQ(fractions.size(), count);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_LT(fractions.back(), 1.0);
}

// image becomes the picture of a portable map (8-bit grey ramp or 24-bit).
inline void FillFromMap(CQORImg& image, const PortableMap& map) {
    ASSERT_TRUE(image.Create(map.width, map.height, map.kind == '5' ? 8 : 24));
    const size_t rowBytes = static_cast<size_t>(image.GetWidthBytes());
    for (int y = 0; y < map.height; ++y) {
        std::copy_n(map.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y), rowBytes, image.GetLine(y));
    }
}

// The pixels of an 8- or 24-bit image as packed rows.
inline std::vector<BYTE> PixelsOf(const CQORImg& image) {
    std::vector<BYTE> pixels;
    for (int y = 0; y < image.GetHeight(); ++y) {
        pixels.insert(pixels.end(), image.GetLine(y), image.GetLine(y) + image.GetWidthBytes());
    }
    return pixels;
}

// The picture of an image as red, green, blue, alpha per pixel: palette indexes
// and bits looked up, alpha from the mask (255 without one).
inline std::vector<BYTE> RgbaOf(const CQORImg& image) {
    std::vector<BYTE> out;
    const BYTE* mask = image.GetMask();
    const RGBQUAD* palette = image.GetPalette().GetEntries();
    for (int y = 0; y < image.GetHeight(); ++y) {
        const BYTE* row = image.GetLine(y);
        for (int x = 0; x < image.GetWidth(); ++x) {
            BYTE r, g, b, a = 255;
            switch (image.GetBitsPerPixel()) {
                case 1:
                case 8: {
                    int index = image.GetBitsPerPixel() == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
                    r = palette[index].rgbRed;
                    g = palette[index].rgbGreen;
                    b = palette[index].rgbBlue;
                    break;
                }
                case 24: r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2]; break;
                default: r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2], a = row[4 * x + 3]; break;
            }
            if (mask != nullptr) a = mask[static_cast<size_t>(y) * image.GetWidth() + x];
            out.insert(out.end(), {r, g, b, a});
        }
    }
    return out;
}

// How ImageMagick decodes a file: red, green, blue, alpha bytes per pixel.
inline std::vector<BYTE> ImageMagickRgba(const std::string& path) {
    std::string bytes = CommandOutput("convert '" + path + "' -depth 8 rgba:- 2>/dev/null");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// The largest difference between two byte runs of the same length (256 when the
// lengths differ).
inline int MaxDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

}  // namespace QOR::CodecTest
