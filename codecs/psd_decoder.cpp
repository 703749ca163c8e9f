/*
 * Decodes a PSD document into one picture: frame 0 is the merged composite, frames 1 and up are
 * the layers in file order. ReadStructure walks the sections in sequence and collects palette,
 * layer records and the composite's position in a Structure. DecodeImage moves to the chosen
 * frame, has its channels interleaved into one buffer, converts that where the mode asks for it
 * and attaches it to the image. DecodeChannels records in dataStart_ where the channel data
 * begins, and SeekChannel depends on it, so masks can be read only after the colours.
 */
#include "codecs/psd_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "codecs/packbits.h"
#include "codecs/psd_layer_info.h"
#include "codecs/psd_white_matte.h"
#include "codecs/source_skip.h"
#include "codecs/srgb_conversion.h"
#include "foundation/text_exception.h"
#include "image/save_contents.h"
#include "platform/global_memory.h"
#include "platform/picture_size.h"

namespace QOR {

namespace {

// From the signature at offset 0 to the two bytes of the colour mode at offset 24.
constexpr int kHeaderSize = 26;
// Picture bytes a byte of PackBits data may describe: a repeat of 128 in two bytes.
constexpr uint64_t kPackBitsMaxBytesPerDataByte = 64;
// The smallest layer record: bounds, channel count, blend signature and key,
// opacity, clipping, flags, filler and the extra data length.
constexpr int64_t kMinLayerRecordBytes = 34;

// ReadFileHeader refuses modes outside this list before it asks for a name.
const char* SubtypeOfMode(int mode) {
    switch (mode) {
        case CPSDDecoder::ModeBitmap: return "Black&White";
        case CPSDDecoder::ModeGrayscale: return "Grayscale";
        case CPSDDecoder::ModeIndexed: return "Palette";
        case CPSDDecoder::ModeRgb: return "RGB";
        case CPSDDecoder::ModeCmyk: return "CMYK";
        case CPSDDecoder::ModeDuotone: return "Duotone";
        default: return "";
    }
}

const char* ColorInfoOfMode(int mode) {
    switch (mode) {
        case CPSDDecoder::ModeBitmap: return "Bitmap";
        case CPSDDecoder::ModeGrayscale: return "Grayscale";
        case CPSDDecoder::ModeIndexed: return "Indexed";
        case CPSDDecoder::ModeRgb: return "RGB";
        case CPSDDecoder::ModeCmyk: return "CMYK";
        case CPSDDecoder::ModeDuotone: return "Duotone";
        default: return "unknown";
    }
}

// The image depth a colour mode decodes into, and the channels it reads.
int DepthOfMode(int mode) {
    // The depth follows from the mode alone. CMYK counts as 24 because DecodeImage folds its four
    // inks into three colours before attaching them.
    if (mode == CPSDDecoder::ModeBitmap) return 1;
    return mode == CPSDDecoder::ModeRgb || mode == CPSDDecoder::ModeCmyk ? 24 : 8;
}
// CMYK needs four bytes a pixel while decoding, although the finished image has three.
int ComponentsOfMode(int mode) {
    return mode == CPSDDecoder::ModeRgb ? 3 : mode == CPSDDecoder::ModeCmyk ? 4 : 1;
}

// Differences of two 32-bit bounds can need 33 bits: right 2147483647 minus left -1 is 2147483648,
// which becomes INT32_MAX here instead of wrapping to a negative size.
int ClampToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

void SetGrayRamp(RGBQUAD* palette) {
    for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
}

// Runs one entry operation; its failures leave with the decoder's prefix.
template <typename F>
auto Wrapped(F&& operation) -> decltype(operation()) {
    // Only the text is carried over into the new exception; exceptions of other types pass through
    // unchanged.
    try {
        return operation();
    } catch (const CTextException& e) {
        ThrowTextException((std::string("Error decoding PSD: ") + e.GetText()).c_str());
    }
}

}  // namespace

// ---- Structure ------------------------------------------------------------------------

void CPSDDecoder::ReadFileHeader(CDataSource& source, CPSDHeader& h) {
    const unsigned char* p = source.ReadBlock(kHeaderSize);
    memcpy(h.signature, p, 4);
    h.version = GetBigEndian16(p + 4);
    h.channels = GetBigEndian16(p + 12);
    // A size past INT32_MAX turns negative in the cast, and DecodeImage refuses it together with
    // 0.
    h.rows = static_cast<int>(GetBigEndian32(p + 14));
    h.columns = static_cast<int>(GetBigEndian32(p + 18));
    h.depth = GetBigEndian16(p + 22);
    h.mode = GetBigEndian16(p + 24);
    // The signature is judged first, so a file of another format is reported as such and not by
    // whatever its depth or mode bytes happen to hold.
    if (memcmp(h.signature, "8BPS", 4) != 0 || h.version != 1) ThrowDecoderError(kCodecErrorStructure, "Not a PSD file.");
    if (h.depth == 16 || h.depth == 32) {
        // Valid documents this decoder does not read, not damage.
        ThrowDecoderError(kCodecErrorUnsupported, h.depth == 16 ? "16-bit documents are not read (only 1- and 8-bit ones)."
                                                                : "32-bit documents are not read (only 1- and 8-bit ones).");
    }
    if (h.depth != 1 && h.depth != 8) ThrowDecoderError(kCodecErrorStructure, "Invalid color depth.");
    if ((h.mode < ModeBitmap || h.mode > ModeCmyk) && h.mode != ModeDuotone) {
        ThrowDecoderError(kCodecErrorStructure, "Unsupported image mode.");
    }
    // The properties follow the checks, so a refused header sets none.
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "Adobe Photoshop (PSD)");
    image->SetPropertyText("SUBTYPE", SubtypeOfMode(h.mode));
    image->SetPropertyLong("WIDTH", h.columns);
    image->SetPropertyLong("HEIGHT", h.rows);
    image->SetPropertyLong("COLORDEPTH", h.depth);
    image->SetPropertyText("COLORINFO", ColorInfoOfMode(h.mode));
    image->SetPropertyLong("CHANNELS", h.channels);
    image->SetPropertyLong("VERSION", h.version);
}

