/*
 * Reads the facts of a TIFF directory through libtiff (size, depth, resolution, ICC profile,
 * compression names) and decodes its one-sample strips into a 1-bit or 8-bit palette image. Header
 * reads and frame counts open a handle of their own, while decoding works on a handle that
 * OpenDirectory has already set to the wanted frame. DecodeScanlineRegion settles the tags first,
 * then tests the claimed size against the source, and only then creates the image, gives it a
 * palette and copies rows. File-local helpers do the arithmetic on resolutions, palettes, packed
 * samples and region edges.
 */
#include "codecs/tiff/tiff_decoder_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/srgb_conversion.h"
#include "codecs/tiff/tiff_limits.h"
#include "codecs/tiff/tiff_samples.h"
#include "foundation/std_file.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace {

constexpr int kTagIccProfile = 34675;

// libtiff's plain read of a tag (no defaults): value stays as given when absent.
template <typename T>
void ReadTag(TIFF* tiff, uint32_t tag, T& value) {
    // TIFFGetField is variadic and writes through the pointer unchecked, so T must be exactly the
    // type libtiff uses for the tag: uint16_t for the short tags, uint32_t for width and height,
    // float for resolutions. The result is ignored because the caller's initial value serves as
    // the default.
    TIFFGetField(tiff, tag, &value);
}

struct CResolutionTags {
    // These values stand when the tags are absent; ResolutionValues then yields 0, 0 with unit
    // code 1.
    uint16_t unit = RESUNIT_NONE;
    float x = 0, y = 0;
};

CResolutionTags ReadResolutionTags(TIFF* tiff) {
    CResolutionTags tags;
    ReadTag(tiff, TIFFTAG_RESOLUTIONUNIT, tags.unit);
    ReadTag(tiff, TIFFTAG_XRESOLUTION, tags.x);
    ReadTag(tiff, TIFFTAG_YRESOLUTION, tags.y);
    return tags;
}

// The resolution rule: centimetres become dots per metre (unit code 2), anything
// else is taken as dots per inch (unit code 1). Values are truncated; values no
// int holds count as none.
void ResolutionValues(const CResolutionTags& tags, int& x, int& y, int& unit) {
    // The product is rounded back to float before it is truncated. A tag of 78.74 per centimetre
    // is held as about 78.739998; times 100 that is 7873.9998 in double, which would truncate to
    // 7873, but as a float it rounds to 7874.
    double fx = tags.x, fy = tags.y;
    unit = 1;
    if (tags.unit == RESUNIT_CENTIMETER) {
        fx = static_cast<float>(fx * 100);
        fy = static_cast<float>(fy * 100);
        unit = 2;
    }
    // NaN fails both comparisons and becomes 0, as do negative values. The range test has to come
    // before the cast, since converting a double that int cannot hold is undefined.
    auto truncate = [](double v) { return v >= 0 && v < 2147483647.0 ? static_cast<int>(v) : 0; };
    x = truncate(fx);
    y = truncate(fy);
}

// The number of directories, at most 65535: the frame index reaches no further.
int ClampedDirectoryCount(TIFF* tiff) {
    // libtiff counts directories by walking their chain through the file, so the cost grows with
    // the number of frames.
    return static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(tiff), 65535));
}

}  // namespace

// One large value decides for the whole map: a single entry of 256 makes all entries count as
// 16-bit. Each of the three arrays must hold at least count values.
int CheckColormapBits(int count, const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    for (int i = 0; i < count; ++i) {
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) return 16;
    }
    return 8;
}

// The cast folds a sign-extended tag value back into its 16-bit range: -32763 becomes 32773 and
// finds its name. The strings are literals, so the caller never frees them.
const char* CTIFFDecoderBase::GetCompressionName(int compression) {
    switch (static_cast<uint16_t>(compression)) {
        case 1: return "none";
        case 2: return "CCITT RLE";
        case 3: return "CCITT Group 3 fax encoding";
        case 4: return "CCITT Group 4 fax encoding";
        case 5: return "Lempel-Ziv & Welch";
        case 6: return "Old JPEG";
        case 7: return "JPEG DCT compression";
        case 8: return "Deflate compression, as recognized by Adobe";
        case 32766: return "NeXT 2-bit RLE";
        case 32771: return "CCITT RLE with word alignment";
        case 32773: return "Packbits RLE";
        case 32809: return "ThunderScan RLE";
        case 32895: return "IT8 CT with padding";
        case 32896: return "IT8 Linework RLE";
        case 32897: return "IT8 Monochrome picture";
        case 32898: return "IT8 Binary line art";
        case 32908: return "Pixar companded 10bit LZW";
        case 32909: return "Pixar companded 11bit ZIP";
        case 32946: return "Deflate compression";
        case 32947: return "Kodak DCS encoding";
        case 34661: return "ISO JBIG";
        case 34676: return "SGI Log Luminance RLE";
        case 34677: return "SGI Log 24-bit packed";
        default: return "";
    }
}

