/*
 * Turns the stored samples of a TIFF directory into rows of RGB, ink levels, L*a*b* or 16-bit
 * values. ReadTiffSampleLayout first decides whether a directory can be read here and describes
 * it; CTiffSampleReader sizes its buffers from that layout. The reader expects Fits, then Start,
 * then ReadRow before a conversion, because the To methods work on whatever row ReadRow last left
 * in the band buffer. They reach it through Samples, which hides whether the data came from
 * scanlines, separate planes or tiles.
 */
#include "codecs/tiff/tiff_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/byte_order.h"

namespace QOR {

namespace {

bool IsGrey(uint16_t photometric) {
    return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
}

// An IEEE half-precision float (1 sign, 5 exponent, 10 fraction bits) as a float.
float HalfToFloat(uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int fraction = half & 0x3FF;
    float value;
    if (exponent == 0) {
        // Subnormals have no implied leading bit: the fraction counts steps of 2^-24, and a
        // fraction of 0 gives zero.
        value = std::ldexp(static_cast<float>(fraction), -24);  // zero or subnormal
    } else if (exponent == 31) {
        value = fraction == 0 ? HUGE_VALF : NAN;
    } else {
        // 0x400 restores the implied leading 1, and 25 is the exponent bias of 15 plus the 10
        // fraction bits. 0x3C00 has exponent 15 and fraction 0, so 1024 x 2^-10 = 1.
        value = std::ldexp(static_cast<float>(fraction | 0x400), exponent - 25);
    }
    return half & 0x8000 ? -value : value;
}

// A float as an 8-bit level: clamped to 0..1, scaled and rounded; NaN reads 0.
uint8_t FloatLevel(double value) {
    // Written as a negation because comparisons with NaN are false: NaN leaves here with zero and
    // the negatives and does not reach lround.
    if (!(value > 0)) return 0;
    if (value >= 1) return 255;
    return static_cast<uint8_t>(std::lround(value * 255));
}

uint8_t* Allocate(uint64_t bytes) {
    // A size of 0 counts as a failure, and one above INT64_MAX would turn negative as a tmsize_t.
    // The memory is libtiff's, which is why the reader's buffers are released with _TIFFfree.
    if (bytes == 0 || bytes > static_cast<uint64_t>(INT64_MAX)) return nullptr;
    return static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes)));
}

}  // namespace

// The result counts from the first extra sample, not from the pixel's first sample;
// ReadTiffSampleLayout adds the number of colours to it.
int FindTiffAlpha(TIFF* tiff, bool* associated) {
    *associated = false;
    uint16_t samples = 1, photometric = PHOTOMETRIC_MINISBLACK, count = 0;
    uint16_t* types = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // libtiff's RGBA reader (and ImageMagick) take the first extra sample as the
    // alpha, as its type says; writers that leave it unspecified mean alpha too
    // where the picture has more than three samples, and so does a fourth sample
    // of RGB without any ExtraSamples tag. Both read that alpha as associated.
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &types) || types == nullptr || count == 0) {
        if (samples != 4 || photometric != PHOTOMETRIC_RGB) return -1;
        *associated = true;
        return 0;
    }
    switch (types[0]) {
        case EXTRASAMPLE_ASSOCALPHA: *associated = true; return 0;
        case EXTRASAMPLE_UNASSALPHA: return 0;
        case EXTRASAMPLE_UNSPECIFIED:
            if (samples <= 3) return -1;
            *associated = true;
            return 0;
        default: return -1;
    }
}

TiffRasterAlpha GetTiffRasterAlpha(TIFF* tiff) {
    bool associated = false;
    if (FindTiffAlpha(tiff, &associated) < 0) return TiffRasterAlpha::None;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // Grey with unassociated alpha is the one case handed over straight; RGB with unassociated
    // alpha already counts as premultiplied, since libtiff multiplies it in.
    return IsGrey(photometric) && !associated ? TiffRasterAlpha::Straight : TiffRasterAlpha::Premultiplied;
}

int GetTiffOrientation(TIFF* tiff) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT ? orientation : ORIENTATION_TOPLEFT;
}

const char* TiffSampleSpace(TIFF* tiff) {
    // Starting from min-is-white makes a missing tag end in the default case, with an empty name.
    // The names are four characters long, hence the trailing spaces.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK: return "GRAY";
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_PALETTE: return "RGB ";
        case PHOTOMETRIC_SEPARATED: return HoldsCmykInks(tiff, photometric) ? "CMYK" : "";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "Lab ";
        default: return "";
    }
}

