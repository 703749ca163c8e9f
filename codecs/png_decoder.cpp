#include "codecs/png_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "codecs/png_library.h"
#include "codecs/srgb_conversion.h"
#include "image/data_source.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "platform/global_memory.h"
#include "platform/picture_size.h"

namespace QOR {

namespace {

constexpr int kPngDataError = kCodecErrorUnsupported;

// libpng's allocations for one reader: plain malloc and free, noting whether one
// failed so that the error libpng raises for it becomes the codecs' own. Beside
// them, libpng's warnings about the colour profile chunk (one it dropped as damaged
// or beyond its limit), which the image keeps.
struct CPngMemory {
    bool failed = false;
    std::vector<std::string> profileWarnings;
};

png_voidp PngMalloc(png_structp png, png_alloc_size_t size) {
    void* block = malloc(size);
    if (block == nullptr) static_cast<CPngMemory*>(png_get_mem_ptr(png))->failed = true;
    return block;
}

void PngFree(png_structp, png_voidp block) { free(block); }

void PngDecoderError(png_structp png, png_const_charp message) {
    if (static_cast<CPngMemory*>(png_get_mem_ptr(png))->failed) {
        SetDecoderErrorText(kOutOfMemoryText);
        LeavePngWithError(png, kCodecErrorOutOfMemory, kOutOfMemoryText);
    }
    SetDecoderErrorText(message);
    LeavePngWithError(png, kPngDataError, message);
}

// Warnings about iCCP are kept; the others are of no use to the picture's users.
void PngKeepProfileWarning(png_structp png, png_const_charp message) {
    if (message != nullptr && strncmp(message, "iCCP", 4) == 0)
        static_cast<CPngMemory*>(png_get_mem_ptr(png))->profileWarnings.emplace_back(message);
}

// Exactly length bytes from the data source in the I/O pointer.
void PngReadData(png_structp png, png_bytep data, size_t length) {
    auto* source = static_cast<CDataSource*>(png_get_io_ptr(png));
    if (!CallCatching(PngFailureOf(png), [&] {
            if (length > INT32_MAX) ThrowTextException(kEndOfDataCode, "End of file reached while decoding.\n");
            memcpy(data, source->ReadBlock(static_cast<int>(length)), length);
        })) {
        png_longjmp(png, 1);
    }
}

// The ancillary chunks the decoder reads (names of four letters, each after a NUL);
// libpng keeps tRNS of its own.
const png_byte kReadChunks[] = "pHYs\0iCCP";
constexpr int kReadChunkCount = 2;


// Adam7 passes: first column and row, and their steps.
struct CPass {
    int x, dx, y, dy;
};
constexpr CPass kAdam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                             {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
constexpr CPass kWholeImage = {0, 1, 0, 1};

// The pixels of one pass in a row of colours (1 grey or 3 red, green, blue samples)
// each followed by its alpha go to the image row and the mask row.
void SplitAlphaRow(const png_byte* in, int width, int colours, const CPass& pass, BYTE* samples, BYTE* alpha) {
    for (int x = pass.x; x < width; x += pass.dx) {
        const png_byte* pixel = in + (colours + 1) * x;
        BYTE* out = samples + colours * x;
        for (int c = 0; c < colours; ++c) out[c] = pixel[c];
        alpha[x] = pixel[colours];
    }
}

// A size in words: bytes below 1 KB, else KB or MB with one decimal.
std::string SizeInWords(uint64_t bytes) {
    char text[64];
    if (bytes < 1024) {
        snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    } else {
        snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    }
    return text;
}

// One of libpng's iCCP warnings in the library's words. libpng writes a profile's
// fault as "iCCP: profile '<name>': <value>: <reason>", the value a signature in
// quotes or a number in hexadecimal ending in "h" (the profile's stated size where
// the reason is about its length). leftOut: the warning says why the profile was
// left out of the picture. limit: the most the load would take (PngProfileLimit).
std::string ProfileWarningInWords(const std::string& message, bool leftOut, int64_t limit) {
    std::string rest = message.rfind("iCCP: ", 0) == 0 ? message.substr(6) : message;
    std::string value, reason = rest;
    if (rest.rfind("profile '", 0) == 0) {
        const size_t name = rest.find("': ", 9);
        const size_t colon = name == std::string::npos ? std::string::npos : rest.find(": ", name + 3);
        if (colon != std::string::npos) {
            value = rest.substr(name + 3, colon - name - 3);
            reason = rest.substr(colon + 2);
        }
    }
    std::string size;
    uint64_t stated = 0;
    if (!value.empty() && value.back() == 'h' && value.find_first_not_of("0123456789ABCDEFabcdef") == value.size() - 1) {
        const uint64_t number = std::strtoull(value.c_str(), nullptr, 16);
        const bool isSize = reason.find("length") != std::string::npos || reason == "too short" ||
                            reason == "exceeds application limits";
        if (isSize) {
            stated = number;
            size = SizeInWords(number);
            value.clear();
        } else {
            value = std::to_string(number);
        }
    }
    if (reason == "exceeds application limits") {
        reason = limit >= kPngProfileMostBytes
                     ? "it is larger than the " + SizeInWords(kPngProfileMostBytes) + " that real profiles stay within"
                     : "its stated size is more than the chunk's compressed bytes can inflate to";
    } else if (reason == "too short") {
        reason = "it is too short to be a profile";
    } else if (reason.find("zlib") != std::string::npos || reason.rfind("Z_", 0) == 0) {
        reason = "its compressed data is damaged (" + reason + ")";
    } else if (!value.empty()) {
        reason += " (" + value + ")";
    }
    if (!leftOut) return "iCCP: " + reason;
    return "the embedded ICC profile" + (size.empty() ? "" : " of " + size) + " was left out: " + reason +
           "; colours shown as stored";
}

}  // namespace

struct CPngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_uint_32 resolutionX = 0;
    png_uint_32 resolutionY = 0;
    int unit = 0;  // pHYs unit, 1 metre
    // The unit for CQORImgBase's resolution calls: dots per metre, or none.
    int ResolutionUnit() const { return unit == PNG_RESOLUTION_METER ? 2 : 0; }
};

// libpng's read and info structures over one data source, destroyed with the
// object (also after a failure).
class CPngReader {
public:
    explicit CPngReader(CDataSource& source) {
        structs_.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &failure_, PngDecoderError,
                                                PngKeepProfileWarning, &memory_, PngMalloc, PngFree);
        if (structs_.png == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Error creating PNG read structure!");
        structs_.info = png_create_info_struct(structs_.png);
        if (structs_.info == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Error creating PNG read structure!");
        Run([&] {
            png_set_read_fn(structs_.png, &source, PngReadData);
            // Every ancillary chunk but pHYs and iCCP is skipped unread (a negative
            // count names all that libpng knows, and the default covers unknown
            // ones): libpng takes a chunk's length from the file, reports one too
            // large only as a warning, and allocates it; text chunks would keep it
            // inflating for seconds. The profile is inflated only up to the size
            // its header states, within its own limit.
            png_set_keep_unknown_chunks(structs_.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
            png_set_keep_unknown_chunks(structs_.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kReadChunks, kReadChunkCount);
            // libpng refuses a profile whose header states more than this before
            // it allocates or inflates anything, and stops inflating at the stated
            // size; no other chunk it reads is as large.
            profileLimit_ = PngProfileLimit(FindPngIccpChunk(source).dataBytes);
            png_set_chunk_malloc_max(structs_.png, static_cast<png_alloc_size_t>(profileLimit_));
        });
    }
    CPngReader(const CPngReader&) = delete;
    CPngReader& operator=(const CPngReader&) = delete;

    png_structp Png() const { return structs_.png; }
    const std::vector<std::string>& ProfileWarnings() const { return memory_.profileWarnings; }
    // The most bytes of profile this load takes.
    int64_t ProfileLimit() const { return profileLimit_; }
    png_infop Info() const { return structs_.info; }

    template <typename F>
    void Run(F&& step) {
        RunPng(structs_.png, kPngDataError, "Error reading PNG file!", step);
    }

private:
    CCodecLibraryError failure_;
    CPngMemory memory_;
    int64_t profileLimit_ = 0;
    struct Structs {
        png_structp png = nullptr;
        png_infop info = nullptr;
        ~Structs() {
            if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    } structs_;
};

namespace {

// The colour tRNS names transparent in a picture whose image cannot keep it as the
// alpha of its palette indexes: RGB, and grey of 16 bits (whose 8-bit levels cannot
// tell the key from its neighbours); nullptr for other pictures or none. Such a
// picture loads as 24 bits with a mask, libpng comparing each pixel with the key
// at the file's own depth before it is reduced to 8 bits. A key outside the range
// of 8-bit samples matches no pixel (libpng would compare its low byte only), so
// it is no key.
png_color_16p ColourKeyOf(CPngReader& reader, const CPngHeader& header) {
    png_color_16p colour = nullptr;
    if (png_get_tRNS(reader.Png(), reader.Info(), nullptr, nullptr, &colour) == 0 || colour == nullptr) return nullptr;
    if (header.colorType == PNG_COLOR_TYPE_GRAY) return header.bitDepth == 16 ? colour : nullptr;
    if (header.colorType != PNG_COLOR_TYPE_RGB) return nullptr;
    return header.bitDepth == 16 || std::max({colour->red, colour->green, colour->blue}) <= 255 ? colour : nullptr;
}

}  // namespace

int64_t PngProfileLimit(int64_t iccpChunkBytes) {
    const int64_t most = kPngProfileMostBytes;
    const int64_t inflated =
        iccpChunkBytes >= most / static_cast<int64_t>(kDeflateMaxExpansion)
            ? most
            : std::max<int64_t>(iccpChunkBytes, 0) * static_cast<int64_t>(kDeflateMaxExpansion);
    return std::clamp(inflated, kPngProfileFloorBytes, most);
}

CPngIccpChunk FindPngIccpChunk(CDataSource& source) {
    CPngIccpChunk found;
    const int start = source.Tell();
    try {
        unsigned char head[8];
        if (source.Read(head, 8) != 8 || png_sig_cmp(head, 0, 8) != 0) {
            source.Seek(start, 0);
            return found;
        }
        // Each step passes a chunk of at least 12 bytes, so the walk ends within the
        // file; iCCP comes before the image data.
        while (source.Read(head, 8) == 8) {
            const uint32_t length = GetBigEndian32(head);
            if (length > INT32_MAX || std::memcmp(head + 4, "IDAT", 4) == 0) break;
            if (std::memcmp(head + 4, "iCCP", 4) != 0) {
                const int64_t next = static_cast<int64_t>(source.Tell()) + length + 4;
                if (next > INT32_MAX || !source.Seek(static_cast<int32_t>(next), 0)) break;
                continue;
            }
            // What the file holds of it, whatever its length field claims.
            found.dataBytes = std::min<int64_t>(length, std::max(source.GetSize() - source.Tell(), 0));
            // A keyword of 1 to 79 characters, its NUL, the compression method, then
            // the zlib stream whose first four inflated bytes state the size.
            unsigned char data[160];
            const int got = source.Read(data, static_cast<unsigned>(std::min<uint32_t>(length, sizeof data)));
            const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(data, 0, std::min(got, 80)));
            if (nul == nullptr || nul + 2 > data + got) break;
            unsigned char stated[4];
            z_stream stream{};
            if (inflateInit(&stream) != Z_OK) break;
            stream.next_in = const_cast<unsigned char*>(nul + 2);
            stream.avail_in = static_cast<uInt>(data + got - (nul + 2));
            stream.next_out = stated;
            stream.avail_out = sizeof stated;
            inflate(&stream, Z_SYNC_FLUSH);
            const bool whole = stream.avail_out == 0;
            inflateEnd(&stream);
            if (whole) found.statedBytes = GetBigEndian32(stated);
            break;
        }
    } catch (...) {
    }
    source.Seek(start, 0);
    return found;
}

int64_t PngProfileBytesToHold(CDataSource& source) {
    const CPngIccpChunk chunk = FindPngIccpChunk(source);
    return chunk.statedBytes <= PngProfileLimit(chunk.dataBytes) ? chunk.statedBytes : 0;
}

int CPNGDecoder::Probe(CDataSource& source) {
    try {
        return png_sig_cmp(source.ReadBlock(4), 0, 4) == 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void CPNGDecoder::ReadPngHeader(CPngReader& reader, CPngHeader& header) {
    reader.Run([&] {
        png_read_info(reader.Png(), reader.Info());
        png_get_IHDR(reader.Png(), reader.Info(), &header.width, &header.height, &header.bitDepth,
                     &header.colorType, &header.interlace, nullptr, nullptr);
        png_get_pHYs(reader.Png(), reader.Info(), &header.resolutionX, &header.resolutionY, &header.unit);
    });
    const char* subtype = "";
    switch (header.colorType) {
        case PNG_COLOR_TYPE_GRAY: subtype = header.bitDepth == 1 ? "Black&White" : "Gray"; break;
        case PNG_COLOR_TYPE_RGB: subtype = "RGB"; break;
        case PNG_COLOR_TYPE_PALETTE:
            subtype = header.bitDepth == 1 ? "Palette Black&White" : header.bitDepth == 16 ? "Palette 16bit" : "Palette";
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: subtype = "Gray Alpha"; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: subtype = "RGB Alpha"; break;
        default: break;
    }
    const char* unit = header.unit == PNG_RESOLUTION_METER ? "pixels/meter" : "";
    char dpiX[32], dpiY[32];
    snprintf(dpiX, sizeof dpiX, "%d%s", static_cast<int>(header.resolutionX), unit);
    snprintf(dpiY, sizeof dpiY, "%d%s", static_cast<int>(header.resolutionY), unit);
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "Portable Network Graphics (PNG)");
    image->SetPropertyLong("WIDTH", static_cast<qlong>(header.width));
    image->SetPropertyLong("HEIGHT", static_cast<qlong>(header.height));
    image->SetPropertyLong("COLORDEPTH", header.bitDepth);
    image->SetPropertyText("SUBTYPE", subtype);
    image->SetPropertyText("DPIX", dpiX);
    image->SetPropertyText("DPIY", dpiY);
    if (const png_color_16p key = ColourKeyOf(reader, header)) {
        const std::string samples = header.colorType == PNG_COLOR_TYPE_GRAY
                                        ? std::to_string(key->gray)
                                        : std::to_string(key->red) + " " + std::to_string(key->green) + " " +
                                              std::to_string(key->blue);
        image->SetPropertyText("COLORKEY", samples.c_str());
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(reader.Png(), reader.Info(), &name, &compression, &profile, &length) != 0)
        SetEmbeddedProfile(*image, profile, length);
    const bool kept = profile != nullptr && length > 0;
    bool saidLeftOut = false;
    for (const std::string& warning : reader.ProfileWarnings()) {
        const std::string words = ProfileWarningInWords(warning, !kept && !saidLeftOut, reader.ProfileLimit());
        saidLeftOut = saidLeftOut || !kept;
        AddImageWarning(*image, "Warning in PNG decoder: " + words + ";\n");
    }
}

int CPNGDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    CPngReader reader(source);
    CPngHeader header;
    ReadPngHeader(reader, header);
    if (info == nullptr) return 1;
    *info = CImgFileInfo();
    info->width = static_cast<qlong>(header.width);
    info->height = static_cast<qlong>(header.height);
    info->bitsPerPixel = header.bitDepth;
    int dpiX = 0, dpiY = 0;
    CQORImgBase::ResolutionToDpi(static_cast<int>(header.resolutionX), static_cast<int>(header.resolutionY),
                                 header.ResolutionUnit(), dpiX, dpiY);
    info->dpiX = dpiX;
    info->dpiY = dpiY;
    return 1;
}

namespace {

// tRNS of a palette or grey picture of 1 to 8 bits as the alpha of each palette
// index ("PALETTEALPHA", bytes; indexes past its end are opaque), so that the
// picture's users can lay its transparent pixels over a background. The pixels and
// the palette stay as they are, and no mask is made.
void RecordPaletteAlpha(CPngReader& reader, const CPngHeader& header, CQORImg* image) {
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(reader.Png(), reader.Info(), &alpha, &count, &colour) == 0) return;
    std::vector<unsigned char> entries;
    if (header.colorType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr && count > 0) {
        entries.assign(alpha, alpha + std::min(count, 256));
    } else if (header.colorType == PNG_COLOR_TYPE_GRAY && header.bitDepth <= 8 && colour != nullptr) {
        // The grey level as the image holds it: 1 bit stays an index, 2 and 4 bits
        // are widened to 8 as the rows are.
        const int levels = 1 << header.bitDepth;
        if (colour->gray >= levels) return;
        const int index = header.bitDepth == 1 ? colour->gray : colour->gray * 255 / (levels - 1);
        entries.assign(header.bitDepth == 1 ? 2 : 256, 255);
        entries[static_cast<size_t>(index)] = 0;
    } else {
        return;
    }
    SetPaletteAlpha(*image, entries);
}

}  // namespace

void CPNGDecoder::DecodeImage(CDataSource& source, int*) {
    const int64_t start = source.Tell();
    CPngReader reader(source);
    CPngHeader header;
    ReadPngHeader(reader, header);
    CQORImg* image = GetImage();
    image->SetResolution(static_cast<int>(header.resolutionX), static_cast<int>(header.resolutionY),
                         header.ResolutionUnit());

    const int type = header.colorType;
    const int depth = header.bitDepth;
    const bool keyed = ColourKeyOf(reader, header) != nullptr;
    // Rows of colours and alpha, whose alpha goes to the mask. Grey with alpha (or
    // a colour key) stays grey, 8-bit levels under the grey ramp, so that a grey
    // profile still describes the samples.
    const bool hasAlpha = type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA || keyed;
    const bool greyLevels = type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA;
    const int colours = greyLevels ? 1 : 3;
    const int bits = type == PNG_COLOR_TYPE_PALETTE || (greyLevels && !hasAlpha) ? (depth == 1 ? 1 : 8)
                     : greyLevels                                             ? 8
                                                                              : 24;
    // libpng limits width and height to a million pixels each; Create refuses more
    // bytes than an image holds before it allocates anything.
    const int width = static_cast<int>(header.width);
    const int height = static_cast<int>(header.height);
    // The rows (a filter byte each) must be able to come out of the file's
    // compressed data. A size no image can hold is left to Create, whose refusal
    // names it.
    {
        const uint64_t available = static_cast<uint64_t>(std::max<int64_t>(source.GetSize() - start, 0));
        const int channels = png_get_channels(reader.Png(), reader.Info());
        const uint64_t fileRowBytes = 1 + static_cast<uint64_t>(Platform::PictureRowBytes(header.width, channels * depth));
        const uint64_t rowBytes = static_cast<uint64_t>(Platform::PictureRowBytes(header.width, bits, 4)) +
                                  (hasAlpha ? header.width : 0);
        const uint64_t describableRows = std::min<uint64_t>(available * kDeflateMaxExpansion / fileRowBytes, header.height);
        const uint64_t imageBytes = rowBytes * header.height;
        if (imageBytes <= INT32_MAX &&
            !PictureFitsCodedData(imageBytes, header.height, describableRows * rowBytes, available)) {
            CDataSource::ThrowEndOfData();
        }
    }
    if (!image->Create(width, height, bits)) ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    BYTE* mask = nullptr;
    if (hasAlpha) {
        const int size = CQORImgBase::ComputeImageSize(width, height, qorBpp8);
        HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(size));
        if (block == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory for mask.");
        if (!image->AttachMask(block, size)) {
            Platform::GlobalFree(block);
            ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory for mask.");
        }
        mask = image->GetMask();
    }

    if (greyLevels) {
        // 2 or 256 grey levels; 2- and 4-bit samples are widened to 8 bits below.
        const int count = 1 << bits;
        RGBQUAD entries[256];
        for (int j = 0; j < count; ++j) {
            BYTE level = static_cast<BYTE>(j * 255 / (count - 1));
            entries[j] = RGBQUAD{level, level, level, 255};
        }
        image->GetPalette().SetEntries(entries, count);
    } else if (type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colors = nullptr;
        int count = 0;
        png_get_PLTE(reader.Png(), reader.Info(), &colors, &count);
        RGBQUAD entries[256] = {};
        if (count > 256) count = 256;
        for (int j = 0; j < count; ++j) entries[j] = RGBQUAD{colors[j].blue, colors[j].green, colors[j].red, 255};
        image->GetPalette().CreateForBitDepth(bits);
        image->GetPalette().CopyEntries(entries, count);
    }

    RecordPaletteAlpha(reader, header, image);

    png_structp png = reader.Png();
    size_t rowBytes = 0;
    int passes = 1;
    reader.Run([&] {
        if (depth == 16) png_set_strip_16(png);
        if (depth == 2 || depth == 4) {
            // Grey is widened to 8-bit levels without turning tRNS into alpha (which
            // would double the row); palette indexes are only unpacked.
            if (type == PNG_COLOR_TYPE_GRAY) {
                png_set_expand_gray_1_2_4_to_8(png);
            } else {
                png_set_packing(png);
            }
        }
        if (keyed) png_set_tRNS_to_alpha(png);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, reader.Info());
        rowBytes = png_get_rowbytes(png, reader.Info());
    });
    // libpng writes rowBytes into every row it is given.
    const size_t expected =
        hasAlpha ? static_cast<size_t>(colours + 1) * width : static_cast<size_t>(image->GetWidthBytes());
    if (rowBytes != expected) ThrowDecoderError(kPngDataError, "Unsupported PNG row layout!");

    BYTE** rows = image->GetLineArray();
    if (!hasAlpha) {
        reader.Run([&] {
            png_read_image(png, rows);
            png_read_end(png, nullptr);
        });
    } else {
        // One row of colours and alpha, split pass by pass into the image and its mask.
        std::vector<png_byte> rgba(expected);
        reader.Run([&] {
            for (int p = 0; p < passes; ++p) {
                const CPass& pass = passes == 1 ? kWholeImage : kAdam7[p];
                for (int y = 0; y < height; ++y) {
                    png_read_row(png, rgba.data(), nullptr);
                    if (y >= pass.y && (y - pass.y) % pass.dy == 0) {
                        SplitAlphaRow(rgba.data(), width, colours, pass, rows[y], mask + static_cast<size_t>(y) * width);
                    }
                }
            }
            png_read_end(png, nullptr);
        });
    }
    KeepProfileThatFits(*image, (type & PNG_COLOR_MASK_COLOR) != 0 ? "RGB " : "GRAY");
    if (image->GetSrgbConversion() != 0) ConvertEmbeddedProfileToSrgb(*image);
}

}  // namespace QOR