// Fills in a default palette for the mode, lets the file's colours replace its entries and leaves
// the source at the image resources. RGB and CMYK get no palette, and their data is passed over by
// its length.
void CPSDDecoder::ReadColorModeData(CDataSource& source, Structure& s) {
    const int64_t length = ReadBigEndian32(source);
    const int mode = s.header.mode;
    if (mode == ModeBitmap) {
        s.palette[0] = RGBQUAD{255, 255, 255, 0};
        s.palette[1] = RGBQUAD{0, 0, 0, 0};
        s.paletteCount = 2;
    } else if (mode == ModeGrayscale || mode == ModeIndexed || mode == ModeDuotone) {
        SetGrayRamp(s.palette);
        s.paletteCount = 256;
    }
    int64_t skip = length;
    // Duotone data is not read as colours: it is skipped, and the picture keeps the grey ramp set
    // above.
    if (length >= 1 && (mode == ModeBitmap || mode == ModeGrayscale || mode == ModeIndexed)) {
        // n reds, then n greens, then n blues; a palette holds the first 256.
        const int64_t n = length / 3;
        if (3 * n > BytesLeft(source)) CDataSource::ThrowEndOfData();
        const unsigned char* p = source.ReadBlock(static_cast<int>(3 * n));
        for (int64_t i = 0; i < std::min<int64_t>(n, 256); ++i) {
            // With 768 bytes n is 256, so entry 5 takes red from byte 5, green from 261 and blue
            // from 517. When n is below 256 the remaining entries keep their defaults.
            s.palette[i] = RGBQUAD{p[2 * n + i], p[n + i], p[i], 0};
        }
        // Bytes beyond three equal runs are passed over, so the walk stays in step.
        skip = length - 3 * n;
    }
    if (!SkipBytes(source, skip)) ThrowDecoderError(kCodecErrorStructure, "Error skipping color data.");
}

// Looks through the resources for the colour profile and the merged picture flag, then returns to
// where it began, so the caller can still skip or walk the section by its length. Damage to the
// list ends the search quietly with what was found so far; without the flag the composite counts
// as real.
bool CPSDDecoder::ReadResourcesOfInterest(CDataSource& source, int64_t length, int mode) {
    const int64_t start = source.Tell();
    const int64_t end = start + std::min(length, BytesLeft(source));
    bool realComposite = true;
    if (end - start < 12) return realComposite;
    // Each resource: signature, id, a name padded to an even length with its length
    // byte, a 32-bit size and the data padded to an even length.
    for (int64_t at = start; end - at >= 12;) {
        if (!source.Seek(static_cast<int32_t>(at), 0)) break;
        const unsigned char* p = source.ReadBlock(7);
        const int id = GetBigEndian16(p + 4);
        // Six bytes of signature and id, then the padded name: an empty name takes 2 bytes and
        // advances by 8, a name of three characters takes 4 and advances by 10.
        at += 6 + ((1 + p[6] + 1) & ~1);
        if (end - at < 4 || !source.Seek(static_cast<int32_t>(at), 0)) break;
        const int64_t size = ReadBigEndian32(source);
        at += 4;
        // A size that runs past the section cannot be followed to a next resource, so the search
        // stops.
        if (size > end - at) break;
        if (id == kPsdIccProfileResource && size > 0) {
            const unsigned char* profile = source.ReadBlock(static_cast<int>(size));
            // An indexed picture's palette holds RGB colours, so its profile is matched against
            // RGB; bit maps and duotones are matched as grey.
            const char* space = mode == ModeRgb || mode == ModeIndexed ? "RGB " : mode == ModeCmyk ? "CMYK" : "GRAY";
            SetEmbeddedProfile(*GetImage(), profile, static_cast<size_t>(size));
            KeepProfileThatFits(*GetImage(), space);
        } else if (id == kPsdVersionInfoResource && size >= 5) {
            // A version, then whether the composite is the real merged picture.
            realComposite = source.ReadBlock(5)[4] != 0;
        }
        // The padding byte is not part of the size: 5 bytes of data advance by 6.
        at += size + (size & 1);
    }
    if (!source.Seek(static_cast<int32_t>(start), 0)) CDataSource::ThrowEndOfData();
    return realComposite;
}

