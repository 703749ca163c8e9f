// The exports of the JPEG 2000 filter library (see jpeg2000_filter.h).

#include "runtime/jpeg2000_filter/jpeg2000_filter.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/decode_limits.h"
#include "platform/file_version.h"
#include "runtime/filter_support/filter_support.h"

TINDRAVEL_FILE_VERSION(5, 0, 5, 6);

using namespace QOR;
using namespace QOR::FilterSupport;

namespace {

struct Settings {
    int lossless = 1;
    int jp2InMemory = 1;
    int quality = 99;
    int highDynamicRange = 1;
};
Settings g_Settings;

const unsigned char kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const unsigned char kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

// OPJ_CODEC_JP2, OPJ_CODEC_J2K, or OPJ_CODEC_UNKNOWN for other data.
OPJ_CODEC_FORMAT CodecOf(const unsigned char* data, size_t size) {
    if (size >= sizeof kJp2Signature && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0) {
        return OPJ_CODEC_JP2;
    }
    if (size >= sizeof kCodestreamStart && std::memcmp(data, kCodestreamStart, sizeof kCodestreamStart) == 0) {
        return OPJ_CODEC_J2K;
    }
    return OPJ_CODEC_UNKNOWN;
}

// The library's messages: the first error is kept for the caller.
void KeepError(const char* message, void* user) {
    std::string* text = static_cast<std::string*>(user);
    if (text->empty() && message != nullptr) {
        *text = message;
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    }
}
void Ignore(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecHolder = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamHolder = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImageHolder = std::unique_ptr<opj_image_t, ImageDeleter>;

void SetHandlers(opj_codec_t* codec, std::string* error) {
    opj_set_error_handler(codec, KeepError, error);
    opj_set_warning_handler(codec, Ignore, nullptr);
    opj_set_info_handler(codec, Ignore, nullptr);
}

// ---- Reading from memory ---------------------------------------------------------------

struct MemoryReader {
    const unsigned char* data;
    size_t size;
    size_t position = 0;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T bytes, void* user) {
    MemoryReader* reader = static_cast<MemoryReader*>(user);
    if (reader->position >= reader->size) return static_cast<OPJ_SIZE_T>(-1);
    size_t n = std::min(bytes, reader->size - reader->position);
    std::memcpy(buffer, reader->data + reader->position, n);
    reader->position += n;
    return n;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T bytes, void* user) {
    MemoryReader* reader = static_cast<MemoryReader*>(user);
    if (bytes < 0) {
        if (static_cast<size_t>(-bytes) > reader->position) return -1;
        reader->position -= static_cast<size_t>(-bytes);
        return bytes;
    }
    size_t n = std::min(static_cast<size_t>(bytes), reader->size - std::min(reader->position, reader->size));
    reader->position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekTo(OPJ_OFF_T position, void* user) {
    MemoryReader* reader = static_cast<MemoryReader*>(user);
    if (position < 0 || static_cast<uint64_t>(position) > reader->size) return OPJ_FALSE;
    reader->position = static_cast<size_t>(position);
    return OPJ_TRUE;
}

StreamHolder MakeReadStream(MemoryReader* reader) {
    StreamHolder stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream) return stream;
    opj_stream_set_user_data(stream.get(), reader, nullptr);
    opj_stream_set_user_data_length(stream.get(), reader->size);
    opj_stream_set_read_function(stream.get(), ReadBytes);
    opj_stream_set_skip_function(stream.get(), SkipBytes);
    opj_stream_set_seek_function(stream.get(), SeekTo);
    return stream;
}

// ---- Writing to memory -------------------------------------------------------------------

struct MemoryWriter {
    std::vector<unsigned char> bytes;
    size_t position = 0;
};

OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T bytes, void* user) {
    MemoryWriter* writer = static_cast<MemoryWriter*>(user);
    try {
        if (writer->position + bytes > writer->bytes.size()) writer->bytes.resize(writer->position + bytes);
    } catch (...) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(writer->bytes.data() + writer->position, buffer, bytes);
    writer->position += bytes;
    return bytes;
}

OPJ_OFF_T SkipWritten(OPJ_OFF_T bytes, void* user) {
    MemoryWriter* writer = static_cast<MemoryWriter*>(user);
    if (bytes < 0 && static_cast<size_t>(-bytes) > writer->position) return -1;
    writer->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(writer->position) + bytes);
    return bytes;
}

