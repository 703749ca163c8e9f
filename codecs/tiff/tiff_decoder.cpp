#include "codecs/tiff/tiff_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "codecs/jpeg_decoder.h"
#include "codecs/srgb_conversion.h"
#include "codecs/tiff/tiff_icc_transform.h"
#include "foundation/text_exception.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { _TIFFfree(p); }
};

// One row of the RGBA raster into an image row, and its alpha into maskRow when
// there is one.
void StoreRasterRow(const uint32_t* in, uint32_t width, TiffRasterAlpha alpha, BYTE* out, BYTE* maskRow) {
    for (uint32_t x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<BYTE>(TIFFGetR(in[x]));
        out[1] = static_cast<BYTE>(TIFFGetG(in[x]));
        out[2] = static_cast<BYTE>(TIFFGetB(in[x]));
        if (maskRow == nullptr) continue;
        const BYTE a = static_cast<BYTE>(TIFFGetA(in[x]));
        maskRow[x] = a;
        if (alpha == TiffRasterAlpha::Premultiplied) {
            for (int c = 0; c < 3; ++c) out[c] = UnpremultiplyLevel(out[c], a);
        }
    }
}

// The mask row y of the image, or null when it has no mask.
BYTE* MaskRow(CQORImg* image, uint32_t y) {
    BYTE* mask = image->GetMask();
    return mask != nullptr ? mask + static_cast<size_t>(y) * static_cast<size_t>(image->GetWidth()) : nullptr;
}

}  // namespace

void CTIFFDecoder::DecodeImage(CDataSource& source, int* depth) {
    // A target the caller names is checked once, before any picture is read, for
    // every picture: one it cannot be refuses the load, tagged picture or not.
    CQORImg* caller = GetImage();
    const bool iccAsked = caller->GetIccEnabled() != 0 && caller->GetIccTargetProfile().GetLength() > 0;
    if (iccAsked) CTIFFIccTransform::CheckTarget(caller->GetIccTargetProfile().ToStdString());
    CTIFFHandle handle(GetImage(), 1);
    OpenDirectory(handle, source, 1);
    DecodeTiff(source, depth, handle);
    std::string otherSpace;
    if (iccAsked && !GetImage()->GetProperties().Contains("ICCCONVERTED")) {
        const std::string why = EmbedsProfileOfOtherColours(handle.Get(), &otherSpace)
                                    ? "its embedded ICC profile describes '" + otherSpace + "' colours, its samples are '" +
                                          CTIFFIccTransform::SamplesSpace(ManagedLayout(handle.Get())) + "'"
                                    : std::string("it carries no ICC profile");
        AddImageWarning(*GetImage(), "Warning in ICC conversion: the picture was not converted into the target profile: " +
                                         why + " and IccSourceProfile names none; colours shown as stored;\n");
    }
    // Red, green, blue and grey samples and palette colours come out as they are
    // stored, so their profile applies to the image; any other profile is left out
    // (CMYK goes through its profile as it is read, and is marked converted).
    CQORImg* image = GetImage();
    KeepProfileThatFits(*image, TiffSampleSpace(handle.Get()));
    if (image->GetSrgbConversion() != 0) ConvertEmbeddedProfileToSrgb(*image);
}

