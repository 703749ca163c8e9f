#include "codecs/tiff/tiff_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codecs/jpeg_decoder.h"
#include "codecs/tiff/tiff_icc_transform.h"
#include "foundation/text_exception.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

constexpr uint64_t kLargeRasterBytes = 200000000;

struct FreeDeleter {
    void operator()(void* p) const { _TIFFfree(p); }
};

}  // namespace

void CTIFFDecoder::DecodeImage(CDataSource& source, int* depth) {
    CTIFFHandle handle(GetImage(), 1);
    OpenDirectory(handle, source, 1);
    DecodeTiff(source, depth, handle);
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
        return;
    }
    DecodeRGBA(handle, source, depth);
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
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason)) ThrowDecoderError(kCodecErrorStructure, reason);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    ApplyResolution(tiff);
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // 16-bit samples are kept where they are RGB in contiguous strips; every other
    // 16-bit layout (grey, alpha, tiles, planes) is reduced to 24 bits instead of
    // failing.
    if (GetImage()->GetHdrEnabled() != 0 && bits == 16 && samples == 3 && planar == PLANARCONFIG_CONTIG &&
        photometric == PHOTOMETRIC_RGB && !TIFFIsTiled(tiff)) {
        Decode48Bit(handle, source, width, height, depth);
        return;
    }
    const CQORImg* image = GetImage();
    if (image->GetIccEnabled() != 0 && image->GetIccTargetProfile().GetLength() > 0 &&
        (HasIccProfile(tiff) || image->GetIccSourceProfile().GetLength() > 0)) {
        DecodeWithIcc(handle, source, width, height, depth);
        return;
    }
    ReadRGBA(handle, source, width, height, depth);
}

void CTIFFDecoder::DecodeWithIcc(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height,
                                 int* depth) {
    TIFF* tiff = handle.Get();
    *depth = 24;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    RequireDescribable(tiff, source, pixels, pixels * 3);
    CQORImg* image = GetImage();
    CTIFFIccTransform transform(0, image->GetIccSourceProfile().ToStdString(), image->GetIccTargetProfile().ToStdString());
    // An embedded profile is read from the directory's own bytes, which stay valid
    // while the handle is open; no copy of it goes to disk.
    uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &count, &data) != 0) {
        if (data == nullptr || count == 0) ThrowTextException("Can't extract tiff ICC Profile!");
        transform.SetSourceProfileData(data, count, "embedded ICC profile");
    }
    transform.Convert(source, tiff, width, height, image);
}

void CTIFFDecoder::ReadRGBA(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height, int* depth) {
    TIFF* tiff = handle.Get();
    *depth = 24;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    RequireDescribable(tiff, source, pixels, pixels * 3);
    CreateImage(width, height, 24);

    uint16_t bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits == 16 && samples == 1 && planar == PLANARCONFIG_CONTIG && TIFFIsTiled(tiff) &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
        ReadGrey16Tiles(tiff, source, width, height, photometric == PHOTOMETRIC_MINISWHITE);
        return;
    }
    if (pixels * 4 > kLargeRasterBytes) {
        // Samples may be copied as they are only where they are RGB.
        if ((samples == 3 || samples == 4) && bits == 8 && planar == PLANARCONFIG_CONTIG &&
            photometric == PHOTOMETRIC_RGB && !TIFFIsTiled(tiff)) {
            ReadRgbScanlines(tiff, source, width, height, samples);
        } else {
            ReadRGBAInPieces(tiff, source, width, height);
        }
        return;
    }

    std::unique_ptr<uint32_t, FreeDeleter> raster(
        static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(pixels * sizeof(uint32_t)))));
    if (raster == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    source.NotifyProgress(0.05);
    if (!TIFFReadRGBAImage(tiff, width, height, raster.get(), 1)) ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
    source.NotifyProgress(0.5);
    BYTE** lines = GetImage()->GetLineArray();
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* in = raster.get() + static_cast<size_t>(height - 1 - y) * width;
        BYTE* out = lines[y];
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            out[0] = static_cast<BYTE>(TIFFGetR(in[x]));
            out[1] = static_cast<BYTE>(TIFFGetG(in[x]));
            out[2] = static_cast<BYTE>(TIFFGetB(in[x]));
        }
        source.NotifyProgress(0.5 + 0.5 * y / height);
    }
}