const char* CTIFFDecoderBase::GetPhotometricName(int photometric) {
    switch (static_cast<uint16_t>(photometric)) {
        case 0: return "min value is white";
        case 1: return "min value is black";
        case 2: return "RGB";
        case 3: return "color map indexed";
        case 4: return "holdout mask";
        case 5: return "color separations";
        case 6: return "CCIR 601";
        case 8: return "1976 CIE L*a*b*";
        case 32844: return "CIE Log2(L)";
        case 32845: return "CIE Log2(L) (u',v')";
        default: return "";
    }
}

void CTIFFDecoderBase::SetInfoProperties(CDataSource&, CTIFFHandle& handle) {
    TIFF* tiff = handle.Get();
    uint32_t width = 0, height = 0;
    // Values libtiff does not report stay 0, which makes COLORDEPTH 0 as well; a missing
    // photometric is shown as RGB.
    uint16_t samples = 0, bits = 0, compression = 0, photometric = PHOTOMETRIC_RGB;
    ReadTag(tiff, TIFFTAG_IMAGEWIDTH, width);
    ReadTag(tiff, TIFFTAG_IMAGELENGTH, height);
    const CResolutionTags resolution = ReadResolutionTags(tiff);
    ReadTag(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    ReadTag(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    ReadTag(tiff, TIFFTAG_COMPRESSION, compression);
    ReadTag(tiff, TIFFTAG_PHOTOMETRIC, photometric);

    CQORImg* image = GetImage();
    image->SetTiffCompression(compression);
    // Every unit but centimetres is labelled as inches, also "none". The number is the tag's own,
    // not the converted one of ResolutionValues: 300 gives "300.00pixels/inch".
    const char* unit = resolution.unit == RESUNIT_CENTIMETER ? "pixels/cm" : "pixels/inch";
    char dpiX[64], dpiY[64];
    snprintf(dpiX, sizeof dpiX, "%.2f%s", static_cast<double>(resolution.x), unit);
    snprintf(dpiY, sizeof dpiY, "%.2f%s", static_cast<double>(resolution.y), unit);
    image->SetPropertyText("TYPE", "Tagged Image File (TIFF)");
    image->SetPropertyLong("WIDTH", static_cast<qlong>(width));
    image->SetPropertyLong("HEIGHT", static_cast<qlong>(height));
    image->SetPropertyLong("COLORDEPTH", static_cast<qlong>(samples) * bits);
    image->SetPropertyText("DPIX", dpiX);
    image->SetPropertyText("DPIY", dpiY);
    image->SetPropertyText("DPIX2", dpiX);
    image->SetPropertyText("DPIY2", dpiY);
    image->SetPropertyText("COMPRESSION", GetCompressionName(compression));
    image->SetPropertyText("SUBTYPE", GetPhotometricName(photometric));
    image->SetPropertyLong("FRAMES", ClampedDirectoryCount(tiff));
    // The bytes belong to libtiff and last only while the handle is open. Without a usable profile
    // the call is still made, with null data and size 0.
    const CIccBytes profile = EmbeddedIccProfile(tiff);
    SetEmbeddedProfile(*image, profile.data, profile.size);
}

int CTIFFDecoderBase::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    CTIFFHandle handle(GetImage(), 1);
    handle.Open(source, "r");
    SetInfoProperties(source, handle);
    // Without info only the properties are set, and the working bytes are not touched.
    if (info == nullptr) return 1;
    TIFF* tiff = handle.Get();
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0;
    ReadTag(tiff, TIFFTAG_IMAGEWIDTH, width);
    ReadTag(tiff, TIFFTAG_IMAGELENGTH, height);
    ReadTag(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    ReadTag(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    int x = 0, y = 0, unit = 1;
    ResolutionValues(ReadResolutionTags(tiff), x, y, unit);
    // One-sample strips of 1 to 8 bits go a row at a time into the image; the rest
    // through a raster of 4 bytes a pixel (or the sample reader's band, which is
    // less), and libtiff decodes a tile or strip at a time.
    const bool tiled = TIFFIsTiled(tiff) != 0;
    int64_t working = 0;
    if (samples != 1 || bits > 8 || tiled) {
        // Widened before multiplying, since 70000 x 70000 already exceeds 32 bits. A picture of
        // 5000 x 4000 counts 80,000,000 bytes; one of 10000 x 10000 would need 400,000,000 and is
        // counted at the cap.
        const uint64_t raster = static_cast<uint64_t>(width) * height * 4;
        working = static_cast<int64_t>(std::min<uint64_t>(raster, kTiffLargeRasterBytes));
        if (tiled) {
            uint32_t tileWidth = 0;
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
            // Tiles across, rounded up: width 1000 with tiles of 256 gives 1255 / 256 = 4, and the
            // sum below counts 5 tiles, one beyond the row. A tile width of 0 is taken as one tile
            // to avoid dividing by zero. The cap of 2^40 bytes on each term keeps the total well
            // within int64_t.
            const uint64_t across = tileWidth == 0 ? 1 : (static_cast<uint64_t>(width) + tileWidth - 1) / tileWidth;
            working += static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(TIFFTileSize64(tiff)) * (across + 1),
                                                               uint64_t{1} << 40));
        } else {
            working += static_cast<int64_t>(std::min<uint64_t>(TIFFStripSize64(tiff), uint64_t{1} << 40));
        }
    }
    // A picture stored sideways is turned upright into a copy of its own size.
    if (GetTiffOrientation(tiff) >= ORIENTATION_LEFTTOP) {
        const uint64_t pixels = static_cast<uint64_t>(width) * height;
        uint64_t turned = pixels;
        // The turned picture's rows are as long as the stored height. At 1000 x 2000, 1-bit data
        // needs 2007 / 8 = 250 bytes for each of 1000 rows, so 250,000. With four 8-bit samples it
        // is 3 bytes a pixel plus one for a mask, 8,000,000; samples over 8 bits count 6 bytes
        // instead of 3.
        if (samples == 1 && bits == 1) turned = (static_cast<uint64_t>(height) + 7) / 8 * width;
        else if (samples != 1 || bits > 8)
            turned = pixels * (bits > 8 ? 6 : 3) + (samples == 2 || samples > 3 ? pixels : 0);
        working += static_cast<int64_t>(std::min<uint64_t>(turned, uint64_t{1} << 40));
    }
    SetWorkingBytes(working);
    *info = CImgFileInfo();
    info->width = static_cast<qlong>(width);
    info->height = static_cast<qlong>(height);
    info->bitsPerPixel = static_cast<qlong>(samples) * bits;
    int dpiX = 0, dpiY = 0;
    CQORImgBase::ResolutionToDpi(x, y, unit, dpiX, dpiY);
    info->dpiX = dpiX;
    info->dpiY = dpiY;
    return 1;
}

int CTIFFDecoderBase::Probe(CDataSource& source) {
    try {
        const int position = source.Tell();
        unsigned char magic[4] = {};
        const int got = source.Read(magic, sizeof magic);
        // The position is put back before the bytes are judged, because the standard probe below
        // must start where this one did.
        source.Seek(position, 0);
        // The number after the byte-order letters is itself stored in that order: 42 then 0 for
        // "II", 0 then 42 for "MM".
        const bool little = magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 && (magic[2] == 42 || magic[2] == 43);
        const bool big = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43);
        if (got != 4 || !(little || big)) return 0;
    } catch (...) {
        // A source that throws while these bytes are read counts as no match. Exceptions of the
        // standard probe below are outside this try and reach the caller.
        return 0;
    }
    return CPicDecoder::Probe(source);
}