void CTIFFDecoder::DecodeTiff(CDataSource& source, int* depth, CTIFFHandle& handle) {
    TIFF* tiff = handle.Get();
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    uint32_t t6 = 0;
    if (TIFFGetFieldDefaulted(tiff, TIFFTAG_GROUP4OPTIONS, &t6) && t6 == 1) TIFFSetField(tiff, TIFFTAG_GROUP4OPTIONS, 0);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    if (bits == 0) ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
    // Old-style JPEG without a stream of its own goes on through libtiff's reader.
    if (compression == COMPRESSION_OJPEG && DecodeOldJpeg(handle, source)) {
        if (IsColourManaged(tiff) && !GetImage()->GetProperties().Contains("ICCCONVERTED")) ConvertDecodedWithIcc(tiff);
        return;
    }
    // Under the colour management 8-bit grey goes the sample reader's road with
    // every other kind; fewer bits and palettes keep their palette, converted.
    CTiffSampleLayout layout;
    const bool bySamples = ReadTiffSampleLayout(tiff, &layout);
    const bool colourManaged = IsColourManaged(tiff);
    if (samples == 1 && bits <= 8 && !TIFFIsTiled(tiff) && !(colourManaged && bySamples)) {
        uint32_t width = 0, height = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height);
        const RECT whole{0, 0, static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)) - 1,
                         static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX)) - 1};
        DecodeScanlineRegion(handle, source, depth, whole);
        if (colourManaged) ConvertDecodedWithIcc(tiff);
    } else {
        DecodeRGBA(handle, source, depth);
    }
    // Every reader below takes the rows as stored. A turn fails only for want of
    // memory for its copy.
    try {
        GetImage()->TurnUpright(GetTiffOrientation(tiff));
    } catch (const CTextException& e) {
        ThrowDecoderError(kCodecErrorOutOfMemory, e.GetText());
    }
}

int CTIFFDecoder::DecodeOldJpeg(CTIFFHandle& handle, CDataSource& source) {
    const int position = source.Tell();
    uint64_t offset = 0;
    if (TIFFGetField(handle.Get(), TIFFTAG_JPEGIFOFFSET, &offset) && offset > 0 && offset < INT32_MAX &&
        GetStripCount(handle) && source.Seek(static_cast<int32_t>(offset), 0)) {
        CJPGDecoder jpeg;
        jpeg.Decode(GetImage(), source, 0);
        return 1;
    }
    source.Seek(position, 0);
    return 0;
}

bool CTIFFDecoder::IsColourManaged(TIFF* tiff) {
    CQORImg* image = GetImage();
    uint16_t photometric = 0;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    return image->GetIccEnabled() != 0 && image->GetIccTargetProfile().GetLength() > 0 &&
           ((HasIccProfile(tiff) && !EmbedsProfileOfOtherColours(tiff)) || image->GetIccSourceProfile().GetLength() > 0 ||
            photometric == PHOTOMETRIC_CIELAB);
}

CTiffSampleLayout CTIFFDecoder::ManagedLayout(TIFF* tiff) {
    CTiffSampleLayout layout;
    if (ReadTiffSampleLayout(tiff, &layout)) return layout;
    // What the sample reader does not read converts as its colours: grey levels
    // of fewer bits as grey, everything else as RGB.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    layout.photometric = grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    layout.colours = grey ? 1 : 3;
    return layout;
}

bool CTIFFDecoder::EmbedsProfileOfOtherColours(TIFF* tiff, std::string* space) {
    const CIccBytes profile = EmbeddedIccProfile(tiff);
    if (profile.data == nullptr || CTIFFIccTransform::SpaceFits(profile.data, profile.size, ManagedLayout(tiff)))
        return false;
    if (space != nullptr) {
        space->assign(reinterpret_cast<const char*>(profile.data) + 16, 4);
        while (!space->empty() && space->back() == ' ') space->pop_back();
    }
    return true;
}

