#include "codecs/tiff/tiff_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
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
    CTIFFHandle handle(GetImage(), 1);
    OpenDirectory(handle, source, 1);
    DecodeTiff(source, depth, handle);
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
    if (compression == COMPRESSION_OJPEG && DecodeOldJpeg(handle, source)) return;
    if (samples == 1 && bits <= 8 && !TIFFIsTiled(tiff)) {
        uint32_t width = 0, height = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height);
        const RECT whole{0, 0, static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)) - 1,
                         static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX)) - 1};
        DecodeScanlineRegion(handle, source, depth, whole);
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

void CTIFFDecoder::DecodeRGBA(CTIFFHandle& handle, CDataSource& source, int* depth) {
    TIFF* tiff = handle.Get();
    CQORImg* image = GetImage();
    const bool keepWide = image->GetHdrEnabled() != 0;
    const bool colourManaged = image->GetIccEnabled() != 0 && image->GetIccTargetProfile().GetLength() > 0 &&
                               (HasIccProfile(tiff) || image->GetIccSourceProfile().GetLength() > 0);
    CTiffSampleLayout layout;
    const bool bySamples = ReadTiffSampleLayout(tiff, &layout);
    // 16-bit samples are kept where they are grey or RGB; every other 16-bit layout
    // (CMYK included) is reduced to 24 bits instead of failing. CMYK of every depth
    // and layout is read here, through the colour-managed transform when that is on.
    const bool managedInks = colourManaged && bySamples && layout.colours == 4;
    if (bySamples && !managedInks && (layout.NeedsSampleReader() || (keepWide && layout.IsWide()))) {
        ApplyResolution(tiff);
        ReadSamplesToSrgb(tiff, source, layout, keepWide && layout.IsWide(), depth);
        return;
    }
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (managedInks) {
        ApplyResolution(tiff);
        DecodeWithIcc(handle, source, width, height, depth, &layout);
        return;
    }
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason)) ThrowDecoderError(kCodecErrorStructure, reason);
    ApplyResolution(tiff);
    if (colourManaged) {
        DecodeWithIcc(handle, source, width, height, depth, nullptr);
        return;
    }
    // Alpha is read here: the RGBA reader would give colours multiplied by it.
    if (bySamples && layout.alpha >= 0) {
        ReadSamplesToSrgb(tiff, source, layout, false, depth);
        return;
    }
    ReadRGBA(handle, source, width, height, depth);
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
    InkConversion inks;
    if (conversion != nullptr) {
        inks = [&](const BYTE* cmyk, BYTE* rgb, uint32_t count) {
            conversion->Convert(cmyk, rgb, static_cast<int>(count));
        };
    }
    ReadSamples(tiff, source, layout, wide, depth, inks);
    if (conversion != nullptr) image->SetPropertyLong("ICCCONVERTED", kIccConvertedToSrgb);
}

void CTIFFDecoder::ReadSamples(TIFF* tiff, CDataSource& source, const CTiffSampleLayout& layout, bool wide,
                               int* depth, const InkConversion& inks) {
    *depth = !wide ? 24 : layout.colours == 3 ? 48 : 16;
    const uint64_t pixels = static_cast<uint64_t>(layout.width) * layout.height;
    const uint64_t pixelBytes = static_cast<uint64_t>(*depth / 8) + (layout.alpha >= 0 ? 1 : 0);
    RequireDescribable(tiff, source, pixels, pixels * pixelBytes);
    CTiffSampleReader reader(tiff, layout);
    // A strip or a row of tiles, too, must be one the data can fill.
    const uint64_t bufferBytes = reader.GetBufferBytes();
    RequireDescribable(tiff, source, bufferBytes * 8 / (static_cast<uint64_t>(layout.samples) * layout.bits), bufferBytes);
    if (!reader.Fits()) ThrowDecoderError(kCodecErrorTiffRead, "Scanline size mismatch!");
    if (!reader.Start()) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    CreateImage(layout.width, layout.height, *depth);
    CQORImg* image = GetImage();
    if (layout.alpha >= 0) AttachZeroedMask(image);
    const bool converted = layout.colours == 4 && inks;
    std::vector<BYTE> cmyk(converted ? 4 * static_cast<size_t>(layout.width) : 0);
    BYTE** lines = image->GetLineArray();
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (!reader.ReadRow(y)) ThrowDecoderError(kCodecErrorTiffRead, "Error reading scanline!");
        if (converted) {
            reader.ToCmyk(cmyk.data(), MaskRow(image, y));
            inks(cmyk.data(), lines[y], layout.width);
        } else if (wide) {
            reader.ToWide(lines[y], MaskRow(image, y));
        } else {
            reader.ToRgb(lines[y], MaskRow(image, y));
        }
        if (y % 100 == 0) source.NotifyProgress(static_cast<double>(y) / layout.height);
    }
}

void CTIFFDecoder::DecodeWithIcc(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height,
                                 int* depth, const CTiffSampleLayout* inks) {
    TIFF* tiff = handle.Get();
    *depth = 24;
    CQORImg* image = GetImage();
    CTIFFIccTransform transform(0, image->GetIccSourceProfile().ToStdString(),
                                image->GetIccTargetProfile().ToStdString());
    // An embedded profile is read from the directory's own bytes, which stay valid
    // while the handle is open; no copy of it goes to disk.
    uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &count, &data) != 0) {
        if (data == nullptr || count == 0) ThrowTextException("Can't extract tiff ICC Profile!");
        transform.SetSourceProfileData(data, count, "embedded ICC profile");
    }
    // CMYK inks go through the sample reader as they do without the colour
    // management; only the transform differs.
    if (inks != nullptr && transform.BeginInks()) {
        ReadSamples(tiff, source, *inks, false, depth, [&](const BYTE* cmyk, BYTE* rgb, uint32_t pixels) {
            transform.ConvertInks(cmyk, rgb, pixels);
        });
    } else {
        const uint64_t pixels = static_cast<uint64_t>(width) * height;
        RequireDescribable(tiff, source, pixels, pixels * 3);
        transform.Convert(source, tiff, width, height, image);
    }
    // Pixels in a target other than sRGB carry that target as their profile, so a
    // save tags them with it; sRGB pixels stay untagged.
    const std::vector<unsigned char>& target = transform.GetDestinationProfileBytes();
    if (!target.empty() && !IsSrgbLikeProfile(target.data(), target.size())) {
        SetEmbeddedProfile(*image, target.data(), target.size());
        image->SetPropertyLong("ICCCONVERTED", kIccConvertedToProfile);
    } else {
        image->SetPropertyLong("ICCCONVERTED", kIccConvertedToSrgb);
    }
}

void CTIFFDecoder::ReadRGBA(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height, int* depth) {
    TIFF* tiff = handle.Get();
    const CTiffStorage storage = ReadTiffStorage(tiff);
    *depth = 24;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const TiffRasterAlpha alpha = GetTiffRasterAlpha(tiff);
    RequireDescribable(tiff, source, pixels, pixels * (alpha != TiffRasterAlpha::None ? 4 : 3));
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
