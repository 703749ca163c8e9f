/*
 * Turns one picture of an icon or cursor file into a 24-bit image. Reading the header and decoding
 * both start by choosing an entry: the directory is read, the first bytes of each entry are
 * probed, the best one is picked and its properties are set on the image. Nothing chosen is kept
 * between the two calls, so decoding repeats the choice and needs the source at the start of the
 * directory again. It then copies the entry's data out and draws it either as a bitmap with its
 * mask or through the PNG decoder. Bad data leaves by an exception.
 */
#include "codecs/ico_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "codecs/bmp_format.h"
#include "codecs/byte_order.h"
#include "codecs/png_decoder.h"
#include "foundation/checked_math.h"
#include "image/img_transparency.h"
#include "platform/bit_field.h"

namespace QOR {

namespace {

constexpr int kDirectoryEntrySize = 16;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// What an entry's first bytes must hold to be chosen: a PNG's signature and IHDR,
// or a 40-byte info header.
constexpr int kEntryProbeBytes = 40;

const char* const kInvalidIconData = "Decoding Icon: Invalid Icondata.";

[[noreturn]] void ThrowInvalidIconData() { ThrowDecoderError(kCodecErrorUnsupported, kInvalidIconData); }

// Samples per pixel of a PNG colour type.
int PngChannels(int colorType) {
    // Grey and palette pictures (types 0 and 3) hold one sample a pixel; an unknown type also
    // counts as one and is not refused here.
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Adding 127 before the division rounds to the nearest value: c 100 at alpha 128 gives (12800 +
// 32385 + 127) / 255 = 177. Alpha 255 returns c unchanged and alpha 0 returns 255.
BYTE OverWhite(BYTE c, BYTE alpha) { return static_cast<BYTE>((c * alpha + 255 * (255 - alpha) + 127) / 255); }

}  // namespace

// Appends the entries in directory order, which decides ties in SelectEntry. The source is left
// wherever the last probe ended, so a caller must seek before reading on. One bad entry fails the
// whole file, even if another would have been chosen.
void CIconDecoder::ReadIconDirectory(CDataSource& source, std::vector<Entry>& entries) {
    entries.clear();
    const int start = source.Tell();
    const unsigned char* p = source.ReadBlock(6);
    const int reserved = GetLittleEndian16(p);
    const int type = GetLittleEndian16(p + 2);
    const int count = GetLittleEndian16(p + 4);
    if (iconFlag_ && (reserved != 0 || type != 1)) {
        ThrowDecoderError(kCodecErrorStructure, "Icon decoder: This isn't an Icon.");
    }
    if (!iconFlag_ && (reserved != 0 || type != 2)) {
        ThrowDecoderError(kCodecErrorStructure, "Cursor decoder: This isn't a Cursor.");
    }
    // The loop below seeks and reads elsewhere in the source, so the directory is copied out
    // first. The count is 16 bits, which keeps the copy under 1 MB plus nothing worth bounding
    // further: 65535 x 16 = 1,048,560 bytes.
    std::vector<unsigned char> directory(static_cast<size_t>(count) * kDirectoryEntrySize);
    if (count > 0) memcpy(directory.data(), source.ReadBlock(count * kDirectoryEntrySize), directory.size());

    const int64_t fileSize = source.GetSize();
    for (int i = 0; i < count; ++i) {
        Entry e;
        e.size = GetLittleEndian32(&directory[static_cast<size_t>(i) * kDirectoryEntrySize + 8]);
        e.offset = GetLittleEndian32(&directory[static_cast<size_t>(i) * kDirectoryEntrySize + 12]);
        // Added in 64 bits, as an offset may be anything up to 2^32 - 1; a sum past INT32_MAX is
        // refused before the cast that Seek needs.
        const int64_t at = static_cast<int64_t>(start) + e.offset;
        if (at > INT32_MAX || !source.Seek(static_cast<int32_t>(at), 0)) {
            ThrowDecoderError(kCodecErrorOutOfMemory, "Error Seeking in File");
        }
        // The entry's data must lie inside the file.
        if (at + static_cast<int64_t>(e.size) > fileSize) CDataSource::ThrowEndOfData();
        // The probe reads 40 bytes, so a shorter entry would have it read past its own data.
        if (e.size < kEntryProbeBytes) ThrowInvalidIconData();
        const unsigned char* h = source.ReadBlock(kEntryProbeBytes);
        if (memcmp(h, kPngSignature, sizeof kPngSignature) == 0) {
            e.png = true;
            // IHDR's fields follow the 8-byte signature, a 4-byte length and a 4-byte type: width
            // at 16, height at 20, bit depth at 24, colour type at 25. Sizes are stored unsigned
            // and clamped to what an int holds.
            e.width = static_cast<int>(std::min<uint32_t>(GetBigEndian32(h + 16), INT32_MAX));
            e.height = static_cast<int>(std::min<uint32_t>(GetBigEndian32(h + 20), INT32_MAX));
            // Makes PNG entries comparable with bitmap ones: 8 bits of colour type 6 count as 32.
            e.bitCount = h[24] * PngChannels(h[25]);
            e.colorBits = e.bitCount;
        } else {
            const uint32_t headerSize = GetLittleEndian32(h);
            if (headerSize < kInfoHeaderSize) ThrowInvalidIconData();
            const int32_t width = static_cast<int32_t>(GetLittleEndian32(h + 4));
            const int32_t height = static_cast<int32_t>(GetLittleEndian32(h + 8));
            e.width = width;
            // A stored height of 64 means an icon of 32 rows, and a negative one means rows stored
            // top first. Widening before abs keeps -2^31 in range.
            e.height = static_cast<int>(std::abs(static_cast<int64_t>(height) / 2));
            e.bitCount = GetLittleEndian16(h + 14);
            e.colorBits = static_cast<int64_t>(GetLittleEndian16(h + 12)) * e.bitCount;
        }
        entries.push_back(e);
    }
}

// An entry must match or beat the best in width and in colour bits together, so order matters:
// after 16 wide at 32 bits, one 32 wide at 8 bits is passed over, while 48 wide at 32 bits wins.
// Heights are not compared. Negative widths lose to the starting 0.
bool CIconDecoder::SelectEntry(const std::vector<Entry>& entries, Entry* chosen) {
    const Entry* best = nullptr;
    int bestWidth = 0;
    int64_t bestBits = 0;
    for (const Entry& e : entries) {
        if (e.width >= bestWidth && e.colorBits >= bestBits) {
            best = &e;
            bestWidth = e.width;
            bestBits = e.colorBits;
        }
    }
    if (best == nullptr) return false;
    *chosen = *best;
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", iconFlag_ ? "Windows Icon files (ICO)" : "Windows Cursor files (CUR)");
    image->SetPropertyLong("WIDTH", best->width);
    image->SetPropertyLong("HEIGHT", best->height);
    image->SetPropertyLong("COLORDEPTH", best->bitCount);
    return true;
}

CIconDecoder::Entry CIconDecoder::ChooseEntry(CDataSource& source) {
    std::vector<Entry> entries;
    ReadIconDirectory(source, entries);
    Entry chosen;
    if (!SelectEntry(entries, &chosen)) ThrowDecoderError(kCodecErrorUnsupported, "Decoding Icon: Illegal Icon.");
    // The entry's data is copied out whole; a PNG entry is decoded apart (at most
    // 24 bits and a mask byte a pixel) before it is laid over white. An entry may
    // claim 2^31 x 2^31 pixels, whose bytes pass what 64 bits hold.
    chosen.workingBytes = chosen.size;
    if (chosen.png && chosen.width > 0 && chosen.height > 0) {
        // Rows of the decoded picture are padded to four bytes: a width of 5 takes 15 bytes,
        // rounded up to 16. A 48 x 48 entry thus adds 144 x 48 = 6912 bytes of colour and 2304 of
        // mask to its data size.
        const int64_t rowBytes = (static_cast<int64_t>(chosen.width) * 3 + 3) / 4 * 4;
        int64_t colour = 0, mask = 0;
        if (!CheckedMultiply(rowBytes, chosen.height, &colour) || !CheckedMultiply(chosen.width, chosen.height, &mask) ||
            !CheckedAdd(chosen.workingBytes, colour, &chosen.workingBytes) ||
            !CheckedAdd(chosen.workingBytes, mask, &chosen.workingBytes)) {
            ThrowDecoderError(kCodecErrorOutOfMemory, "Decoding Icon: the picture of the PNG entry is too large.");
        }
    }
    return chosen;
}

int CIconDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    const Entry e = ChooseEntry(source);
    SetWorkingBytes(e.workingBytes);
    if (info != nullptr) {
        int depth = 0;
        if (e.png) {
            // The product of depth and samples decides: 4-bit palette gives 8, while 8-bit grey
            // with alpha counts 16 and gives 24.
            depth = e.bitCount == 1 ? 1 : e.bitCount <= 8 ? 8 : 24;
        } else {
            switch (e.bitCount) {
                case 1: depth = 1; break;
                case 4:
                case 8: depth = 8; break;
                case 24:
                case 32: depth = 24; break;
                default: ThrowDecoderError(kCodecErrorUnsupported, "Decoding Icon: Illegal bpp value.");
            }
        }
        *info = CImgFileInfo();
        GetImage()->SetResolution(0, 0, 1);
        info->width = e.width;
        info->height = e.height;
        info->bitsPerPixel = depth;
    }
    return 1;
}

void CIconDecoder::DecodeImage(CDataSource& source, int*) {
    // Entry offsets count from here, and ChooseEntry moves the source, so the position is taken
    // first.
    const int start = source.Tell();
    const Entry e = ChooseEntry(source);
    // The sum fits 32 bits because ReadIconDirectory has checked it for every entry.
    if (!source.Seek(start + static_cast<int32_t>(e.offset), 0)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, "Error Seeking in File");
    }
    // The size was checked against the file's end while the directory was read, so a false size
    // cannot ask for more memory than the file is long.
    std::vector<BYTE> data(e.size);
    memcpy(data.data(), source.ReadBlock(static_cast<int>(e.size)), e.size);
    GetImage()->SetResolution(0, 0, 1);
    if (e.png) {
        DrawPngEntry(data);
    } else {
        DrawBitmapEntry(data);
    }
}

void CIconDecoder::DrawBitmapEntry(const std::vector<BYTE>& data) {
    CBitmapInfoHeader h;
    if (!ReadPackedDibHeader(data.data(), data.size(), &h) || h.size < kInfoHeaderSize) ThrowInvalidIconData();
    const int bits = h.bitCount;
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        h.compression != kCompressionRgb) {
        ThrowInvalidIconData();
    }
    const int64_t width = h.width;
    // The header's height covers the XOR image and the AND mask.
    const int64_t height = std::abs(static_cast<int64_t>(h.height)) / 2;
    if (width <= 0 || height <= 0) ThrowInvalidIconData();
    const bool topDown = h.height < 0;
    // Two counts are kept apart: colors limits which indexes may be looked up, at most 256, while
    // tableBytes skips the whole table as announced. With 300 entries at 8 bits, 256 are usable
    // but the pixels start 1200 bytes after the header.
    const uint64_t colors = std::min<uint64_t>(GetPackedDibColorCount(h), 1u << std::min(bits, 8));
    const uint64_t tableBytes = 4 * static_cast<uint64_t>(GetPackedDibColorCount(h));
    const uint64_t xorRow = DibRowBytes(static_cast<uint64_t>(width), static_cast<uint64_t>(bits));
    const uint64_t andRow = DibRowBytes(static_cast<uint64_t>(width), 1);
    // Header, colour table, XOR image and AND mask must all lie inside the data.
    const uint64_t xorStart = h.size + tableBytes;
    // A 32 x 32 icon of 4 bits with 16 colours has its XOR image at 40 + 64 = 104, its mask at 104
    // + 16 x 32 = 616 and its end at 616 + 4 x 32 = 744. The pointers and loops below rely on this
    // check for their bounds.
    const uint64_t andStart = xorStart + xorRow * static_cast<uint64_t>(height);
    if (andStart + andRow * static_cast<uint64_t>(height) > data.size()) ThrowInvalidIconData();

