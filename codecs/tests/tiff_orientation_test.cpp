// TIFF pictures stored in each of the eight orientations: every layout the decoder
// reads (libtiff's RGBA reader, the sample reader's floats, 12-bit, wide and tiled
// grey samples and alpha, the one-sample scanlines of grey, 1-bit and palette
// pictures) comes out upright as the TIFF and Exif rules define the tag, 5 to 8
// transposed: against the mapping each value names, and against ImageMagick's
// -auto-orient. libtiff's RGBA reader (as tiff2rgba calls it) checks the picture
// as stored where it reads the layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/tests/tiff_test_support.h"
#include "codecs/tiff/tiff_decoder.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// Libtiff: libtiff's RGBA reader reads the layout and checks the picture as stored;
// ImageMagick: -auto-orient alone.
enum class Oracle { Libtiff, ImageMagick };

struct Layout {
    const char* name;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    uint16_t format;
    uint16_t extra;  // ExtraSamples type of the last sample, or 0xFFFF for none
    bool tiled;
    bool separate;
    bool hdr;  // the image's HdrEnabled
    Oracle oracle;
    // The largest level difference from ImageMagick; kTurnOnly where ImageMagick
    // reads the layout's colours otherwise, and only its turn is compared.
    int magickTolerance = 1;
};

constexpr int kTurnOnly = -1;

constexpr uint32_t kWidth = 13, kHeight = 9;
constexpr uint16_t kNoExtra = 0xFFFF;

// The level (0 to 255) of sample s of pixel (x, y): every pixel differs from its
// neighbours and from its mirror images.
unsigned Level(uint32_t x, uint32_t y, int s) {
    unsigned level = (x * 37 + y * 91 + static_cast<unsigned>(s) * 53 + 11) & 255;
    // Alpha of whole, none and partial cover.
    if (s == 3) level = x % 3 == 0 ? 255 : x % 3 == 1 ? 0 : level;
    return level;
}

// One row (or one sample's plane row) as the file stores it: samples packed from
// the most significant bit for 1 and 12 bits, else in the machine's byte order,
// as libtiff writes them.
std::string StoredRow(const Layout& l, uint32_t y, uint32_t width, int plane) {
    std::string out;
    const int first = l.separate ? plane : 0, count = l.separate ? 1 : l.samples;
    if (l.bits == 1 || l.bits == 12) {
        uint64_t accumulator = 0;
        int held = 0;
        for (uint32_t x = 0; x < width; ++x)
            for (int s = first; s < first + count; ++s) {
                const unsigned level = Level(x, y, s);
                accumulator = accumulator << l.bits | (l.bits == 1 ? (level > 127) : level * 16 + (y & 15));
                for (held += l.bits; held >= 8; held -= 8) out += static_cast<char>(accumulator >> (held - 8));
            }
        if (held > 0) out += static_cast<char>(accumulator << (8 - held));
        return out;
    }
    for (uint32_t x = 0; x < width; ++x)
        for (int s = first; s < first + count; ++s) {
            const unsigned level = Level(x, y, s);
            char bytes[8];
            if (l.format == SAMPLEFORMAT_IEEEFP && l.bits == 16) {
                const uint16_t half = static_cast<uint16_t>(level * 0x3C00u / 255);  // 0 to 1
                memcpy(bytes, &half, 2);
            } else if (l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32) {
                const float value = static_cast<float>(level / 255.0);
                memcpy(bytes, &value, 4);
            } else if (l.format == SAMPLEFORMAT_IEEEFP) {
                const double value = level / 255.0;
                memcpy(bytes, &value, 8);
            } else if (l.bits == 16) {
                const uint16_t value = static_cast<uint16_t>(level * 257);
                memcpy(bytes, &value, 2);
            } else {
                bytes[0] = static_cast<char>(level);
            }
            out.append(bytes, l.bits / 8);
        }
    return out;
}

// The layout written by libtiff with the Orientation tag; "" when it refuses.
std::string WrittenTiff(const Layout& l, uint16_t orientation, const TempFolder& folder) {
    const std::string path = folder.File("written.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return "";
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, l.format);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (l.extra != kNoExtra) {
        const uint16_t types[1] = {l.extra};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, types);
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        // Entries that differ from their neighbours and from grey.
        std::vector<uint16_t> red(256), green(256), blue(256);
        for (unsigned i = 0; i < 256; ++i) {
            red[i] = static_cast<uint16_t>(i * 257);
            green[i] = static_cast<uint16_t>((255 - i) * 257);
            blue[i] = static_cast<uint16_t>((i * 7 & 255) * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    bool ok = true;
    const int planes = l.separate ? l.samples : 1;
    if (l.tiled) {
        // 16 x 16 tiles: the picture ends inside its tiles on both sides.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        for (int p = 0; p < planes; ++p) {
            std::string tile;
            for (uint32_t y = 0; y < 16; ++y) {
                const std::string row = StoredRow(l, y < kHeight ? y : 0, 16, p);
                tile += row;
            }
            ok = ok && TIFFWriteTile(tiff, tile.data(), 0, 0, 0, static_cast<uint16_t>(p)) >= 0;
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < kHeight; ++y) {
                std::string row = StoredRow(l, y, kWidth, p);
                ok = ok && TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(p)) >= 0;
            }
    }
    TIFFClose(tiff);
    return ok ? ReadFile(path) : "";
}

