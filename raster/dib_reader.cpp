// Packed DIBs read back into the library's rows: the header check shared by every
// reader, the row converters and the run-length decoder.

#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/advanced_img_proc_interface.h"
#include "objects/image_edit_interface.h"
#include "objects/image_factory_interface.h"
#include "platform/dib_pixels.h"
#include "platform/picture_size.h"
#include "raster/dib_layout.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

using Platform::BI_BITFIELDS;
using Platform::BI_RGB;
using Platform::BI_RLE4;
using Platform::BI_RLE8;
using Platform::BITMAPINFOHEADER;
using Platform::HGLOBAL;

// Turns packed DIBs into unpadded top-down rows of 24 or 48 bits, into 8 or 1 bit index rows with
// a palette, or into a separate alpha plane. The global-memory entry points lock the block and
// pass it to their Memory counterparts, where ReadDibLayout checks the header against the bytes
// present before a pixel is touched. Depth and compression then choose the row converters, the
// advanced image path or DecodeRleDib. Returned buffers are new and belong to the caller. Null
// means no result, with the reason in errorText or errorCode, except that DibAlphaMemory also
// returns null for a DIB without alpha.
const char* const kInvalidBitdepth = "Invalid Bitdepth!";
constexpr int kRleOverrun = 106;
constexpr int kRleMismatch = 107;
constexpr int kRleTarget = 128;

// Run-length data describes at most this many picture bytes per data byte (the
// bound the BMP decoder uses); smaller pictures are always allowed.
constexpr uint64_t kRlePictureBytesPerDataByte = 1024;
// 16 << 20 is 16,777,216 bytes; the ratio above is applied only to results larger than this.
constexpr uint64_t kAlwaysAllowedBytes = uint64_t{16} << 20;

// 48 passes here because ReadDibLayout serves both colour readers, so DibPixelsTo24 has to turn it
// away itself.
bool KnownBitCount(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 48;
}

bool IsRle(uint32_t compression) { return compression == BI_RLE8 || compression == BI_RLE4; }

// The header fields every reader relies on, whatever the block holds.
bool HeaderUsable(const BITMAPINFOHEADER* h) {
    // INT32_MIN is refused because its negation does not fit an int, and RowsOf negates negative
    // heights.
    return h != nullptr && h->biWidth > 0 && h->biHeight != 0 && h->biHeight != INT32_MIN;
}

// Valid only after HeaderUsable. A height of -480, a top-down DIB, gives 480 rows.
int RowsOf(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// A zeroed fixed block of bytes, or null beyond the DIB limit.
BYTE* AllocRows(uint64_t bytes) { return bytes > kMaxDibBytes ? nullptr : AllocPixels(bytes); }

}  // namespace

