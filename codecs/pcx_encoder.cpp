/*
 * Writes 8-bit and 24-bit images as run-length coded pictures, one to a file or several behind a
 * table of offsets. Each image line is split into planes in a scanline buffer, where a plane's row
 * is padded to an even length and coded by itself; an 8-bit image is followed by its palette. The
 * multi-page encoder collects the coded pages in a memory buffer, because their lengths must be
 * known before the table can be written.
 */
#include "codecs/pcx_encoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "codecs/byte_order.h"
#include "codecs/pcx_format.h"
#include "codecs/srgb_conversion.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace {

constexpr int kPcxVersion = 5;
constexpr int kPcxDpi = 96;
constexpr int kMaxPcxSide = 65536;  // xmax and ymax hold width - 1 and height - 1
constexpr int kMaxBytesPerLine = 65535;
const char* const kWriteError = "PCX write error!";

void WriteOrThrow(CDataSource& target, const void* data, size_t length) {
    if (length > 0 && !target.Write(static_cast<const char*>(data), static_cast<int>(length))) {
        ThrowEncoderError(kCodecErrorPcxWrite, kWriteError);
    }
}

void AppendRun(BYTE value, int count, std::vector<BYTE>& out) {
    if (count == 0) return;
    // The two top bits mark a count byte, so a lone value from C0 up needs one too: C8 becomes C1
    // C8. Counts must fit the low six bits.
    if (count == 1 && value < 0xC0) {
        out.push_back(value);
        return;
    }
    out.push_back(static_cast<BYTE>(0xC0 | count));
    out.push_back(value);
}

}  // namespace

void EncodePcxPlane(const BYTE* bytes, int length, std::vector<BYTE>& out) {
    if (length <= 0) return;
    BYTE last = bytes[0];
    int count = 1;
    for (int i = 1; i < length; ++i) {
        // 05 05 05 09 becomes C3 05 09. A run that reaches the limit is written out, and the same
        // value starts a new one.
        if (bytes[i] == last && count < kPcxMaxRun) {
            ++count;
            continue;
        }
        AppendRun(last, count, out);
        last = bytes[i];
        count = 1;
    }
    // The loop writes a run only when the next begins, so the last one is still pending.
    AppendRun(last, count, out);
}

