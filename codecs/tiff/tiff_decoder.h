#pragma once
// CTIFFDecoder: reads one directory (the frame index) of a TIFF or FAX file
// (formats 5 and 18) into the bound image, by one of these paths:
// - old-style JPEG data with an interchange-format pointer: handed whole to the
//   JPEG decoder, whose header properties then replace the TIFF ones;
// - one sample per pixel of 1 to 8 bits in strips: read by scanlines into a 1-bit
//   or 8-bit palette image (grey ramp, reversed for min-is-white, or the colour map);
// - grey or RGB sample by sample (codecs/tiff/tiff_samples.h) when the samples
//   are 12-bit or floating point, when they are 16-bit and the image's HdrEnabled
//   is set (the default: a 16-bit grey or 48-bit image), when an alpha channel
//   comes with it (a 24-bit image, the alpha in the mask), and for grey tiles of
//   more than 8 bits a pixel (libtiff's RGBA reader misplaces the rows of tiles
//   that reach past the picture's edge); grey that is not kept at 16 bits, of
//   every depth and layout, alpha or not, comes out 8-bit grey levels under the
//   grey ramp (its alpha in the mask), as 8-bit grey strips do, so that a grey
//   profile still describes it; CMYK of every depth (8, 12 or 16 bits,
//   floats) and layout likewise, reduced to 8-bit levels, alpha into the mask,
//   then turned into RGB by the ink rule or through a profile (the sRGB
//   conversion's, below, or the colour-managed path's, CTIFFDecoder::DecodeWithIcc);
//   CIE L*a*b* of 8 or 16 bits in every layout likewise, turned into sRGB through
//   LittleCMS's L*a*b* profile (or the colour-managed path's target);
// - everything else: libtiff's RGBA reader into a 24-bit image, an alpha channel
//   into the mask with the colours divided back by it where libtiff multiplied it
//   in. Pictures whose RGBA raster would pass 200,000,000 bytes are read in pieces.
// Every path reads the rows as stored (the RGBA reader asked for the directory's
// own orientation) and the picture, its mask with it, is then turned upright by
// the Orientation tag as the TIFF and Exif rules define it, 5 to 8 transposed
// (CQORImg::TurnUpright), so a picture stored sideways loads with its width and
// height (and resolutions) exchanged. The region reader (CTIFFTileDecoder) and
// the JPEG stream of an old-style JPEG file are not turned.
//
// An embedded profile (tag 34675) becomes the bytes property "ICCPROFILE". With the
// image's sRGB conversion on (CQORImg::SetSrgbConversion), and the colour-managed
// path off, the picture comes out in sRGB: CMYK of every depth and layout through
// its CMYK profile as it is read, RGB, YCbCr and min-is-black pictures
// through theirs once decoded (codecs/srgb_conversion.h). A profile that does not
// describe the pixels that come out (one of another colour space than the
// samples', or a CMYK or L*a*b* picture's that was not used to turn it into RGB) is
// left out with a warning (KeepProfileThatFits).
//
// Errors (with "Decoder error: " unless noted): a source libtiff cannot open,
// libtiff's message and ";" (code 0, no prefix), or where libtiff says nothing
// "The TIFF file holds no image: its header's first directory offset is 0;"; a directory libtiff cannot
// convert, code 1 with its reason; the first scanline unreadable, code 7 with
// libtiff's message; code 10 when the image or a buffer cannot be had; code 13
// "Scanline size mismatch!", "Error reading scanline!", "Invalid TIFF"; code 14
// "Invalid TIFF Frame %d". A picture larger than its strips can describe
// (codecs/tiff/tiff_limits.h) is refused with the end-of-data error before
// anything is allocated. libtiff's messages become ERRORn and WARNINGn properties.

#include <functional>

#include "codecs/tiff/tiff_decoder_base.h"
#include "codecs/tiff/tiff_samples.h"

namespace QOR {

class CTIFFIccTransform;

class CTIFFDecoder : public CTIFFDecoderBase {
public:
    // *depth receives the depth made: 1, 8, 16, 24 or 48.
    void DecodeImage(CDataSource& source, int* depth) override;
    // Chooses the path for the open directory.
    virtual void DecodeTiff(CDataSource& source, int* depth, CTIFFHandle& handle);