void CPSDDecoder::ReadImageResources(CDataSource& source, Structure& s) {
    const int64_t length = ReadBigEndian32(source);
    // Without resources realComposite keeps its default.
    if (length == 0) return;
    s.realComposite = ReadResourcesOfInterest(source, length, s.header.mode);
    // The search above ran whatever this setting says, as the profile is wanted either way. When
    // the setting is off the section is skipped as a whole; when it is on each resource is stepped
    // over singly, and one that does not fit raises an error.
    if (!GetImage()->GetPsdReadImageResources()) {
        if (!SkipBytes(source, length)) ThrowDecoderError(kCodecErrorStructure, "Error skipping image resources.");
        return;
    }
    int64_t consumed = 0;
    while (length - consumed > 8) {
        const unsigned char* p = source.ReadBlock(7);  // key, id, name length
        const int nameLength = p[6];
        // The name with its length byte takes an even number of bytes.
        const int nameBytes = (1 + nameLength + 1) & ~1;
        // The length byte was already read with the seven bytes above, so one byte less remains.
        source.ReadBlock(nameBytes - 1);
        int64_t size = ReadBigEndian32(source);
        size += size & 1;
        // An empty name with 5 bytes of data counts 6 + 2 + 4 + 6 = 18.
        consumed += 6 + nameBytes + 4 + size;
        if (!SkipBytes(source, size)) ThrowTextException("Error skipping image resource data.");
    }
    // A tail of 8 bytes or less is too short for another resource but must still be passed,
    // because the layer section starts behind it.
    if (consumed < length && !SkipBytes(source, length - consumed)) ThrowTextException("Error skipping ImageResource.");
}