int CTIFFDecoderBase::GetFrameCount(CDataSource& source) {
    CTIFFHandle handle(GetImage(), 1);
    handle.Open(source, "r");
    return ClampedDirectoryCount(handle.Get());
}

int CTIFFDecoderBase::HasIccProfile(TIFF* tiff) {
    uint32_t count = 0;
    void* data = nullptr;
    // Tests only that the tag is there: it can return 1 for an empty or oversized profile for
    // which EmbeddedIccProfile returns nothing. libtiff writes both a count and a pointer for this
    // tag, so both outputs must be passed.
    return TIFFGetField(tiff, kTagIccProfile, &count, &data) != 0 ? 1 : 0;
}

CTIFFDecoderBase::CIccBytes CTIFFDecoderBase::EmbeddedIccProfile(TIFF* tiff) {
    uint32_t count = 0;
    void* data = nullptr;
    // The upper limit lets callers pass the size on as an int, as ExtractIccProfile does.
    if (TIFFGetField(tiff, kTagIccProfile, &count, &data) == 0 || data == nullptr || count == 0 || count > INT32_MAX)
        return {};
    return {static_cast<const unsigned char*>(data), count};
}

void CTIFFDecoderBase::ExtractIccProfile(TIFF* tiff, const char* path) {
    const CIccBytes profile = EmbeddedIccProfile(tiff);
    // With no profile the test stops at the null pointer, so nothing is written to path.
    if (profile.data == nullptr || !WriteBufferToFile(reinterpret_cast<const char*>(profile.data),
                                                      static_cast<int>(profile.size), String(path))) {
        ThrowTextException("Can't extract tiff ICC Profile!");
    }
}