    const BYTE* table = data.data() + h.size;
    const BYTE* xorBits = data.data() + xorStart;
    const BYTE* andBits = data.data() + andStart;
    // An entry's header declares no alpha: a fourth byte of 0 everywhere is none,
    // and the AND mask draws the icon.
    bool alpha = false;
    // Runs only for 32 bits and stops at the first row with alpha. The answer holds for the whole
    // icon: once set, the AND mask is not consulted for any pixel.
    for (int64_t y = 0; bits == 32 && y < height && !alpha; ++y)
        alpha = ReadAlphaIsAlpha(xorBits + static_cast<uint64_t>(y) * xorRow + 3, static_cast<size_t>(width), 4, false);

    CQORImg* image = GetImage();
    if (!image->Create(static_cast<int>(width), static_cast<int>(height), 24)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
    for (int64_t i = 0; i < height; ++i) {
        // Output rows run from the top, while a positive height stores the bottom row first; the
        // mask follows the same order as the colours.
        const int64_t fileRow = topDown ? i : height - 1 - i;
        const BYTE* xr = xorBits + static_cast<uint64_t>(fileRow) * xorRow;
        const BYTE* ar = andBits + static_cast<uint64_t>(fileRow) * andRow;
        BYTE* out = image->GetLine(static_cast<int>(i));
        for (int64_t x = 0; x < width; ++x, out += 3) {
            BYTE r = 0, g = 0, b = 0, a = 255;
            // Stays -1 for 16 bits and more, which carry their colour directly and skip the table
            // lookup.
            int index = -1;
            switch (bits) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                // At 4 bits, even x takes the high half of the byte.
                case 1: index = (xr[x >> 3] >> (7 - (x & 7))) & 1; break;
                case 4: index = (x & 1) ? xr[x >> 1] & 0x0F : xr[x >> 1] >> 4; break;
                case 8: index = xr[x]; break;
                case 16: {
                    const unsigned v = GetLittleEndian16(xr + 2 * x);
                    Read555(v, &r, &g, &b);
                    break;
                }
                case 24: b = xr[3 * x], g = xr[3 * x + 1], r = xr[3 * x + 2]; break;
                default: b = xr[4 * x], g = xr[4 * x + 1], r = xr[4 * x + 2], a = xr[4 * x + 3]; break;
            }
            // Indexes past the colour table are black.
            if (index >= 0 && static_cast<uint64_t>(index) < colors) {
                b = table[4 * index], g = table[4 * index + 1], r = table[4 * index + 2];
            }
            if (alpha) {
                out[0] = OverWhite(r, a), out[1] = OverWhite(g, a), out[2] = OverWhite(b, a);
                continue;
            }
            // A mask bit of 1 keeps the white background and 0 clears it to black. The XOR then
            // shows the plain colour where cleared, leaves white under black, and inverts the
            // background elsewhere: white on a set bit turns black.
            const BYTE screen = (ar[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF : 0x00;
            out[0] = screen ^ r, out[1] = screen ^ g, out[2] = screen ^ b;
        }
    }
}

void CIconDecoder::DrawPngEntry(const std::vector<BYTE>& data) {
    CQORImg png;
    CDataSource source;
    if (!source.OpenMemory(data.data(), static_cast<int>(data.size()))) ThrowInvalidIconData();
    CPNGDecoder decoder;
    decoder.Decode(&png, source, 0);
    // Size and depth are taken from the decoded picture, not from the entry's probed header.
    const int width = png.GetWidth(), height = png.GetHeight(), bits = png.GetBitsPerPixel();
    const BYTE* mask = png.HasMask() ? png.GetMask() : nullptr;
    const CImgPalette& palette = png.GetPalette();
    // A palette or grey PNG keeps its tRNS alpha per index; indexes past it are opaque.
    BYTE indexAlpha[256];
    std::fill(std::begin(indexAlpha), std::end(indexAlpha), BYTE{255});
    if (bits != 24 && png.GetProperties().Contains("PALETTEALPHA")) {
        const CArraySimple<unsigned char> bytes = png.GetProperties().Get("PALETTEALPHA").GetBytes();
        // A table shorter than 256 leaves the remaining indexes at 255: three bytes set indexes 0
        // to 2 only.
        std::copy_n(bytes.GetData(), std::clamp(bytes.GetSize(), 0, 256), indexAlpha);
    }

    CQORImg* image = GetImage();
    if (!image->Create(width, height, 24)) ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    for (int y = 0; y < height; ++y) {
        const BYTE* in = png.GetLine(y);
        BYTE* out = image->GetLine(y);
        for (int x = 0; x < width; ++x, out += 3) {
            BYTE rgb[3];
            BYTE a = 255;
            if (bits == 24) {
                memcpy(rgb, in + 3 * x, 3);
            } else {
                // One bit a pixel is packed highest bit first; otherwise each pixel is a byte. The
                // index therefore never passes 255, the end of indexAlpha.
                const int index = bits == 1 ? (in[x >> 3] >> (7 - (x & 7))) & 1 : in[x];
                RGBQUAD e{};
                palette.GetEntry(index, e);
                rgb[0] = e.rgbRed, rgb[1] = e.rgbGreen, rgb[2] = e.rgbBlue;
                a = indexAlpha[index];
            }
            // A mask takes precedence over the alpha of the index. It holds one byte a pixel
            // without row padding, unlike the picture's rows.
            if (mask != nullptr) a = mask[static_cast<size_t>(y) * width + x];
            for (int c = 0; c < 3; ++c) out[c] = OverWhite(rgb[c], a);
        }
    }
}

}  // namespace QOR
