#include "codecs/bmp_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/bmp_format.h"
#include "codecs/byte_order.h"
#include "codecs/srgb_conversion.h"
#include "platform/bitmap_info.h"
#include "raster/img_util.h"

namespace QOR {

namespace {

constexpr int kRleMaxRun = 255;
constexpr int kRleMaxAbsolute = 254;
const char* const kWriteError = "Error writing to file!";
const char* const kInvalidParameter = "Invalid parameter!";

void WriteOrThrow(CDataSource& target, const void* data, size_t length, int code, const char* message) {
    if (length > 0 && !target.Write(static_cast<const char*>(data), static_cast<int>(length))) {
        ThrowEncoderError(code, message);
    }
}

// The pixels and what follows them: a failed write says where it went, a file or
// memory.
void WriteOrThrow(CDataSource& target, const void* data, size_t length) {
    WriteOrThrow(target, data, length, kCodecErrorBmpWrite, target.WriteErrorText());
}

// Appends the RLE8 codes of one row of length pixels: a run of equal pixels
// as count and value, at most 255 at a time; three or more pixels without two
// equal neighbours as an absolute run of at most 254, padded to an even count.
void EncodeRle8Row(const BYTE* row, int length, std::vector<BYTE>& out) {
    int x = 0;
    while (x < length) {
        const BYTE* p = row + x;
        int k = 1;
        while (x + k < length - 1) {
            if (p[k] == p[k - 1] || k > kRleMaxAbsolute) {
                --k;
                break;
            }
            ++k;
        }
        if (k < 3) {
            int n = 1;
            while (x + n < length && p[n] == p[0] && n != kRleMaxRun) ++n;
            out.push_back(static_cast<BYTE>(n));
            out.push_back(p[0]);
            x += n;
        } else {
            out.push_back(0);
            out.push_back(static_cast<BYTE>(k));
            out.insert(out.end(), p, p + k);
            if (k & 1) out.push_back(0);
            x += k;
        }
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

void CBMPEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    Layout layout;
    layout.width = image->GetWidth();
    layout.height = image->GetHeight();
    layout.bitCount = image->GetBitsPerPixel();
    const bool rle = image->GetBmpRleCompression() != 0 && layout.bitCount == 8;
    if (layout.bitCount != 1 && layout.bitCount != 8 && layout.bitCount != 24) {
        ThrowEncoderError(kCodecErrorUnsupported, "Encoding BMP: Illegal bpp value.");
    }
    // A mask goes with colour pixels as their alpha: 32 bits in a bit-field file.
    if (layout.bitCount == 24 && HasAlphaMask(*image)) layout.bitCount = 32;
    if (layout.bitCount < 24) {
        // A table longer than the depth can index makes a file that readers refuse.
        layout.colors = std::min(image->GetPalette().GetCount(), 1 << layout.bitCount);
        layout.palette = image->GetPalette().GetEntries();
        if (layout.colors <= 0 || layout.palette == nullptr) {
            if (rle) ThrowEncoderError(kCodecErrorInvalidParameter, kInvalidParameter);
            ThrowEncoderError(kCodecErrorNoPalette, "No Palette available!");
        }
    }
    if (image->GetImageMemory() == nullptr) ThrowEncoderError(kCodecErrorInvalidParameter, kInvalidParameter);
    // The profile the pixels are in goes after them, under a v5 header.
    std::vector<unsigned char> profile = ProfileToSaveOrWarn(*image, "RGB ", "BMP");
    const uint64_t rowBytes = DibRowBytes(static_cast<uint64_t>(layout.width), static_cast<uint64_t>(layout.bitCount));
    const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(layout.height);
    layout.profile = profile.empty() ? nullptr : &profile;
    // The size fields hold 32 bits; a larger file cannot be described.
    if (layout.profile != nullptr && layout.FileSize(imageBytes) > UINT32_MAX) {
        layout.profile = nullptr;
        WarnProfileLeftOut(*image, "BMP", "the file's size field cannot hold it beside the pixels");
    }
    if (layout.FileSize(imageBytes) > UINT32_MAX) ThrowEncoderError(kCodecErrorBmpWrite, kWriteError);
    layout.rowBytes = static_cast<uint32_t>(rowBytes);

    if (rle) {
        WriteRle8(target, layout);
    } else {
        WriteHeaders(target, layout, layout.bitCount == 32 ? kCompressionBitfields : kCompressionRgb,
                     static_cast<uint32_t>(imageBytes));
        WriteRows(target, layout);
        WriteProfile(target, layout);
    }
    *written = target.GetSize();
}

uint32_t CBMPEncoder::Layout::HeaderSize() const {
    return profile != nullptr || bitCount == 32 ? kV5HeaderSize : kInfoHeaderSize;
}

uint64_t CBMPEncoder::Layout::PixelOffset() const {
    return kBmpFileHeaderSize + HeaderSize() + 4 * static_cast<uint64_t>(colors);
}

uint64_t CBMPEncoder::Layout::FileSize(uint64_t imageBytes) const {
    return PixelOffset() + imageBytes + (profile != nullptr ? profile->size() : 0);
}

void CBMPEncoder::WriteHeaders(CDataSource& target, const Layout& layout, uint32_t compression, uint32_t imageBytes) {
    const uint32_t headerSize = layout.HeaderSize();
    unsigned char fileHeader[kBmpFileHeaderSize];
    // An image size not known yet (0xFFFFFFFF: RLE8) gives a file size of 0 until
    // the end of the file is known.
    const uint64_t fileSize = imageBytes == 0xFFFFFFFF ? 0 : layout.FileSize(imageBytes);
    MakeBmpFileHeader(fileHeader, static_cast<uint32_t>(fileSize), static_cast<uint32_t>(layout.PixelOffset()));
    WriteOrThrow(target, fileHeader, sizeof fileHeader, kCodecErrorBmpHeaderWrite, "Can't write BMP FileHeader!");

    unsigned char info[kV5HeaderSize] = {};
    PutLittleEndian32(info, headerSize);
    PutLittleEndian32(info + 4, static_cast<uint32_t>(layout.width));
    PutLittleEndian32(info + 8, static_cast<uint32_t>(layout.height));
    PutLittleEndian16(info + 12, 1);
    PutLittleEndian16(info + 14, static_cast<uint32_t>(layout.bitCount));
    PutLittleEndian32(info + 16, compression);
    PutLittleEndian32(info + 20, imageBytes);
    PutLittleEndian32(info + 32, static_cast<uint32_t>(layout.colors));
    PutLittleEndian32(info + 36, static_cast<uint32_t>(layout.colors));
    // Blue, green, red, alpha bytes, as readers of alpha bitmaps expect them, the
    // alpha declared by its mask; the colours are sRGB unless a profile follows.
    if (layout.bitCount == 32) Platform::PutAlphaBitfieldsV5(info);
    if (layout.profile != nullptr) {
        // The profile's intent as the header's (perceptual, relative colorimetric,
        // saturation, absolute colorimetric), its place after the pixels counted from
        // the start of this header.
        static const uint32_t kIntents[4] = {4, 2, 1, 8};
        PutLittleEndian32(info + 56, kColorSpaceEmbeddedProfile);
        PutLittleEndian32(info + 108, kIntents[(*layout.profile)[67] & 3]);
        PutLittleEndian32(info + 112, ProfileOffset(layout, imageBytes == 0xFFFFFFFF ? 0 : imageBytes));
        PutLittleEndian32(info + 116, static_cast<uint32_t>(layout.profile->size()));
    }
    WriteOrThrow(target, info, headerSize, kCodecErrorBmpHeaderWrite, "Can't write BMP InfoHeader!");

    std::vector<BYTE> table(4 * static_cast<size_t>(layout.colors));
    for (int i = 0; i < layout.colors; ++i) {
        table[4 * i] = layout.palette[i].rgbBlue;
        table[4 * i + 1] = layout.palette[i].rgbGreen;
        table[4 * i + 2] = layout.palette[i].rgbRed;
    }
    WriteOrThrow(target, table.data(), table.size());
}

void CBMPEncoder::WriteRows(CDataSource& target, const Layout& layout) {
    CQORImg* image = GetImage();
    const size_t imageRowBytes = static_cast<size_t>(image->GetWidthBytes());
    // Padding bytes stay 0: each row overwrites only the bytes before them.
    std::vector<BYTE> row(layout.rowBytes);
    for (int i = 0; i < layout.height; ++i) {
        const int y = layout.height - 1 - i;
        if (layout.bitCount == 32) {
            const BYTE* in = image->GetLine(y);
            const BYTE* alpha = image->GetMask() + static_cast<size_t>(y) * layout.width;
            for (int x = 0; x < layout.width; ++x, in += 3) {
                row[4 * x] = in[2];
                row[4 * x + 1] = in[1];
                row[4 * x + 2] = in[0];
                row[4 * x + 3] = alpha[x];
            }
            WriteOrThrow(target, row.data(), row.size());
            target.NotifyProgress(static_cast<double>(i) / layout.height);
            continue;
        }
        memcpy(row.data(), image->GetLine(y), imageRowBytes);
        if (layout.bitCount == 24) CImgUtil::SwapRedBlueRows(row.data(), layout.width, 1);
        WriteOrThrow(target, row.data(), row.size());
        target.NotifyProgress(static_cast<double>(i) / layout.height);
    }
}

uint32_t CBMPEncoder::ProfileOffset(const Layout& layout, uint64_t imageBytes) {
    return static_cast<uint32_t>(layout.PixelOffset() - kBmpFileHeaderSize + imageBytes);
}

void CBMPEncoder::WriteProfile(CDataSource& target, const Layout& layout) {
    if (layout.profile == nullptr) return;
    WriteOrThrow(target, layout.profile->data(), layout.profile->size());
}

void CBMPEncoder::WriteRle8(CDataSource& target, const Layout& layout) {
    CQORImg* image = GetImage();
    const int start = target.Tell();
    WriteHeaders(target, layout, kCompressionRle8, 0xFFFFFFFF);

    // Each row codes exactly its own pixels: a run past the end of a row (such as a
    // pixel added to make an odd width even) makes strict readers refuse the file.
    std::vector<BYTE> codes;
    uint64_t encoded = 0;
    for (int y = layout.height - 1; y >= 0; --y) {
        codes.clear();
        EncodeRle8Row(image->GetLine(y), layout.width, codes);
        WriteOrThrow(target, codes.data(), codes.size());
        encoded += codes.size();
        target.NotifyProgress(static_cast<double>(layout.height - y - 1) / layout.height);
    }
    const BYTE endOfBitmap[2] = {0, 1};
    WriteOrThrow(target, endOfBitmap, sizeof endOfBitmap);
    encoded += sizeof endOfBitmap;

    const uint64_t fileSize = layout.FileSize(encoded);
    if (fileSize > UINT32_MAX) ThrowEncoderError(kCodecErrorBmpWrite, kWriteError);
    WriteProfile(target, layout);
    const auto patch = [&](int at, uint32_t value) {
        unsigned char field[4];
        PutLittleEndian32(field, value);
        if (!target.Seek(start + at, 0)) ThrowEncoderError(kCodecErrorBmpWrite, target.WriteErrorText());
        WriteOrThrow(target, field, 4);
    };
    patch(2, static_cast<uint32_t>(fileSize));
    if (layout.profile != nullptr) patch(kBmpFileHeaderSize + 112, ProfileOffset(layout, encoded));
    patch(kBmpFileHeaderSize + 20, static_cast<uint32_t>(encoded));
}

}  // namespace QOR