OPJ_BOOL SeekWritten(OPJ_OFF_T position, void* user) {
    if (position < 0) return OPJ_FALSE;
    static_cast<MemoryWriter*>(user)->position = static_cast<size_t>(position);
    return OPJ_TRUE;
}

// ---- Decoding ------------------------------------------------------------------------------

struct Decoded {
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    int bits = 0;
};

// The sample of component c at picture position (x, y), as 0 .. (1 << prec) - 1.
inline int64_t SampleAt(const opj_image_comp_t& c, uint32_t x, uint32_t y) {
    uint32_t cx = std::min(x / c.dx, c.w - 1);
    uint32_t cy = std::min(y / c.dy, c.h - 1);
    int64_t v = c.data[static_cast<size_t>(cy) * c.w + cx];
    if (c.sgnd) v += int64_t{1} << (c.prec - 1);
    int64_t maximum = (int64_t{1} << c.prec) - 1;
    return std::clamp<int64_t>(v, 0, maximum);
}

inline unsigned ScaleTo(int64_t v, unsigned prec, unsigned targetBits) {
    if (prec == targetBits) return static_cast<unsigned>(v);
    int64_t maximum = (int64_t{1} << prec) - 1;
    int64_t target = (int64_t{1} << targetBits) - 1;
    return static_cast<unsigned>((v * target + maximum / 2) / maximum);
}

// Decodes a JP2 file or codestream; false with error set.
bool Decode(const unsigned char* data, size_t size, Decoded& out, std::string& error) {
    OPJ_CODEC_FORMAT format = CodecOf(data, size);
    if (format == OPJ_CODEC_UNKNOWN) {
        error = "Not a JPEG 2000 file!";
        return false;
    }
    MemoryReader reader{data, size};
    StreamHolder stream = MakeReadStream(&reader);
    CodecHolder codec(opj_create_decompress(format));
    if (!stream || !codec) {
        error = "Out of memory!";
        return false;
    }
    SetHandlers(codec.get(), &error);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return false;
    opj_image_t* raw = nullptr;
    bool headerRead = opj_read_header(stream.get(), codec.get(), &raw);
    ImageHolder image(raw);
    if (!headerRead || !image) {
        if (error.empty()) error = "Can't read the JPEG 2000 header!";
        return false;
    }
    if (image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) {
        error = "Invalid JPEG 2000 picture size!";
        return false;
    }
    uint64_t width = image->x1 - image->x0, height = image->y1 - image->y0;
    for (uint32_t i = 0; i < std::min<uint32_t>(image->numcomps, 4); ++i) {
        const opj_image_comp_t& c = image->comps[i];
        if (c.prec < 1 || c.prec > 16 || c.dx == 0 || c.dy == 0) {
            error = "Unsupported JPEG 2000 component!";
            return false;
        }
    }
    uint32_t components = image->numcomps;
    bool colour = components >= 3;
    bool alpha = components == 2 || components >= 4;
    bool deep = colour && !alpha && image->comps[0].prec > 8 && g_Settings.highDynamicRange != 0;
    int bits = deep ? 48 : alpha ? 32 : colour ? 24 : 8;
    uint64_t imageBytes = RowBytes(bits, width) * height;
    // Decoding also takes 4 bytes per sample of every component inside OpenJPEG.
    uint64_t libraryBytes = width * height * std::min<uint32_t>(components, 4) * 4;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || imageBytes > 0x7FFFFFFF ||
        !ImageFitsCodedData(std::max(imageBytes, libraryBytes), size * uint64_t{1024})) {
        error = "JPEG 2000 picture larger than its data can describe!";
        return false;
    }
    if (components > 4) {
        // Only the first four are used; the others need not be decoded.
        std::vector<OPJ_UINT32> wanted = {0, 1, 2, 3};
        opj_set_decoded_components(codec.get(), 4, wanted.data(), OPJ_FALSE);
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
        if (error.empty()) error = "Error decoding the JPEG 2000 data!";
        return false;
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(image->numcomps, 4); ++i) {
        if (image->comps[i].data == nullptr || image->comps[i].w == 0 || image->comps[i].h == 0) {
            error = "JPEG 2000 component without data!";
            return false;
        }
    }

    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.bits = bits;
    out.pixels.assign(imageBytes, 0);
    const bool ycc = colour && (image->color_space == OPJ_CLRSPC_SYCC);
    unsigned char* p = out.pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (bits == 48) {
                for (int k = 0; k < 3; ++k) {
                    unsigned v = ScaleTo(SampleAt(image->comps[k], x, y), image->comps[k].prec, 16);
                    *p++ = static_cast<unsigned char>(v);
                    *p++ = static_cast<unsigned char>(v >> 8);
                }
                continue;
            }
            unsigned rgb[3];
            if (colour) {
                for (int k = 0; k < 3; ++k) rgb[k] = ScaleTo(SampleAt(image->comps[k], x, y), image->comps[k].prec, 8);
                if (ycc) {
                    double Y = rgb[0], cb = rgb[1] - 128.0, cr = rgb[2] - 128.0;
                    double r = Y + 1.402 * cr, g = Y - 0.344136 * cb - 0.714136 * cr, b = Y + 1.772 * cb;
                    rgb[0] = static_cast<unsigned>(std::clamp(std::lround(r), 0L, 255L));
                    rgb[1] = static_cast<unsigned>(std::clamp(std::lround(g), 0L, 255L));
                    rgb[2] = static_cast<unsigned>(std::clamp(std::lround(b), 0L, 255L));
                }
            } else {
                rgb[0] = rgb[1] = rgb[2] = ScaleTo(SampleAt(image->comps[0], x, y), image->comps[0].prec, 8);
            }
            if (bits == 8) {
                *p++ = static_cast<unsigned char>(rgb[0]);
                continue;
            }
            for (int k = 0; k < 3; ++k) *p++ = static_cast<unsigned char>(rgb[k]);
            if (bits == 32) {
                const opj_image_comp_t& a = image->comps[components == 2 ? 1 : 3];
                *p++ = static_cast<unsigned char>(ScaleTo(SampleAt(a, x, y), a.prec, 8));
            }
        }
    }
    return true;
}