void CTIFFDecoder::ReadGrey16Tiles(TIFF* tiff, CDataSource& source, uint32_t width, uint32_t height,
                                   bool minIsWhite) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(tiff);
    if (tileWidth == 0 || tileHeight == 0 || tileSize < static_cast<tmsize_t>(tileWidth) * tileHeight * 2) {
        ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
    }
    // The tile buffer, too, must be one the data can fill.
    RequireDescribable(tiff, source, static_cast<uint64_t>(tileWidth) * tileHeight, static_cast<uint64_t>(tileSize));
    CTIFFScanlineBuffer buffer(tileSize);
    if (buffer.GetData() == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    const auto* samples = reinterpret_cast<const uint16_t*>(buffer.GetData());
    BYTE** lines = GetImage()->GetLineArray();
    for (uint32_t top = 0; top < height; top += tileHeight) {
        for (uint32_t left = 0; left < width; left += tileWidth) {
            if (TIFFReadTile(tiff, buffer.GetData(), left, top, 0, 0) < 0) {
                ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
            }
            for (uint32_t y = 0; y < tileHeight && top + y < height; ++y) {
                BYTE* out = lines[top + y] + static_cast<size_t>(left) * 3;
                const uint16_t* in = samples + static_cast<size_t>(y) * tileWidth;
                for (uint32_t x = 0; x < tileWidth && left + x < width; ++x, out += 3) {
                    const BYTE level = static_cast<BYTE>(minIsWhite ? 255 - (in[x] >> 8) : in[x] >> 8);
                    out[0] = out[1] = out[2] = level;
                }
            }
        }
        source.NotifyProgress(static_cast<double>(top) / height);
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

void CTIFFDecoder::ReadRGBAInPieces(TIFF* tiff, CDataSource& source, uint32_t width, uint32_t height) {
    char reason[1024] = {};
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageBegin(&reader, tiff, 1, reason)) ThrowDecoderError(kCodecErrorStructure, reason);
    struct End {
        TIFFRGBAImage* r;
        ~End() { TIFFRGBAImageEnd(r); }
    } end{&reader};
    reader.req_orientation = ORIENTATION_TOPLEFT;
    // Pieces of whole strips or tiles where that stays below the large-raster size.
    uint32_t piece = 0;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &piece);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &piece);
    }
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    if (piece == 0 || piece * rowBytes > kLargeRasterBytes) piece = static_cast<uint32_t>(std::max<uint64_t>(1, kLargeRasterBytes / rowBytes));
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
            const uint32_t* in = raster.get() + static_cast<size_t>(y) * width;
            BYTE* out = lines[top + y];
            for (uint32_t x = 0; x < width; ++x, out += 3) {
                out[0] = static_cast<BYTE>(TIFFGetR(in[x]));
                out[1] = static_cast<BYTE>(TIFFGetG(in[x]));
                out[2] = static_cast<BYTE>(TIFFGetB(in[x]));
            }
        }
        source.NotifyProgress(static_cast<double>(top + rows) / height);
    }
}

void CTIFFDecoder::Decode48Bit(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height, int* depth) {
    TIFF* tiff = handle.Get();
    *depth = 48;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    RequireDescribable(tiff, source, pixels, pixels * 6);
    CreateImage(width, height, 48);
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline != static_cast<tmsize_t>(6) * width) ThrowDecoderError(kCodecErrorTiffRead, "Scanline size mismatch!");
    CTIFFScanlineBuffer buffer(scanline);
    if (buffer.GetData() == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    BYTE** lines = GetImage()->GetLineArray();
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, buffer.GetData(), y, 0) < 0) {
            ThrowDecoderError(kCodecErrorTiffRead, "Error reading scanline!");
        }
        memcpy(lines[y], buffer.GetData(), static_cast<size_t>(scanline));
        if (y % 100 == 0) source.NotifyProgress(static_cast<double>(y) / height);
    }
}

}  // namespace QOR