int CTIFFDecoderBase::IsCcittCompressed(CTIFFHandle& handle) {
    uint16_t compression = 0;
    // A directory without the tag leaves 0 and counts as not CCITT. DecodeScanlineRegion relies on
    // the answer to choose the polarity of 1-bit data that does not state its own.
    ReadTag(handle.Get(), TIFFTAG_COMPRESSION, compression);
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                   compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW
               ? 1
               : 0;
}

int CTIFFDecoderBase::GetStripCount(CTIFFHandle& handle) {
    // Despite the name this is a yes or no, 1 or 0, not the number of strips.
    return TIFFNumberOfStrips(handle.Get()) > 0 ? 1 : 0;
}

void CTIFFDecoderBase::OpenDirectory(CTIFFHandle& handle, CDataSource& source, int withInfo) {
    handle.Open(source, "r");
    // Opening for reading already loads directory 0, so frame 0 needs no TIFFSetDirectory. The
    // properties are set last, so that they describe the chosen frame.
    const int frame = GetFrameIndex();
    // Directory numbers are 16-bit: a larger index would wrap round to another one.
    if (frame < 0 || frame > 65535 || (frame != 0 && !TIFFSetDirectory(handle.Get(), static_cast<tdir_t>(frame)))) {
        char text[64];
        snprintf(text, sizeof text, "Invalid TIFF Frame %d", frame);
        ThrowDecoderError(kCodecErrorTiffFrame, text);
    }
    if (withInfo) SetInfoProperties(source, handle);
}

void CTIFFDecoderBase::ApplyResolution(TIFF* tiff) {
    int x = 0, y = 0, unit = 1;
    ResolutionValues(ReadResolutionTags(tiff), x, y, unit);
    GetImage()->SetResolution(x, y, unit);
}

void CTIFFDecoderBase::RequireDescribable(TIFF* tiff, CDataSource& source, uint64_t rows, uint64_t imageBytes) {
    const int size = source.GetSize();
    // A size of 0 or less is passed as 0; cast directly, a negative one would turn into a huge
    // unsigned size and let any picture through.
    if (!TiffPictureFitsData(tiff, size > 0 ? static_cast<uint64_t>(size) : 0, rows, imageBytes)) {
        CDataSource::ThrowEndOfData();
    }
}

void CTIFFDecoderBase::RequireBlockDescribable(TIFF* tiff, CDataSource& source, uint64_t bytes) {
    const int size = source.GetSize();
    if (!TiffBlockFitsData(tiff, size > 0 ? static_cast<uint64_t>(size) : 0, bytes)) CDataSource::ThrowEndOfData();
}

void CTIFFDecoderBase::CreateImage(int64_t width, int64_t height, int bits) {
    CQORImg* image = GetImage();
    // A size outside 1 to INT32_MAX is passed on as 0. A plain cast could wrap it into a small,
    // plausible one: 4294967297 would become 1.
    const int w = width > 0 && width <= INT32_MAX ? static_cast<int>(width) : 0;
    const int h = height > 0 && height <= INT32_MAX ? static_cast<int>(height) : 0;
    if (!image->Create(w, h, bits)) ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
}