// The decoded picture as bytes of bytesPerPixel each: wide images (16-bit grey,
// 48-bit colour) as stored, followed by the mask; others as red, green, blue and
// alpha.
std::vector<BYTE> PictureOf(const CQORImg& image, int* bytesPerPixel) {
    const int bits = image.GetBitsPerPixel();
    if (bits != 16 && bits != 48) {
        *bytesPerPixel = 4;
        return RgbaOf(image);
    }
    *bytesPerPixel = bits / 8;
    std::vector<BYTE> bytes = PixelsOf(image);
    if (image.GetMask() != nullptr)
        bytes.insert(bytes.end(), image.GetMask(), image.GetMask() + image.GetWidth() * image.GetHeight());
    return bytes;
}

// picture (kWidth x kHeight pixels of bytesPerPixel, then perhaps a mask of one
// byte per pixel) shown upright for a file stored in orientation: stored pixel
// (x, y) lands on (X, Y) as the tag's value names it; 5 to 8 come out kHeight
// pixels wide.
std::vector<BYTE> Upright(const std::vector<BYTE>& picture, int bytesPerPixel, int orientation) {
    std::vector<BYTE> out(picture.size());
    const size_t pixels = size_t{kWidth} * kHeight;
    const uint32_t w = kWidth, h = kHeight;
    const uint32_t outWidth = orientation >= 5 ? h : w;
    const size_t planes[2][2] = {{0, static_cast<size_t>(bytesPerPixel)}, {pixels * bytesPerPixel, 1}};
    for (const auto& [start, size] : planes) {
        if (start + pixels * size > picture.size()) continue;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t X = x, Y = y;
                switch (orientation) {
                    case 2: X = w - 1 - x; break;
                    case 3: X = w - 1 - x, Y = h - 1 - y; break;
                    case 4: Y = h - 1 - y; break;
                    case 5: X = y, Y = x; break;
                    case 6: X = h - 1 - y, Y = x; break;
                    case 7: X = h - 1 - y, Y = w - 1 - x; break;
                    case 8: X = y, Y = w - 1 - x; break;
                    default: break;
                }
                memcpy(out.data() + start + (Y * size_t{outWidth} + X) * size,
                       picture.data() + start + (y * size_t{w} + x) * size, size);
            }
    }
    return out;
}

const Layout kLayouts[] = {
    {"8-bit RGB (libtiff's RGBA reader)", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, kNoExtra, false, false, true,
     Oracle::Libtiff},
    {"8-bit RGB tiled", 8, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, kNoExtra, true, false, true, Oracle::Libtiff},
    // libtiff's RGBA reader reads uncompressed tiles of a size that is not a
    // multiple of 1024 bytes only from data it maps. CMYK's unspecified extra
    // sample is associated alpha, as at every depth (libtiff's RGBA reader drops
    // a CMYK alpha, ImageMagick takes it as unassociated): only the turn is compared.
    {"CMYK and an extra sample, tiled", 8, 5, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, EXTRASAMPLE_UNSPECIFIED, true,
     false, true, Oracle::ImageMagick, kTurnOnly},
    {"CMYK and an extra sample", 8, 5, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, EXTRASAMPLE_UNSPECIFIED, false,
     false, true, Oracle::ImageMagick, kTurnOnly},
    {"8-bit grey (scanlines)", 8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kNoExtra, false, false, true,
     Oracle::Libtiff},
    {"1-bit (scanlines)", 1, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kNoExtra, false, false, true,
     Oracle::Libtiff},
    {"8-bit palette (scanlines)", 8, 1, PHOTOMETRIC_PALETTE, SAMPLEFORMAT_UINT, kNoExtra, false, false, true,
     Oracle::Libtiff},
    {"8-bit RGBA, unassociated alpha", 8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, EXTRASAMPLE_UNASSALPHA, false, false,
     true, Oracle::Libtiff},
    {"8-bit grey and alpha, separate planes", 8, 2, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, EXTRASAMPLE_ASSOCALPHA,
     false, true, true, Oracle::Libtiff, kTurnOnly},
    {"16-bit RGB kept wide", 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, kNoExtra, false, false, true,
     Oracle::Libtiff},
    {"16-bit RGB reduced", 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, kNoExtra, false, false, false,
     Oracle::Libtiff},
    {"16-bit grey kept wide", 16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kNoExtra, false, false, true,
     Oracle::Libtiff},
    {"16-bit grey tiled", 16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kNoExtra, true, false, false,
     Oracle::ImageMagick},
    {"12-bit RGB", 12, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, kNoExtra, false, false, true, Oracle::ImageMagick},
    {"half-float RGB", 16, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, kNoExtra, false, false, true,
     Oracle::ImageMagick},
    {"32-bit float grey", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, kNoExtra, false, false, true,
     Oracle::ImageMagick},
    {"64-bit float RGB tiled", 64, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, kNoExtra, true, false, true,
     Oracle::ImageMagick},
};