int LoadPicture(const unsigned char* data, size_t size, Platform::HGLOBAL* pixels, int* pixelBytes, int* isPackedDib,
                Platform::HGLOBAL* palette, int* paletteBytes, CImgFileInfo* info, char* errorBuffer) {
    if (pixels == nullptr || pixelBytes == nullptr || isPackedDib == nullptr || info == nullptr) {
        return Fail(errorBuffer, "Invalid parameter!");
    }
    Decoded decoded;
    std::string error;
    if (!Decode(data, size, decoded, error)) return Fail(errorBuffer, "%s", error.c_str());
    Platform::HGLOBAL block = NewBlock(decoded.pixels.data(), decoded.pixels.size());
    if (block == nullptr) return Fail(errorBuffer, "Out of memory!");
    *pixels = block;
    *pixelBytes = static_cast<int>(decoded.pixels.size());
    *isPackedDib = 0;
    if (palette != nullptr) *palette = nullptr;
    if (paletteBytes != nullptr) *paletteBytes = 0;
    info->width = decoded.width;
    info->height = decoded.height;
    info->bitsPerPixel = decoded.bits;
    info->dpiX = info->dpiY = 0;
    return 1;
}

// ---- Encoding ------------------------------------------------------------------------------

// The picture as components of 8 (or 16) bits: gray, RGB or RGBA.
struct Planes {
    int count = 0;
    int precision = 8;
    std::vector<std::vector<int>> samples;
};

bool IsGrayPalette(const unsigned char* palette, int entries) {
    for (int i = 0; i < entries; ++i) {
        if (palette[4 * i] != palette[4 * i + 1] || palette[4 * i] != palette[4 * i + 2]) return false;
    }
    return true;
}