// Reads one layer's description in file order and publishes it as properties; its pixels come
// later, behind the records of all layers. The index starts at 0, so the properties named Layer0
// belong to frame 1.
void CPSDDecoder::ReadLayerRecord(CDataSource& source, CPSDLayerRecord& layer, int index) {
    CQORImg* image = GetImage();
    const String prefix = String().Format("Layer%d", index);
    auto key = [&](const char* name) { return prefix.ToStdString() + name; };

    const unsigned char* p = source.ReadBlock(18);
    const int64_t top = static_cast<int32_t>(GetBigEndian32(p));
    const int64_t left = static_cast<int32_t>(GetBigEndian32(p + 4));
    const int64_t bottom = static_cast<int32_t>(GetBigEndian32(p + 8));
    const int64_t right = static_cast<int32_t>(GetBigEndian32(p + 12));
    layer.top = static_cast<int>(top);
    layer.left = static_cast<int>(left);
    // The size can come out zero or negative. That is accepted here, so one such layer does not
    // spoil the others, and refused only when its frame is decoded.
    layer.width = ClampToInt(right - left);
    layer.height = ClampToInt(bottom - top);
    layer.channelCount = GetBigEndian16(p + 16);
    // The record has room for 24 channels; layers never carry that many.
    if (layer.channelCount > kPsdMaxLayerChannels) {
        ThrowDecoderError(kCodecErrorStructure, "Decoding PSD: Too many channels in a layer.");
    }
    p = source.ReadBlock(6 * layer.channelCount);
    for (int c = 0; c < layer.channelCount; ++c, p += 6) {
        // The id is signed: 0 and up are colour channels, while -1 and -2 are the two masks
        // DecodeMasks looks for.
        layer.channels[c].id = static_cast<int16_t>(GetBigEndian16(p));
        // This length includes the channel's two-byte compression code, and later steps use it to
        // find the next channel.
        layer.channels[c].length = GetBigEndian32(p + 2);
    }
    p = source.ReadBlock(16);
    // Any other signature means the walk has lost step with the records, so nothing after it could
    // be trusted.
    if (memcmp(p, "8BIM", 4) != 0) {
        ThrowTextExceptionFormat("Signature was '%.4s' instead of 8BIM", reinterpret_cast<const char*>(p));
    }
    memcpy(layer.blendKey, p + 4, 4);
    // The file stores opacity, and it is kept turned round: 255 becomes 0, 191 becomes 64. The
    // Opacity property below shows this turned value.
    layer.transparency = 255 - p[8];
    layer.clipping = p[9];
    layer.flags = p[10];
    // A set bit of value 2 marks a hidden layer.
    layer.visible = (p[10] & 2) == 0;
    const int64_t extraLength = GetBigEndian32(p + 12);

    image->SetPropertyLong(key("PageX"), layer.left);
    image->SetPropertyLong(key("PageY"), layer.top);
    image->SetPropertyLong(key("PageWidth"), layer.width);
    image->SetPropertyLong(key("PageHeight"), layer.height);
    image->SetPropertyLong(key("Channels"), layer.channelCount);
    image->SetPropertyLong(key("Opacity"), layer.transparency);
    image->SetPropertyText(key("Blendkey"), layer.blendKey);
    image->SetPropertyLong(key("Clipping"), layer.clipping);
    image->SetPropertyLong(key("Flags"), layer.flags);

    // Counts the extra data used up by mask, blending ranges and name, so that the remainder can
    // be handed on at the end.
    int64_t consumed = 0;
    if (extraLength != 0) {
        const int64_t maskLength = ReadBigEndian32(source);
        consumed += 4 + maskLength;
        if (maskLength >= 16) {
            p = source.ReadBlock(16);
            const int64_t maskTop = static_cast<int32_t>(GetBigEndian32(p));
            const int64_t maskLeft = static_cast<int32_t>(GetBigEndian32(p + 4));
            layer.maskTop = static_cast<int>(maskTop);
            layer.maskLeft = static_cast<int>(maskLeft);
            layer.maskHeight = ClampToInt(static_cast<int32_t>(GetBigEndian32(p + 8)) - maskTop);
            layer.maskWidth = ClampToInt(static_cast<int32_t>(GetBigEndian32(p + 12)) - maskLeft);
            image->SetPropertyLong(key("MaskX"), layer.maskLeft);
            image->SetPropertyLong(key("MaskY"), layer.maskTop);
            image->SetPropertyLong(key("MaskWidth"), layer.maskWidth);
            image->SetPropertyLong(key("MaskHeight"), layer.maskHeight);
            // Only the bounds are kept; whatever the mask data holds beyond these 16 bytes is
            // skipped, so the blending ranges are read from the right place.
            if (!SkipBytes(source, maskLength - 16)) CDataSource::ThrowEndOfData();
        } else if (!SkipBytes(source, maskLength)) {
            // Too short for the mask's bounds: passed over whole.
            CDataSource::ThrowEndOfData();
        }
    }
    const int64_t rangesLength = ReadBigEndian32(source);
    consumed += 4 + rangesLength;
    if (!SkipBytes(source, rangesLength)) CDataSource::ThrowEndOfData();

    // One length byte allows at most 255 characters, so with the closing zero the name needs up to
    // 256 bytes.
    const int nameLength = source.GetNextByte();
    memcpy(layer.name, source.ReadBlock(nameLength), static_cast<size_t>(nameLength));
    layer.name[nameLength] = '\0';
    // The name with its length byte fills a multiple of four: 5 characters make 8 bytes, 2 of them
    // padding.
    const int nameBytes = (1 + nameLength + 3) & ~3;
    source.ReadBlock(nameBytes - 1 - nameLength);
    consumed += nameBytes;
    image->SetPropertyText(key("LayerName"), layer.name);

    const int64_t rest = extraLength - consumed;
    // What is left belongs to the tagged blocks behind the name, and the parser is told how many
    // bytes that is.
    if (rest > 0) {
        CPSDAdjustmentLayerParser parser;
        parser.Parse(image, prefix, source, String(""), static_cast<int>(std::min<int64_t>(rest, INT32_MAX)));
    }
}

