/*
 * Decodes run-length coded pictures, single or picked from a table of pages. The header decides
 * the depth, and size checks come before the image is created. A reader then expands one scanline
 * at a time, its planes side by side, and each scanline is unpacked into an image line. A
 * 256-colour palette is read last, because it is looked for right after the final code. The paged
 * decoder finds the page's offset, moves the source there and lets a single-picture decoder go on
 * from that position.
 */
#include "codecs/pcx_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "foundation/string.h"

namespace QOR {

namespace {

constexpr int kReadChunk = 100000;
// Two bytes of run-length data give at most 63 bytes.
constexpr uint64_t kRleMaxBytesPerDataByte = 32;

// The run-length reader: decoded bytes on demand, input read in chunks. A run
// may continue into the next row; one that reaches past the image's last byte is
// a structure error.
class CPcxRleReader {
public:
    // total counts decoded bytes, row padding included; the calls to Read must not ask for more
    // than that together.
    CPcxRleReader(CDataSource& source, uint64_t total) : source_(source), left_(total) {}

    // Fills out with the next n decoded bytes.
    void Read(BYTE* out, int n) {
        while (n > 0) {
            if (runCount_ == 0) {
                int b = NextInput();
                if (b >= 0xC0) {
                    // C5 07 gives five 7s; when the row needs only three, the other two wait in
                    // runCount_ for the next Read. A count of 0 uses up its value byte and the
                    // loop fetches another code.
                    runCount_ = b & 0x3F;
                    runValue_ = static_cast<BYTE>(NextInput());
                    // No run is pending here, so left_ is exactly what the image still lacks.
                    if (static_cast<uint64_t>(runCount_) > left_) {
                        ThrowDecoderError(kCodecErrorPcxStructure, "repeat count spans end of image.");
                    }
                    continue;
                }
                runCount_ = 1;
                runValue_ = static_cast<BYTE>(b);
            }
            const int take = std::min(runCount_, n);
            memset(out, runValue_, static_cast<size_t>(take));
            out += take;
            n -= take;
            runCount_ -= take;
            left_ -= static_cast<uint64_t>(take);
        }
    }

    // The next byte of input after the image data, or -1 at the end of the data.
    int NextRawByte() {
        // Both must be spent: bytes may remain in the chunk when the source itself has no more.
        if (position_ == chunkSize_ && !source_.HasMoreData()) return -1;
        return NextInput();
    }
    // The next count bytes of input after the image data; code 11 when they are
    // not all there.
    void ReadRaw(BYTE* out, int count) {
        for (int i = 0; i < count; ++i) out[i] = static_cast<BYTE>(NextInput());
    }

private:
    int NextInput() {
        // The source runs up to a chunk ahead of the decoding, so its own position does not tell
        // where the next code is while the reader is in use.
        if (position_ == chunkSize_) {
            source_.ThrowIfEOF();
            int length = kReadChunk;
            chunk_ = source_.ReadUpTo(&length);
            if (length <= 0) CDataSource::ThrowEndOfData();
            chunkSize_ = length;
            position_ = 0;
        }
        return chunk_[position_++];
    }

    CDataSource& source_;
    uint64_t left_;
    const unsigned char* chunk_ = nullptr;
    int chunkSize_ = 0;
    int position_ = 0;
    int runCount_ = 0;
    BYTE runValue_ = 0;
};

// The image depth of bits per pixel and planes; code 2 for what is not read.
int DepthOf(int bits, int planes) {
    if (bits == 1 && planes == 1) return 1;
    if (bits == 1 && planes > 4) ThrowDecoderError(kCodecErrorUnsupported, "Can't handle image with more than 4 planes.");
    if (bits == 1 && planes >= 2) return 8;
    // Three planes pass here, but DecodeImage then refuses them with a structure error.
    if ((bits == 2 || bits == 4) && (planes == 1 || planes == 3)) return 8;
    if (bits == 8 && planes == 1) return 8;
    if (bits == 8 && planes == 3) return 24;
    // Zero bits or planes also end here, so DecodeImage may divide by bits.
    ThrowDecoderError(kCodecErrorUnsupported, "Can't handle bits per pixel image with planes.");
}

// Reads the 256-colour palette that follows the image data or ends the file.
void ReadTrailingPalette(CDataSource& source, CPcxRleReader& reader, RGBQUAD* palette) {
    BYTE rgb[kPcxPaletteBytes];
    // The byte taken here need not be put back when it is no marker, because the second try seeks
    // to a position counted from the end.
    if (reader.NextRawByte() == kPcxPaletteMarker) {
        reader.ReadRaw(rgb, kPcxPaletteBytes);
    } else {
        const int size = source.GetSize();
        // The size must exceed the palette by the marker byte, which also keeps the offset from
        // going below 0.
        if (size <= kPcxPaletteBytes || !source.Seek(size - kPcxPaletteBytes - 1, 0) ||
            source.GetNextByte() != kPcxPaletteMarker) {
            ThrowDecoderError(kCodecErrorPcxStructure, "bad color map signature.");
        }
        memcpy(rgb, source.ReadBlock(kPcxPaletteBytes), kPcxPaletteBytes);
    }
    for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
}

}  // namespace

void CPCXDecoder::ReadPcxHeader(CDataSource& source, CPcxHeader& h) {
    ParsePcxHeader(source.ReadBlock(kPcxHeaderSize), &h);
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "ZSoft PCX");
    image->SetPropertyLong("WIDTH", h.Width());
    image->SetPropertyLong("HEIGHT", h.Height());
    // For 1 bit and 4 planes this says 4, though the decoded image has 8 bits per pixel.
    image->SetPropertyLong("COLORDEPTH", h.bitsPerPixel * h.planes);
    image->SetPropertyLong("CHANNELS", h.planes);
    image->SetPropertyString("DPIX", String().Format("%dinch", h.dpiX).GetText());
    image->SetPropertyString("DPIY", String().Format("%dinch", h.dpiY).GetText());
    image->SetPropertyText("COMPRESSION", "RLE");
}

int CPCXDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    CPcxHeader h;
    ReadPcxHeader(source, h);
    if (h.manufacturer != kPcxManufacturer || h.encoding != kPcxRunLengthEncoding) return 0;
    if (info != nullptr) {
        *info = CImgFileInfo();
        info->width = h.Width();
        info->height = h.Height();
        int dpiX = 0, dpiY = 0;
        CQORImgBase::ResolutionToDpi(h.dpiX, h.dpiY, 1, dpiX, dpiY);
        info->dpiX = dpiX;
        info->dpiY = dpiY;
        info->bitsPerPixel = h.bitsPerPixel * h.planes;
    }
    return 1;
}

void CPCXDecoder::DecodeImage(CDataSource& source, int* param) {
    CPcxHeader h;
    ReadPcxHeader(source, h);
    if (h.manufacturer != kPcxManufacturer) ThrowDecoderError(kCodecErrorStructure, "Error decoding pcx: Not a PCX file.");
    if (h.encoding != kPcxRunLengthEncoding) ThrowDecoderError(kCodecErrorStructure, "File has unknown encoding scheme.");
    const int bits = h.bitsPerPixel;
    const int planes = h.planes;
    const int depth = DepthOf(bits, planes);
    *param = depth;
    if (planes > 1 && bits > 1 && bits < 8) {
        ThrowDecoderError(kCodecErrorPcxStructure, "Can't handle more than 1 bit per pixel.");
    }
    const int width = h.Width();
    const int height = h.Height();
    // Each plane's row must hold the width; a shorter one would read into the next.
    if (width > 0 && static_cast<int64_t>(h.bytesPerLine) * 8 / bits < width) {
        // A 1-bit row 10 pixels wide needs 2 bytes; with 1 the line holds 8 pixels and is refused.
        ThrowDecoderError(kCodecErrorPcxStructure, "bytes per line too small for the image width.");
    }
    CQORImg* image = GetImage();
    image->SetResolution(h.dpiX, h.dpiY, 1);

    const uint64_t scanline = static_cast<uint64_t>(h.bytesPerLine) * static_cast<uint64_t>(planes);
    // A negative height counts as no rows, so that the conversion to unsigned does not make it
    // huge.
    const uint64_t decoded = scanline * static_cast<uint64_t>(std::max(height, 0));
    // Only what lies after the header can hold codes. With 1000 bytes left, the ceiling passed on
    // is 32000 decoded bytes.
    const int64_t left = static_cast<int64_t>(source.GetSize()) - source.Tell();
    const uint64_t available = left > 0 ? static_cast<uint64_t>(left) : 0;
    if (!PictureFitsCodedData(decoded, static_cast<uint64_t>(std::max(height, 0)), available * kRleMaxBytesPerDataByte,
                              available)) {
        CDataSource::ThrowEndOfData();
    }
    if (!image->Create(width, height, depth)) ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());

    RGBQUAD palette[256] = {};
    // Pixels of up to 4 bits use these colours; for 8 bits per pixel the trailing palette replaces
    // them.
    for (int i = 0; i < 16; ++i) {
        palette[i] = RGBQUAD{h.colorMap[3 * i + 2], h.colorMap[3 * i + 1], h.colorMap[3 * i], 0};
    }
    CPcxRleReader reader(source, decoded);
    std::vector<BYTE> row(static_cast<size_t>(scanline));
    for (int y = 0; y < height; ++y) {
        reader.Read(row.data(), static_cast<int>(scanline));
        BYTE* out = image->GetLine(y);
        const BYTE* in = row.data();
        const int bpl = h.bytesPerLine;
        // The planes lie one after another: with 10 bytes per line, pixel 3 is made of bytes 3, 13
        // and 23.
        if (depth == 24) {
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = in[x];
                out[1] = in[bpl + x];
                out[2] = in[2 * bpl + x];
            }
        } else if (planes == 1) {
            switch (bits) {
                case 8: memcpy(out, in, static_cast<size_t>(width)); break;
                case 4:
                    // The left pixel is in the high half: 5A gives 5, then 10.
                    for (int x = 0; x < width; ++x) out[x] = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
                    break;
                case 2:
                    // Four pixels per byte, from the top bits down: 1B gives 0, 1, 2, 3.
                    for (int x = 0; x < width; ++x) out[x] = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                    break;
                default: memcpy(out, in, static_cast<size_t>(image->GetWidthBytes())); break;
            }
        } else {
            // Bit i of a pixel's index comes from plane i.
            memset(out, 0, static_cast<size_t>(width));
            // The line must start as zeros because the bits are ORed in. Pixel 10 is tested with
            // mask 0x20 in byte 1 of each plane; set in planes 0 and 2, it gives index 5.
            for (int plane = 0; plane < planes; ++plane) {
                const BYTE* p = in + static_cast<size_t>(plane) * bpl;
                for (int x = 0; x < width; ++x) {
                    if (p[x >> 3] & (0x80 >> (x & 7))) out[x] |= static_cast<BYTE>(1 << plane);
                }
            }
        }
        source.NotifyProgress(static_cast<double>(y) / height);
    }

    if (depth == 1) {
        image->GetPalette().SetBlackWhite();
    } else if (depth == 8) {
        // Must follow the row loop: Read has then used up the last run, and the reader stands
        // right behind the final code.
        if (bits == 8) ReadTrailingPalette(source, reader, palette);
        image->GetPalette().CreateForBitDepth(8);
        image->GetPalette().CopyEntries(palette, bits == 8 ? 256 : 16);
    }
}