bool MakePlanes(const unsigned char* pixels, const CImgFileInfo& info, const unsigned char* palette, int entries,
                Planes& planes, std::string& error) {
    const size_t w = static_cast<size_t>(info.width), h = static_cast<size_t>(info.height), n = w * h;
    const size_t row = RowBytes(info.bitsPerPixel, w);
    auto allocate = [&](int count, int precision) {
        planes.count = count;
        planes.precision = precision;
        planes.samples.assign(count, std::vector<int>(n));
    };
    switch (info.bitsPerPixel) {
        case 1:
        case 8: {
            // Palette pictures: a grey palette gives one component, others RGB.
            int needed = info.bitsPerPixel == 1 ? 2 : 256;
            std::vector<unsigned char> table(4 * 256, 0);
            if (palette == nullptr || entries <= 0) {
                for (int i = 0; i < 256; ++i) {
                    unsigned char v = info.bitsPerPixel == 1 ? (i ? 255 : 0) : static_cast<unsigned char>(i);
                    table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = v;
                }
                entries = needed;
            } else {
                std::memcpy(table.data(), palette, 4 * static_cast<size_t>(std::min(entries, 256)));
            }
            bool gray = IsGrayPalette(table.data(), std::min(entries, 256));
            allocate(gray ? 1 : 3, 8);
            for (size_t y = 0; y < h; ++y) {
                const unsigned char* line = pixels + y * row;
                for (size_t x = 0; x < w; ++x) {
                    int index = info.bitsPerPixel == 1 ? (line[x / 8] >> (7 - x % 8)) & 1 : line[x];
                    const unsigned char* e = &table[4 * index];
                    if (gray) {
                        planes.samples[0][y * w + x] = e[0];
                    } else {
                        planes.samples[0][y * w + x] = e[2];
                        planes.samples[1][y * w + x] = e[1];
                        planes.samples[2][y * w + x] = e[0];
                    }
                }
            }
            return true;
        }
        case 24:
        case 32:
        case 48: {
            int count = info.bitsPerPixel == 32 ? 4 : 3;
            allocate(count, info.bitsPerPixel == 48 ? 16 : 8);
            for (size_t y = 0; y < h; ++y) {
                const unsigned char* line = pixels + y * row;
                for (size_t x = 0; x < w; ++x) {
                    for (int k = 0; k < count; ++k) {
                        int v = info.bitsPerPixel == 48 ? line[6 * x + 2 * k] | line[6 * x + 2 * k + 1] << 8
                                                         : line[count * x + k];
                        planes.samples[k][y * w + x] = v;
                    }
                }
            }
            return true;
        }
        default:
            error = "JPEG 2000 saves pictures of 1, 8, 24, 32 and 48 bits per pixel only!";
            return false;
    }
}

bool Encode(const Planes& planes, int width, int height, bool codestream, std::vector<unsigned char>& out,
            std::string& error) {
    std::vector<opj_image_cmptparm_t> parameters(planes.count);
    for (auto& p : parameters) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(width);
        p.h = static_cast<OPJ_UINT32>(height);
        p.prec = static_cast<OPJ_UINT32>(planes.precision);
        p.sgnd = 0;
    }
    ImageHolder image(opj_image_create(static_cast<OPJ_UINT32>(planes.count), parameters.data(),
                                       planes.count >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    if (!image) {
        error = "Out of memory!";
        return false;
    }
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    for (int k = 0; k < planes.count; ++k) {
        std::memcpy(image->comps[k].data, planes.samples[k].data(), planes.samples[k].size() * sizeof(int));
        if (k == 3) image->comps[k].alpha = 1;
    }

    opj_cparameters_t setup;
    opj_set_default_encoder_parameters(&setup);
    setup.tcp_numlayers = 1;
    setup.cp_disto_alloc = 1;
    setup.tcp_mct = planes.count >= 3 ? 1 : 0;
    if (g_Settings.lossless != 0) {
        setup.tcp_rates[0] = 0;  // reversible, every bit kept
        setup.irreversible = 0;
    } else {
        int quality = std::clamp(g_Settings.quality, 1, 100);
        setup.tcp_rates[0] = 100.0f / static_cast<float>(quality);
        setup.irreversible = 1;
    }
    // Each resolution level halves the picture; the smallest must keep a pixel.
    int smaller = std::min(width, height), levels = 1;
    while (levels < 6 && (smaller >> levels) > 0) ++levels;
    setup.numresolution = levels;

    CodecHolder codec(opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec) {
        error = "Out of memory!";
        return false;
    }
    SetHandlers(codec.get(), &error);
    if (!opj_setup_encoder(codec.get(), &setup, image.get())) {
        if (error.empty()) error = "Can't set up the JPEG 2000 encoder!";
        return false;
    }
    MemoryWriter writer;
    StreamHolder stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream) {
        error = "Out of memory!";
        return false;
    }
    opj_stream_set_user_data(stream.get(), &writer, nullptr);
    opj_stream_set_write_function(stream.get(), WriteBytes);
    opj_stream_set_skip_function(stream.get(), SkipWritten);
    opj_stream_set_seek_function(stream.get(), SeekWritten);
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get())) {
        if (error.empty()) error = "Error encoding the JPEG 2000 data!";
        return false;
    }
    stream.reset();
    out = std::move(writer.bytes);
    return true;
}

