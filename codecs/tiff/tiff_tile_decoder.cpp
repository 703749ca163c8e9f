/*
 * Decodes the part of one TIFF directory that the image's region names. DecodeTiff looks at the
 * sample layout and passes one-sample strips of up to 8 bits to DecodeScanlineRegion, and the rest
 * to DecodeRGB. DecodeRGB settles colour mode and depth and creates the image, then
 * DecodeRegionRows reads rows from the top and copies the columns that overlap. That order
 * matters, since the copy writes straight into the lines of the image just created.
 */
#include "codecs/tiff/tiff_tile_decoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/srgb_conversion.h"
#include "codecs/tiff/tiff_samples.h"

namespace QOR {

void CTIFFTileDecoder::DecodeImage(CDataSource& source, int* depth) {
    CTIFFHandle handle(GetImage(), 1);
    OpenDirectory(handle, source, 1);
    DecodeTiff(source, depth, handle);
    KeepProfileThatFits(*GetImage(), TiffSampleSpace(handle.Get()));
}

int CTIFFTileDecoder::IsRowInRegion(int64_t row) const {
    const RECT region = Region();
    return region.top <= row && row <= region.bottom ? 1 : 0;
}

void CTIFFTileDecoder::DecodeTiff(CDataSource& source, int* depth, CTIFFHandle& handle) {
    TIFF* tiff = handle.Get();
    uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    uint32_t t6 = 0;
    if (TIFFGetFieldDefaulted(tiff, TIFFTAG_GROUP4OPTIONS, &t6) && t6 == 1) TIFFSetField(tiff, TIFFTAG_GROUP4OPTIONS, 0);
    // Zero has to be refused here: it would pass the bits > 8 test below and reach the scanline
    // path as a valid depth.
    if (bits == 0) ThrowDecoderError(kCodecErrorTiffRead, "Invalid TIFF");
    if (samples != 1 || bits > 8 || TIFFIsTiled(tiff)) {
        DecodeRGB(handle, source, depth);
    } else {
        DecodeScanlineRegion(handle, source, depth, Region());
    }
}

void CTIFFTileDecoder::DecodeRGB(CTIFFHandle& handle, CDataSource& source, int* depth) {
    TIFF* tiff = handle.Get();
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason)) ThrowDecoderError(kCodecErrorStructure, reason);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    ApplyResolution(tiff);
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_RGB, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    // Rows are copied as they are read, so they must be RGB (or grey kept at 16
    // bits): JPEG's YCbCr is turned into RGB by libtiff, other colour spaces are
    // refused rather than copied as if they were RGB.
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
        // Must come before DecodeRegionRows asks for the scanline size, which libtiff works out
        // from this mode.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }
    // With HDR off a 16-bit RGB file still gets depth 24, and then fails the size check in
    // DecodeRegionRows because its rows hold 6 bytes a pixel, not 3.
    const bool keep16 = GetImage()->GetHdrEnabled() != 0 && bits == 16;
    const bool grey16 = keep16 && samples == 1 && photometric == PHOTOMETRIC_MINISBLACK;
    if (photometric != PHOTOMETRIC_RGB && !grey16) {
        ThrowDecoderError(kCodecErrorTiffRead, "Unsupported photometric interpretation for a TIFF region!");
    }
    *depth = grey16 ? 16 : keep16 ? 48 : 24;
    const RECT region = Region();
    // Both edges are inclusive, hence the + 1: left 10 and right 19 make 10 columns. Widening
    // before the subtraction keeps extreme edges from overflowing.
    CreateImage(static_cast<int64_t>(region.right) - region.left + 1, static_cast<int64_t>(region.bottom) - region.top + 1,
                *depth);
    if (!keep16) source.NotifyProgress(0.05);
    DecodeRegionRows(handle, source, width, height, *depth / 8);
}

void CTIFFTileDecoder::DecodeRegionRows(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height,
                                        int sampleBytes) {
    TIFF* tiff = handle.Get();
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    // This equality keeps the memcpy below inside the buffer. For 100 pixels at 3 bytes a row must
    // be 300 bytes; four 8-bit samples give 400 and are refused.
    if (planar != PLANARCONFIG_CONTIG || scanline != static_cast<tmsize_t>(sampleBytes) * width) {
        ThrowDecoderError(kCodecErrorTiffRead, "Scanline size mismatch!");
    }
    const RECT region = Region();
    // Negative when the rectangle ends above row 0 or the height is 0; rows is then 0 and the loop
    // does not run.
    const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(height) - 1, region.bottom);
    const uint64_t rows = static_cast<uint64_t>(std::max<int64_t>(0, lastRow + 1));
    RequireDescribable(tiff, source, rows, static_cast<uint64_t>(scanline) * rows);
    CTIFFScanlineBuffer buffer(scanline + 1);
    if (buffer.GetData() == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");

    BYTE** lines = GetImage()->GetLineArray();
    const int64_t regionWidth = static_cast<int64_t>(region.right) - region.left + 1;
    // The columns of the rectangle that lie in the directory.
    const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(region.left));
    // With left -5, right 14 and a directory 10 wide, first is 5 and last is min(20, 15) = 15, so
    // directory columns 0 to 9 land in image columns 5 to 14.
    const int64_t last = std::min<int64_t>(regionWidth, static_cast<int64_t>(width) - region.left);
    // Every row from the first: most compressions cannot skip rows.
    for (int64_t row = 0; row <= lastRow; ++row) {
        if (TIFFReadScanline(tiff, buffer.GetData(), static_cast<uint32_t>(row), 0) < 0) {
            ThrowDecoderError(kCodecErrorTiffRead, "Error reading scanline!");
        }
        if (row >= region.top && last > first) {
            memcpy(lines[row - region.top] + first * sampleBytes, buffer.GetData() + (region.left + first) * sampleBytes,
                   static_cast<size_t>((last - first) * sampleBytes));
        }
        if (row % 100 == 0) source.NotifyProgress(static_cast<double>(row) / height);
    }
}

}  // namespace QOR
