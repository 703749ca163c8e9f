/*
 * Writes a picture front to back in one pass: the header, a colour map for 8-bit images, then the
 * pixel rows, with no seeking back to patch earlier bytes. The order of the two calls in
 * EncodeImage is therefore the layout of the file. Both steps ask HasAlpha, so the pixel depth the
 * header declares matches the bytes the rows deliver. Failures leave as exceptions, so neither
 * step returns a status.
 */
#include "codecs/tga_encoder.h"

#include <vector>

#include "codecs/byte_order.h"
#include "codecs/srgb_conversion.h"

namespace QOR {

namespace {

constexpr int kTgaHeaderSize = 18;
constexpr int kMaxTgaSide = 65535;
const char* const kWriteError = "TGA write error!";

// An empty block counts as written and never reaches the target.
void WriteOrThrow(CDataSource& target, const void* data, size_t length) {
    if (length > 0 && !target.Write(static_cast<const char*>(data), static_cast<int>(length))) {
        ThrowEncoderError(kCodecErrorTgaWrite, kWriteError);
    }
}

// A mask counts only beside 24-bit pixels; that of an 8-bit image is not written.
bool HasAlpha(const CQORImg& image) { return image.GetBitsPerPixel() == 24 && image.GetMask() != nullptr; }

}  // namespace

void CTGAEncoder::EncodeImage(CDataSource& target, int* written) {
    WriteHeader(target);
    WriteRows(target);
    WarnFormatHoldsNoProfile(*GetImage(), "TGA");
    *written = target.GetSize();
}

void CTGAEncoder::WriteHeader(CDataSource& target) {
    CQORImg* image = GetImage();
    const int bits = image->GetBitsPerPixel();
    if (bits != 8 && bits != 24) ThrowEncoderError(kCodecErrorTgaDepth, "TGA export requires 8 or 24bpp image!");
    // The size fields hold 16 bits: a larger picture cannot be described.
    if (image->GetWidth() > kMaxTgaSide || image->GetHeight() > kMaxTgaSide) {
        ThrowEncoderError(kCodecErrorTgaWrite, "TGA write error! Image too large for TGA");
    }
    // Zeroing matters: the image ID length, first map index and origin are never set below and
    // must read as 0.
    unsigned char header[kTgaHeaderSize] = {};
    PutLittleEndian16(header + 12, static_cast<uint32_t>(image->GetWidth()));
    PutLittleEndian16(header + 14, static_cast<uint32_t>(image->GetHeight()));
    if (bits == 8) {
        header[1] = 1;  // colour map present
        header[2] = 1;  // colour-mapped
        PutLittleEndian16(header + 5, 256);
        header[7] = 24;
        header[16] = 8;
        // Top row first; the pixels are map indices and carry no attribute bits.
        header[17] = 0x20;
    } else {
        header[2] = 2;  // true colour
        const bool alpha = HasAlpha(*image);
        header[16] = alpha ? 32 : 24;
        // Top row first; a 32-bit file announces its 8 alpha bits.
        header[17] = alpha ? 0x28 : 0x20;
    }
    WriteOrThrow(target, header, sizeof header);

    if (bits == 8) {
        const CImgPalette& palette = image->GetPalette();
        if (palette.GetCount() != 256 || palette.GetEntries() == nullptr) {
            ThrowEncoderError(kCodecErrorTgaWrite, "TGA write error! Invalid Palette");
        }
        // Entries are packed as blue, green, red, 768 bytes in all; entry 2 starts at byte 6.
        unsigned char map[3 * 256];
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& e = palette.GetEntries()[i];
            map[3 * i] = e.rgbBlue;
            map[3 * i + 1] = e.rgbGreen;
            map[3 * i + 2] = e.rgbRed;
        }
        WriteOrThrow(target, map, sizeof map);
    }
}

void CTGAEncoder::WriteRows(CDataSource& target) {
    CQORImg* image = GetImage();
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    const bool alpha = HasAlpha(*image);
    // The row loop steps through the mask by the image's width, so a mask of another size must
    // stop here, before any row is read.
    if (alpha && !image->HasMask()) {
        ThrowEncoderError(kCodecErrorTgaMask, "Mask has wrong size!");
    }
    // Four bytes a pixel is the larger case; without alpha only the first three quarters are used.
    std::vector<BYTE> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        const BYTE* in = image->GetLine(y);
        size_t length = static_cast<size_t>(image->GetWidthBytes());
        if (image->GetBitsPerPixel() == 8) {
            WriteOrThrow(target, in, length);
        } else {
            // Mask rows follow each other without padding: at width 100, row 2 starts at byte 200.
            const BYTE* mask = alpha ? image->GetMask() + static_cast<size_t>(y) * width : nullptr;
            BYTE* out = row.data();
            // The image holds red first, the file blue first, so each pixel is reversed, with its
            // alpha last.
            for (int x = 0; x < width; ++x, in += 3) {
                *out++ = in[2];
                *out++ = in[1];
                *out++ = in[0];
                if (mask != nullptr) *out++ = mask[x];
            }
            // The length is what the loop produced: at width 100, 300 bytes, or 400 with alpha.
            WriteOrThrow(target, row.data(), static_cast<size_t>(out - row.data()));
        }
        target.NotifyProgress(static_cast<double>(y) / height);
    }
}

}  // namespace QOR