// Each step relies on the previous one having left the source exactly at the next section. With
// layers present, the source ends at the pixel data of the first one, which is where DecodeImage
// starts counting.
void CPSDDecoder::ReadStructure(CDataSource& source, Structure& s) {
    ReadFileHeader(source, s.header);
    ReadColorModeData(source, s);
    ReadImageResources(source, s);

    int64_t length = ReadBigEndian32(source);
    if (length == 8) {
        ReadBigEndian32(source);
        length = ReadBigEndian32(source);
    }
    // Without a layer section the composite follows right here, so compositePosition stays unset
    // and no seek is needed later.
    if (length == 0) return;
    // Must be taken directly after the length was read, because the length counts from this point.
    s.compositePosition = source.Tell() + length;
    ReadBigEndian32(source);  // layer information length, not used
    // A negative count marks a first alpha channel holding the merged transparency.
    const int16_t signedCount = static_cast<int16_t>(ReadBigEndian16(source));
    s.mergedAlpha = signedCount < 0;
    // A stored -3 means three layers with mergedAlpha set.
    const int count = std::abs(signedCount);
    if (count == 0) return;
    GetImage()->SetPropertyLong("LAYERS", count);
    // Reserves no more than the remaining data could hold, so a false count costs little memory:
    // 340 bytes left allow for 11 records at most.
    s.layers.reserve(static_cast<size_t>(std::min<int64_t>(count, BytesLeft(source) / kMinLayerRecordBytes + 1)));
    for (int i = 0; i < count; ++i) {
        s.layers.emplace_back();
        ReadLayerRecord(source, s.layers.back(), i);
    }
}

int CPSDDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    return Wrapped([&] {
        Structure s;
        CPSDHeader& header = s.header;
        ReadFileHeader(source, header);
        // The profile as a load keeps it, so that what a header read tells counts it;
        // data a load would refuse later leaves the header as it is.
        try {
            ReadColorModeData(source, s);
            ReadResourcesOfInterest(source, ReadBigEndian32(source), header.mode);
        } catch (const CTextException&) {
        }
        if (info != nullptr) {
            *info = CImgFileInfo();
            info->width = header.columns;
            info->height = header.rows;
            // The depth reported is that of the image a decode would produce, not the bits per
            // channel in the file.
            info->bitsPerPixel = DepthOfMode(header.mode);
            int dpiX = 0, dpiY = 0;
            CQORImgBase::ResolutionToDpi(0, 0, 1, dpiX, dpiY);
            info->dpiX = dpiX;
            info->dpiY = dpiY;
        }
        return 1;
    });
}

// The composite counts as one frame beside the layers. The whole structure is walked for this, so
// the layer properties are set as a side effect.
int CPSDDecoder::GetFrameCount(CDataSource& source) {
    return Wrapped([&] {
        Structure s;
        ReadStructure(source, s);
        return static_cast<int>(s.layers.size()) + 1;
    });
}

// ---- Pixels ----------------------------------------------------------------------------

bool CPSDDecoder::SeekChannel(CDataSource& source, const CPSDLayerRecord& layer, int id, int64_t* length) {
    int64_t offset = 0;
    for (int c = 0; c < layer.channelCount; ++c) {
        if (layer.channels[c].id == id) {
            if (dataStart_ + offset > source.GetSize() || !source.Seek(static_cast<int32_t>(dataStart_ + offset), 0)) {
                CDataSource::ThrowEndOfData();
            }
            *length = layer.channels[c].length;
            return true;
        }
        offset += layer.channels[c].length;
    }
    return false;
}

// Decodes one channel into every components-th byte of out, starting at byte k. With 3 components
// and rows of 100, sample 5 of row 2 in channel 1 lands at 600 + 1 + 15 = 616. A null rowCounts
// means that the table of row lengths stands in front of the data, as in layers; the composite
// passes its part of the shared table.
void CPSDDecoder::DecodeChannel(CDataSource& source, int compression, const uint16_t* rowCounts, BYTE* out,
                                int rowBytes, int height, int components, int k, int64_t channelLength) {
    const size_t stride = static_cast<size_t>(rowBytes) * static_cast<size_t>(components);
    if (compression == 0) {
        for (int y = 0; y < height; ++y) {
            const unsigned char* in = source.ReadBlock(rowBytes);
            BYTE* row = out + stride * static_cast<size_t>(y) + static_cast<size_t>(k);
            for (int x = 0; x < rowBytes; ++x) row[static_cast<size_t>(x) * static_cast<size_t>(components)] = in[x];
        }
        return;
    }
    std::vector<uint16_t> ownCounts;
    if (rowCounts == nullptr) {
        // The table takes two bytes a row and must fit both the channel and the file, which is
        // checked before it is read or memory is taken for it.
        if (2 * static_cast<int64_t>(height) > std::min(channelLength, BytesLeft(source))) CDataSource::ThrowEndOfData();
        const unsigned char* p = source.ReadBlock(2 * height);
        ownCounts.resize(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) ownCounts[static_cast<size_t>(y)] = GetBigEndian16(p + 2 * y);
        rowCounts = ownCounts.data();
    }
    for (int y = 0; y < height; ++y) {
        // Rows are packed separately, so each starts at its own count and no run crosses from one
        // row into the next.
        const int count = rowCounts[y];
        const unsigned char* in = source.ReadBlock(count);
        BYTE* row = out + stride * static_cast<size_t>(y) + static_cast<size_t>(k);
        if (!PackBitsDecodeUnits(in, static_cast<size_t>(count), row, static_cast<size_t>(rowBytes),
                                 static_cast<size_t>(components), 1, false)
                 .fitted) {
            ThrowDecoderError(kCodecErrorPsd, "Error decoding RLE!");
        }
    }
}