bool HasCodestreamExtension(const char* fileName) {
    const char* dot = fileName != nullptr ? std::strrchr(fileName, '.') : nullptr;
    if (dot == nullptr || std::strchr(dot, '/') != nullptr) return false;
    return strcasecmp(dot, ".j2k") == 0 || strcasecmp(dot, ".j2c") == 0 || strcasecmp(dot, ".jpc") == 0;
}

int SavePicture(const char* fileName, void* buffer, int bufferSize, void* pixels, int pixelBytes, int isPackedDib,
                Platform::HGLOBAL palette, int paletteBytes, const CImgFileInfo* info, int* bytesWritten,
                char* errorBuffer) {
    if (isPackedDib) return Fail(errorBuffer, "Packed DIBs are not taken!");
    if (!SavedPictureIsSound(pixels, pixelBytes, info)) return Fail(errorBuffer, "Invalid picture!");
    const unsigned char* entries = nullptr;
    int count = 0;
    if (palette != nullptr && paletteBytes > 0) {
        entries = static_cast<const unsigned char*>(Platform::GlobalLock(palette));
        count = static_cast<int>(std::min<size_t>(static_cast<size_t>(paletteBytes), Platform::GlobalSize(palette)) / 4);
    }
    Planes planes;
    std::string error;
    bool made = MakePlanes(static_cast<const unsigned char*>(pixels), *info, entries, count, planes, error);
    if (entries != nullptr) Platform::GlobalUnlock(palette);
    if (!made) return Fail(errorBuffer, "%s", error.c_str());
    bool codestream = fileName != nullptr ? HasCodestreamExtension(fileName) : g_Settings.jp2InMemory == 0;
    std::vector<unsigned char> bytes;
    if (!Encode(planes, info->width, info->height, codestream, bytes, error)) {
        return Fail(errorBuffer, "%s", error.c_str());
    }
    return DeliverSaved(bytes, fileName, buffer, bufferSize, bytesWritten, errorBuffer);
}

}  // namespace

// ---- Exports ---------------------------------------------------------------------------------

TINDRAVEL_FILTER_EXPORT int GetSupportedFileExtensions(char* buffer) {
    if (buffer == nullptr) return 0;
    CopyText(buffer, "jp2;j2k;j2c;jpc");
    return 1;
}

TINDRAVEL_FILTER_EXPORT int IsFileFormatFromMem(const void* data, int size, char* errorBuffer) {
    if (data == nullptr || size <= 0) return Fail(errorBuffer, "No data!");
    if (CodecOf(static_cast<const unsigned char*>(data), static_cast<size_t>(size)) == OPJ_CODEC_UNKNOWN) {
        return Fail(errorBuffer, "Not a JPEG 2000 file!");
    }
    return 1;
}

