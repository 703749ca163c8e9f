#include "codecs/bmp_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "codecs/srgb_conversion.h"
#include "foundation/string.h"
#include "image/img_transparency.h"
#include "platform/bitmap_info.h"
#include "platform/global_memory.h"
#include "platform/bit_field.h"
#include "platform/dib_pixels.h"

namespace QOR {

namespace {

constexpr int kMaxPaletteEntries = 256;
// Picture bytes one byte of RLE data may describe: a run gives at most 255 pixels
// for two bytes; the rest is room for rows left short by end-of-line codes and
// pixels passed over by deltas.
constexpr uint64_t kRleMaxImageBytesPerDataByte = 1024;

const char* const kIllegalBpp = "Decoding bmp: Illegal bpp value.";

// The image depth of a file's bit count; code 2 for a count the decoder cannot read.
int DepthOfBitCount(int bitCount) {
    switch (bitCount) {
        case 1: return 1;
        case 4:
        case 8: return 8;
        case 16:
        case 24:
        case 32: return 24;
        default: ThrowDecoderError(kCodecErrorUnsupported, kIllegalBpp);
    }
}

}  // namespace

BYTE CBMPDecoder::ExtractMaskedBits(uint32_t value, uint32_t mask, int bits) {
    return static_cast<BYTE>(CBitField(mask).Read(value, bits));
}

// ---- Headers ----------------------------------------------------------------------------

void CBMPDecoder::ReadInfoHeader(CDataSource& source, CBitmapInfoHeader& h) {
    unsigned char bytes[kV5HeaderSize];
    PutLittleEndian32(bytes, ReadLittleEndian32(source));
    const uint32_t size = GetLittleEndian32(bytes);
    if (!IsKnownInfoHeaderSize(size)) {
        ThrowDecoderError(kCodecErrorUnsupported, "Bitmap decoder: BITMAPINFOHEADER has wrong size.");
    }
    memcpy(bytes + 4, source.ReadBlock(static_cast<int>(size - 4)), size - 4);
    ParseBitmapInfoHeader(bytes, &h);
    if (h.size == kCoreHeaderSize) h.colorsUsed = h.colorsImportant = GetPackedDibColorCount(h);
    // The three masks of a bit-field file follow a 40-byte header.
    if (h.size == kInfoHeaderSize && h.compression == kCompressionBitfields) {
        const unsigned char* p = source.ReadBlock(12);
        h.redMask = GetLittleEndian32(p);
        h.greenMask = GetLittleEndian32(p + 4);
        h.blueMask = GetLittleEndian32(p + 8);
    }
}

void CBMPDecoder::ReadColorTable(CDataSource& source, Header& h, uint64_t entries, int entryBytes) {
    // A table may announce more entries than a palette holds: the first 256 count.
    int count = static_cast<int>(std::min<uint64_t>(entries, kMaxPaletteEntries));
    const unsigned char* p = source.ReadBlock(count * entryBytes);
    for (int i = 0; i < count; ++i, p += entryBytes) {
        h.palette[i] = RGBQUAD{p[0], p[1], p[2], 0};
    }
    h.paletteCount = count;
}

void CBMPDecoder::SeekToPixels(CDataSource& source, const Header& header, uint64_t tableBytesLeft) {
    const int64_t position = source.Tell();
    const int64_t size = source.GetSize();
    // Profile data or padding may lie between the table and the pixels. The offset
    // counts from the file header, which need not stand at the start of the source.
    const int64_t pixels = header.fileStart + header.pixelOffset;
    if (!packedDib_ && pixels >= position && pixels < size) {
        if (!source.Seek(static_cast<int32_t>(pixels), 0)) CDataSource::ThrowEndOfData();
        return;
    }
    if (tableBytesLeft == 0) return;
    if (static_cast<int64_t>(tableBytesLeft) >= size - position ||
        !source.Seek(static_cast<int32_t>(tableBytesLeft), 1)) {
        CDataSource::ThrowEndOfData();
    }
}

void CBMPDecoder::ReadProfile(CDataSource& source, int64_t infoStart, const CBitmapInfoHeader& h) {
    const int64_t back = source.Tell();
    const int64_t at = infoStart + h.profileOffset;
    // A profile that lies outside the data is passed over, as if there were none.
    if (at < back || at >= source.GetSize() || h.profileSize > source.GetSize() - at) return;
    if (!source.Seek(static_cast<int32_t>(at), 0)) return;
    const unsigned char* profile = source.ReadBlock(static_cast<int>(h.profileSize));
    SetEmbeddedProfile(*GetImage(), profile, h.profileSize);
    KeepProfileThatFits(*GetImage(), "RGB ");
    if (!source.Seek(static_cast<int32_t>(back), 0)) CDataSource::ThrowEndOfData();
}

void CBMPDecoder::ReadBitmapHeaders(CDataSource& source, Header& header) {
    header = Header();
    if (!packedDib_) {
        header.fileStart = source.Tell();
        const unsigned char* p = source.ReadBlock(kBmpFileHeaderSize);
        if (GetLittleEndian16(p) != kBitmapMagic) {
            ThrowDecoderError(kCodecErrorStructure, "Bitmap decoder: This isn't a bitmap.");
        }
        header.pixelOffset = GetLittleEndian32(p + 10);
    }
    CBitmapInfoHeader& h = header.info;
    const int64_t infoStart = source.Tell();
    ReadInfoHeader(source, h);
    if (h.colorSpaceType == kColorSpaceEmbeddedProfile && h.profileSize > 0) ReadProfile(source, infoStart, h);

    uint64_t tableBytesLeft = 0;
    if (h.bitCount <= 8) {
        const uint64_t entries = h.colorsUsed != 0 ? h.colorsUsed : uint64_t{1} << h.bitCount;
        const int entryBytes = h.size == kCoreHeaderSize ? 3 : 4;
        ReadColorTable(source, header, entries, entryBytes);
        tableBytesLeft = (entries - static_cast<uint64_t>(header.paletteCount)) * static_cast<uint64_t>(entryBytes);
    }

    String subtype(packedDib_ ? "DIB" : "");
    // The 52- and 56-byte headers are the 40-byte one with its masks inside.
    if (h.size != kCoreHeaderSize) subtype += h.size < kV4HeaderSize ? "v3" : h.size == kV4HeaderSize ? "v4" : "v5";
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "Windows Bitmap (BMP)");
    image->SetPropertyText("SUBTYPE", subtype.GetText());
    image->SetPropertyText("COMPRESSION", h.compression == kCompressionRgb         ? "RGB"
                                          : h.compression == kCompressionBitfields ? "BITFIELDS"
                                                                                   : "RLE");
    image->SetPropertyLong("WIDTH", h.width);
    // A top-down bitmap stores its height negated; the picture's height is the same.
    image->SetPropertyLong("HEIGHT", h.height == INT32_MIN ? INT32_MAX : std::abs(h.height));
    image->SetPropertyLong("COLORDEPTH", h.bitCount);
    image->SetPropertyLong("CHANNELS", h.planes);
    image->SetPropertyString("DPIX", String().Format("%dppm", h.xPelsPerMeter).GetText());
    image->SetPropertyString("DPIY", String().Format("%dppm", h.yPelsPerMeter).GetText());

