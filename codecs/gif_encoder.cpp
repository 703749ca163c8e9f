/*
 * Writes one or several palette images as a GIF89a stream, strictly in file order and without
 * seeking back. CheckImage runs before any output and guarantees the depth of 1 or 8 that the
 * later steps build their sizes on. WriteScreen puts out the global colour table, taken from the
 * first image, and each frame is then a graphic control followed by WriteImage. WriteImage feeds
 * the pixels to one of three encoding methods and closes the data, and the trailer byte ends the
 * file.
 */
#include "codecs/gif_encoder.h"

#include <algorithm>
#include <vector>

#include "codecs/byte_order.h"
#include "codecs/srgb_conversion.h"

namespace QOR {

namespace {

const char* const kIllegalBpp = "Encoding GIF: Illegal bpp value. Require 1bit or 8bit image to export!";
const char* const kNoImageData = "Encoding GIF: No imagedata provided!";
constexpr int kMaxGifSize = 65535;  // sizes and positions are 16-bit fields

void WriteBytes(CDataSource& target, const unsigned char* data, size_t length) {
    // WriteChecked is called only when there is something to write; the length is narrowed to int,
    // which suits the small blocks built here.
    if (length > 0) target.WriteChecked(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

// The colour table of the image's depth: exactly 2 or 256 red, green, blue triples,
// as the table size in the packed bytes announces, from the palette as far as it goes.
std::vector<unsigned char> ColorTable(const CQORImg& image) {
    // Depth 1 gives 2 entries and depth 8 gives 256. The vector starts zeroed, so a missing or
    // short palette still yields a table of full length, as a reader would otherwise take image
    // blocks for colours.
    const int entries = 1 << image.GetBitsPerPixel();
    std::vector<unsigned char> table(3 * static_cast<size_t>(entries), 0);
    const CImgPalette& palette = image.GetPalette();
    const int count = palette.GetEntries() != nullptr ? std::min(palette.GetCount(), entries) : 0;
    for (int i = 0; i < count; ++i) {
        table[3 * i] = palette.GetEntries()[i].rgbRed;
        table[3 * i + 1] = palette.GetEntries()[i].rgbGreen;
        table[3 * i + 2] = palette.GetEntries()[i].rgbBlue;
    }
    return table;
}

}  // namespace

void CGIFEncoder::CheckImage(const CQORImg* image) {
    if (image == nullptr || !image->IsValid()) ThrowEncoderError(kCodecErrorFormat, kNoImageData);
    if (image->GetBitsPerPixel() != 1 && image->GetBitsPerPixel() != 8) ThrowEncoderError(kCodecErrorFormat, kIllegalBpp);
    // Larger sizes do not fit the 16-bit fields: the file would describe another picture.
    if (image->GetWidth() > kMaxGifSize || image->GetHeight() > kMaxGifSize) {
        ThrowEncoderError(kCodecErrorFormat, "Encoding GIF: Image is larger than 65535 pixels!");
    }
}

void CGIFEncoder::EncodeImage(CDataSource& target, int* written) {
    const CQORImg& image = *GetImage();
    // Tested ahead of CheckImage, so an image that is too deep gets the depth message even if it
    // also has no valid pixels.
    if (image.GetBitsPerPixel() >= 9) ThrowEncoderError(kCodecErrorFormat, kIllegalBpp);
    CheckImage(&image);
    WriteScreen(target, image);
    WriteGraphicControl(target, image);
    WriteComments(target, image);
    WriteImage(target, image, false);
    target.WriteByte(0x3B);
    WarnFormatHoldsNoProfile(*GetImage(), "GIF");
    *written = target.GetSize();
}

void CGIFEncoder::EncodeImages(CQORImg** images, int count, CDataSource& target, int /*flag*/, int* written) {
    if (images == nullptr || count <= 0 || images[0] == nullptr) {
        ThrowEncoderError(kCodecErrorFormat, "no imagedata provided!");
    }
    // Checking everything before the first write means an unsuitable later image cannot leave a
    // partly written file behind.
    for (int i = 0; i < count; ++i) CheckImage(images[i]);
    const CQORImg& first = *images[0];
    WriteScreen(target, first);
    WriteLoop(target, first);
    WriteGraphicControl(target, first);
    WriteComments(target, first);
    // The first frame needs no local table because the global one was made from its palette.
    WriteImage(target, first, false);
    for (int i = 1; i < count; ++i) {
        WriteGraphicControl(target, *images[i]);
        // A later frame without a local table has its pixel indexes looked up in the first image's
        // colours, so this suits only images sharing that palette.
        WriteImage(target, *images[i], images[i]->GetGifLocalColorTables() != 0);
    }
    target.WriteByte(0x3B);
    for (int i = 0; i < count; ++i) WarnFormatHoldsNoProfile(*images[i], "GIF");
    *written = target.GetSize();
}

void CGIFEncoder::WriteScreen(CDataSource& target, const CQORImg& image) {
    const int depth = image.GetBitsPerPixel();
    // Bytes not named here start at 0; the last two, background index and aspect ratio, are left
    // that way.
    unsigned char screen[13] = {'G', 'I', 'F', '8', '9', 'a'};
    PutLittleEndian16(screen + 6, static_cast<uint32_t>(image.GetWidth()));
    PutLittleEndian16(screen + 8, static_cast<uint32_t>(image.GetHeight()));
    screen[10] = static_cast<unsigned char>(0x80 | ((depth - 1) << 5) | (depth - 1));
    WriteBytes(target, screen, sizeof screen);
    const std::vector<unsigned char> table = ColorTable(image);
    WriteBytes(target, table.data(), table.size());
}

void CGIFEncoder::WriteLoop(CDataSource& target, const CQORImg& image) {
    const int loop = image.GetGifLoopCount();
    if (loop == 1) return;
    // Bytes 0 to 15 are fixed, 16 and 17 take the count, and byte 18 stays 0 as the block
    // terminator.
    unsigned char extension[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
    PutLittleEndian16(extension + 16, static_cast<uint32_t>(loop - 1));
    WriteBytes(target, extension, sizeof extension);
}

void CGIFEncoder::WriteGraphicControl(CDataSource& target, const CQORImg& image) {
    const int transparent = GifTransparentIndexToSave(image);
    unsigned char extension[8] = {0x21, 0xF9, 4};
    // Bit 0 announces a transparent index and bits 2 to 4 hold the disposal method: a transparent
    // index with disposal 2 gives 1 | 8 = 9.
    extension[3] = static_cast<unsigned char>((transparent != -1 ? 1 : 0) | ((image.GetGifDisposal() & 7) << 2));
    PutLittleEndian16(extension + 4, static_cast<uint32_t>(image.GetGifDelay()));
    // Without transparency the -1 becomes 255 here, which has no effect while bit 0 is clear. Byte
    // 7 stays 0 as the terminator.
    extension[6] = static_cast<unsigned char>(transparent);
    WriteBytes(target, extension, sizeof extension);
}

void CGIFEncoder::WriteComments(CDataSource& target, const CQORImg& image) {
    for (const std::string& comment : image.GetGifComments()) {
        // A comment goes out as one sub-block, whose length byte holds at most 255, so longer text
        // is cut there.
        const size_t length = std::min<size_t>(comment.size(), 255);
        // An empty comment must be skipped: its length byte of 0 would already end the extension,
        // and the 0 written below would be left over as a stray byte.
        if (length == 0) continue;
        const unsigned char head[3] = {0x21, 0xFE, static_cast<unsigned char>(length)};
        WriteBytes(target, head, sizeof head);
        WriteBytes(target, reinterpret_cast<const unsigned char*>(comment.data()), length);
        target.WriteByte(0);
    }
}

void CGIFEncoder::WriteImage(CDataSource& target, const CQORImg& image, bool localTable) {
    const int depth = image.GetBitsPerPixel();
    unsigned char descriptor[10] = {0x2C};
    PutLittleEndian16(descriptor + 1, static_cast<uint32_t>(image.GetGifLeft()));
    PutLittleEndian16(descriptor + 3, static_cast<uint32_t>(image.GetGifTop()));
    PutLittleEndian16(descriptor + 5, static_cast<uint32_t>(image.GetWidth()));
    PutLittleEndian16(descriptor + 7, static_cast<uint32_t>(image.GetHeight()));
    // The low three bits n announce 2 << n entries, so depth 8 gives 0x87 for 256 and depth 1
    // gives 0x80 for 2. This must agree with the length ColorTable returns. A value of 0 means
    // global table, rows in plain order.
    descriptor[9] = static_cast<unsigned char>(localTable ? (depth - 1) | 0x80 : 0);
    WriteBytes(target, descriptor, sizeof descriptor);
    if (localTable) {
        const std::vector<unsigned char> table = ColorTable(image);
        WriteBytes(target, table.data(), table.size());
    }

    // GIF codes start at size 2 even for 1-bit pixels, and CGIFDecoder refuses anything smaller.
    const int minCodeSize = std::max(depth, 2);
    target.WriteByte(minCodeSize);
    CGIFPixelReader pixels(image.GetLineArray(), image.GetWidth(), image.GetHeight(), depth, &target);
    switch (image.GetGifEncodingMethod()) {
        case 0: EncodePlain(pixels, minCodeSize, target); break;
        case 1: EncodeLzw(pixels, minCodeSize, target); break;
        default: EncodeRunLength(pixels, minCodeSize, target); break;
    }
    // The zero-length sub-block that ends the image data; without it a reader would take the next
    // block for more pixels.
    target.WriteByte(0);
}

}  // namespace QOR