namespace {

// The palette of a one-sample directory: grey ramps for photometric 0 and 1 (0:
// entry 0 white), the colour map for 3; none for other values.
void BuildScanlinePalette(CQORImg& image, TIFF* tiff, int photometric, int bits, int depth) {
    // bits must be 1 to 8: with 0 the ramp below would divide by zero, which DecodeScanlineRegion
    // rules out beforehand. The early returns leave the image's palette alone, and the caller then
    // fills in a default where it is too short.
    const int n = 1 << bits;
    std::vector<RGBQUAD> entries(static_cast<size_t>(n));
    if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) {
        for (int j = 0; j < n; ++j) {
            // Exact end points for every depth: 0 and 255.
            const BYTE level = static_cast<BYTE>(j * 255 / (n - 1));
            // With 4 bits, j = 5 gives level 5 * 255 / 15 = 85; it goes to entry 5 for
            // min-is-black and to entry 10 for min-is-white.
            RGBQUAD& entry = entries[static_cast<size_t>(photometric == PHOTOMETRIC_MINISWHITE ? n - 1 - j : j)];
            entry.rgbRed = entry.rgbGreen = entry.rgbBlue = level;
            entry.rgbReserved = 255;
        }
    } else if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr || green == nullptr ||
            blue == nullptr) {
            return;
        }
        const bool wide = CheckColormapBits(n, red, green, blue) == 16;
        for (int j = 0; j < n; ++j) {
            // 16-bit values are scaled so that 65535 becomes 255, and truncated: 32768 gives 127.
            // The product stays below 2^24, so it fits 32 bits.
            auto value = [wide](uint16_t v) { return static_cast<BYTE>(wide ? v * 255u / 65535u : v & 0xFF); };
            entries[static_cast<size_t>(j)] = {value(blue[j]), value(green[j]), value(red[j]), 255};
        }
    } else {
        return;
    }
    // depth is the image's, 1 or 8, not the samples': 4-bit samples fill only the first 16 entries
    // of an 8-bit palette.
    image.GetPalette().CreateForBitDepth(depth);
    image.GetPalette().CopyEntries(entries.data(), n);
}

// Samples of bits (2 to 7) each, packed from the most significant bit, as one
// byte each.
void UnpackSamples(const BYTE* in, BYTE* out, int64_t width, int bits) {
    const unsigned mask = (1u << bits) - 1;
    uint64_t bit = 0;
    for (int64_t x = 0; x < width; ++x, bit += static_cast<uint64_t>(bits)) {
        // A sample spans at most two bytes.
        const size_t byte = static_cast<size_t>(bit >> 3);
        // With 6 bits, sample 1 starts at bit 6: the pair is bytes 0 and 1, shifted right by 16 -
        // 6 - 6 = 4 and masked with 63. The second byte is read only when the sample reaches into
        // it, so the last sample of a row does not read past the row's end.
        const unsigned pair = static_cast<unsigned>(in[byte]) << 8 | (((bit & 7) + bits > 8) ? in[byte + 1] : 0);
        out[x] = static_cast<BYTE>((pair >> (16 - (bit & 7) - bits)) & mask);
    }
}

// Stores the part of a directory row (sourceWidth pixels of one bit, or one byte
// each) that lies in the region into region row y.
void CopyRowToRegion(const BYTE* row, int64_t sourceWidth, int oneBit, const RECT& region, BYTE* out) {
    const int64_t regionWidth = static_cast<int64_t>(region.right) - region.left + 1;
    // Only columns that exist on both sides are copied. For a region from -2 to 9 over a row of 8
    // pixels, the region is 12 wide, first is 2 and last is min(12, 10) = 10, so the 8 pixels land
    // in columns 2 to 9.
    const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(region.left));
    const int64_t last = std::min<int64_t>(regionWidth, sourceWidth - region.left);  // exclusive
    if (oneBit) {
        for (int64_t x = first; x < last; ++x) {
            // Bits go one at a time because the source and target offsets within a byte differ
            // unless region.left is a multiple of 8. Target bits outside first to last keep their
            // value.
            const int64_t sx = region.left + x;
            const int bit = (row[sx >> 3] >> (7 - (sx & 7))) & 1;
            BYTE& target = out[x >> 3];
            const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
            target = static_cast<BYTE>(bit ? target | mask : target & ~mask);
        }
    } else if (last > first) {
        // The condition above matters: for a region beside the picture the difference is negative
        // and would become a huge size_t.
        memcpy(out + first, row + region.left + first, static_cast<size_t>(last - first));
    }
}

}  // namespace

