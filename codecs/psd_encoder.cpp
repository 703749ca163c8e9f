#include "codecs/psd_encoder.h"

#include <algorithm>
#include <vector>

#include "codecs/byte_order.h"
#include "codecs/psd_decoder.h"
#include "codecs/psd_white_matte.h"
#include "codecs/srgb_conversion.h"

namespace QOR {

namespace {

void Write(CDataSource& target, const void* data, size_t length) {
    if (length > 0) target.WriteChecked(static_cast<const char*>(data), static_cast<int>(length));
}

void WriteBig16(CDataSource& target, uint32_t value) {
    unsigned char bytes[2];
    PutBigEndian16(bytes, value);
    Write(target, bytes, 2);
}

void WriteBig32(CDataSource& target, uint32_t value) {
    unsigned char bytes[4];
    PutBigEndian32(bytes, value);
    Write(target, bytes, 4);
}

}  // namespace

void CPSDEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    Write(target, "8BPS\0\1\0\0\0\0\0\0", 12);

    const int bits = image->GetBitsPerPixel();
    int channels = 0, depth = 0, mode = 0;
    switch (bits) {
        case qorBpp1: channels = 1, depth = 1, mode = 0; break;
        case qorBpp8: channels = 1, depth = 8, mode = image->IsGray8() ? 1 : 2; break;
        case qorBpp24: channels = 3, depth = 8, mode = 3; break;
        default: ThrowEncoderError(kCodecErrorDestinationDepth, "Invalid destination bitdepth.");
    }
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    // A mask beside grey levels or colours is the channel after theirs, which
    // readers take as the document's transparency.
    const bool alpha = HasAlphaMask(*image) && (mode == 1 || mode == 3);
    if (alpha) ++channels;
    WriteBig16(target, static_cast<uint32_t>(channels));
    WriteBig32(target, static_cast<uint32_t>(height));
    WriteBig32(target, static_cast<uint32_t>(width));
    WriteBig16(target, static_cast<uint32_t>(depth));
    WriteBig16(target, static_cast<uint32_t>(mode));

    // Colour mode data: the palette as all reds, then all greens, then all blues.
    // An indexed document always has 256 of each (readers take the table as 768
    // bytes), the entries past the palette's black.
    if (bits == qorBpp8) {
        const CImgPalette& palette = image->GetPalette();
        const int count = std::min(palette.GetCount(), 256);
        const int stride = mode == 2 ? 256 : count;
        std::vector<BYTE> table(static_cast<size_t>(stride) * 3);
        for (int i = 0; i < count; ++i) {
            const RGBQUAD& entry = palette.GetEntries()[i];
            table[static_cast<size_t>(i)] = entry.rgbRed;
            table[static_cast<size_t>(stride + i)] = entry.rgbGreen;
            table[static_cast<size_t>(2 * stride + i)] = entry.rgbBlue;
        }
        WriteBig32(target, static_cast<uint32_t>(table.size()));
        Write(target, table.data(), table.size());
    } else {
        WriteBig32(target, 0);
    }
    // Image resources: the profile the pixels are in (resource 1039), on RGB and
    // indexed documents an RGB one, on grayscale ones a grey one; none in bitmap mode.
    std::vector<unsigned char> profile;
    if (mode == 0) {
        WarnProfileLeftOut(*image, "PSD", "a bitmap-mode document has none");
    } else {
        profile = ProfileToSaveOrWarn(*image, mode == 1 ? "GRAY" : "RGB ", "PSD");
    }
    // The resource's data is padded to an even length. A kept profile is at most
    // 2 GB, so its length fits the 32-bit field.
    const uint64_t padded = profile.size() + (profile.size() & 1);
    if (profile.empty()) {
        WriteBig32(target, 0);
    } else {
        WriteBig32(target, static_cast<uint32_t>(12 + padded));
        Write(target, "8BIM", 4);
        WriteBig16(target, kPsdIccProfileResource);
        WriteBig16(target, 0);  // an empty name, padded to 2 bytes
        WriteBig32(target, static_cast<uint32_t>(profile.size()));
        Write(target, profile.data(), profile.size());
        if (profile.size() & 1) Write(target, "", 1);
    }
    WriteBig32(target, 0);  // layer and mask information
    WriteBig16(target, 0);  // raw data

    const BYTE* pixels = image->GetImageMemory();
    if (pixels == nullptr || !image->IsValid()) ThrowEncoderError(kCodecErrorInvalidParameter, "Invalid parameter!");
    const int rowBytes = image->GetWidthBytes();
    std::vector<BYTE> row(static_cast<size_t>(rowBytes > width ? rowBytes : width));
    // With an alpha channel the composite's colours are stored blended over white.
    const BYTE* mask = alpha ? image->GetMask() : nullptr;
    auto stored = [&](BYTE sample, int x, int y) {
        return mask == nullptr ? sample : BlendOverWhite(sample, mask[static_cast<size_t>(y) * width + x]);
    };
    if (bits == qorBpp1) {
        // A 1 bit is black in the document: rows under a palette whose entry 0 is
        // the darker one are written inverted.
        const bool invert = !image->GetPalette().IsMinIsWhite();
        for (int y = 0; y < height; ++y) {
            const BYTE* line = image->GetLine(y);
            for (int i = 0; i < rowBytes; ++i) row[static_cast<size_t>(i)] = invert ? static_cast<BYTE>(~line[i]) : line[i];
            Write(target, row.data(), static_cast<size_t>(rowBytes));
        }
    } else if (bits == qorBpp8 && mask == nullptr) {
        Write(target, pixels, static_cast<size_t>(image->GetImageSizeInBytes()));
    } else if (bits == qorBpp8) {
        for (int y = 0; y < height; ++y) {
            const BYTE* line = image->GetLine(y);
            for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = stored(line[x], x, y);
            Write(target, row.data(), static_cast<size_t>(width));
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < height; ++y) {
                const BYTE* line = image->GetLine(y);
                for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = stored(line[3 * x + c], x, y);
                Write(target, row.data(), static_cast<size_t>(width));
            }
        }
    }
    if (alpha) Write(target, image->GetMask(), static_cast<size_t>(width) * static_cast<size_t>(height));
    *written = target.GetSize();
}

}  // namespace QOR