// The table and pixel pointers in out point into the caller's block, which must stay locked or
// alive while they are used. After a failure out may be partly filled and must not be used.
const char* ReadDibLayout(const void* dib, size_t size, DibLayout* out) {
    *out = DibLayout{};
    if (dib == nullptr || size < sizeof(BITMAPINFOHEADER)) return kInvalidParameter;
    const BYTE* base = static_cast<const BYTE*>(dib);
    BITMAPINFOHEADER& h = out->header;
    // Copied rather than cast, so the fields can be read whatever the alignment of the block.
    memcpy(&h, base, sizeof h);
    // The 12-byte core header is not one of ours; larger ones (V4, V5) start alike.
    if (h.biSize < sizeof h || h.biSize > size) return kInvalidParameter;
    if (!HeaderUsable(&h)) return kInvalidParameter;
    const int bits = h.biBitCount;
    if (!KnownBitCount(bits)) return kInvalidBitdepth;
    switch (h.biCompression) {
        case BI_RGB: break;
        case BI_RLE8: if (bits != 8) return kInvalidBitdepth; break;
        case BI_RLE4: if (bits != 4) return kInvalidBitdepth; break;
        case BI_BITFIELDS: if (bits != 16 && bits != 32) return kInvalidBitdepth; break;
        default: return kInvalidBitdepth;
    }
    uint64_t offset = h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        // A 40-byte header is followed by the masks; larger headers hold them at 40.
        if (h.biSize == sizeof h) {
            // Header and masks together need 40 + 12 = 52 bytes.
            if (sizeof h + 12 > size) return kInvalidParameter;
            offset += 12;
        } else if (h.biSize < sizeof h + 12) {
            // Sizes from 41 to 51 end up here: more than the plain header, yet too short to
            // contain three masks.
            return kInvalidParameter;
        }
        memcpy(out->masks, base + sizeof h, 12);
        // Only a header of 56 bytes or more has room for a fourth mask; otherwise alphaMask keeps
        // its 0.
        if (h.biSize >= sizeof h + 16) memcpy(&out->alphaMask, base + sizeof h + 12, 4);
    }
    uint64_t entries = h.biClrUsed;
    if (bits <= 8) {
        // A count of 0 means the full table for the depth: 2, 16 or 256 entries for 1, 4 or 8
        // bits. A larger count than that is refused, such as 17 at 4 bits.
        if (entries == 0) entries = uint64_t{1} << bits;
        if (entries > (uint64_t{1} << bits)) return kInvalidParameter;
    } else if (entries > 256) {
        return kInvalidParameter;
    }
    // For an 8 bit DIB with a 40-byte header and a full table, the pixels start at 40 + 4 * 256 =
    // 1064. This check also keeps the subtraction for pixelBytes below from going under zero.
    if (offset + 4 * entries > size) return kInvalidParameter;
    out->table = reinterpret_cast<const RGBQUAD*>(base + offset);
    out->tableEntries = static_cast<int>(entries);
    offset += 4 * entries;
    out->width = h.biWidth;
    out->height = RowsOf(&h);
    out->bottomUp = h.biHeight > 0;
    out->bitCount = bits;
    out->compression = h.biCompression;
    // Five pixels of 24 bits take 15 bytes and are stored in 16.
    out->stride = Platform::DibRowBytes(static_cast<uint64_t>(h.biWidth), static_cast<unsigned>(bits));
    out->pixels = base + offset;
    out->pixelBytes = size - static_cast<size_t>(offset);
    // Run-length rows have no fixed size, so the product of stride and height says nothing about
    // them; the number of data bytes is what bounds the decoder.
    if (IsRle(h.biCompression)) {
        // biSizeImage 0 means the data runs to the end of the block.
        if (h.biSizeImage != 0 && h.biSizeImage < out->pixelBytes) out->pixelBytes = h.biSizeImage;
    } else if (SizeProduct(out->stride, static_cast<uint64_t>(out->height)) > out->pixelBytes) {
        // The padding of the last row counts as well: a DIB of 5 by 2 pixels at 24 bits needs 32
        // bytes, and 31 are refused. Later code can therefore address each stored row without
        // another check.
        return kInvalidParameter;
    }
    return nullptr;
}

BYTE* CImgUtil::FromDib(IQORImageFactorySp* factory, HGLOBAL dib, int* width, int* height) {
    errorText = "";
    if (dib == nullptr || !Platform::GlobalIsBlock(dib)) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    const void* bytes = Platform::GlobalLock(dib);
    // GlobalSize may exceed the size once asked for, as the system can round blocks up. The rows
    // are a separate buffer, so they outlast the unlock that follows.
    BYTE* rows = FromDibMemory(factory, bytes, Platform::GlobalSize(dib), width, height);
    Platform::GlobalUnlock(dib);
    return rows;
}