bool HoldsCmykInks(TIFF* tiff, uint16_t photometric) {
    if (photometric != PHOTOMETRIC_SEPARATED) return false;
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
    return inks == INKSET_CMYK;
}

CTiffStorage ReadTiffStorage(TIFF* tiff) {
    CTiffStorage s;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &s.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &s.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &s.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &s.planar);
    // Kept as the tag gives it; GetTiffOrientation is the one that replaces values outside 1 to 8.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &s.orientation);
    s.tiled = TIFFIsTiled(tiff) != 0;
    return s;
}

bool ReadTiffSampleLayout(TIFF* tiff, CTiffSampleLayout* layout) {
    // Filled locally and copied out at the end, so a refusal leaves the caller's layout untouched.
    CTiffSampleLayout l;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric)) return false;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height)) {
        return false;
    }
    const bool cmyk = HoldsCmykInks(tiff, l.photometric);
    l.lab = l.photometric == PHOTOMETRIC_CIELAB;
    // Points into memory libtiff owns. The tag replaces D50 only if x, y and 1 - x - y are all
    // positive: (0.5, 0.6) sums to 1.1 and is ignored.
    float* white = nullptr;
    if (l.lab && TIFFGetFieldDefaulted(tiff, TIFFTAG_WHITEPOINT, &white) && white != nullptr &&
        std::isfinite(white[0]) && std::isfinite(white[1]) && white[0] > 0 && white[1] > 0 && white[0] + white[1] < 1) {
        l.whiteX = white[0];
        l.whiteY = white[1];
    }
    l.otherInks = l.photometric == PHOTOMETRIC_SEPARATED && !cmyk;
    if (!IsGrey(l.photometric) && l.photometric != PHOTOMETRIC_RGB && !cmyk && !l.lab && !l.otherInks) return false;
    l.colours = cmyk ? 4 : l.photometric == PHOTOMETRIC_RGB || l.lab ? 3 : 1;
    if (l.otherInks) {
        // The inks the file names, else the samples before the extra ones.
        uint16_t inks = 0, extra = 0;
        uint16_t* types = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_NUMBEROFINKS, &inks)) {
            TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra, &types);
            // Six samples of which one is extra leave five inks. Where the extra samples use up
            // the whole pixel the count is 0, and the directory is refused below.
            inks = l.samples > extra ? static_cast<uint16_t>(l.samples - extra) : 0;
        }
        if (inks == 0) return false;
        l.colours = inks;
    }
    // Without this, reading the last colour would run into the next pixel, or past the row at its
    // end.
    if (l.samples < l.colours) return false;
    // Grey of 1, 2 or 4 bits with extra samples (an alpha) is read here too: the
    // scanline reader takes one sample a pixel, libtiff's RGBA reader none of it.
    const bool packedGrey =
        l.colours == 1 && !l.otherInks && l.samples > 1 && (l.bits == 1 || l.bits == 2 || l.bits == 4);
    const bool integer =
        l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 12 || l.bits == 16 || packedGrey);
    const bool real = l.format == SAMPLEFORMAT_IEEEFP && (l.bits == 16 || l.bits == 32 || l.bits == 64);
    if (!integer && !real) return false;
    // L*a*b* keeps a* and b* as signed integers of 8 or 16 bits.
    if (l.lab && (real || l.bits == 12)) return false;
    l.tiled = TIFFIsTiled(tiff) != 0;
    l.separate = l.samples > 1 && planar == PLANARCONFIG_SEPARATE;
    const int extra = FindTiffAlpha(tiff, &l.associated);
    // RGB with one extra sample gets alpha index 3 + 0. If the index falls outside the pixel,
    // alpha stays -1 and the pixels count as opaque; dividing by full alpha then changes nothing,
    // even with associated set.
    if (extra >= 0 && l.colours + extra < l.samples) l.alpha = l.colours + extra;
    *layout = l;
    return true;
}

// ---- Reading --------------------------------------------------------------------------------