void CTIFFDecoder::DecodeRGBA(CTIFFHandle& handle, CDataSource& source, int* depth) {
    TIFF* tiff = handle.Get();
    CQORImg* image = GetImage();
    const bool keepWide = image->GetHdrEnabled() != 0;
    CTiffSampleLayout layout;
    const bool bySamples = ReadTiffSampleLayout(tiff, &layout);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Every kind the sample reader reads goes through the colour management the
    // same way; what libtiff's RGBA reader turns into RGB (YCbCr) through an RGB
    // profile once read.
    if (IsColourManaged(tiff)) {
        if (bySamples) {
            ApplyResolution(tiff);
            DecodeWithIcc(tiff, source, layout, depth);
            return;
        }
        if (std::string(TiffSampleSpace(tiff)) != "RGB ") ThrowUnmanageable(tiff);
        char reason[1024] = {};
        if (!TIFFRGBAImageOK(tiff, reason)) ThrowDecoderError(kCodecErrorStructure, reason);
        ApplyResolution(tiff);
        ReadRGBA(handle, source, width, height, depth);
        ConvertDecodedWithIcc(tiff);
        return;
    }
    // CIE L*a*b* of every layout goes through LittleCMS's L*a*b* profile into sRGB.
    if (bySamples && layout.lab) {
        ApplyResolution(tiff);
        CTIFFIccTransform toSrgb(0, "", "");
        toSrgb.Begin(layout);
        ReadSamples(tiff, source, layout, false, depth, [&](const void* levels, BYTE* rgb, uint32_t count) {
            toSrgb.Convert(levels, rgb, count);
        });
        return;
    }
    // 16-bit samples are kept where they are grey or RGB; every other 16-bit layout
    // (CMYK included) is reduced to 24 bits instead of failing. CMYK of every depth
    // and layout is read here.
    const bool byRule = bySamples && layout.HasRgbRule();
    // Grey not kept at 16 bits is 8-bit grey, as 8-bit grey strips load, its alpha
    // in the mask: of every depth and layout (16 bits while HdrEnabled is off, 8 bits
    // with alpha or in tiles, 12 bits, floats), so that a grey profile still
    // describes it. Each came out 24-bit RGB, which a save gives no grey profile.
    if (byRule && layout.colours == 1 && !(keepWide && layout.IsWide())) {
        ApplyResolution(tiff);
        ReadSamples(tiff, source, layout, false, depth, {}, true);
        return;
    }
    if (byRule && (layout.NeedsSampleReader() || (keepWide && layout.IsWide()))) {
        ApplyResolution(tiff);
        ReadSamplesToSrgb(tiff, source, layout, keepWide && layout.IsWide(), depth);
        return;
    }
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason)) ThrowDecoderError(kCodecErrorStructure, reason);
    ApplyResolution(tiff);
    // Alpha is read here: the RGBA reader would give colours multiplied by it.
    if (byRule && layout.alpha >= 0) {
        ReadSamplesToSrgb(tiff, source, layout, false, depth);
        return;
    }
    ReadRGBA(handle, source, width, height, depth);
}

void CTIFFDecoder::ThrowUnmanageable(TIFF* tiff) {
    const CTiffStorage storage = ReadTiffStorage(tiff);
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    char text[256];
    snprintf(text, sizeof text,
             "Unsupported ICC Color Profile TIFF samples: photometric %u, %u samples of %u%s bits cannot be read as "
             "colour levels!",
             storage.photometric, storage.samples, storage.bits, format == SAMPLEFORMAT_IEEEFP ? " floating-point" : "");
    ThrowTextException(text);
}

void CTIFFDecoder::ConvertDecodedWithIcc(TIFF* tiff) {
    CQORImg* image = GetImage();
    if (image->GetBitsPerPixel() <= 8) {
        ConvertPaletteWithIcc(tiff);
        return;
    }
    if (image->GetBitsPerPixel() != 24 || image->GetWidth() <= 0) ThrowUnmanageable(tiff);
    const uint32_t width = static_cast<uint32_t>(image->GetWidth());
    CTiffSampleLayout rgb;
    rgb.width = width;
    rgb.height = 1;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgb.colours = 3;
    CTIFFIccTransform transform(0, image->GetIccSourceProfile().ToStdString(), image->GetIccTargetProfile().ToStdString());
    SetEmbeddedSource(tiff, transform);
    transform.Begin(rgb);
    std::vector<BYTE> row(3 * static_cast<size_t>(width));
    BYTE** lines = image->GetLineArray();
    for (int y = 0; y < image->GetHeight(); ++y) {
        std::memcpy(row.data(), lines[y], row.size());
        transform.Convert(row.data(), lines[y], width);
    }
    MarkConverted(transform);
}