void CTIFFDecoderBase::DecodeScanlineRegion(CTIFFHandle& handle, CDataSource& source, int* depth, const RECT& region) {
    TIFF* tiff = handle.Get();
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_RGB;
    // Unlike ReadTag, these reads supply the TIFF defaults, so a directory without the two sample
    // tags counts as one sample of 1 bit.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (bits == 0 || bits > 8) ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
    // Without the tag the meaning is inferred: fax-compressed 1-bit data takes 0 as white, other
    // 1-bit data 0 as black, and deeper samples are indexes if a colour map exists, else grey. The
    // map pointers only serve to test for it.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        uint16_t* map[3] = {};
        if (samples != 1) {
            photometric = PHOTOMETRIC_RGB;
        } else if (bits == 1) {
            photometric = IsCcittCompressed(handle) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
        } else {
            photometric = TIFFGetField(tiff, TIFFTAG_COLORMAP, &map[0], &map[1], &map[2]) ? PHOTOMETRIC_PALETTE
                                                                                        : PHOTOMETRIC_MINISBLACK;
        }
    }
    ApplyResolution(tiff);

    const int outDepth = samples == 1 && bits == 1 ? 1 : 8;
    // A depth the caller has already set is kept, but the image is still made at outDepth.
    if (*depth == 0) *depth = outDepth;
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline <= 0) ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
    // Rows are decoded from the first one down to the region's last.
    const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(height) - 1, region.bottom);
    const int64_t rows = std::max<int64_t>(0, lastRow + 1);
    const int64_t regionWidth = static_cast<int64_t>(region.right) - region.left + 1;
    const int64_t regionHeight = static_cast<int64_t>(region.bottom) - region.top + 1;
    // Counts all rows from the first one, not just the region's, because all of them are decoded.
    // It must stay ahead of CreateImage, so that an implausible size is refused before memory is
    // taken.
    RequireDescribable(tiff, source, static_cast<uint64_t>(rows),
                       static_cast<uint64_t>(scanline) * static_cast<uint64_t>(rows));
    CreateImage(regionWidth, regionHeight, outDepth);

    CQORImg* image = GetImage();
    if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
        photometric == PHOTOMETRIC_PALETTE) {
        BuildScanlinePalette(*image, tiff, photometric, bits, outDepth);
    }
    // Covers photometric values that BuildScanlinePalette has no palette for and a colour map that
    // could not be read.
    if (outDepth == 1 && image->GetPalette().GetCount() < 2) image->GetPalette().SetBlackWhite();
    if (outDepth == 8 && image->GetPalette().GetCount() < 256) image->GetPalette().SetGrayRamp();

    CTIFFScanlineBuffer buffer(scanline);
    if (buffer.GetData() == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    std::vector<BYTE> unpacked;
    // Stays empty for 1 and 8 bits, and the loop below uses that to tell whether a row needs
    // unpacking.
    if (bits != 1 && bits != 8) unpacked.resize(static_cast<size_t>(width));

    BYTE** lines = image->GetLineArray();
    // Every row from the first: most compressions cannot skip rows.
    for (int64_t row = 0; row <= lastRow; ++row) {
        if (TIFFReadScanline(tiff, buffer.GetData(), static_cast<uint32_t>(row), 0) < 0) {
            // Row 0 is the directory's first row, even if the region starts lower. A failure at a
            // later row above region.top raises nothing and leaves the whole region zero.
            if (row == 0) ThrowDecoderError(kCodecErrorPcxStructure, GetTiffFailureText());
            break;
        }
        if (row < region.top) continue;
        const BYTE* data = buffer.GetData();
        if (!unpacked.empty()) {
            UnpackSamples(data, unpacked.data(), width, bits);
            data = unpacked.data();
        }
        CopyRowToRegion(data, width, outDepth == 1, region, lines[row - region.top]);
        // Progress is measured against the full height, so a region ending at row 49 of 100 stops
        // at 0.49.
        source.NotifyProgress(static_cast<double>(row) / height);
    }
}

}  // namespace QOR
