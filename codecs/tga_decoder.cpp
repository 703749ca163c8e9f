#include "codecs/tga_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "image/img_transparency.h"
#include "platform/global_memory.h"
#include "platform/bit_field.h"

namespace QOR {

namespace {

constexpr int kTgaHeaderSize = 18;
constexpr int kDescriptorTopDown = 0x20;
constexpr int kDescriptorRightToLeft = 0x10;
constexpr int kDescriptorAttributeBits = 0x0F;
// A run-length packet of two bytes gives at most 128 pixels; each pixel takes at
// most 4 bytes of image and mask.
constexpr uint64_t kRleMaxImageBytesPerDataByte = 64 * 4;

const char* const kBadDepth = "Can't handle bits per pixel.";

bool IsKnownImageType(int type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }
bool IsRunLength(int type) { return type >= 9; }
bool IsGrey(int type) { return type == 3 || type == 11; }

// Grey pixels of 16 bits are a grey byte and an alpha byte.
bool IsGreyWithAlpha(int type, int pixelDepth) { return IsGrey(type) && pixelDepth == 16; }

// The image depth of a pixel depth, and whether it carries alpha; code 2 otherwise.
int DepthOfPixelDepth(int type, int pixelDepth, bool* mask) {
    *mask = pixelDepth == 16 || pixelDepth == 32;
    if (pixelDepth == 15 || pixelDepth == 16 || pixelDepth == 24 || pixelDepth == 32) return 24;
    // A 1-bit TGA has no defined pixel layout: refused rather than read as black.
    if (pixelDepth >= 2 && pixelDepth <= 8) return 8;
    ThrowDecoderError(kCodecErrorUnsupported, kBadDepth);
}

struct Rgba {
    BYTE r = 0, g = 0, b = 0, a = 0;
};

// A pixel value of depth bits from p (which holds (depth + 7) / 8 bytes); 8 bits
// and below are an index into palette.
Rgba DecodePixelValue(const unsigned char* p, int depth, const RGBQUAD* palette) {
    Rgba c;
    switch (depth) {
        case 15:
        case 16: {
            const unsigned v = GetLittleEndian16(p);
            Read555(v, &c.r, &c.g, &c.b);
            // The one attribute bit of 16-bit pixels: set is opaque.
            c.a = depth == 15 || (v & 0x8000) ? 255 : 0;
            break;
        }
        case 24: c = {p[2], p[1], p[0], 255}; break;
        case 32: c = {p[2], p[1], p[0], p[3]}; break;
        default:
            if (depth <= 8 && palette != nullptr) {
                const RGBQUAD& e = palette[p[0]];
                c = {e.rgbRed, e.rgbGreen, e.rgbBlue, e.rgbReserved};
            }
            break;
    }
    return c;
}

// The pixels of the rows in file order, raw or run-length coded; a packet may run
// on into the next row.
class CTgaPixelStream {
public:
    CTgaPixelStream(CDataSource& source, int pixelBytes, bool rle)
        : source_(source), pixelBytes_(pixelBytes), rle_(rle) {}

    // The next pixel's bytes (pixelBytes of them).
    const unsigned char* Next() {
        if (!rle_) return source_.ReadBlock(pixelBytes_);
        if (left_ == 0) {
            const int packet = source_.GetNextByte();
            left_ = (packet & 0x7F) + 1;
            repeat_ = (packet & 0x80) != 0;
            if (repeat_) memcpy(value_, source_.ReadBlock(pixelBytes_), static_cast<size_t>(pixelBytes_));
        }
        --left_;
        if (repeat_) return value_;
        return source_.ReadBlock(pixelBytes_);
    }

private:
    CDataSource& source_;
    int pixelBytes_;
    bool rle_;
    int left_ = 0;
    bool repeat_ = false;
    unsigned char value_[4] = {};
};

}  // namespace

void CTGADecoder::ReadTgaHeader(CDataSource& source, Header& h) {
    const unsigned char* p = source.ReadBlock(kTgaHeaderSize);
    h.idLength = p[0];
    h.colorMapType = p[1];
    h.imageType = p[2];
    h.colorMapFirst = GetLittleEndian16(p + 3);
    h.colorMapLength = GetLittleEndian16(p + 5);
    h.colorMapEntryBits = p[7];
    h.originX = GetLittleEndian16(p + 8);
    h.originY = GetLittleEndian16(p + 10);
    h.width = GetLittleEndian16(p + 12);
    h.height = GetLittleEndian16(p + 14);
    h.pixelDepth = p[16];
    h.descriptor = p[17];
    if (h.idLength > 0) source.ReadBlock(h.idLength);

    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "Truevision TARGA (TGA)");
    image->SetPropertyLong("LEFT", h.originX);
    image->SetPropertyLong("TOP", h.originY);
    image->SetPropertyLong("WIDTH", h.width);
    image->SetPropertyLong("HEIGHT", h.height);
    image->SetPropertyLong("COLORDEPTH", h.pixelDepth);
    const char* subtype = "";
    switch (h.imageType) {
        case 1: subtype = "Map"; break;
        case 2: subtype = "RGB"; break;
        case 3: subtype = "Black&White"; break;
        case 9: subtype = "RLE Map"; break;
        case 10: subtype = "RLE RGB"; break;
        case 11: subtype = "RLE Black&White"; break;
        default: break;
    }
    image->SetPropertyText("SUBTYPE", subtype);
}

int CTGADecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    Header h;
    ReadTgaHeader(source, h);
    // No magic number: a colour map type other than none (0) or present (1), or a
    // pixel depth of 0, is another format's header (an SGI file's magic gives 218).
    if (h.pixelDepth > 32 || h.pixelDepth == 0 || h.colorMapType > 1 || !IsKnownImageType(h.imageType)) return 0;
    if (info != nullptr) {
        *info = CImgFileInfo();
        info->width = h.width;
        info->height = h.height;
        int dpiX = 0, dpiY = 0;
        CQORImgBase::ResolutionToDpi(0, 0, 1, dpiX, dpiY);
        info->dpiX = dpiX;
        info->dpiY = dpiY;
        info->bitsPerPixel = h.pixelDepth;
    }
    return 1;
}

void CTGADecoder::ReadColorMap(CDataSource& source, const Header& h) {
    std::unique_ptr<RGBQUAD[]> table(new (std::nothrow) RGBQUAD[256]());
    if (!table) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory for palette.");
    const int entryBytes = (h.colorMapEntryBits + 7) / 8;
    // A grey value for 8-bit entries; the 16-bit entries' attribute bit is no colour.
    const int depth = h.colorMapEntryBits == 16 ? 15 : h.colorMapEntryBits;
    RGBQUAD grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    for (int i = 0; i < h.colorMapLength; ++i) {
        const unsigned char* p = entryBytes > 0 ? source.ReadBlock(entryBytes) : nullptr;
        const int index = h.colorMapFirst + i;
        // Entries past the 256 a palette holds are read and dropped.
        if (p == nullptr || index > 255) continue;
        const Rgba c = DecodePixelValue(p, depth, grey);
        table[index] = RGBQUAD{c.b, c.g, c.r, 0};
    }
    RGBQUAD* entries = table.release();
    GetImage()->GetPalette().AttachEntries(entries, 256);
}

void CTGADecoder::DecodeImage(CDataSource& source, int* param) {
    Header h;
    ReadTgaHeader(source, h);
    bool wantMask = false;
    const int depth = DepthOfPixelDepth(h.imageType, h.pixelDepth, &wantMask);
    if (!IsKnownImageType(h.imageType)) ThrowDecoderError(kCodecErrorUnsupported, "Unknown TGA image type.");
    *param = depth;
    CQORImg* image = GetImage();
    image->SetResolution(0, 0, 1);

    // The data must be able to describe the picture before memory is taken for it.
    const int pixelBytes = (h.pixelDepth + 7) / 8;
    const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
    const uint64_t mapBytes = h.colorMapType != 0 ? static_cast<uint64_t>(h.colorMapLength) *
                                                        static_cast<uint64_t>((h.colorMapEntryBits + 7) / 8)
                                                  : 0;
    const int64_t left = static_cast<int64_t>(source.GetSize()) - source.Tell();
    const uint64_t available = left > 0 ? static_cast<uint64_t>(left) : 0;
    if (mapBytes > available) CDataSource::ThrowEndOfData();
    const uint64_t imageBytes = pixels * (depth / 8 + (wantMask ? 1 : 0));
    const uint64_t data = available - mapBytes;
    if (IsRunLength(h.imageType)
            ? !PictureFitsCodedData(imageBytes, h.height, data * kRleMaxImageBytesPerDataByte, data)
            : pixels * static_cast<uint64_t>(pixelBytes) > data) {
        CDataSource::ThrowEndOfData();
    }

    if (!image->Create(h.width, h.height, depth)) ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    if (wantMask) AttachZeroedMask(image);
    if (h.colorMapType != 0) ReadColorMap(source, h);
    if (IsGrey(h.imageType) && depth == 8) image->GetPalette().SetGrayRamp();
    ReadRows(source, h, IsRunLength(h.imageType));

    // Attribute bits in the descriptor declare the alpha, all zeros included; files
    // that store none leave the bits and the alpha 0, which the one rule reads as
    // opaque.
    if (wantMask) SettleAlphaRead(*image, (h.descriptor & kDescriptorAttributeBits) != 0);
}

void CTGADecoder::ReadRows(CDataSource& source, const Header& h, bool rle) {
    CQORImg* image = GetImage();
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    const bool topDown = (h.descriptor & kDescriptorTopDown) != 0;
    const bool rightToLeft = (h.descriptor & kDescriptorRightToLeft) != 0;
    const bool trueColor = image->GetBitsPerPixel() == 24;
    const bool greyWithAlpha = IsGreyWithAlpha(h.imageType, h.pixelDepth);
    const int pixelBytes = (h.pixelDepth + 7) / 8;
    const RGBQUAD* palette = image->GetPalette().GetEntries();
    BYTE* const mask = image->GetMask();
    CTgaPixelStream stream(source, pixelBytes, rle);

    for (int i = 0; i < height; ++i) {
        const int y = topDown ? i : height - 1 - i;
        BYTE* row = image->GetLine(y);
        BYTE* maskRow = mask != nullptr ? mask + static_cast<size_t>(y) * static_cast<size_t>(width) : nullptr;
        for (int n = 0; n < width; ++n) {
            const int x = rightToLeft ? width - 1 - n : n;
            const unsigned char* p = stream.Next();
            if (!trueColor) {
                row[x] = p[0];
                continue;
            }
            const Rgba c = greyWithAlpha ? Rgba{p[0], p[0], p[0], p[1]} : DecodePixelValue(p, h.pixelDepth, palette);
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
            if (maskRow != nullptr) maskRow[x] = c.a;
        }
        source.NotifyProgress(static_cast<double>(i) / height);
    }
}

}  // namespace QOR