void CTIFFDecoder::ConvertPaletteWithIcc(TIFF* tiff) {
    CQORImg* image = GetImage();
    CImgPalette& palette = image->GetPalette();
    RGBQUAD* entries = palette.GetEntries();
    const int count = palette.GetCount();
    if (entries == nullptr || count <= 0) ThrowUnmanageable(tiff);
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // The palette's colours as the levels of a grey or RGB row.
    CTiffSampleLayout colours;
    colours.width = static_cast<uint32_t>(count);
    colours.height = 1;
    colours.photometric = photometric == PHOTOMETRIC_PALETTE ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    colours.colours = photometric == PHOTOMETRIC_PALETTE ? 3 : 1;
    std::vector<BYTE> levels, rgb(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (colours.colours == 1) levels.push_back(entries[i].rgbRed);
        else levels.insert(levels.end(), {entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue});
    }
    CTIFFIccTransform transform(0, image->GetIccSourceProfile().ToStdString(), image->GetIccTargetProfile().ToStdString());
    SetEmbeddedSource(tiff, transform);
    transform.Begin(colours);
    transform.Convert(levels.data(), rgb.data(), static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        entries[i].rgbRed = rgb[3 * i];
        entries[i].rgbGreen = rgb[3 * i + 1];
        entries[i].rgbBlue = rgb[3 * i + 2];
    }
    MarkConverted(transform);
}

void CTIFFDecoder::ReadSamplesToSrgb(TIFF* tiff, CDataSource& source, const CTiffSampleLayout& layout, bool wide,
                                     int* depth) {
    // CMYK goes through its own profile as it is read.
    CQORImg* image = GetImage();
    std::unique_ptr<CCmykToSrgb> conversion;
    if (layout.colours == 4 && image->GetSrgbConversion() != 0) {
        const CIccBytes profile = EmbeddedIccProfile(tiff);
        if (profile.data != nullptr) conversion = std::make_unique<CCmykToSrgb>(profile.data, profile.size, false);
        if (conversion != nullptr && conversion->Refused()) WarnProfileBeyondBound(*image);
        if (conversion != nullptr && !conversion->IsUsable()) conversion.reset();
    }
    LevelConversion inks;
    if (conversion != nullptr) {
        inks = [&](const void* cmyk, BYTE* rgb, uint32_t count) {
            conversion->Convert(static_cast<const BYTE*>(cmyk), rgb, static_cast<int>(count));
        };
    }
    ReadSamples(tiff, source, layout, wide, depth, inks);
    if (conversion != nullptr) image->SetPropertyLong("ICCCONVERTED", kIccConvertedToSrgb);
}