    SeekToPixels(source, header, tableBytesLeft);
}

int CBMPDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    Header header;
    ReadBitmapHeaders(source, header);
    const CBitmapInfoHeader& h = header.info;
    if (info != nullptr) {
        const int depth = DepthOfBitCount(h.bitCount);
        GetImage()->SetResolution(h.xPelsPerMeter, h.yPelsPerMeter, 2);
        *info = CImgFileInfo();
        info->width = h.width;
        info->height = h.height == INT32_MIN ? INT32_MAX : std::abs(h.height);
        info->bitsPerPixel = depth;
    }
    return 1;
}

// ---- Pixels -----------------------------------------------------------------------------

void CBMPDecoder::DecodeImage(CDataSource& source, int* param) {
    Header header;
    ReadBitmapHeaders(source, header);
    const CBitmapInfoHeader& h = header.info;
    const int depth = DepthOfBitCount(h.bitCount);
    *param = depth;
    const bool rle = (h.bitCount == 4 || h.bitCount == 8) && h.compression != kCompressionRgb;
    const bool wantMask = h.bitCount == 32 || (h.bitCount == 16 && h.compression == kCompressionBitfields &&
                                               h.alphaMask != 0);
    CQORImg* image = GetImage();
    image->SetResolution(h.xPelsPerMeter, h.yPelsPerMeter, 2);

    const bool topDown = h.height < 0;
    const int64_t rows = std::abs(static_cast<int64_t>(h.height));
    // The data must be able to describe the picture before memory is taken for it.
    if (h.width > 0 && rows > 0) {
        const uint64_t available = static_cast<uint64_t>(std::max(source.GetSize() - source.Tell(), 0));
        const uint64_t width = static_cast<uint64_t>(h.width);
        if (rle) {
            if (!PictureFitsCodedData(width * static_cast<uint64_t>(rows), static_cast<uint64_t>(rows),
                                      available * kRleMaxImageBytesPerDataByte, available)) {
                CDataSource::ThrowEndOfData();
            }
        } else if (DibRowBytes(width, h.bitCount) * static_cast<uint64_t>(rows) > available) {
            CDataSource::ThrowEndOfData();
        }
    }
    if (!image->Create(h.width, static_cast<int>(std::min<int64_t>(rows, INT32_MAX)), depth)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
    if (depth == 1 || depth == 8) {
        image->GetPalette().CreateForBitDepth(depth);
        image->GetPalette().CopyEntries(header.palette, header.paletteCount);
    }
    if (wantMask) AttachZeroedMask(image);

    if (rle) {
        ReadRleRows(source, image->GetWidth(), image->GetHeight(), h.bitCount == 4, topDown);
    } else {
        ReadUncompressedRows(source, h, topDown);
    }
    // An alpha mask declares the alpha, all zeros included; writers that store no
    // alpha leave the fourth bytes 0, which the one rule reads as opaque.
    if (wantMask) SettleAlphaRead(*image, Platform::DibDeclaresAlpha(h.compression, h.alphaMask));
    if (image->GetSrgbConversion() != 0) ConvertEmbeddedProfileToSrgb(*image);
}

void CBMPDecoder::ReadUncompressedRows(CDataSource& source, const CBitmapInfoHeader& h, bool topDown) {
    CQORImg* image = GetImage();
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    const int fileRowBytes = static_cast<int>(DibRowBytes(static_cast<uint64_t>(width), h.bitCount));
    const bool bitfields = h.compression == kCompressionBitfields;
    const uint32_t fields[3] = {h.redMask, h.greenMask, h.blueMask};
    const CDibRowReader direct(h.bitCount, DibChannelMasks(h.bitCount, bitfields ? fields : nullptr,
                                                           DibAlphaField(h.bitCount, bitfields, h.alphaMask)));
    BYTE* const mask = image->GetMask();
    BYTE** const lines = image->GetLineArray();

    for (int i = 0; i < height; ++i) {
        const int y = topDown ? i : height - 1 - i;
        const unsigned char* in = source.ReadBlock(fileRowBytes);
        BYTE* out = lines[y];
        BYTE* maskRow = mask != nullptr ? mask + static_cast<size_t>(y) * static_cast<size_t>(width) : nullptr;
        switch (h.bitCount) {
            case 1: memcpy(out, in, static_cast<size_t>(image->GetWidthBytes())); break;
            case 4:
                for (int x = 0; x < width; ++x) out[x] = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
                break;
            case 8: memcpy(out, in, static_cast<size_t>(width)); break;
            case 16:
            case 24:
            case 32:
                // 32-bit rows carry alpha (a bit-field file's alpha mask, else the
                // fourth byte); 16-bit ones only under a bit-field alpha mask.
                direct.Read(in, width, out, h.bitCount == 32 || bitfields ? maskRow : nullptr);
                break;
        }
    }
}

// Run-length data: a count byte and a value byte give count pixels (RLE4: the
// value's two nibbles in turn); a zero count introduces an escape: 0 ends the row,
// 1 ends the bitmap (the rows not reached stay 0), 2 is a delta (two bytes: pixels
// to the right, rows up; the pixels passed over stay 0), 3 and more an absolute
// run of that many pixels, padded to an even number of bytes. Pixels beyond the
// end of their row are dropped, a delta to the right stops at the row's end, one
// past the last row ends the bitmap, and data after the last row is not read.
void CBMPDecoder::ReadRleRows(CDataSource& source, int width, int height, bool nibbles, bool topDown) {
    BYTE** const lines = GetImage()->GetLineArray();
    int row = 0;
    int x = 0;
    while (row < height) {
        BYTE* out = lines[topDown ? row : height - 1 - row];
        const int count = source.GetNextByte();
        if (count != 0) {
            const int value = source.GetNextByte();
            const int n = std::min(count, width - x);
            if (nibbles) {
                for (int i = 0; i < n; ++i) out[x + i] = static_cast<BYTE>((i & 1) ? value & 0x0F : value >> 4);
            } else {
                memset(out + x, value, static_cast<size_t>(n));
            }
            x += n;
            continue;
        }
        const int escape = source.GetNextByte();
        if (escape == 0) {
            ++row;
            x = 0;
        } else if (escape == 1) {
            return;
        } else if (escape == 2) {
            const int right = source.GetNextByte();
            const int up = source.GetNextByte();
            x = std::min(x + right, width);
            row = up >= height - row ? height : row + up;
        } else {
            const int bytes = nibbles ? (escape + 1) / 2 : escape;
            const unsigned char* in = source.ReadBlock(bytes + (bytes & 1));
            const int n = std::min(escape, width - x);
            if (nibbles) {
                for (int i = 0; i < n; ++i) out[x + i] = static_cast<BYTE>((i & 1) ? in[i >> 1] & 0x0F : in[i >> 1] >> 4);
            } else {
                memcpy(out + x, in, static_cast<size_t>(n));
            }
            x += n;
        }
    }
}

}  // namespace QOR