TINDRAVEL_FILTER_EXPORT int IsFileFormatFromFile(const char* fileName, char* errorBuffer) {
    unsigned char head[12] = {};
    FILE* file = fileName != nullptr ? fopen(fileName, "rb") : nullptr;
    if (file == nullptr) return Fail(errorBuffer, "Can't open file '%s'!", fileName != nullptr ? fileName : "");
    size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    return IsFileFormatFromMem(head, static_cast<int>(got), errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int GetFileInfoFromMem(const void* data, int size, CImgFileInfo* info, char* errorBuffer) {
    if (data == nullptr || size <= 0 || info == nullptr) return Fail(errorBuffer, "Invalid parameter!");
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    OPJ_CODEC_FORMAT format = CodecOf(bytes, static_cast<size_t>(size));
    if (format == OPJ_CODEC_UNKNOWN) return Fail(errorBuffer, "Not a JPEG 2000 file!");
    MemoryReader reader{bytes, static_cast<size_t>(size)};
    StreamHolder stream = MakeReadStream(&reader);
    CodecHolder codec(opj_create_decompress(format));
    std::string error;
    if (!stream || !codec) return Fail(errorBuffer, "Out of memory!");
    SetHandlers(codec.get(), &error);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    bool ok = opj_setup_decoder(codec.get(), &parameters) && opj_read_header(stream.get(), codec.get(), &raw);
    ImageHolder image(raw);
    if (!ok || !image || image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) {
        return Fail(errorBuffer, "%s", error.empty() ? "Can't read the JPEG 2000 header!" : error.c_str());
    }
    info->width = static_cast<int>(std::min<uint32_t>(image->x1 - image->x0, 0x7FFFFFFF));
    info->height = static_cast<int>(std::min<uint32_t>(image->y1 - image->y0, 0x7FFFFFFF));
    info->bitsPerPixel = image->numcomps >= 4 || image->numcomps == 2 ? 32 : image->numcomps == 3 ? 24 : 8;
    info->dpiX = info->dpiY = 0;
    return 1;
}

TINDRAVEL_FILTER_EXPORT int GetFileInfoFromFile(const char* fileName, CImgFileInfo* info, char* errorBuffer) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(fileName, bytes)) {
        return Fail(errorBuffer, "Can't read file '%s'!", fileName != nullptr ? fileName : "");
    }
    return GetFileInfoFromMem(bytes.data(), static_cast<int>(bytes.size()), info, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int LoadPictureFromMem(const void* data, int size, Platform::HGLOBAL* pixels,
                                               int* pixelBytes, int* isPackedDib, Platform::HGLOBAL* palette,
                                               int* paletteBytes, CImgFileInfo* info, char* errorBuffer) {
    if (data == nullptr || size <= 0) return Fail(errorBuffer, "No data!");
    return LoadPicture(static_cast<const unsigned char*>(data), static_cast<size_t>(size), pixels, pixelBytes,
                       isPackedDib, palette, paletteBytes, info, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int LoadPictureFromFile(const char* fileName, Platform::HGLOBAL* pixels, int* pixelBytes,
                                                int* isPackedDib, Platform::HGLOBAL* palette, int* paletteBytes,
                                                CImgFileInfo* info, char* errorBuffer) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(fileName, bytes)) {
        return Fail(errorBuffer, "Can't read file '%s'!", fileName != nullptr ? fileName : "");
    }
    return LoadPicture(bytes.data(), bytes.size(), pixels, pixelBytes, isPackedDib, palette, paletteBytes, info,
                       errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int SavePictureToFile(const char* fileName, void* pixels, int pixelBytes, int isPackedDib,
                                              Platform::HGLOBAL palette, int paletteBytes, const CImgFileInfo* info,
                                              int* bytesWritten, char* errorBuffer) {
    if (fileName == nullptr) return Fail(errorBuffer, "No file name!");
    return SavePicture(fileName, nullptr, 0, pixels, pixelBytes, isPackedDib, palette, paletteBytes, info,
                       bytesWritten, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int SavePictureToMem(void* buffer, int bufferSize, void* pixels, int pixelBytes,
                                             int isPackedDib, Platform::HGLOBAL palette, int paletteBytes,
                                             const CImgFileInfo* info, int* bytesWritten, char* errorBuffer) {
    return SavePicture(nullptr, buffer, bufferSize, pixels, pixelBytes, isPackedDib, palette, paletteBytes, info,
                       bytesWritten, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int GetOptions() { return kFilterOptionJpeg2000Settings | kFilterOptionJpeg2000Settings2; }

TINDRAVEL_FILTER_EXPORT int JPEG2000Settings(const char*, int lossless, int jp2InMemory, int, int quality, int, int,
                                             int, int, int, double, double, int, CImgSettingsRecord*) {
    g_Settings.lossless = lossless;
    g_Settings.jp2InMemory = jp2InMemory;
    g_Settings.quality = quality;
    return 1;
}

TINDRAVEL_FILTER_EXPORT int JPEG2000Settings2(int hdrEnabled) {
    g_Settings.highDynamicRange = hdrEnabled;
    return 1;
}
