#pragma once
// TIFF directories read sample by sample, for what libtiff's RGBA reader cannot
// give or gives wrong: 12-bit and floating-point samples (which it refuses), an
// alpha channel kept as stored (it multiplies unassociated alpha into the colours),
// 16-bit grey and colour kept at 16 bits, and grey tiles of more than one byte per
// pixel (it steps through the part of a tile beyond the picture's edge by the
// bytes of one 8-bit sample).
//
// The layouts read here: grey (photometric 0 and 1) or RGB (2) in strips or tiles,
// contiguous or in separate planes, of 8-, 12- or 16-bit unsigned integers or 16-,
// 32- or 64-bit IEEE floats per sample, with any number of extra samples after the
// colour ones (grey with extra samples of 1, 2 or 4 bits too); CMYK (5, CMYK
// inks) and other ink sets (5, their NumberOfInks, or the samples before the
// extra ones) in the same layouts, 8-bit ones included, so
// that every depth goes one road; CIE L*a*b* (8) of 8 or 16 bits in the same
// layouts (its a* and b* signed). The alpha is chosen as libtiff's RGBA reader chooses it (see
// FindTiffAlpha) and becomes the image's mask; colours under associated alpha are
// divided back by it, so the image always holds colours as they are meant to be
// seen, and a flattening onto a background gives what the file shows.
// The rows are taken as stored, top row first; the decoder turns the picture by
// the Orientation tag afterwards (GetTiffOrientation).
//
// Samples become 8-bit levels as libtiff's own reader makes them: 16 bits v as
// (v + 128) / 257; 12 bits v >> 4; 1, 2 and 4 bits v x 255 / (2^bits - 1);
// floats (half, single or double precision) clamped to 0..1 and scaled to 255 (a
// NaN reads 0). Kept at 16 bits, grey makes a 16-bit grey image and RGB a 48-bit
// one (a 12-bit or float file never does); CMYK is always reduced to 8-bit levels,
// and becomes red, green and blue as libtiff's RGBA reader makes them of 8-bit CMYK
// ((255 - K) * (255 - C) / 255 for red) or through a colour profile (ToLevels); its
// alpha is kept like any other (libtiff's RGBA reader drops it). L*a*b* and other
// ink sets have no rule of their own: only a colour transform turns them into RGB,
// L*a*b* from its samples at full precision (ToLab), not from 8-bit levels.

#include <cstdint>
#include <memory>

#include <tiffio.h>

namespace QOR {

// An L*a*b* sample at 16 bits, as CTiffSampleReader::ToLab gives it: L* from 0 to
// 65535 for 0 to 100, a* and b* in 256ths of a unit offset by 32768 (32768 is 0),
// as a 16-bit file stores them (signed) moved up by half the range.
struct CTiffLabValue {
    static double L(uint16_t v) { return v * (100.0 / 65535.0); }
    static double Chroma(uint16_t v) { return (static_cast<int>(v) - 32768) / 256.0; }
};

// CIE D50's chromaticity, libtiff's WhitePoint when the tag is missing.
constexpr double kTiffD50WhiteX = 96.4250 / (96.4250 + 100.0 + 82.4680);
constexpr double kTiffD50WhiteY = 100.0 / (96.4250 + 100.0 + 82.4680);

struct CTiffSampleLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    uint16_t format = SAMPLEFORMAT_UINT;
    bool tiled = false;
    bool separate = false;  // one plane per sample
    int colours = 0;        // 1 grey, 3 RGB or L*a*b*, 4 CMYK; the inks of another ink set
    bool lab = false;       // CIE L*a*b* (8 or 16 bits)
    // The chromaticity (x, y) of the white L*a*b* samples are relative to: the
    // WhitePoint tag, D50 when it is missing (as libtiff defaults it) or is no
    // chromaticity.
    double whiteX = kTiffD50WhiteX, whiteY = kTiffD50WhiteY;
    bool otherInks = false;  // separated samples of an ink set other than CMYK
    int alpha = -1;         // the sample that is alpha, or -1
    bool associated = false;

    bool IsFloat() const { return format == SAMPLEFORMAT_IEEEFP; }
    // 16-bit unsigned samples, which may be kept at 16 bits.
    bool IsWide() const { return bits == 16 && !IsFloat() && colours != 4 && !lab && !otherInks; }
    // Layouts libtiff's RGBA reader refuses or misreads whatever is asked of it;
    // CMYK of every depth (it drops the alpha of 8-bit CMYK, refuses it in planes),
    // and L*a*b* of every layout (it refuses planes and alpha), so that each goes
    // one road.
    bool NeedsSampleReader() const {
        return bits == 12 || IsFloat() || colours == 4 || lab || (colours == 1 && tiled && samples * bits > 8);
    }
    // Whether ToRgb gives the picture's colours: not for L*a*b* or other inks,
    // which only a colour transform turns into RGB (ToLevels).
    bool HasRgbRule() const { return !lab && !otherInks; }
};

// How the open directory stores its samples, each field as libtiff defaults it
// (photometric 0 when the tag is missing): what each reader checks before it
// takes a directory.
struct CTiffStorage {
    uint16_t photometric = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool tiled = false;
};
CTiffStorage ReadTiffStorage(TIFF* tiff);
// Whether the open directory, of that photometric interpretation, stores CMYK
// inks: separated samples whose ink set is CMYK (as it is when none is given).
bool HoldsCmykInks(TIFF* tiff, uint16_t photometric);