namespace {

// image as a PCX file into target.
void WritePcx(CQORImg* image, CDataSource& target) {
    const int bits = image->GetBitsPerPixel();
    if (bits != 8 && bits != 24) ThrowEncoderError(kCodecErrorPcxWrite, "PCX export requires 8 or 24bpp image!");
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    // Rounded up to even: width 5 gives 6. Width 65535 gives 65536, which is refused below, so
    // 65534 is the widest picture.
    const int64_t bytesPerLine = (static_cast<int64_t>(width) + 1) / 2 * 2;
    // A picture the 16-bit size fields cannot describe is refused.
    if (width > kMaxPcxSide || height > kMaxPcxSide || bytesPerLine > kMaxBytesPerLine) {
        ThrowEncoderError(kCodecErrorPcxWrite, kWriteError);
    }
    const int planes = bits == 24 ? 3 : 1;

    CPcxHeader h;
    h.manufacturer = kPcxManufacturer;
    h.version = kPcxVersion;
    h.encoding = kPcxRunLengthEncoding;
    h.bitsPerPixel = 8;
    h.xMax = width - 1;
    h.yMax = height - 1;
    h.dpiX = h.dpiY = kPcxDpi;
    h.planes = planes;
    h.bytesPerLine = static_cast<int>(bytesPerLine);
    h.paletteInfo = 1;
    unsigned char header[kPcxHeaderSize];
    MakePcxHeader(h, header);
    WriteOrThrow(target, header, sizeof header);

    const size_t scanlineSize = static_cast<size_t>(bytesPerLine) * planes;
    // The empty parentheses zero the buffer. The loops write only width bytes per plane, so the
    // padding byte of an odd width stays 0 in every row.
    std::unique_ptr<BYTE[]> scanline(new (std::nothrow) BYTE[scanlineSize]());
    if (!scanline) ThrowEncoderError(kCodecErrorOutOfMemory, "Out of memory allocating scanline buffer.");
    std::vector<BYTE> codes;
    for (int y = 0; y < height; ++y) {
        const BYTE* in = image->GetLine(y);
        if (planes == 1) {
            memcpy(scanline.get(), in, static_cast<size_t>(width));
        } else {
            for (int x = 0; x < width; ++x, in += 3) {
                // With 6 bytes per line, pixel 2 goes to offsets 2, 8 and 14; CPCXDecoder joins
                // the planes in the same order.
                for (int i = 0; i < 3; ++i) scanline[static_cast<size_t>(i) * bytesPerLine + x] = in[i];
            }
        }
        // Each plane is coded on its own: no run reaches into the next.
        codes.clear();
        for (int i = 0; i < planes; ++i) {
            EncodePcxPlane(scanline.get() + static_cast<size_t>(i) * bytesPerLine, static_cast<int>(bytesPerLine), codes);
        }
        WriteOrThrow(target, codes.data(), codes.size());
        target.NotifyProgress(static_cast<double>(y) / height);
    }

    if (bits == 8) {
        const CImgPalette& palette = image->GetPalette();
        // The trailer holds exactly 256 entries, so a shorter palette cannot fill it.
        if (palette.GetCount() != 256 || palette.GetEntries() == nullptr) {
            ThrowEncoderError(kCodecErrorPcxWrite, "PCX write error! Invalid Palette");
        }
        BYTE trailer[1 + kPcxPaletteBytes];
        // Comes directly after the last code, where ReadTrailingPalette looks first.
        trailer[0] = kPcxPaletteMarker;
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& e = palette.GetEntries()[i];
            trailer[1 + 3 * i] = e.rgbRed;
            trailer[2 + 3 * i] = e.rgbGreen;
            trailer[3 + 3 * i] = e.rgbBlue;
        }
        WriteOrThrow(target, trailer, sizeof trailer);
    }
}

}  // namespace

void CPCXEncoder::EncodeImage(CDataSource& target, int* written) {
    WritePcx(GetImage(), target);
    WarnFormatHoldsNoProfile(*GetImage(), "PCX");
    *written = target.GetSize();
}

// ---- DCX ----------------------------------------------------------------------------------

void CDCXEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    EncodeImages(&image, 1, target, 0, written);
}

void CDCXEncoder::EncodeImages(CQORImg** images, int count, CDataSource& target, int, int* written) {
    if (count < 1) ThrowTextException("Invalid number of pages");
    if (count > kDcxMaxPages) {
        ThrowTextExceptionFormat("DCX files are limited to a maximum of %d pages!", kDcxMaxPages);
    }
    // The pages are coded first, so that the table is written before them and the
    // target need not seek back (a growing buffer cannot).
    CDataSource pages;
    pages.OpenGrowableBuffer();
    // The magic, one offset per page and a closing zero: 3 pages take 20 bytes. The vector starts
    // as zeros, so the last entry needs no write.
    const uint32_t tableBytes = 4 + 4 * (static_cast<uint32_t>(count) + 1);
    std::vector<unsigned char> table(tableBytes, 0);
    PutLittleEndian32(table.data(), kDcxMagic);
    for (int i = 0; i < count; ++i) {
        // Taken before the page is coded, while the buffer's size is still the page's start: with
        // 3 pages and a first one of 500 bytes, the second gets 20 + 500 = 520.
        PutLittleEndian32(table.data() + 4 + 4 * i, tableBytes + static_cast<uint32_t>(pages.GetSize()));
        WritePcx(images[i], pages);
    }
    target.WriteChecked(reinterpret_cast<const char*>(table.data()), static_cast<int>(table.size()));
    std::vector<char> data(static_cast<size_t>(pages.GetGrowableBuffer().GetSize()));
    pages.GetGrowableBuffer().CopyTo(reinterpret_cast<unsigned char*>(data.data()));
    if (!data.empty()) target.WriteChecked(data.data(), static_cast<int>(data.size()));
    for (int i = 0; i < count; ++i) WarnFormatHoldsNoProfile(*images[i], "DCX");
    *written = target.GetSize();
}

}  // namespace QOR