    // 1 when the JPEG decoder read the directory's old-style JPEG stream.
    int DecodeOldJpeg(CTIFFHandle& handle, CDataSource& source);
    void DecodeRGBA(CTIFFHandle& handle, CDataSource& source, int* depth);
    void ReadRGBA(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height, int* depth);
    // Turns count pixels of colour levels into red, green, blue: the 8-bit levels
    // of CTiffSampleReader::ToLevels, for L*a*b* the 16-bit values of ToLab.
    using LevelConversion = std::function<void(const void* levels, BYTE* rgb, uint32_t count)>;
    // The sample reader (codecs/tiff/tiff_samples.h) into a 24-bit image, or with
    // wide a 16-bit grey or 48-bit colour one, or with grey (grey samples) an 8-bit
    // one of grey levels under the grey ramp; alpha into the mask.
    // With a conversion, the colour levels go through it, else by the RGB rule (ToRgb).
    void ReadSamples(TIFF* tiff, CDataSource& source, const CTiffSampleLayout& layout, bool wide, int* depth,
                     const LevelConversion& conversion, bool grey = false);
    // ReadSamples with CMYK turned into sRGB through its embedded profile when the
    // image's sRGB conversion is on and the profile is usable (marked converted).
    void ReadSamplesToSrgb(TIFF* tiff, CDataSource& source, const CTiffSampleLayout& layout, bool wide, int* depth);
    // Whether the colour-managed path (codecs/tiff/tiff_icc_transform.h) is taken:
    // IccEnabled is on, IccTargetProfile is set and the directory embeds a profile
    // of its samples' colours (preferred) or IccSourceProfile is set, or its
    // samples are CIE L*a*b*, which need none. An embedded profile of other
    // colours is left out as the plain load leaves it out, with its warning.
    bool IsColourManaged(TIFF* tiff);
    // The colour-managed path: every kind, depth and layout the sample reader
    // reads (layout) goes through ReadSamples and the profiles' transform, alpha
    // into the mask. A target other than sRGB becomes the image's "ICCPROFILE",
    // marked kIccConvertedToProfile, so that a save writes it beside the pixels;
    // else kIccConvertedToSrgb.
    void DecodeWithIcc(TIFF* tiff, CDataSource& source, const CTiffSampleLayout& layout, int* depth);
    // The colour-managed path for a picture another reader decoded (libtiff's RGBA
    // reader, YCbCr; the scanline reader, palettes and 1- to 8-bit grey; the JPEG
    // decoder, old-style JPEG): its 24-bit rows or its palette through the
    // transform, marked as DecodeWithIcc marks it.
    void ConvertDecodedWithIcc(TIFF* tiff);

private:
    // The palette (or grey ramp) of a 1- to 8-bit picture through the colour
    // management, marked converted (see ConvertDecodedWithIcc).
    void ConvertPaletteWithIcc(TIFF* tiff);
    // The directory's embedded profile, if any and of its samples' colours, as
    // transform's source.
    static void SetEmbeddedSource(TIFF* tiff, CTIFFIccTransform& transform);
    // The directory's samples as the colour management takes them: palette and
    // YCbCr as RGB, grey of any depth as grey.
    static CTiffSampleLayout ManagedLayout(TIFF* tiff);
    // Whether the directory embeds a profile of other colours than its samples'
    // (CTIFFIccTransform::SpaceFits); its colour space in words into *space.
    static bool EmbedsProfileOfOtherColours(TIFF* tiff, std::string* space = nullptr);
    // The image marked converted by transform, tagged with its target.
    void MarkConverted(const CTIFFIccTransform& transform);
    // The refusal of a directory the colour management cannot read as colour levels.
    [[noreturn]] static void ThrowUnmanageable(TIFF* tiff);
    // The RGBA path in pieces of rows, for pictures too large for one raster.
    void ReadRGBAInPieces(TIFF* tiff, CDataSource& source, uint32_t width, uint32_t height, TiffRasterAlpha alpha);
    // The samples of 8-bit RGB or RGBA strips straight into the image rows.
    void ReadRgbScanlines(TIFF* tiff, CDataSource& source, uint32_t width, uint32_t height, int samples);
};

}  // namespace QOR