CTiffSampleReader::CTiffSampleReader(TIFF* tiff, const CTiffSampleLayout& layout)
    : tiff_(tiff), layout_(layout), planes_(layout.separate ? layout.samples : 1), band_(nullptr, _TIFFfree),
      tile_(nullptr, _TIFFfree) {
    // Samples a pixel has within one plane; the sizes below are per plane, and planes_ multiplies
    // them later.
    const uint64_t planeSamples = layout.separate ? 1 : layout.samples;
    if (layout.tiled) {
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        const uint64_t tileRowBytes = (static_cast<uint64_t>(tileWidth) * planeSamples * layout.bits + 7) / 8;
        // Rounded up to whole tiles, so a band row has room for the padding of the last one. A
        // width of 100 with 64-pixel tiles of 8-bit RGB takes 2 tiles of 192 bytes, 384 instead of
        // 300. A tile width of 0 gives a row of 0 bytes, which Fits refuses.
        const uint64_t across = tileWidth == 0 ? 0 : (static_cast<uint64_t>(layout.width) + tileWidth - 1) / tileWidth;
        planeRowBytes_ = across * tileRowBytes;
        bandRows_ = tileLength;
        tileBytes_ = tileRowBytes * tileLength;
    } else {
        planeRowBytes_ = (static_cast<uint64_t>(layout.width) * planeSamples * layout.bits + 7) / 8;
        if (layout.separate) {
            uint32_t rowsPerStrip = 0;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            // RowsPerStrip may be far larger than the picture, as when one strip holds it all, so
            // the height caps the band.
            bandRows_ = std::min(rowsPerStrip, layout.height);
        }
    }
}

CTiffSampleReader::~CTiffSampleReader() = default;

uint64_t CTiffSampleReader::GetBufferBytes() const {
    // In 128 bits: a hostile tile size may pass 64.
    const unsigned __int128 band =
        static_cast<unsigned __int128>(planeRowBytes_) * std::max<uint32_t>(1, bandRows_) * static_cast<unsigned>(planes_);
    const unsigned __int128 total = band + tileBytes_;
    return total > UINT64_MAX / 2 ? UINT64_MAX / 2 : static_cast<uint64_t>(total);
}

bool CTiffSampleReader::Fits() const {
    // Zero sizes have to go here: LoadBand and ReadRow divide by bandRows_.
    if (planeRowBytes_ == 0 || bandRows_ == 0 || (layout_.tiled && tileBytes_ == 0)) return false;
    // TIFFReadScanline is given no buffer size and writes as many bytes as libtiff reckons a row
    // to have, so both sides must agree before a row is read. With separate planes both figures
    // are for a single plane.
    return layout_.tiled ? static_cast<uint64_t>(TIFFTileSize(tiff_)) == tileBytes_
                         : static_cast<uint64_t>(TIFFScanlineSize(tiff_)) == planeRowBytes_;
}

bool CTiffSampleReader::Start() {
    // GetBufferBytes counts the tile as well, and the tile has its own buffer, so it is taken off
    // here.
    band_.reset(Allocate(GetBufferBytes() - tileBytes_));
    if (layout_.tiled) tile_.reset(Allocate(tileBytes_));
    return band_ != nullptr && (!layout_.tiled || tile_ != nullptr);
}

bool CTiffSampleReader::LoadBand(uint32_t band) {
    const uint32_t top = band * bandRows_;
    const uint64_t bandBytes = planeRowBytes_ * bandRows_;
    for (int p = 0; p < planes_; ++p) {
        // Planes lie one after another: with 64 rows of 100 bytes, plane 2 starts at byte 12,800.
        // Samples relies on the same arrangement.
        uint8_t* plane = band_.get() + bandBytes * static_cast<uint64_t>(p);
        if (!layout_.tiled) {
            const uint32_t strip = TIFFComputeStrip(tiff_, top, static_cast<uint16_t>(p));
            if (TIFFReadEncodedStrip(tiff_, strip, plane, static_cast<tmsize_t>(bandBytes)) < 0) return false;
            continue;
        }
        const uint64_t tileRowBytes = tileBytes_ / bandRows_;
        uint32_t tileWidth = 0;
        TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth);
        // x moves in pixels and at in bytes: the 64-pixel RGB tiles above land at bytes 0 and 192
        // of each band row. The last tile is copied with its padding, which the conversions do not
        // visit because they stop at the layout's width.
        for (uint64_t x = 0, at = 0; x < layout_.width; x += tileWidth, at += tileRowBytes) {
            const uint32_t tile = TIFFComputeTile(tiff_, static_cast<uint32_t>(x), top, 0, static_cast<uint16_t>(p));
            if (TIFFReadEncodedTile(tiff_, tile, tile_.get(), static_cast<tmsize_t>(tileBytes_)) < 0) return false;
            for (uint32_t r = 0; r < bandRows_; ++r) {
                memcpy(plane + r * planeRowBytes_ + at, tile_.get() + r * tileRowBytes, tileRowBytes);
            }
        }
    }
    // Set after the last plane is in, so a band that failed to decode is tried again when another
    // of its rows is asked for.
    loadedBand_ = band;
    return true;
}