void CTIFFDecoder::ReadSamples(TIFF* tiff, CDataSource& source, const CTiffSampleLayout& layout, bool wide,
                               int* depth, const LevelConversion& conversion, bool grey) {
    *depth = grey ? 8 : !wide ? 24 : layout.colours == 3 ? 48 : 16;
    const uint64_t pixels = static_cast<uint64_t>(layout.width) * layout.height;
    const uint64_t pixelBytes = static_cast<uint64_t>(*depth / 8) + (layout.alpha >= 0 ? 1 : 0);
    RequireDescribable(tiff, source, layout.height, pixels * pixelBytes);
    CTiffSampleReader reader(tiff, layout);
    // A strip or a row of tiles, too, must be one the data can fill.
    RequireBlockDescribable(tiff, source, reader.GetBufferBytes());
    if (!reader.Fits()) ThrowDecoderError(kCodecErrorTiffRead, "Scanline size mismatch!");
    if (!reader.Start()) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    // L*a*b* goes to its conversion at full precision, 16 bits a sample.
    std::vector<BYTE> levels;
    std::vector<uint16_t> lab;
    try {
        if (conversion && layout.lab) lab.resize(3 * static_cast<size_t>(layout.width));
        else if (conversion) levels.resize(static_cast<size_t>(layout.colours) * layout.width);
    } catch (const std::bad_alloc&) {
        ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    }
    CreateImage(layout.width, layout.height, *depth);
    CQORImg* image = GetImage();
    if (grey) image->GetPalette().SetGrayRamp();
    if (layout.alpha >= 0) AttachZeroedMask(image);
    BYTE** lines = image->GetLineArray();
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (!reader.ReadRow(y)) ThrowDecoderError(kCodecErrorTiffRead, "Error reading scanline!");
        if (conversion && layout.lab) {
            reader.ToLab(lab.data(), MaskRow(image, y));
            conversion(lab.data(), lines[y], layout.width);
        } else if (conversion) {
            reader.ToLevels(levels.data(), MaskRow(image, y));
            conversion(levels.data(), lines[y], layout.width);
        } else if (grey) {
            reader.ToLevels(lines[y], MaskRow(image, y));
        } else if (wide) {
            reader.ToWide(lines[y], MaskRow(image, y));
        } else {
            reader.ToRgb(lines[y], MaskRow(image, y));
        }
        if (y % 100 == 0) source.NotifyProgress(static_cast<double>(y) / layout.height);
    }
}

void CTIFFDecoder::SetEmbeddedSource(TIFF* tiff, CTIFFIccTransform& transform) {
    // An embedded profile is read from the directory's own bytes, which stay valid
    // while the handle is open; no copy of it goes to disk.
    uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &count, &data) != 0 && !EmbedsProfileOfOtherColours(tiff)) {
        if (data == nullptr || count == 0) ThrowTextException("Can't extract tiff ICC Profile!");
        transform.SetSourceProfileData(data, count, "embedded ICC profile");
    }
}

void CTIFFDecoder::MarkConverted(const CTIFFIccTransform& transform) {
    // Pixels in a target other than sRGB carry that target as their profile, so a
    // save tags them with it; sRGB pixels stay untagged.
    CQORImg* image = GetImage();
    const std::vector<unsigned char>& target = transform.GetDestinationProfileBytes();
    if (!target.empty() && !IsSrgbLikeProfile(target.data(), target.size())) {
        SetEmbeddedProfile(*image, target.data(), target.size());
        image->SetPropertyLong("ICCCONVERTED", kIccConvertedToProfile);
    } else {
        image->SetPropertyLong("ICCCONVERTED", kIccConvertedToSrgb);
    }
}

void CTIFFDecoder::DecodeWithIcc(TIFF* tiff, CDataSource& source, const CTiffSampleLayout& layout, int* depth) {
    CQORImg* image = GetImage();
    CTIFFIccTransform transform(0, image->GetIccSourceProfile().ToStdString(),
                                image->GetIccTargetProfile().ToStdString());
    SetEmbeddedSource(tiff, transform);
    transform.Begin(layout);
    ReadSamples(tiff, source, layout, false, depth, [&](const void* levels, BYTE* rgb, uint32_t count) {
        transform.Convert(levels, rgb, count);
    });
    MarkConverted(transform);
}

