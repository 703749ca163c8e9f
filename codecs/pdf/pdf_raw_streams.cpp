// Raw image streams: one image as the compressed bytes of one kind (TIFF strips,
// PNG IDAT data, PackBits rows, a whole encoded file), and such bytes back into raw
// pixel rows by wrapping them into a TIFF or PNG file in memory.

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "codecs/packbits.h"
#include "codecs/pdf/pdf_encoder.h"
#include "codecs/pdf/pdf_predictor.h"
#include "codecs/png_encoder.h"
#include "codecs/tiff/tiff_encoder.h"
#include "codecs/tiff/tiff_handle.h"
#include "codecs/tiff/tiff_limits.h"
#include "foundation/text_exception.h"
#include "image/img_io_support.h"
#include "image/img_transparency.h"
#include "image/save_contents.h"

namespace QOR {

namespace {

// The data a TIFF file around one raw strip needs besides the strip.
constexpr uint64_t kRawStripFileOverhead = 500000;

std::vector<char> AllocateBuffer(uint64_t size) {
    if (size > static_cast<uint64_t>(INT_MAX)) ThrowEncoderError(kCodecErrorOutOfMemory, "Image too large to encode into memory!");
    try {
        return std::vector<char>(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ThrowEncoderError(kCodecErrorOutOfMemory, kOutOfMemoryText);
    }
}

// What a block holds: a whole file as a save writes it, or the colour samples alone
// (a PDF gives transparency a soft mask of its own; PNG's rows, which the IDAT
// stream takes, keep the alpha the PNG writer gives them).
enum class Road { Save, Samples };

// Saves image as format into memory that grows with what is written; the bytes
// written. The callers applied the format defaults already.
CArraySimple<unsigned char> SaveToBlock(CQORImg& image, int format, Road road) {
    CArraySimple<unsigned char> bytes;
    int written = 0;
    if (road == Road::Save) {
        image.SaveToArray(bytes, static_cast<qorImgFormat>(format), &written);
        return bytes;
    }
    CQORImg samples;
    CQORImg* saved = &image;
    const std::string frameKey = TransparentIndexKey(image);
    if (format != qorImgFormatPng && (image.HasMask() || image.GetMask2() != nullptr ||
                                      image.GetProperties().Contains("PALETTEALPHA") ||
                                      image.GetProperties().Contains(frameKey))) {
        image.CopyForSave(samples);
        samples.FreeMasks();
        samples.GetProperties().Remove("PALETTEALPHA");
        samples.GetProperties().Remove(frameKey);
        saved = &samples;
    }
    if (CBuiltInFormatRules::FindEncoder(format, image.GetGifEnabled()) != nullptr) {
        CDataSource target;
        if (!target.OpenGrowingBlock()) ThrowEncoderError(kCodecErrorOutOfMemory, kOutOfMemoryText);
        // Failures read as a save's do: the encoder's text and the decoder error text.
        try {
            saved->Encode(target, format, &written);
        } catch (const CTextException& e) {
            ThrowJoined(e.GetText(), "; ", GetDecoderErrorText());
        }
        bytes.SetData(target.GetMemory(), target.GetSize());
    } else {
        saved->SaveToArray(bytes, static_cast<qorImgFormat>(format), &written);
    }
    if (saved != &image) KeepWarningsOf(samples, image);
    return bytes;
}

void WriteBytes(CDataSource& target, const CArraySimple<unsigned char>& bytes) {
    if (bytes.GetSize() > 0) target.WriteChecked(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

// A source reading bytes: "Error assigning memory!" when there are none.
void OpenBytes(CDataSource& source, const CArraySimple<unsigned char>& bytes) {
    if (!source.OpenMemory(bytes.GetData(), bytes.GetSize())) {
        ThrowEncoderError(kCodecErrorStructure, "Error assigning memory!");
    }
}

// Bytes of a width x height picture of bits per pixel as the container holds it;
// 0 for sizes it cannot hold.
uint64_t RawImageBytes(int width, int height, int bits) {
    if (width <= 0 || height <= 0) return 0;
    uint64_t rowBytes;
    switch (bits) {
        case 1: rowBytes = (static_cast<uint64_t>(width) + 7) / 8; break;
        case 8: rowBytes = static_cast<uint64_t>(width); break;
        case 16: rowBytes = 2 * static_cast<uint64_t>(width); break;
        case 24: rowBytes = 3 * static_cast<uint64_t>(width); break;
        case 32: rowBytes = 4 * static_cast<uint64_t>(width); break;
        case 48: rowBytes = 6 * static_cast<uint64_t>(width); break;
        default: return 0;
    }
    return rowBytes * static_cast<uint64_t>(height);
}

// Makes image a width x height picture of bits per pixel for encoded data that
// expands at most expansion-fold; a picture the data cannot describe is refused
// before anything is allocated.
void CreateForEncodedData(CQORImg& image, int width, int height, int bits, uint64_t encodedSize, uint64_t expansion) {
    const uint64_t imageBytes = RawImageBytes(width, height, bits);
    if (imageBytes != 0 &&
        !PictureFitsCodedData(imageBytes, static_cast<uint64_t>(height), encodedSize * expansion, encodedSize)) {
        CDataSource::ThrowEndOfData();
    }
    if (!image.Create(width, height, bits)) ThrowDecoderError(kCodecErrorOutOfMemory, image.GetErrorText());
}

void CopyPixels(const CQORImg& image, CArraySimple<unsigned char>& out) {
    out.AssignBytes(reinterpret_cast<const char*>(image.GetImageMemory()), image.GetImageSizeInBytes());
}

}  // namespace

void CPDFEncoder::WriteEncodedImage(CDataSource& target, int format) {
    CQORImg& image = *GetImage();
    // The save applies the defaults to a copy as it goes.
    WriteBytes(target, SaveToBlock(image, format, Road::Save));
}

void CPDFEncoder::WriteEncodedSamples(CDataSource& target, int format) {
    CQORImg& image = *GetImage();
    if (image.GetApplyFormatDefaults() != 0) image.ApplyFormatDefaults(format);
    WriteBytes(target, SaveToBlock(image, format, Road::Samples));
}

void CPDFEncoder::DecodeEncodedImage(int, int, int, int format, const CArraySimple<unsigned char>& encoded,
                                     CArraySimple<unsigned char>& out) {
    CQORImg& image = *GetImage();
    image.LoadFromMemory(encoded.GetData(), encoded.GetSize(), format);
    if (image.GetImageSizeInBytes() >= 1) CopyPixels(image, out);
}

void CPDFEncoder::WritePackBitsData(CDataSource& target) {
    CQORImg& image = *GetImage();
    CPackBitsWriter writer(image.GetImageMemory(), image.GetImageSizeInBytes(), image.GetWidthBytes(), &target);
    writer.Compress();
}

void CPDFEncoder::WriteTiffStripData(CDataSource& target, int) {
    CQORImg& image = *GetImage();
    if (image.GetBitsPerPixel() == qorBpp1) image.MakeMinIsWhite();
    if (image.GetApplyFormatDefaults() != 0) image.ApplyFormatDefaults(qorImgFormatTiff);
    const CArraySimple<unsigned char> file = SaveToBlock(image, qorImgFormatTiff, Road::Samples);

    CDataSource source;
    OpenBytes(source, file);
    CTIFFHandle handle(&image, 0);
    handle.Open(source, "r");
    TIFF* tiff = handle.Get();
    uint64_t* counts = nullptr;
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    if (strips > 0 && !TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts)) {
        ThrowEncoderError(kCodecErrorTiffRead, "Error reading TIFF strip byte counts!");
    }
    uint64_t largest = 0;
    for (uint32_t s = 0; s < strips; ++s) largest = std::max(largest, counts[s]);
    // Our own file: no strip is larger than the file.
    largest = std::min<uint64_t>(largest, static_cast<uint64_t>(file.GetSize()));
    std::vector<BYTE> strip;
    try {
        strip.resize(static_cast<size_t>(largest));
    } catch (const std::bad_alloc&) {
        ThrowEncoderError(kCodecErrorOutOfMemory, "Out of memory allocating TIFF buffer.");
    }
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    for (uint32_t s = 0; s < strips; ++s) {
        const tmsize_t wanted = static_cast<tmsize_t>(std::min<uint64_t>(counts[s], largest));
        if (wanted == 0) continue;
        const tmsize_t got = TIFFReadRawStrip(tiff, s, strip.data(), wanted);
        if (got < 0) ThrowEncoderError(kCodecErrorTiffRead, "Error reading raw TIFF strip!");
        if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(strip.data(), got);
        target.WriteChecked(reinterpret_cast<const char*>(strip.data()), static_cast<int>(got));
    }
    handle.Close();
}

void CPDFEncoder::DecodeTiffCompressedData(int width, int height, int bits, int compression,
                                           const CArraySimple<unsigned char>& encoded,
                                           CArraySimple<unsigned char>& out) {
    if (encoded.GetSize() <= 0) return;
    CQORImg& image = *GetImage();
    const uint64_t size = static_cast<uint64_t>(encoded.GetSize());
    CreateForEncodedData(image, width, height, bits, size, TiffExpansionLimit(compression));
    image.SetTiffCompression(compression);
    image.SetTiffFaxMode(1);
    if (bits == qorBpp1) image.GetPalette().SetBlackWhite();

    std::vector<char> file = AllocateBuffer(size + kRawStripFileOverhead);
    CDataSource target;
    target.OpenMemoryForWrite(file.data(), static_cast<int>(file.size()));
    CTIFFEncoder encoder;
    encoder.BindImage(&image);
    int written = 0;
    encoder.WriteRawStrip(target, encoded.GetData(), encoded.GetSize(), &written);
    image.LoadFromMemory(file.data(), written, qorImgFormatTiff);
    CopyPixels(image, out);
    image.Clear();
}

void CPDFEncoder::DecodeCcittData(int width, int height, int bits, int k, const CArraySimple<unsigned char>& encoded,
                                  CArraySimple<unsigned char>& out) {
    CQORImg& image = *GetImage();
    image.SetTiffGroup3Options(0);
    image.SetTiffGroup4Options(0);
    if (k > 0) image.SetTiffGroup3Options(1);
    DecodeTiffCompressedData(width, height, bits, k < 0 ? 4 : 3, encoded, out);
}

// Decodes one strip of compression without a predictor, then undoes the TIFF
// predictor when asked for.
void CPDFEncoder::DecodeRowsOf(int width, int height, int bits, int compression, int predictor,
                               const CArraySimple<unsigned char>& encoded, CArraySimple<unsigned char>& out) {
    if (predictor != 1 && predictor != 2) ThrowTextExceptionFormat("Unsupported predictor value %d!", predictor);
    // The image's own predictor setting is left as it was.
    CQORImg& image = *GetImage();
    struct KeptPredictor {
        CQORImg& image;
        int value;
        ~KeptPredictor() { image.SetTiffPredictor(value); }
    } kept{image, image.GetTiffPredictor()};
    image.SetTiffPredictor(1);
    DecodeTiffCompressedData(width, height, bits, compression, encoded, out);
    if (predictor != 2 || bits == qorBpp1 || out.GetSize() <= 0) return;
    CPdfPredictorLayout rows;
    rows.predictor = 2;
    rows.colors = bits == qorBpp24 ? 3 : 1;
    rows.columns = width;
    const std::vector<unsigned char> undone =
        UndoPdfPredictor(out.GetData(), static_cast<size_t>(out.GetSize()), rows);
    out.SetData(undone.data(), static_cast<int>(undone.size()));
}

void CPDFEncoder::DecodeLzwData(int width, int height, int bits, const CArraySimple<unsigned char>& encoded,
                                CArraySimple<unsigned char>& out, int predictor) {
    DecodeRowsOf(width, height, bits, 5, predictor, encoded, out);
}

void CPDFEncoder::DecodeFlateData(int width, int height, int bits, const CArraySimple<unsigned char>& encoded,
                                  CArraySimple<unsigned char>& out, int predictor) {
    DecodeRowsOf(width, height, bits, 32946, predictor, encoded, out);
}

void CPDFEncoder::WritePngIdatData(CDataSource& target) {
    CQORImg& image = *GetImage();
    if (image.GetApplyFormatDefaults() != 0) image.ApplyFormatDefaults(qorImgFormatPng);
    const CArraySimple<unsigned char> file = SaveToBlock(image, qorImgFormatPng, Road::Samples);

    CDataSource source;
    OpenBytes(source, file);
    if (!source.Seek(8, 0)) ThrowTextException("Seek in PNG file failed!");
    bool started = false, ended = false;
    for (;;) {
        const unsigned char* header = source.ReadBlock(8);
        const uint32_t length = GetBigEndian32(header);
        const uint32_t type = GetBigEndian32(header + 4);
        if (length > static_cast<uint32_t>(INT_MAX) - 4) ThrowTextException("Seek in PNG file failed!");
        if (type == 0x49444154) {  // IDAT
            if (ended) ThrowTextException("PNG IDAT chunk sequence broken");
            started = true;
            if (length > 0) {
                const unsigned char* data = source.ReadBlock(static_cast<int>(length));
                target.WriteChecked(reinterpret_cast<const char*>(data), static_cast<int>(length));
            }
            if (!source.Seek(4, 1)) ThrowTextException("Seek in PNG file failed!");
        } else if (type == 0x49454E44) {  // IEND
            break;
        } else {
            if (started) ended = true;
            if (!source.Seek(static_cast<int32_t>(length + 4), 1)) ThrowTextException("Seek in PNG file failed!");
        }
    }
}

void CPDFEncoder::DecodePngPredictorData(int width, int height, int bits, int predictor,
                                         const CArraySimple<unsigned char>& encoded,
                                         CArraySimple<unsigned char>& out) {
    if (encoded.GetSize() <= 0) return;
    CQORImg& image = *GetImage();
    const uint64_t size = static_cast<uint64_t>(encoded.GetSize());
    CreateForEncodedData(image, width, height, bits, size, kDeflateMaxExpansion);

    std::vector<char> file = AllocateBuffer(size + kRawStripFileOverhead);
    CDataSource target;
    target.OpenMemoryForWrite(file.data(), static_cast<int>(file.size()));
    CPNGEncoder encoder;
    int written = 0;
    encoder.WriteIdatFile(&image, target, encoded.GetData(), encoded.GetSize(), predictor, &written);
    image.LoadFromMemory(file.data(), written, qorImgFormatPng);
    CopyPixels(image, out);
    image.Clear();
}

}  // namespace QOR