// The file as libtiff's RGBA reader gives it, top row first as tiff2rgba asks,
// laid over white: red, green, blue per pixel. Its colours carry the alpha
// multiplied in (the layouts here have no grey with unassociated alpha).
std::vector<BYTE> LibtiffOverWhite(const std::string& path) {
    std::vector<BYTE> out;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return out;
    std::vector<uint32_t> raster(size_t{kWidth} * kHeight);
    if (TIFFReadRGBAImageOriented(tiff, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        for (uint32_t pixel : raster) {
            const int uncovered = 255 - static_cast<int>(TIFFGetA(pixel));
            for (uint32_t level : {TIFFGetR(pixel), TIFFGetG(pixel), TIFFGetB(pixel)})
                out.push_back(static_cast<BYTE>(std::min(255, static_cast<int>(level) + uncovered)));
        }
    }
    TIFFClose(tiff);
    return out;
}

}  // namespace

TEST(TiffOrientation, EveryLayoutComesOutUpright) {
    const bool haveImageMagick = HaveTool("convert");
    TempFolder folder;
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const std::string upright = WrittenTiff(l, ORIENTATION_TOPLEFT, folder);
        ASSERT_FALSE(upright.empty());
        CQORImg stored;
        stored.SetHdrEnabled(l.hdr ? 1 : 0);
        const Outcome first = DecodeWith<CTIFFDecoder>(upright, stored);
        ASSERT_TRUE(first.Succeeded()) << first.text;
        int bytesPerPixel = 0;
        const std::vector<BYTE> picture = PictureOf(stored, &bytesPerPixel);
        if (l.oracle == Oracle::Libtiff) {
            // The picture as stored, as libtiff's RGBA reader gives it.
            const std::string path = folder.File("stored.tif");
            WriteFile(path, upright);
            CQORImg wide;
            stored.CopyImageTo(wide);
            if (wide.GetBitsPerPixel() == 16 || wide.GetBitsPerPixel() == 48) wide.ConvertBitDepth(24, 0, 1);
            EXPECT_LE(MaxDifference(OverWhite(wide), LibtiffOverWhite(path)), 1);
        }
        // The eight files in one ImageMagick run, its frames one after another.
        std::string files;
        std::vector<std::string> written;
        for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
            written.push_back(WrittenTiff(l, orientation, folder));
            const std::string path = folder.File("oriented" + std::to_string(orientation) + ".tif");
            WriteFile(path, written.back());
            files += " '" + path + "'";
        }
        const std::string magick =
            haveImageMagick
                ? CommandOutput("convert" + files + " -auto-orient -background white -alpha remove -depth 8 rgb:- 2>/dev/null")
                : std::string();
        const size_t frameBytes = size_t{kWidth} * kHeight * 3;
        for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("orientation " + std::to_string(orientation));
            const std::string& file = written[orientation - 1];
            CQORImg image;
            image.SetHdrEnabled(l.hdr ? 1 : 0);
            const Outcome outcome = DecodeWith<CTIFFDecoder>(file, image);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            ASSERT_EQ(image.GetBitsPerPixel(), stored.GetBitsPerPixel());
            ASSERT_EQ(image.GetWidth(), static_cast<int>(orientation >= 5 ? kHeight : kWidth));
            ASSERT_EQ(image.GetHeight(), static_cast<int>(orientation >= 5 ? kWidth : kHeight));
            int bpp = 0;
            EXPECT_EQ(PictureOf(image, &bpp), Upright(picture, bytesPerPixel, orientation));

            // A file is read from its mapping as the memory block is.
            if (l.tiled) {
                RegisterBuiltInCodecs();
                CQORImg loaded;
                loaded.SetHdrEnabled(l.hdr ? 1 : 0);
                const std::string path = folder.File("oriented" + std::to_string(orientation) + ".tif");
                const Outcome load = OutcomeOf([&] { loaded.LoadFromFile(path.c_str(), qorImgFormatTiff); });
                ASSERT_TRUE(load.Succeeded()) << load.text;
                EXPECT_EQ(PictureOf(loaded, &bpp), PictureOf(image, &bpp));
            }
            if (magick.size() == 8 * frameBytes) {
                if (image.GetBitsPerPixel() != 24 && image.GetBitsPerPixel() != 8 && image.GetBitsPerPixel() != 1)
                    image.ConvertBitDepth(24, 0, 1);
                const auto frame = magick.begin() + static_cast<ptrdiff_t>((orientation - 1) * frameBytes);
                const std::vector<BYTE> theirs(frame, frame + static_cast<ptrdiff_t>(frameBytes));
                if (l.magickTolerance == kTurnOnly) {
                    const std::vector<BYTE> asStored(magick.begin(), magick.begin() + static_cast<ptrdiff_t>(frameBytes));
                    EXPECT_EQ(theirs, Upright(asStored, 3, orientation));
                } else {
                    EXPECT_LE(MaxDifference(OverWhite(image), theirs), l.magickTolerance);
                }
            } else if (haveImageMagick) {
                ADD_FAILURE() << "ImageMagick gave " << magick.size() << " bytes";
            }
        }
    }
}