void CTIFFDecoder::ReadRGBA(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height, int* depth) {
    TIFF* tiff = handle.Get();
    const CTiffStorage storage = ReadTiffStorage(tiff);
    *depth = 24;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const TiffRasterAlpha alpha = GetTiffRasterAlpha(tiff);
    RequireDescribable(tiff, source, height, pixels * (alpha != TiffRasterAlpha::None ? 4 : 3));
    CreateImage(width, height, 24);
    if (alpha != TiffRasterAlpha::None) AttachZeroedMask(GetImage());
    if (pixels * 4 > kTiffLargeRasterBytes) {
        // Samples may be copied as they are only where they are RGB (and carry no
        // alpha for the mask).
        if ((storage.samples == 3 || storage.samples == 4) && storage.bits == 8 &&
            storage.planar == PLANARCONFIG_CONTIG && storage.photometric == PHOTOMETRIC_RGB && !storage.tiled &&
            alpha == TiffRasterAlpha::None) {
            ReadRgbScanlines(tiff, source, width, height, storage.samples);
        } else {
            ReadRGBAInPieces(tiff, source, width, height, alpha);
        }
        return;
    }

    std::unique_ptr<uint32_t, FreeDeleter> raster(
        static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(pixels * sizeof(uint32_t)))));
    if (raster == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    source.NotifyProgress(0.05);
    // Asked for in the directory's own orientation, libtiff turns nothing: the
    // rows come as stored, top row first.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.get(), GetTiffOrientation(tiff), 1))
        ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
    source.NotifyProgress(0.5);
    BYTE** lines = GetImage()->GetLineArray();
    for (uint32_t y = 0; y < height; ++y) {
        StoreRasterRow(raster.get() + static_cast<size_t>(y) * width, width, alpha, lines[y], MaskRow(GetImage(), y));
        source.NotifyProgress(0.5 + 0.5 * y / height);
    }
}

void CTIFFDecoder::ReadRgbScanlines(TIFF* tiff, CDataSource& source, uint32_t width, uint32_t height, int samples) {
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline != static_cast<tmsize_t>(samples) * width) {
        ThrowDecoderError(kCodecErrorTiffRead, "Scanline size mismatch!");
    }
    CTIFFScanlineBuffer buffer(scanline);
    if (buffer.GetData() == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    BYTE** lines = GetImage()->GetLineArray();
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, buffer.GetData(), y, 0) < 0) {
            ThrowDecoderError(kCodecErrorTiffRead, "Error reading scanline!");
        }
        const BYTE* in = buffer.GetData();
        BYTE* out = lines[y];
        for (uint32_t x = 0; x < width; ++x, in += samples, out += 3) memcpy(out, in, 3);
        if (y % 100 == 0) source.NotifyProgress(static_cast<double>(y) / height);
    }
}

void CTIFFDecoder::ReadRGBAInPieces(TIFF* tiff, CDataSource& source, uint32_t width, uint32_t height,
                                    TiffRasterAlpha alpha) {
    char reason[1024] = {};
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageBegin(&reader, tiff, 1, reason)) ThrowDecoderError(kCodecErrorStructure, reason);
    struct End {
        TIFFRGBAImage* r;
        ~End() { TIFFRGBAImageEnd(r); }
    } end{&reader};
    // The rows as stored, as in ReadRGBA.
    reader.req_orientation = static_cast<uint16_t>(GetTiffOrientation(tiff));
    // Pieces of whole strips or tiles where that stays below the large-raster size.
    uint32_t piece = 0;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &piece);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &piece);
    }
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    if (piece == 0 || piece * rowBytes > kTiffLargeRasterBytes) piece = static_cast<uint32_t>(std::max<uint64_t>(1, kTiffLargeRasterBytes / rowBytes));
    piece = std::min(piece, height);
    std::unique_ptr<uint32_t, FreeDeleter> raster(
        static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(rowBytes * piece))));
    if (raster == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    BYTE** lines = GetImage()->GetLineArray();
    for (uint32_t top = 0; top < height; top += piece) {
        const uint32_t rows = std::min(piece, height - top);
        reader.row_offset = static_cast<int>(top);
        reader.col_offset = 0;
        if (!TIFFRGBAImageGet(&reader, raster.get(), width, rows)) ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
        for (uint32_t y = 0; y < rows; ++y) {
            StoreRasterRow(raster.get() + static_cast<size_t>(y) * width, width, alpha, lines[top + y],
                           MaskRow(GetImage(), top + y));
        }
        source.NotifyProgress(static_cast<double>(top + rows) / height);
    }
}

}  // namespace QOR