// Decodes the colour channels of the composite, or of a layer when one is given, into one
// interleaved block. The source must stand at the composite's compression code or at the layer's
// first channel. The alpha handle stays empty when the document has no channel beyond the colours,
// which the caller uses as the test for transparency.
void CPSDDecoder::DecodeChannels(CDataSource& source, const Structure& s, const CPSDLayerRecord* layer, int rowBytes,
                                 int height, int components, CGlobalMemory& block, CGlobalMemory* alpha) {
    const int channels = s.header.channels;
    // The composite's alpha, when asked for, is the channel after the colour ones.
    if (alpha != nullptr && (layer != nullptr || channels <= components)) alpha = nullptr;
    const uint64_t alphaBytes = alpha != nullptr ? static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height) : 0;
    const uint64_t imageBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height) * components;
    // The allocation takes an int. The alpha plane is never larger than the image, so this one
    // test covers both.
    if (imageBytes > INT32_MAX) ThrowDecoderError(kCodecErrorOutOfMemory, "Invalid Size!");

    int compression = 0;
    std::vector<uint16_t> rowCounts;
    uint64_t describable = 0, data = 0;
    if (layer == nullptr) {
        // The composite holds every channel the mode needs, one after another.
        if (channels < components) {
            ThrowDecoderError(kCodecErrorStructure, "Decoding PSD: Fewer channels than the color mode needs.");
        }
        compression = ReadBigEndian16(source);
        if (compression != 0 && compression != 1) {
            ThrowDecoderError(kCodecErrorUnsupported, "Decoding PSD: Illegal compression value.");
        }
        if (compression == 1) {
            // The table lists the rows of every channel in the document, even those not decoded,
            // and must be read whole to reach the data: 100 rows in 4 channels take 800 bytes.
            const int64_t countBytes = 2 * static_cast<int64_t>(height) * channels;
            if (countBytes > BytesLeft(source)) CDataSource::ThrowEndOfData();
            const unsigned char* p = source.ReadBlock(static_cast<int>(countBytes));
            rowCounts.resize(static_cast<size_t>(height) * static_cast<size_t>(channels));
            for (size_t i = 0; i < rowCounts.size(); ++i) rowCounts[i] = GetBigEndian16(p + 2 * i);
            data = static_cast<uint64_t>(BytesLeft(source));
            describable = data * kPackBitsMaxBytesPerDataByte;
        } else {
            describable = data = static_cast<uint64_t>(BytesLeft(source));
        }
    } else {
        int64_t total = 0;
        // Masks and compression codes are counted in as well, which only makes the estimate more
        // generous to the file.
        for (int c = 0; c < layer->channelCount; ++c) total += layer->channels[c].length;
        data = static_cast<uint64_t>(std::min(total, BytesLeft(source)));
        describable = data * kPackBitsMaxBytesPerDataByte;
    }
    // The data must be able to describe the picture before memory is taken for it.
    if (!PictureFitsCodedData(imageBytes + alphaBytes, static_cast<uint64_t>(height), describable, data)) {
        CDataSource::ThrowEndOfData();
    }
    block.Alloc(Platform::GPTR, static_cast<int>(imageBytes));
    BYTE* out = static_cast<BYTE*>(block.GetData());

    // SeekChannel measures from here, so this must be set before the loop and before DecodeMasks
    // runs.
    dataStart_ = source.Tell();
    for (int k = 0; k < components; ++k) {
        if (layer == nullptr) {
            // Composite channels lie directly behind one another, so no seek is needed. Channel k
            // uses the row counts from k * height on: with 100 rows, channel 2 starts at entry
            // 200.
            DecodeChannel(source, compression, compression == 1 ? rowCounts.data() + static_cast<size_t>(k) * height : nullptr,
                          out, rowBytes, height, components, k, 0);
            continue;
        }
        int64_t length = 0;
        // A layer may lack a colour channel; its samples then keep what the newly allocated block
        // held.
        if (!SeekChannel(source, *layer, k, &length)) continue;
        // Each layer channel names its own compression, whereas the composite has a single code
        // for all.
        const int channelCompression = ReadBigEndian16(source);
        if (channelCompression != 0 && channelCompression != 1) {
            ThrowDecoderError(kCodecErrorUnsupported, "Decoding PSD: Illegal compression value.");
        }
        // The two bytes of the compression code have been read but are part of the stored length.
        DecodeChannel(source, channelCompression, nullptr, out, rowBytes, height, components, k, length - 2);
    }
    if (alpha != nullptr) {
        alpha->Alloc(Platform::GPTR, static_cast<int>(alphaBytes));
        // The source now stands just behind the last colour channel, which is where the extra one
        // begins, so this step has to follow the loop. The result is a separate plane of one byte
        // a sample.
        DecodeChannel(source, compression,
                      compression == 1 ? rowCounts.data() + static_cast<size_t>(components) * height : nullptr,
                      static_cast<BYTE*>(alpha->GetData()), rowBytes, height, 1, 0, 0);
    }
}