// The layout of the open directory when its samples can be read here (see above),
// else false.
bool ReadTiffSampleLayout(TIFF* tiff, CTiffSampleLayout* layout);

// The alpha of the open directory, whatever its layout, as libtiff's RGBA reader
// takes it: the first extra sample, when ExtraSamples calls it alpha (1 associated,
// 2 unassociated), or leaves it unspecified (0) in a picture of more than three
// samples, or is missing from a four-sample RGB picture; the last two count as
// associated alpha. The index among the extra samples (0, or -1 when there is no
// alpha) and whether it is associated.
int FindTiffAlpha(TIFF* tiff, bool* associated);

// The Orientation tag of the open directory, 1 to 8 (1 when it is missing or
// holds another value): how its rows and columns are stored. The decoder reads
// the rows as stored and turns the picture upright by it (CQORImg::TurnUpright).
int GetTiffOrientation(TIFF* tiff);

// The colour space of the open directory's samples as a colour profile names it:
// "GRAY" for min-is-black grey, "RGB " for RGB, YCbCr (which libtiff turns into
// RGB) and palette colours, "CMYK" for CMYK inks, "Lab " for CIE L*a*b*; empty for
// any other, min-is-white grey included (its levels come out inverted).
const char* TiffSampleSpace(TIFF* tiff);

// How libtiff's RGBA reader hands over a directory's alpha: not at all, beside
// the colours as stored, or multiplied into them (it multiplies unassociated alpha
// into RGB colours, and associated alpha is stored so).
enum class TiffRasterAlpha { None, Straight, Premultiplied };
TiffRasterAlpha GetTiffRasterAlpha(TIFF* tiff);

// A colour level that carries alpha a multiplied in, divided back (0 where a is
// 0, at most 255).
inline uint8_t UnpremultiplyLevel(uint8_t level, uint8_t alpha) {
    if (alpha == 255) return level;
    if (alpha == 0) return 0;
    const unsigned value = (level * 255u + alpha / 2u) / alpha;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// The rows of a directory in one of the layouts above, from the top, each turned
// into the image's layout.
class CTiffSampleReader {
public:
    CTiffSampleReader(TIFF* tiff, const CTiffSampleLayout& layout);
    ~CTiffSampleReader();
    CTiffSampleReader(const CTiffSampleReader&) = delete;
    CTiffSampleReader& operator=(const CTiffSampleReader&) = delete;

    // The bytes the reader holds at once: one row for contiguous strips, else a
    // strip or a row of tiles of every plane (and a tile).
    uint64_t GetBufferBytes() const;
    // Whether libtiff's idea of a row or a tile is the one the buffers are made for.
    bool Fits() const;
    // Takes the buffers; false when they cannot be had.
    bool Start();
    // Decodes row y; rows are asked for from the top down. false when libtiff
    // cannot decode it.
    bool ReadRow(uint32_t y);
    // Red, green and blue levels of the row into rgb, and its alpha levels into
    // alpha when it is not null.
    void ToRgb(uint8_t* rgb, uint8_t* alpha) const;
    // The colour levels of the row as a colour transform reads them, layout.colours
    // 8-bit levels a pixel, into levels, and its alpha as ToRgb gives it: grey (min-is-white
    // inverted), red, green, blue, or inks (0 no ink), divided back by associated
    // alpha. Not for L*a*b* (ToLab).
    void ToLevels(uint8_t* levels, uint8_t* alpha) const;
    // The L*a*b* samples of the row at their full precision, three 16-bit values a
    // pixel (CTiffLabValue), into lab, and its alpha as ToRgb gives it: 8-bit
    // samples widen exactly (L* x 257, a* and b* x 256), 16-bit ones are taken as
    // they are, so one conversion serves both depths.
    void ToLab(uint16_t* lab, uint8_t* alpha) const;
    // 16-bit samples kept: one little-endian value per pixel (grey) or three (RGB)
    // into out, and the alpha as 8-bit levels into alpha when it is not null.
    void ToWide(uint8_t* out, uint8_t* alpha) const;

private:
    // Sample s of pixel x of the current row, as an 8-bit level or as it is stored
    // (16-bit samples only).
    uint8_t Level(int s, uint32_t x) const;
    // Colour sample c of pixel x as an 8-bit level, divided back by the pixel's
    // alpha level a where that is associated.
    uint8_t Colour(int c, uint32_t x, uint8_t a) const;
    // The alpha level of pixel x (255 without alpha), also stored into alpha[x]
    // when alpha is not null.
    uint8_t Alpha(uint32_t x, uint8_t* alpha) const;
    uint16_t Wide(int s, uint32_t x) const;
    // Sample s of pixel x of L*a*b* as its 16-bit value (CTiffLabValue).
    uint16_t LabValue(int s, uint32_t x) const;
    // The data of sample s of pixel x of the current row, and its index there.
    const uint8_t* Samples(int s, uint32_t x, uint64_t* index) const;
    bool LoadBand(uint32_t band);

    TIFF* tiff_;
    CTiffSampleLayout layout_;
    int planes_;
    uint64_t planeRowBytes_ = 0;  // of a row in the band buffer
    uint32_t bandRows_ = 1;       // rows of a strip or a tile; 1 for scanlines
    uint64_t tileBytes_ = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> band_;
    std::unique_ptr<uint8_t, void (*)(void*)> tile_;
    int64_t loadedBand_ = -1;
    uint32_t row_ = 0;  // the current row
};

}  // namespace QOR