bool CTiffSampleReader::ReadRow(uint32_t y) {
    row_ = y;
    // Contiguous strips skip the band logic: the buffer holds one row and is overwritten by each
    // call. With compressed strips libtiff decodes forward, which is why rows are asked for from
    // the top.
    if (!layout_.tiled && !layout_.separate) return TIFFReadScanline(tiff_, band_.get(), y, 0) >= 0;
    const uint32_t band = y / bandRows_;
    // With 64-row bands, rows 0 to 63 share one decode and row 64 starts the next. The initial -1
    // matches no band, so the first row loads its own.
    return band == loadedBand_ || LoadBand(band);
}

const uint8_t* CTiffSampleReader::Samples(int s, uint32_t x, uint64_t* index) const {
    const uint64_t inBand = layout_.tiled || layout_.separate ? row_ % bandRows_ : 0;
    const int plane = layout_.separate ? s : 0;
    *index = layout_.separate ? x : static_cast<uint64_t>(x) * layout_.samples + static_cast<uint64_t>(s);
    return band_.get() + (static_cast<uint64_t>(plane) * bandRows_ + inBand) * planeRowBytes_;
}

// libtiff has already put 16-bit samples into the machine's byte order; memcpy avoids relying on
// the buffer's alignment.
uint16_t CTiffSampleReader::Wide(int s, uint32_t x) const {
    uint64_t i = 0;
    const uint8_t* row = Samples(s, x, &i);
    uint16_t value;
    memcpy(&value, row + 2 * i, 2);
    return value;
}

uint8_t CTiffSampleReader::Level(int s, uint32_t x) const {
    uint64_t i = 0;
    const uint8_t* row = Samples(s, x, &i);
    switch (layout_.bits) {
        case 1:
        case 2:
        case 4: {
            // Packed from the most significant bit; a level spread over 0 to 255 as
            // ImageMagick reads it (2 bits: 0, 85, 170, 255).
            const uint64_t bit = i * layout_.bits;
            const unsigned mask = (1u << layout_.bits) - 1;
            // The second 4-bit sample starts at bit 4, so byte 0 is shifted by 8 - 4 - 4 = 0 and
            // masked with 15; a value of 9 becomes 9 x 255 / 15 = 153.
            const unsigned value = (row[bit >> 3] >> (8 - layout_.bits - (bit & 7))) & mask;
            return static_cast<uint8_t>(value * 255 / mask);
        }
        case 8: return row[i];
        case 12: {
            const uint64_t bit = i * 12;
            const uint8_t* p = row + (bit >> 3);
            // Two samples share three bytes: AB CD EF holds 0xABC, starting on a byte, and 0xDEF,
            // starting in the middle of one. Their levels are 0xAB and 0xDE.
            const unsigned value = (bit & 7) == 0 ? (p[0] << 4 | p[1] >> 4) : ((p[0] & 0x0F) << 8 | p[1]);
            return static_cast<uint8_t>(value >> 4);
        }
        case 16: {
            uint16_t value;
            memcpy(&value, row + 2 * i, 2);
            return layout_.IsFloat() ? FloatLevel(HalfToFloat(value)) : static_cast<uint8_t>((value + 128) / 257);
        }
        case 32: {
            float value;
            memcpy(&value, row + 4 * i, 4);
            return FloatLevel(value);
        }
        // Doubles: ReadTiffSampleLayout accepts no other depth that could arrive here.
        default: {
            double value;
            memcpy(&value, row + 8 * i, 8);
            return FloatLevel(value);
        }
    }
}

uint8_t CTiffSampleReader::Alpha(uint32_t x, uint8_t* alpha) const {
    // Returns before the store, so without an alpha sample the caller's alpha array is left
    // unwritten.
    if (layout_.alpha < 0) return 255;
    const uint8_t a = Level(layout_.alpha, x);
    if (alpha != nullptr) alpha[x] = a;
    return a;
}