// Reads a layer's transparency (-1), which has the layer's size, and its own mask (-2), whose
// bounds come from the record and may differ.
void CPSDDecoder::DecodeMasks(CDataSource& source, const CPSDLayerRecord& layer) {
    CQORImg* image = GetImage();
    struct MaskChannel {
        int id, width, height;
    } const masks[] = {{-1, layer.width, layer.height}, {-2, layer.maskWidth, layer.maskHeight}};
    for (const MaskChannel& m : masks) {
        int64_t length = 0;
        // A mask without area or without a channel is simply absent and not an error.
        if (m.width <= 0 || m.height <= 0 || !SeekChannel(source, layer, m.id, &length)) continue;
        const uint64_t bytes = static_cast<uint64_t>(m.width) * static_cast<uint64_t>(m.height);
        if (bytes > INT32_MAX) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory for mask.");
        const uint64_t data = static_cast<uint64_t>(std::min(length, BytesLeft(source)));
        if (!PictureFitsCodedData(bytes, static_cast<uint64_t>(m.height), data * kPackBitsMaxBytesPerDataByte, data)) {
            CDataSource::ThrowEndOfData();
        }
        CGlobalHandle mask(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(bytes)));
        if (mask.Get() == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory for mask.");
        const int compression = ReadBigEndian16(source);
        if (compression != 0 && compression != 1) {
            ThrowDecoderError(kCodecErrorUnsupported, "Decoding PSD: Illegal compression value.");
        }
        DecodeChannel(source, compression, nullptr, static_cast<BYTE*>(mask.Get()), m.width, m.height, 1, 0,
                      length - 2);
        if (m.id == -1) {
            // The handle frees the memory at the end of the loop body unless it is detached, so it
            // lets go only when the image has accepted the mask.
            if (image->AttachMask(mask.Get(), static_cast<int>(bytes))) mask.Detach();
        } else {
            // The second mask carries its own width and height because the image's size does not
            // describe it.
            image->SetMask2Width(m.width);
            image->SetMask2Height(m.height);
            if (image->AttachMask2(mask.Get(), static_cast<int>(bytes))) mask.Detach();
        }
    }
}

