/*
 * Reads wireless bitmaps, with ReadWbmpHeader as the one parser behind all three entry points.
 * ReadHeader turns its result into file information, Probe keeps only the verdict on whether
 * header and rows fill the data, and DecodeImage goes on to read the rows. The decode relies on
 * the parser leaving the source at the first row.
 */
#include "codecs/wbmp_decoder.h"

#include <cstdint>

#include "codecs/decode_limits.h"
#include "codecs/wbmp_format.h"

namespace QOR {

namespace {

[[noreturn]] void ThrowInvalid() { ThrowDecoderError(kCodecErrorFormat, "Invalid WBMP type"); }

// Whether exactly height rows of width pixels follow in dataBytes.
bool RowsFillExactly(int64_t width, int64_t height, int64_t dataBytes) {
    // Ten pixels take 2 bytes, so 3 such rows need exactly 6. The 64-bit arguments keep the
    // product of two large sizes from overflowing.
    return WbmpRowBytes(width) * height == dataBytes;
}

}  // namespace

void CWBMPDecoder::ReadWbmpHeader(CDataSource& source, Header* header, bool* whole) {
    const int start = source.Tell();
    unsigned char bytes[kWbmpMaxHeaderBytes];
    const int got = source.Read(bytes, sizeof bytes);
    // Four bytes are the least a header can take, and the single-byte reading below uses bytes[2]
    // and bytes[3] without a further check.
    if (got < 4) ThrowInvalid();
    if (bytes[0] != kWbmpType) ThrowDecoderError(kCodecErrorFormat, "Unsupported WBMP type");

    // bytes[1] is the fixed header field; type 0 has no extension headers.
    int headerBytes = 2;
    int32_t width = 0, height = 0;
    // Width must be read before height, as each call moves headerBytes on. Passing got, not the
    // array size, keeps the parser off bytes that were not read.
    bool valid = ReadWbmpInteger(bytes, got, &headerBytes, &width) &&
                 ReadWbmpInteger(bytes, got, &headerBytes, &height) && width > 0 && height > 0;
    // Counted from where the header starts, so a bitmap that begins later in the source is
    // measured correctly.
    const int64_t fileBytes = static_cast<int64_t>(source.GetSize()) - start;
    // A single-byte size of 128 to 255 reads as the start of a longer integer.
    const bool legacy = ((bytes[2] | bytes[3]) & 0x80) != 0 && bytes[2] != 0 && bytes[3] != 0 &&
                        RowsFillExactly(bytes[2], bytes[3], fileBytes - 4) &&
                        !(valid && RowsFillExactly(width, height, fileBytes - headerBytes));
    // Example: size bytes 200 and 100 read as one multi-byte width, 72 * 128 + 100 = 9316, with
    // the height taken from pixel data. If exactly 25 * 100 = 2500 bytes follow the four header
    // bytes, and the longer reading does not fit as well, the size is 200 by 100.
    if (legacy) {
        width = bytes[2];
        height = bytes[3];
        headerBytes = 4;
        valid = true;
    }
    if (!valid) ThrowInvalid();
    if (whole != nullptr) *whole = bytes[1] == 0 && RowsFillExactly(width, height, fileBytes - headerBytes);
    // The read took the header and maybe some rows: back to the first row.
    if (headerBytes < got) source.Seek(start + headerBytes, 0);

    header->width = width;
    header->height = height;
    CQORImg* image = GetImage();
    // Probe and ReadHeader come through here too, so they also need a bound image and change its
    // properties, even when Probe then answers 0.
    image->SetPropertyText("TYPE", "Wireless Bitmap (WBMP)");
    image->SetPropertyLong("WIDTH", width);
    image->SetPropertyLong("HEIGHT", height);
    image->SetPropertyLong("COLORDEPTH", 1);
    image->SetPropertyLong("CHANNELS", 1);
}

int CWBMPDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    Header h;
    ReadWbmpHeader(source, &h);
    if (info != nullptr) {
        *info = CImgFileInfo();
        info->width = h.width;
        info->height = h.height;
        info->bitsPerPixel = 1;
        int dpiX = 0, dpiY = 0;
        CQORImgBase::ResolutionToDpi(0, 0, 1, dpiX, dpiY);
        info->dpiX = dpiX;
        info->dpiY = dpiY;
    }
    return 1;
}

// The source is not moved back afterwards, so a caller that goes on to read the header must seek
// to the start itself.
int CWBMPDecoder::Probe(CDataSource& source) {
    try {
        Header h;
        bool whole = false;
        ReadWbmpHeader(source, &h, &whole);
        return whole ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void CWBMPDecoder::DecodeImage(CDataSource& source, int* /*param*/) {
    Header h;
    ReadWbmpHeader(source, &h);
    CQORImg* image = GetImage();
    image->SetResolution(0, 0, 1);

    const int64_t rowBytes = WbmpRowBytes(h.width);
    const int64_t left = static_cast<int64_t>(source.GetSize()) - source.Tell();
    // A position past the end would give a negative count, which the unsigned cast would turn into
    // a huge one and so defeat the size check.
    const uint64_t data = left > 0 ? static_cast<uint64_t>(left) : 0;
    if (!PictureFitsCodedData(static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(h.height),
                              static_cast<uint64_t>(h.height), data, data)) {
        CDataSource::ThrowEndOfData();
    }
    if (!image->Create(h.width, h.height, 1)) ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    // Bit 1 is white, whatever palette the image had before.
    image->GetPalette().SetBlackWhite();
    for (int y = 0; y < h.height; ++y) {
        // Rows the file lacks stay zero (black).
        if (source.Read(image->GetLine(y), static_cast<unsigned>(rowBytes)) < rowBytes) break;
        source.NotifyProgress(static_cast<double>(y) / h.height);
    }
}

}  // namespace QOR