uint8_t CTiffSampleReader::Colour(int c, uint32_t x, uint8_t a) const {
    const uint8_t level = Level(c, x);
    // A stored level of 64 under alpha 128 becomes (64 x 255 + 64) / 128 = 128.
    return layout_.associated ? UnpremultiplyLevel(level, a) : level;
}

void CTiffSampleReader::ToRgb(uint8_t* rgb, uint8_t* alpha) const {
    const bool whiteIsZero = layout_.photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t x = 0; x < layout_.width; ++x, rgb += 3) {
        const uint8_t a = Alpha(x, alpha);
        if (layout_.colours == 4) {
            // With K and C both 51, white is 204 and red is 204 x 204 / 255 = 163 after
            // truncation.
            const unsigned white = 255u - Colour(3, x, a);
            for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(white * (255u - Colour(c, x, a)) / 255u);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // Grey has one colour sample, which is repeated for red, green and blue. Min-is-white
            // is inverted after the division by alpha, since the alpha was multiplied into the
            // stored level.
            const uint8_t level = Colour(layout_.colours == 3 ? c : 0, x, a);
            rgb[c] = whiteIsZero ? static_cast<uint8_t>(255 - level) : level;
        }
    }
}

void CTiffSampleReader::ToLevels(uint8_t* levels, uint8_t* alpha) const {
    const bool whiteIsZero = layout_.photometric == PHOTOMETRIC_MINISWHITE;
    const int colours = layout_.colours;
    for (uint32_t x = 0; x < layout_.width; ++x, levels += colours) {
        const uint8_t a = Alpha(x, alpha);
        for (int c = 0; c < colours; ++c) levels[c] = Colour(c, x, a);
        // Min-is-white layouts have a single colour, so the first level is the whole pixel.
        if (whiteIsZero) levels[0] = static_cast<uint8_t>(255 - levels[0]);
    }
}

void CTiffSampleReader::ToLab(uint16_t* lab, uint8_t* alpha) const {
    for (uint32_t x = 0; x < layout_.width; ++x, lab += 3) {
        // Called for its store into alpha; the level it returns plays no part here.
        Alpha(x, alpha);
        for (int c = 0; c < 3; ++c) lab[c] = LabValue(c, x);
    }
}

uint16_t CTiffSampleReader::LabValue(int s, uint32_t x) const {
    uint64_t i = 0;
    const uint8_t* row = Samples(s, x, &i);
    if (layout_.bits == 8) {
        if (s == 0) return static_cast<uint16_t>(row[i] * 257);
        // Flipping the top bit adds 128 to a signed byte: -1 is 0xFF, becomes 0x7F and then 32512,
        // which CTiffLabValue::Chroma reads as -1. A 16-bit file stores the same chroma as 0xFF00
        // and reaches 32512 as well.
        return static_cast<uint16_t>((row[i] ^ 0x80) << 8);  // signed v as (v + 128) x 256
    }
    uint16_t value;
    memcpy(&value, row + 2 * i, 2);
    return s == 0 ? value : static_cast<uint16_t>(value ^ 0x8000);  // signed v as v + 32768
}

void CTiffSampleReader::ToWide(uint8_t* out, uint8_t* alpha) const {
    const bool whiteIsZero = layout_.photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t x = 0; x < layout_.width; ++x) {
        // Full opacity stands in where there is no alpha sample, and dividing by it returns the
        // value unchanged.
        uint32_t a = 65535;
        if (layout_.alpha >= 0) {
            a = Wide(layout_.alpha, x);
            if (alpha != nullptr) alpha[x] = static_cast<uint8_t>((a + 128) / 257);
        }
        for (int c = 0; c < layout_.colours; ++c, out += 2) {
            uint32_t value = Wide(c, x);
            // Rounded to nearest: 16384 under alpha 32768 gives 32768. The largest numerator,
            // 65535 x 65535 + 32767, still fits 32 bits; the cap catches colours stored above
            // their alpha, and alpha 0 gives 0 instead of a division by zero.
            if (layout_.associated) value = a == 0 ? 0 : std::min<uint32_t>(65535, (value * 65535u + a / 2) / a);
            PutLittleEndian16(out, whiteIsZero ? 65535 - value : value);
        }
    }
}

}  // namespace QOR