void CPSDDecoder::DecodeImage(CDataSource& source, int* param) {
    Wrapped([&] {
        CQORImg* image = GetImage();
        readLayerMasks_ = image->GetPsdMaskOption();
        Structure s;
        ReadStructure(source, s);
        const int layerCount = static_cast<int>(s.layers.size());
        const int frame = GetFrameIndex();
        // With three layers the valid frames are 0 to 3.
        if (frame < 0 || frame > layerCount) {
            ThrowDecoderError(kCodecErrorPsd, "Decoding PSD: Frame index out of bounds.");
        }
        const CPSDLayerRecord* layer = frame == 0 ? nullptr : &s.layers[static_cast<size_t>(frame - 1)];

        if (layer == nullptr) {
            // A negative position means that there was no layer section and the source already
            // stands at the composite.
            if (s.compositePosition >= 0 &&
                (s.compositePosition >= source.GetSize() || !source.Seek(static_cast<int32_t>(s.compositePosition), 0))) {
                CDataSource::ThrowEndOfData();
            }
        } else {
            // Pixel data lies layer after layer, so the channels of all earlier layers are passed
            // over: frame 3 skips the first two.
            for (int i = 0; i < frame - 1; ++i) {
                const CPSDLayerRecord& before = s.layers[static_cast<size_t>(i)];
                if (before.channelCount == 0) continue;
                const int compression = ReadBigEndian16(source);
                if (compression != 0 && compression != 1) {
                    ThrowDecoderError(kCodecErrorUnsupported, "Decoding PSD: Illegal compression value.");
                }
                // The code was only looked at to see that the walk is still in step. It belongs to
                // the first channel's length, so the source goes back before that length is
                // skipped.
                source.Seek(-2, 1);
                for (int c = 0; c < before.channelCount; ++c) {
                    if (!SkipBytes(source, before.channels[c].length)) CDataSource::ThrowEndOfData();
                }
            }
        }

        const int width = layer == nullptr ? s.header.columns : layer->width;
        const int height = layer == nullptr ? s.header.rows : layer->height;
        const int mode = s.header.mode;
        const int depth = DepthOfMode(mode);
        const int components = ComponentsOfMode(mode);
        *param = depth;
        // Layers without area are refused here too, and the test comes before any pixel memory is
        // taken.
        if (width <= 0 || height <= 0 || CQORImgBase::ComputeImageSize(width, height, depth) < 0) {
            ThrowDecoderError(kCodecErrorOutOfMemory, "Invalid Size!");
        }
        // Bytes of one channel's row.
        const int rowBytes = static_cast<int>(Platform::PictureRowBytes(width, depth == 1 ? 1 : 8));

        CGlobalMemory block, alpha;
        // A document without layers (or one that says so) keeps its transparency
        // in the composite's first extra channel. A CMYK composite stores inverted
        // inks, 255 for none: blended over white as the other modes' samples are.
        const bool wantAlpha = (mode == ModeRgb || mode == ModeGrayscale || mode == ModeCmyk) &&
                               (s.layers.empty() || s.mergedAlpha);
        DecodeChannels(source, s, layer, rowBytes, height, components, block, wantAlpha ? &alpha : nullptr);
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (alpha.GetData() != nullptr &&
            KeepsWhiteMatte(static_cast<const BYTE*>(block.GetData()), components,
                            static_cast<const BYTE*>(alpha.GetData()), pixels)) {
            // The composite's colours are stored blended over white where it is
            // partly transparent, unless other writers stored them straight.
            const BYTE* a = static_cast<const BYTE*>(alpha.GetData());
            // This has to happen before the CMYK conversion, since the blending was applied to the
            // stored inks. The alpha moves one byte a pixel while the samples move by the number
            // of components.
            BYTE* samples = static_cast<BYTE*>(block.GetData());
            for (size_t i = 0; i < pixels; ++i, samples += components) {
                for (int c = 0; c < components; ++c) samples[c] = UnblendFromWhite(samples[c], a[i]);
            }
        }
        if (mode == ModeCmyk) {
            // The stored values are inverted inks: each times the inverted black.
            CGlobalMemory rgb;
            rgb.Alloc(Platform::GPTR, CQORImgBase::ComputeImageSize(width, height, qorBpp24));
            const BYTE* in = static_cast<const BYTE*>(block.GetData());
            BYTE* out = static_cast<BYTE*>(rgb.GetData());
            for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
                // An inverted ink of 200 under an inverted black of 128 gives 200 * 128 / 255 =
                // 100; without any ink, 255 and 255 stay 255, which is white.
                for (int c = 0; c < 3; ++c) out[c] = static_cast<BYTE>(in[c] * in[3] / 255);
            }
            // From here on block holds the three-channel picture, and the four-channel one is
            // released with rgb at the end of this scope.
            block.Swap(rgb);
        }
        // Computed from the image depth, not from what was decoded, because a CMYK block has
        // shrunk from four bytes a pixel to three.
        const int size = CQORImgBase::ComputeImageSize(width, height, depth);
        image->Attach(block, size, width, height, depth);
        // The image takes over the buffer only when the call succeeds; detaching then keeps alpha
        // from freeing it a second time.
        if (alpha.GetData() != nullptr &&
            image->AttachMask(alpha.GetHandle(), CQORImgBase::ComputeImageSize(width, height, qorBpp8)))
            alpha.Detach();
        if (layer != nullptr && readLayerMasks_) DecodeMasks(source, *layer);
        // The warning concerns frame 0 alone, since the layers' own pixels are complete without
        // the merged picture.
        if (layer == nullptr && !s.realComposite) {
            // Saved without its merged picture: what stands in its place is blank.
            std::string words = "Warning in PSD decoder: the file holds no merged picture (it was saved without one), "
                                "so the composite is blank";
            if (layerCount > 0) {
                words += layerCount == 1 ? "; its one layer is frame 1"
                                         : "; its " + std::to_string(layerCount) + " layers are frames 1 to " +
                                               std::to_string(layerCount);
            }
            AddImageWarning(*image, words + ";\n");
        }
        image->SetResolution(0, 0, 1);

        CImgPalette& palette = image->GetPalette();
        // RGB and CMYK have no palette entries to copy. The two lines below supply a standard
        // palette where an indexed depth still has too few entries.
        if (s.paletteCount != 0 && palette.CreateForBitDepth(depth)) palette.CopyEntries(s.palette, s.paletteCount);
        if (depth == 1 && palette.GetCount() < 2) palette.SetBlackWhite();
        if (depth == 8 && palette.GetCount() < 256) palette.SetGrayRamp();
        // Comes last because the conversion works on the finished image, with its pixels, palette
        // and embedded profile in place.
        if (image->GetSrgbConversion() != 0) ConvertEmbeddedProfileToSrgb(*image);
        return 0;
    });
}

}  // namespace QOR