// ---- DCX ----------------------------------------------------------------------------------

void CDCXDecoder::ReadPageTable(CDataSource& source, std::vector<uint32_t>& pages) {
    pages.clear();
    if (ReadLittleEndian32(source) != kDcxMagic) ThrowDecoderError(kCodecErrorStructure, "Not a DCX file!");
    // A zero offset ends the table and is not counted, so a table with the maximum number of pages
    // still needs one.
    for (uint32_t offset = ReadLittleEndian32(source); offset != 0; offset = ReadLittleEndian32(source)) {
        if (static_cast<int>(pages.size()) == kDcxMaxPages) {
            ThrowDecoderError(kCodecErrorStructure,
                              String().Format("DCX file format allows a maximum of %d pages!", kDcxMaxPages).GetText());
        }
        pages.push_back(offset);
    }
    GetImage()->SetPropertyLong("FRAMES", static_cast<qlong>(pages.size()));
}

void CDCXDecoder::SeekToFrame(CDataSource& source, const std::vector<uint32_t>& pages) {
    const int frame = GetFrameIndex();
    if (frame < 0 || frame >= static_cast<int>(pages.size())) {
        ThrowDecoderError(kCodecErrorStructure, "Frame index out of range!");
    }
    // Seek gets a signed 32-bit offset; a larger value would turn negative in the cast.
    if (pages[frame] > INT32_MAX || !source.Seek(static_cast<int32_t>(pages[frame]), 0)) {
        ThrowDecoderError(kCodecErrorStructure, "Invalid frame offset!");
    }
}

int CDCXDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    std::vector<uint32_t> pages;
    ReadPageTable(source, pages);
    SeekToFrame(source, pages);
    // The page decoder starts at the source's current position, so SeekToFrame must come first.
    CPCXDecoder page;
    return page.GetInfo(GetImage(), source, info);
}

void CDCXDecoder::DecodeImage(CDataSource& source, int* param) {
    std::vector<uint32_t> pages;
    ReadPageTable(source, pages);
    SeekToFrame(source, pages);
    CPCXDecoder page;
    page.Decode(GetImage(), source, *param);
}

int CDCXDecoder::GetFrameCount(CDataSource& source) {
    std::vector<uint32_t> pages;
    ReadPageTable(source, pages);
    return static_cast<int>(pages.size());
}

}  // namespace QOR