BYTE* CImgUtil::FromDibMemory(IQORImageFactorySp* factory, const void* dib, size_t size, int* width, int* height) {
    errorText = "";
    DibLayout d;
    if (const char* failure = ReadDibLayout(dib, size, &d)) {
        Fail(failure);
        return nullptr;
    }
    // Above 8 bits a table holds only colour hints, so its count is passed as 0. Run-length DIBs
    // are 4 or 8 bits deep and reach the decoder through DibPixelsTo24.
    BYTE* rows = d.bitCount == 48
                     ? DibPixelsTo48(d.pixels, d.pixelBytes, &d.header)
                     : DibPixelsTo24(factory, d.pixels, d.pixelBytes, &d.header, d.table,
                                     d.bitCount <= 8 ? d.tableEntries : 0, d.Masks());
    // The caller's width and height are written on success only.
    if (rows != nullptr) {
        if (width != nullptr) *width = d.width;
        if (height != nullptr) *height = d.height;
    }
    return rows;
}

BYTE* CImgUtil::DibAlphaMemory(const void* dib, size_t size, bool* declared) {
    errorText = "";
    if (declared != nullptr) *declared = false;
    DibLayout d;
    if (const char* failure = ReadDibLayout(dib, size, &d)) {
        Fail(failure);
        return nullptr;
    }
    const bool bitfields = d.compression == BI_BITFIELDS;
    const uint32_t field = DibAlphaField(d.bitCount, bitfields, d.alphaMask);
    // A null result with errorText still empty tells the caller that the DIB has no alpha, as
    // opposed to a failure.
    if (field == 0) return nullptr;
    BYTE* alpha = AllocRows(SizeProduct(static_cast<uint64_t>(d.width), static_cast<uint64_t>(d.height)));
    // The reader delivers colours along with alpha. They go to this one row, which is overwritten
    // on each turn and then dropped.
    std::vector<BYTE> rgb(3 * static_cast<size_t>(d.width));
    if (alpha == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    const CDibRowReader reader(d.bitCount, DibChannelMasks(d.bitCount, d.Masks(), field));
    for (int y = 0; y < d.height; ++y) {
        // In a bottom-up DIB of 3 rows, output row 0 is stored row 2, row 1 stays row 1 and row 2
        // is stored row 0.
        const BYTE* row = d.pixels + d.stride * static_cast<uint64_t>(d.bottomUp ? d.height - 1 - y : y);
        reader.Read(row, d.width, rgb.data(), alpha + static_cast<size_t>(d.width) * static_cast<size_t>(y));
    }
    if (declared != nullptr) *declared = Platform::DibDeclaresAlpha(d.compression, d.alphaMask);
    return alpha;
}

// Takes a bare header and pixel block, so it repeats the checks on size, depth and table instead
// of relying on ReadDibLayout. The masks, if given, are those of a bit-field DIB.
BYTE* CImgUtil::DibPixelsTo24(IQORImageFactorySp* factory, const BYTE* pixels, size_t pixelBytes,
                              const BITMAPINFOHEADER* header, const RGBQUAD* table, int tableEntries,
                              const uint32_t* masks) {
    errorText = "";
    if (pixels == nullptr || !HeaderUsable(header) || tableEntries < 0 || tableEntries > 256 ||
        (tableEntries > 0 && table == nullptr)) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    // Has to come before the size check below, which would measure compressed data against the
    // size of unpacked rows.
    if (IsRle(header->biCompression)) return DecodeRleDib(pixels, pixelBytes, 24, header, table, tableEntries);
    const int bits = header->biBitCount;
    if (!KnownBitCount(bits) || bits == 48) {
        Fail(kInvalidBitdepth);
        return nullptr;
    }
    const int rows = RowsOf(header);
    const int width = header->biWidth;
    const uint64_t stride = Platform::DibRowBytes(static_cast<uint64_t>(width), static_cast<unsigned>(bits));
    if (SizeProduct(stride, static_cast<uint64_t>(rows)) > pixelBytes) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    BYTE* out = nullptr;
    // The advanced path reads blue, green and red bytes: bit-field masks go through the rows below.
    if (masks == nullptr &&
        DibPixelsToRgbAdvanced(factory, pixels, width, rows, static_cast<int>(stride), bits, 1, header->biHeight > 0,
                               &out)) {
        // The advanced path took the job but got no memory, so the loop below is not tried as a
        // second attempt.
        if (out == nullptr) Fail(kOutOfMemory);
        return out;
    }
    out = AllocRows(SizeProduct(static_cast<uint64_t>(width), 3, static_cast<uint64_t>(rows)));
    if (out == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    // Output rows are packed without padding: 5 pixels take 15 bytes here against 16 in the DIB.
    const size_t outStride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < rows; ++y) {
        const int stored = header->biHeight > 0 ? rows - 1 - y : y;
        UnpackDibRow(pixels + stride * static_cast<uint64_t>(stored), out + outStride * static_cast<size_t>(y), width,
                     bits, table, tableEntries, masks);
    }
    return out;
}

BYTE* CImgUtil::DibPixelsTo48(const BYTE* pixels, size_t pixelBytes, const BITMAPINFOHEADER* header) {
    errorText = "";
    if (pixels == nullptr || !HeaderUsable(header)) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    // DecodeRleDib accepts only 8 and 24 as target, so a run-length DIB gets null here, with
    // errorCode set to kRleTarget.
    if (IsRle(header->biCompression)) return DecodeRleDib(pixels, pixelBytes, 48, header, nullptr, 0);
    if (header->biBitCount != 48) {
        Fail(kInvalidBitdepth);
        return nullptr;
    }
    const int rows = RowsOf(header);
    const int width = header->biWidth;
    const uint64_t stride = Platform::DibRowBytes(static_cast<uint64_t>(width), 48);
    if (SizeProduct(stride, static_cast<uint64_t>(rows)) > pixelBytes) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    BYTE* out = AllocRows(SizeProduct(static_cast<uint64_t>(width), 6, static_cast<uint64_t>(rows)));
    if (out == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    // Six bytes a pixel without padding: 5 pixels take 30 bytes, while the stored row takes 32.
    const size_t outStride = static_cast<size_t>(width) * 6;
    for (int y = 0; y < rows; ++y) {
        const int stored = header->biHeight > 0 ? rows - 1 - y : y;
        UnpackDibRow(pixels + stride * static_cast<uint64_t>(stored), out + outStride * static_cast<size_t>(y), width,
                     48, nullptr, 0, nullptr);
    }
    return out;
}

// False means the path does not apply and the caller should convert the rows itself. True means it
// was taken, and a null *out then stands for a failed allocation.
bool CImgUtil::DibPixelsToRgbAdvanced(IQORImageFactorySp* factory, const BYTE* pixels, int width, int height,
                                      int stride, int bitCount, int reverseChannels, int bottomUp, BYTE** out) {
    if (!HasAdvancedImgProc() || factory == nullptr || pixels == nullptr || out == nullptr) return false;
    if (bitCount != 24 && bitCount != 32) return false;
    // Compared in 64 bits, so a large width cannot overflow the product; a negative stride fails
    // as well.
    if (width <= 0 || height <= 0 || int64_t{stride} < int64_t{bitCount / 8} * width) return false;
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    // The sizes are handed on as int below. As stride is at least the pixel bytes of a row, this
    // limit also covers 3 * width and 4 * width * height.
    if (bytes > INT32_MAX) return false;
    IQORAdvancedImgProcSp* own = GetAdvancedImgProc();
    if (bitCount == 24 && reverseChannels) {
        // Blue and red exchanged straight into the output rows, which a bottom-up
        // DIB fills in reverse order: one pass, no channel images.
        BYTE* rows = AllocRows(SizeProduct(static_cast<uint64_t>(width), 3, static_cast<uint64_t>(height)));
        if (rows != nullptr) {
            try {
                own->GetColorConversion()->RGBtoBGR(pixels, stride, rows, 3 * width, width, height, bottomUp ? 1 : 0);
            } catch (...) {
                // The rows have not been handed to the caller yet, so nobody else could free them
                // once the exception leaves.
                FreePixels(rows);
                throw;
            }
        }
        *out = rows;
        return true;
    }
    void* dib = const_cast<BYTE*>(pixels);
    const int channelCount = bitCount == 24 ? 3 : 4;
    CQORPtr<IQORImageEditSp> channels[4];
    for (int c = 0; c < channelCount; ++c) channels[c] = factory->CreateImageEdit();
    if (bitCount == 24) {
        own->AttachNoFreeEx(dib, static_cast<int>(bytes), width, height, 25, stride);
        own->GetImageProcessing()->SplitChannels(channels[0].Get(), channels[1].Get(), channels[2].Get());
    } else {
        own->AttachNoFree(dib, 4 * width * height, width, height, 32);
        // The fourth channel is split off but never joined again: the result has three channels
        // and the alpha is dropped.
        own->GetImageProcessing()->SplitChannelsRGBA(channels[0].Get(), channels[1].Get(), channels[2].Get(),
                                                     channels[3].Get());
    }
    // The attached DIB is the caller's: the object lets go of it at once.
    own->Clear();
    CQORPtr<IQORImageEditSp> result = factory->CreateImageEdit();
    result->Create(1, 1, 24);
    CQORPtr<IQORAdvancedImgProcSp> joined = result->GetAdvancedImgProc();
    if (reverseChannels)
        joined->GetImageProcessing()->FromChannels(channels[2].Get(), channels[1].Get(), channels[0].Get());
    else
        joined->GetImageProcessing()->FromChannels(channels[0].Get(), channels[1].Get(), channels[2].Get());
    // The channels were split in stored order, so a bottom-up DIB is turned over once, after
    // joining. The rows are then detached so that they outlive result, which is released on
    // return.
    if (bottomUp) joined->GetTransformation()->MirrorVertical();
    *out = static_cast<BYTE*>(result->DetachImageMemory());
    return true;
}

// Expands the data to one index a pixel, then colours the indexes if target is 24. An unsupported
// target or a header that does not match its compression sets only errorCode; the other refusals
// go through Fail.
BYTE* CImgUtil::DecodeRleDib(const BYTE* data, size_t dataBytes, int target, const BITMAPINFOHEADER* header,
                             const RGBQUAD* table, int tableEntries) {
    errorCode = 0;
    if (target != 8 && target != 24) {
        errorCode = kRleTarget;
        return nullptr;
    }
    if (header == nullptr || !((header->biCompression == BI_RLE8 && header->biBitCount == 8) ||
                               (header->biCompression == BI_RLE4 && header->biBitCount == 4))) {
        errorCode = kRleMismatch;
        return nullptr;
    }
    if (data == nullptr || !HeaderUsable(header) || tableEntries < 0 || (tableEntries > 0 && table == nullptr)) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    const bool four = header->biBitCount == 4;
    const int width = header->biWidth;
    const int height = RowsOf(header);
    const size_t length = header->biSizeImage != 0 ? std::min<size_t>(dataBytes, header->biSizeImage) : dataBytes;
    const size_t pixelBytes = target == 24 ? 3 : 1;
    const uint64_t outBytes = SizeProduct(static_cast<uint64_t>(width), pixelBytes, static_cast<uint64_t>(height));
    // Stops a tiny block from claiming a huge picture. A 24 bit result of 10000 by 10000 is
    // 300,000,000 bytes, and divided by 1024 it calls for at least 292,968 bytes of data.
    if (outBytes > kAlwaysAllowedBytes && outBytes / kRlePictureBytesPerDataByte > length) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    BYTE* out = AllocRows(outBytes);
    if (out == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    // The indexes go straight into an 8-bit result; a 24-bit one is coloured from them.
    BYTE* indexes = target == 8 ? out : AllocRows(SizeProduct(static_cast<uint64_t>(width), static_cast<uint64_t>(height)));
    if (indexes == nullptr) {
        FreePixels(out);
        Fail(kOutOfMemory);
        return nullptr;
    }
    // AllocRows zeroes the block, so pixels the data never sets keep index 0. Running above the
    // first row is not fatal: errorCode records it and the picture is still returned.
    if (ExpandDibRle(data, length, four, width, height, indexes) == DibRleEnd::AboveFirstRow) errorCode = kRleOverrun;
    if (target == 24) {
        // The table padded to 256 entries (a DIB may have none), so the expansion
        // cannot refuse it; the sizes were checked above.
        RGBQUAD colours[256];
        ExpandPalette(table, tableEntries, colours);
        PaletteToRgb24(indexes, out, width, height, 256, colours);
        // Freed only for target 24; for target 8 indexes is the very buffer being returned.
        FreePixels(indexes);
    }
    return out;
}

BYTE* CImgUtil::FromDibPaletted(HGLOBAL dib, int target, int* width, int* height, int* colors, RGBQUAD* palette) {
    errorText = "";
    if (target != 1 && target != 8) {
        Fail(kInvalidBitdepth);
        return nullptr;
    }
    if (dib == nullptr || !Platform::GlobalIsBlock(dib)) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    const void* bytes = Platform::GlobalLock(dib);
    BYTE* rows = FromDibPalettedMemory(bytes, Platform::GlobalSize(dib), target, width, height, colors, palette);
    Platform::GlobalUnlock(dib);
    return rows;
}

// palette is required and needs room for as many entries as the DIB's depth allows, up to 256.
// width, height and colors may be null.
BYTE* CImgUtil::FromDibPalettedMemory(const void* dib, size_t size, int target, int* width, int* height, int* colors,
                                      RGBQUAD* palette) {
    errorText = "";
    if (target != 1 && target != 8) {
        Fail(kInvalidBitdepth);
        return nullptr;
    }
    if (dib == nullptr || palette == nullptr) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    DibLayout d;
    if (const char* failure = ReadDibLayout(dib, size, &d)) {
        Fail(failure);
        return nullptr;
    }
    // Rows may keep their depth or be widened to 8 bits, never reduced: a 4 bit DIB is refused for
    // target 1.
    if (d.bitCount > 8 || d.bitCount > target) {
        Fail(kInvalidBitdepth);
        return nullptr;
    }
    // The palette is filled before the rows are made, so it may have changed even when the call
    // later returns null.
    memcpy(palette, d.table, 4 * static_cast<size_t>(d.tableEntries));
    BYTE* out = nullptr;
    if (IsRle(d.compression)) {
        // Target 8 is certain here, since run-length DIBs have 4 or 8 bits and the depth check has
        // refused those for target 1.
        out = DecodeRleDib(d.pixels, d.pixelBytes, 8, &d.header, d.table, d.tableEntries);
    } else {
        const uint64_t outStride = target == 1 ? RowBytes1Bit(static_cast<uint64_t>(d.width)) : d.width;
        out = AllocRows(SizeProduct(outStride, static_cast<uint64_t>(d.height)));
        if (out == nullptr) {
            Fail(kOutOfMemory);
            return nullptr;
        }
        for (int y = 0; y < d.height; ++y) {
            const BYTE* source = d.pixels + d.stride * static_cast<uint64_t>(d.bottomUp ? d.height - 1 - y : y);
            BYTE* destination = out + outStride * static_cast<uint64_t>(y);
            // At equal depth the indexes are copied as they are, limited to the shorter row: an 8
            // bit row of 5 pixels is stored in 8 bytes, and 5 are copied. A lower depth is spread
            // out to one byte a pixel.
            if (d.bitCount == target)
                memcpy(destination, source, static_cast<size_t>(std::min(outStride, d.stride)));
            else
                UnpackIndexRow(source, destination, d.width, d.bitCount);
        }
    }
    if (out != nullptr) {
        if (width != nullptr) *width = d.width;
        if (height != nullptr) *height = d.height;
        if (colors != nullptr) *colors = d.tableEntries;
    }
    return out;
}

}  // namespace QOR
