// The exports of the JPEG 2000 filter library (see jpeg2000_filter.h).

#include "runtime/jpeg2000_filter/jpeg2000_filter.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/decode_limits.h"
#include "image/jpeg2000_names.h"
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
// The profile the next save writes in the JP2 colour box (SetSaveProfile), and
// why the last save left it out (GetSaveProfileLeftOut; empty when it did not).
std::vector<unsigned char> g_SaveProfile;
std::string g_SaveProfileLeftOut;
// The profile of the file the last load read (GetLoadedProfile).
std::vector<unsigned char> g_LoadedProfile;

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

// ---- The layout a codestream announces ------------------------------------------------------
//
// OpenJPEG allocates for every tile and component while it reads the main header
// (about 10 KB a tile and 1.2 KB a tile-component), for every precinct and
// code-block of a tile when it decodes it (some 200 and 400 bytes), and walks
// every packet (layers x precincts), whatever the data holds. Its interface has no
// memory ceiling, so these are read from the bytes first and the file is refused
// when they reach beyond what its size can describe.

constexpr uint64_t kTileBytes = 10 * 1024;
constexpr uint64_t kTileComponentBytes = 1200;
constexpr uint64_t kPrecinctBytes = 200;
constexpr uint64_t kCodeBlockBytes = 400;
constexpr uint64_t kIncludeBytesPerPacket = 2;
// A packet takes at least a byte of the file; this many are walked in any case.
constexpr uint64_t kPacketsAlwaysAllowed = uint64_t{1} << 22;
// A tile-part takes at least its SOT and SOD markers.
constexpr uint64_t kTilePartBytes = 14;

uint32_t Be16(const unsigned char* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Be32(const unsigned char* p) { return Be16(p) << 16 | Be16(p + 2); }

// The codestream inside a JP2 file (its contiguous codestream box); the whole block
// for a raw codestream; null when there is none.
const unsigned char* FindCodestream(const unsigned char* data, size_t size, size_t* length) {
    if (CodecOf(data, size) == OPJ_CODEC_J2K) {
        *length = size;
        return data;
    }
    size_t at = 0;
    while (size - at >= 8) {
        uint64_t box = Be32(data + at), header = 8;
        if (box == 1) {
            if (size - at < 16) return nullptr;
            box = uint64_t{Be32(data + at + 8)} << 32 | Be32(data + at + 12);
            header = 16;
        } else if (box == 0) {
            box = size - at;
        }
        if (box < header || box > size - at) return nullptr;
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
            *length = static_cast<size_t>(box - header);
            return data + at + header;
        }
        at += static_cast<size_t>(box);
    }
    return nullptr;
}

// What SIZ announces, and the finest coding style any COD or COC marker asks for
// (in the main header or a tile-part header): every tile-component is taken to be
// coded with the most levels, layers, the smallest code-blocks and precincts seen.
struct Layout {
    uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint64_t tileWidth = 0, tileHeight = 0, tileX0 = 0, tileY0 = 0;
    std::vector<std::pair<uint32_t, uint32_t>> subsampling;  // dx, dy of each component
    uint32_t levels = 0, layers = 1;
    uint32_t codeBlockWidth = 10, codeBlockHeight = 10;  // exponents
    uint32_t precinctWidth = 15, precinctHeight = 15;   // exponents
    uint64_t tileParts = 0;

    uint64_t Components() const { return subsampling.size(); }
    uint64_t TilesAcross() const { return (x1 - tileX0 + tileWidth - 1) / tileWidth; }
    uint64_t TilesDown() const { return (y1 - tileY0 + tileHeight - 1) / tileHeight; }

    // SPcod / SPcoc: levels, code-block width and height, style, transform, then
    // with defined precincts a byte per resolution.
    void TakeStyle(const unsigned char* p, size_t length, bool precincts) {
        if (length < 5) return;
        levels = std::max<uint32_t>(levels, std::min<uint32_t>(p[0], 32));
        codeBlockWidth = std::min<uint32_t>(codeBlockWidth, (p[1] & 0x0F) + 2);
        codeBlockHeight = std::min<uint32_t>(codeBlockHeight, (p[2] & 0x0F) + 2);
        if (!precincts) return;
        for (size_t i = 5; i < length && i < 5 + uint64_t{p[0]} + 1; ++i) {
            precinctWidth = std::min<uint32_t>(precinctWidth, p[i] & 0x0F);
            precinctHeight = std::min<uint32_t>(precinctHeight, p[i] >> 4);
        }
    }
    void TakeMarker(uint32_t marker, const unsigned char* p, size_t length) {
        if (marker == 0xFF52 && length >= 5) {  // COD: Scod, progression, layers, MCT, SPcod
            layers = std::max(layers, Be16(p + 2));
            TakeStyle(p + 5, length - 5, (p[0] & 1) != 0);
        } else if (marker == 0xFF53) {  // COC: Ccoc (one or two bytes), Scoc, SPcoc
            const size_t index = Components() < 257 ? 1 : 2;
            if (length > index + 1) TakeStyle(p + index + 1, length - index - 1, (p[index] & 1) != 0);
        }
    }
};

// The markers of a header from at until SOT (main header) or SOD (tile-part
// header); answers where that marker starts, or end when the header is cut.
size_t WalkHeader(const unsigned char* data, size_t at, size_t end, uint32_t until, Layout& layout) {
    while (end - at >= 4) {
        const uint32_t marker = Be16(data + at);
        if (marker == until || (marker & 0xFF00) != 0xFF00) return at;
        const size_t length = Be16(data + at + 2);
        if (length < 2 || length > end - at - 2) return end;
        layout.TakeMarker(marker, data + at + 4, length - 2);
        at += 2 + length;
    }
    return end;
}

// Reads SIZ and the coding styles; false with error set when SIZ cannot be read.
bool ReadLayout(const unsigned char* data, size_t size, Layout& layout, std::string& error) {
    size_t length = 0;
    const unsigned char* cs = FindCodestream(data, size, &length);
    error = "Can't read the JPEG 2000 header!";
    if (cs == nullptr || length < 4 + 38 + 3 || Be16(cs) != 0xFF4F || Be16(cs + 2) != 0xFF51) return false;
    const unsigned char* siz = cs + 4;
    const size_t lsiz = Be16(siz);
    const uint32_t components = Be16(siz + 36);
    if (components == 0 || components > 16384 || lsiz != 38 + 3 * size_t{components} || lsiz > length - 4) {
        return false;
    }
    layout.x1 = Be32(siz + 4), layout.y1 = Be32(siz + 8), layout.x0 = Be32(siz + 12), layout.y0 = Be32(siz + 16);
    layout.tileWidth = Be32(siz + 20), layout.tileHeight = Be32(siz + 24);
    layout.tileX0 = Be32(siz + 28), layout.tileY0 = Be32(siz + 32);
    if (layout.x1 <= layout.x0 || layout.y1 <= layout.y0 || layout.tileWidth == 0 || layout.tileHeight == 0 ||
        layout.tileX0 > layout.x0 || layout.tileY0 > layout.y0) {
        error = "Invalid JPEG 2000 picture size!";
        return false;
    }
    for (uint32_t c = 0; c < components; ++c) {
        const unsigned char* p = siz + 38 + 3 * c;
        if (p[1] == 0 || p[2] == 0) return false;
        layout.subsampling.emplace_back(p[1], p[2]);
    }
    size_t at = WalkHeader(cs, 4 + lsiz, length, 0xFF90, layout);
    // The tile-parts, each found by its length (0: the last, to the end).
    while (length - at >= 12 && Be16(cs + at) == 0xFF90) {
        const uint64_t partLength = Be32(cs + at + 6);
        const size_t end = partLength == 0 || partLength > length - at ? length : at + static_cast<size_t>(partLength);
        ++layout.tileParts;
        WalkHeader(cs, at + 12, end, 0xFF93, layout);
        if (partLength < kTilePartBytes) break;
        at = end;
    }
    error.clear();
    return true;
}

// Sums of the layout's counts can pass 64 bits for a hostile header.
using Wide = unsigned __int128;
uint64_t Narrow(Wide value) { return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value); }

// Cells of 2^exponent covering length samples (one more for an unaligned start).
Wide Cells(uint64_t length, uint32_t exponent) { return length == 0 ? 0 : Wide{length >> exponent} + 2; }

// Size of a tile-component at resolution r of the layout's levels.
uint64_t AtResolution(uint64_t length, uint32_t levels, uint32_t r) {
    const uint32_t shift = levels - r;
    return shift >= 63 ? 1 : (length + (uint64_t{1} << shift) - 1) >> shift;
}

struct LayoutCost {
    uint64_t samples = 0;   // bytes of the decoded components (4 a sample)
    uint64_t overhead = 0;  // bytes OpenJPEG takes for tiles, precincts, code-blocks and packets
    uint64_t packets = 0;   // packets it walks
};

LayoutCost CostOf(const Layout& layout) {
    const uint64_t width = layout.x1 - layout.x0, height = layout.y1 - layout.y0;
    const Wide tiles = Wide{layout.TilesAcross()} * layout.TilesDown();
    const uint64_t tileWidth = std::min(layout.tileWidth, width), tileHeight = std::min(layout.tileHeight, height);
    const uint64_t decoded = std::min<uint64_t>(layout.Components(), 4);
    Wide precinctsPerTile = 0, tileBytes = 0, samples = 0;
    for (uint64_t c = 0; c < layout.Components(); ++c) {
        const auto [dx, dy] = layout.subsampling[c];
        const uint64_t w = (tileWidth + dx - 1) / dx + 1, h = (tileHeight + dy - 1) / dy + 1;
        for (uint32_t r = 0; r <= layout.levels; ++r) {
            const uint64_t rw = AtResolution(w, layout.levels, r), rh = AtResolution(h, layout.levels, r);
            const Wide precincts = Cells(rw, layout.precinctWidth) * Cells(rh, layout.precinctHeight);
            precinctsPerTile += precincts;
            if (c >= decoded) continue;
            // Code-blocks lie within precincts: beyond the first resolution, within half of one.
            const uint32_t less = r > 0 ? 1 : 0;
            const uint32_t pw = layout.precinctWidth > less ? layout.precinctWidth - less : 0;
            const uint32_t ph = layout.precinctHeight > less ? layout.precinctHeight - less : 0;
            const uint64_t bands = r == 0 ? 1 : 3;
            const uint64_t bandWidth = r == 0 ? rw : (rw + 1) / 2, bandHeight = r == 0 ? rh : (rh + 1) / 2;
            const Wide blocks = bands * std::max(precincts, Cells(bandWidth, std::min(layout.codeBlockWidth, pw)) *
                                                                Cells(bandHeight, std::min(layout.codeBlockHeight, ph)));
            tileBytes += precincts * kPrecinctBytes + blocks * kCodeBlockBytes;
        }
        // A component's size on a canvas not starting at 0 may be one more.
        if (c < decoded) samples += Wide{(width + dx - 1) / dx + (dx > 1)} * ((height + dy - 1) / dy + (dy > 1)) * 4;
    }
    // Tiles are decoded one at a time, and only those with a tile-part.
    const Wide walked = std::min<Wide>(tiles, layout.tileParts);
    const Wide perTile = Narrow(precinctsPerTile);
    LayoutCost cost;
    cost.packets = Narrow(walked * layout.layers * perTile);
    cost.samples = Narrow(samples);
    cost.overhead = Narrow(Wide{Narrow(tiles)} * (kTileBytes + layout.Components() * kTileComponentBytes) + tileBytes +
                           perTile * layout.layers * kIncludeBytesPerPacket);
    return cost;
}

// Whether OpenJPEG may be given the file: "" when it may, else the reason.
std::string RefusalOf(const unsigned char* data, size_t size) {
    Layout layout;
    std::string error;
    if (!ReadLayout(data, size, layout, error)) return error;
    const LayoutCost cost = CostOf(layout);
    const uint64_t describable = size * uint64_t{1024};
    // The library's samples and bookkeeping: no rows of a picture yet.
    if (!PictureFitsCodedData(cost.samples, 0, describable, 0)) {
        return "JPEG 2000 picture larger than its data can describe!";
    }
    if (!PictureFitsCodedData(cost.overhead, 0, describable, 0) ||
        cost.packets > std::max<uint64_t>(kPacketsAlwaysAllowed, size)) {
        return "JPEG 2000 tiles, components, precincts and layers beyond what its data can describe!";
    }
    return "";
}

// ---- Decoding ------------------------------------------------------------------------------

// The decoded picture, in the global block handed to the caller.
struct Decoded {
    struct Free {
        void operator()(void* block) const { Platform::GlobalFree(block); }
    };
    std::unique_ptr<void, Free> block;
    size_t bytes = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<unsigned char> profile;  // of a JP2 colour box, for samples as stored
};

// One component read along the picture's rows, in steps of the canvas: its samples
// as 0 .. (1 << prec) - 1, scaled to the target depth through a table worked out
// once. A component sampled at the picture's step is read without a division.
class ComponentRows {
public:
    ComponentRows(const opj_image_comp_t& c, uint32_t stepX, unsigned targetBits)
        : c_(c), stepX_(stepX), scaled_(size_t{1} << c.prec) {
        const int64_t maximum = (int64_t{1} << c.prec) - 1, target = (int64_t{1} << targetBits) - 1;
        for (int64_t v = 0; v <= maximum; ++v) {
            scaled_[static_cast<size_t>(v)] =
                static_cast<uint16_t>(c.prec == targetBits ? v : (v * target + maximum / 2) / maximum);
        }
        offset_ = c.sgnd ? int64_t{1} << (c.prec - 1) : 0;
        maximum_ = maximum;
    }
    void SelectRow(uint64_t y) { row_ = c_.data + std::min<uint64_t>(y / c_.dy, c_.h - 1) * c_.w; }
    unsigned operator[](uint64_t column) const {
        const uint64_t x = c_.dx == stepX_ ? column : column * stepX_ / c_.dx;
        const int64_t v = std::clamp<int64_t>(int64_t{row_[std::min<uint64_t>(x, c_.w - 1)]} + offset_, 0, maximum_);
        return scaled_[static_cast<size_t>(v)];
    }

private:
    const opj_image_comp_t& c_;
    const uint32_t stepX_;
    std::vector<uint16_t> scaled_;
    int64_t offset_ = 0, maximum_ = 0;
    const OPJ_INT32* row_ = nullptr;
};

// OpenJPEG's decoder over a block, with the main header read.
struct HeaderRead {
    explicit HeaderRead(const unsigned char* data, size_t size) : reader{data, size} {}
    HeaderRead(const HeaderRead&) = delete;
    HeaderRead& operator=(const HeaderRead&) = delete;
    MemoryReader reader;
    StreamHolder stream;
    CodecHolder codec;
    ImageHolder image;
};

// Reads the header once the layout has been found within bounds; false with
// error set.
bool ReadHeader(HeaderRead& read, std::string& error) {
    const OPJ_CODEC_FORMAT format = CodecOf(read.reader.data, read.reader.size);
    if (format == OPJ_CODEC_UNKNOWN) {
        error = "Not a JPEG 2000 file!";
        return false;
    }
    error = RefusalOf(read.reader.data, read.reader.size);
    if (!error.empty()) return false;
    read.stream = MakeReadStream(&read.reader);
    read.codec.reset(opj_create_decompress(format));
    if (!read.stream || !read.codec) {
        error = "Out of memory!";
        return false;
    }
    SetHandlers(read.codec.get(), &error);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    const bool headerRead = opj_setup_decoder(read.codec.get(), &parameters) &&
                            opj_read_header(read.stream.get(), read.codec.get(), &raw);
    read.image.reset(raw);
    if (!headerRead || !read.image) {
        if (error.empty()) error = "Can't read the JPEG 2000 header!";
        return false;
    }
    if (read.image->numcomps == 0 || read.image->x1 <= read.image->x0 || read.image->y1 <= read.image->y0) {
        error = "Invalid JPEG 2000 picture size!";
        return false;
    }
    return true;
}

// The picture's grid: the size of its finest component (when every component is
// subsampled, the canvas is larger than any of them), in steps of the canvas.
struct Grid {
    uint64_t width = 0, height = 0;
    uint32_t stepX = UINT32_MAX, stepY = UINT32_MAX;
    uint64_t libraryBytes = 0;  // 4 bytes per sample of each component OpenJPEG decodes
};

bool GridOf(const opj_image_t& image, Grid& grid, std::string& error) {
    for (uint32_t i = 0; i < std::min<uint32_t>(image.numcomps, 4); ++i) {
        const opj_image_comp_t& c = image.comps[i];
        if (c.prec < 1 || c.prec > 16 || c.dx == 0 || c.dy == 0) {
            error = "Unsupported JPEG 2000 component!";
            return false;
        }
        grid.stepX = std::min(grid.stepX, c.dx);
        grid.stepY = std::min(grid.stepY, c.dy);
        grid.libraryBytes += uint64_t{c.w} * c.h * 4;
    }
    auto steps = [](uint64_t from, uint64_t to, uint64_t step) { return (to + step - 1) / step - (from + step - 1) / step; };
    grid.width = steps(image.x0, image.x1, grid.stepX);
    grid.height = steps(image.y0, image.y1, grid.stepY);
    if (grid.width == 0 || grid.height == 0) {
        error = "Invalid JPEG 2000 picture size!";
        return false;
    }
    return true;
}

// Decodes a JP2 file or codestream; false with error set.
bool Decode(const unsigned char* data, size_t size, Decoded& out, std::string& error) {
    HeaderRead read(data, size);
    Grid grid;
    if (!ReadHeader(read, error) || !GridOf(*read.image, grid, error)) return false;
    opj_image_t* image = read.image.get();
    const uint64_t width = grid.width, height = grid.height, libraryBytes = grid.libraryBytes;
    const uint32_t stepX = grid.stepX, stepY = grid.stepY;
    uint32_t components = image->numcomps;
    bool colour = components >= 3;
    bool alpha = components == 2 || components >= 4;
    bool deep = colour && !alpha && image->comps[0].prec > 8 && g_Settings.highDynamicRange != 0;
    int bits = deep ? 48 : alpha ? 32 : colour ? 24 : 8;
    uint64_t imageBytes = RowBytes(bits, width) * height;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || imageBytes > 0x7FFFFFFF ||
        !PictureFitsCodedData(std::max(imageBytes, libraryBytes), height, size * uint64_t{1024}, size)) {
        error = "JPEG 2000 picture larger than its data can describe!";
        return false;
    }
    if (components > 4) {
        // Only the first four are used; the others need not be decoded.
        std::vector<OPJ_UINT32> wanted = {0, 1, 2, 3};
        opj_set_decoded_components(read.codec.get(), 4, wanted.data(), OPJ_FALSE);
    }
    if (!opj_decode(read.codec.get(), read.stream.get(), image) ||
        !opj_end_decompress(read.codec.get(), read.stream.get())) {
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
    out.bytes = imageBytes;
    out.block.reset(Platform::GlobalAlloc(Platform::GMEM_FIXED, imageBytes));
    if (out.block == nullptr) {
        error = "Out of memory!";
        return false;
    }
    const bool ycc = colour && (image->color_space == OPJ_CLRSPC_SYCC);
    // A colour box of method 2 (an ICC profile) comes as its bytes; OpenJPEG puts
    // other data there with a length of 0 (the parameters of an enumerated CIELab
    // box). A profile is handed on only for samples that come out as stored, and
    // never more bytes than the file holds.
    if (!ycc && image->icc_profile_buf != nullptr && image->icc_profile_len > 0 && image->icc_profile_len <= size) {
        out.profile.assign(image->icc_profile_buf, image->icc_profile_buf + image->icc_profile_len);
    }
    const unsigned target = bits == 48 ? 16 : 8;
    // The components a pixel takes, in its order: grey or red, green and blue, then alpha.
    std::vector<uint32_t> used = colour ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0};
    if (alpha) used.push_back(components == 2 ? 1 : 3);
    std::vector<ComponentRows> reads;
    reads.reserve(used.size());
    for (uint32_t k : used) reads.emplace_back(image->comps[k], stepX, target);
    unsigned char* p = static_cast<unsigned char*>(out.block.get());
    for (uint64_t row = 0; row < height; ++row) {
        for (ComponentRows& read : reads) read.SelectRow(row * stepY);
        if (bits == 8) {
            for (uint64_t column = 0; column < width; ++column) *p++ = static_cast<unsigned char>(reads[0][column]);
            continue;
        }
        for (uint64_t column = 0; column < width; ++column) {
            if (bits == 48) {
                for (int k = 0; k < 3; ++k) {
                    const unsigned v = reads[k][column];
                    *p++ = static_cast<unsigned char>(v);
                    *p++ = static_cast<unsigned char>(v >> 8);
                }
                continue;
            }
            unsigned rgb[3];
            for (int k = 0; k < 3; ++k) rgb[k] = reads[colour ? k : 0][column];
            if (ycc) {
                double Y = rgb[0], cb = rgb[1] - 128.0, cr = rgb[2] - 128.0;
                double r = Y + 1.402 * cr, g = Y - 0.344136 * cb - 0.714136 * cr, b = Y + 1.772 * cb;
                rgb[0] = static_cast<unsigned>(std::clamp(std::lround(r), 0L, 255L));
                rgb[1] = static_cast<unsigned>(std::clamp(std::lround(g), 0L, 255L));
                rgb[2] = static_cast<unsigned>(std::clamp(std::lround(b), 0L, 255L));
            }
            for (int k = 0; k < 3; ++k) *p++ = static_cast<unsigned char>(rgb[k]);
            if (alpha) *p++ = static_cast<unsigned char>(reads.back()[column]);
        }
    }
    return true;
}

// ---- Resolution box ------------------------------------------------------------------------

uint32_t Word32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The span [*begin, *end) of the first box of type within [from, to) of data, its
// header left out; false without one or when a box's length runs out of the span.
// A box of length 0 runs to the end, one of length 1 has a 64-bit length.
bool FindBox(const unsigned char* data, size_t from, size_t to, const char* type, size_t* begin, size_t* end) {
    for (size_t at = from; to - at >= 8;) {
        uint64_t length = Word32(data + at);
        size_t header = 8;
        if (length == 0) {
            length = to - at;
        } else if (length == 1) {
            if (to - at < 16) return false;
            length = static_cast<uint64_t>(Word32(data + at + 8)) << 32 | Word32(data + at + 12);
            header = 16;
        }
        if (length < header || length > to - at) return false;
        if (std::memcmp(data + at + 4, type, 4) == 0) {
            *begin = at + header;
            *end = at + static_cast<size_t>(length);
            return true;
        }
        at += static_cast<size_t>(length);
    }
    return false;
}

// Grid points per metre, numerator / denominator * 10^exponent, in dots per inch.
int DpiOf(unsigned numerator, unsigned denominator, int exponent) {
    if (numerator == 0 || denominator == 0) return 0;
    const double dpi = numerator / static_cast<double>(denominator) * std::pow(10.0, exponent) * 0.0254;
    return dpi >= 1 && dpi <= 0x7FFFFFFF ? static_cast<int>(std::lround(dpi)) : 0;
}

// The resolution of a JP2 file: the capture resolution of its header's resolution
// box, else the default display one; 0 without one (a raw codestream has none).
void ReadResolution(const unsigned char* data, size_t size, int* dpiX, int* dpiY) {
    *dpiX = *dpiY = 0;
    size_t headerBegin = 0, headerEnd = 0, resBegin = 0, resEnd = 0;
    if (CodecOf(data, size) != OPJ_CODEC_JP2 || !FindBox(data, 0, size, "jp2h", &headerBegin, &headerEnd) ||
        !FindBox(data, headerBegin, headerEnd, "res ", &resBegin, &resEnd)) {
        return;
    }
    for (const char* type : {"resc", "resd"}) {
        size_t begin = 0, end = 0;
        if (!FindBox(data, resBegin, resEnd, type, &begin, &end) || end - begin < 10) continue;
        const unsigned char* p = data + begin;
        // Vertical, then horizontal: numerators and denominators, then exponents.
        const int y = DpiOf(p[0] << 8 | p[1], p[2] << 8 | p[3], static_cast<signed char>(p[8]));
        const int x = DpiOf(p[4] << 8 | p[5], p[6] << 8 | p[7], static_cast<signed char>(p[9]));
        if (x > 0 && y > 0) {
            *dpiX = x;
            *dpiY = y;
            return;
        }
    }
}

int LoadPicture(const unsigned char* data, size_t size, Platform::HGLOBAL* pixels, int* pixelBytes, int* isPackedDib,
                Platform::HGLOBAL* palette, int* paletteBytes, CImgFileInfo* info, char* errorBuffer) {
    if (pixels == nullptr || pixelBytes == nullptr || isPackedDib == nullptr || info == nullptr) {
        return Fail(errorBuffer, "Invalid parameter!");
    }
    g_LoadedProfile.clear();
    Decoded decoded;
    std::string error;
    if (!Decode(data, size, decoded, error)) return Fail(errorBuffer, "%s", error.c_str());
    g_LoadedProfile = std::move(decoded.profile);
    *pixels = decoded.block.release();
    *pixelBytes = static_cast<int>(decoded.bytes);
    *isPackedDib = 0;
    if (palette != nullptr) *palette = nullptr;
    if (paletteBytes != nullptr) *paletteBytes = 0;
    info->width = decoded.width;
    info->height = decoded.height;
    info->bitsPerPixel = decoded.bits;
    ReadResolution(data, size, &info->dpiX, &info->dpiY);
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

uint32_t BoxLength(const std::vector<unsigned char>& bytes, size_t at) { return Word32(&bytes[at]); }

void PutBoxLength(std::vector<unsigned char>& bytes, size_t at, uint64_t length) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
}

// Replaces the colour box of the JP2 header in jp2 (OpenJPEG's enumerated sRGB or
// grey) by one that carries profile (method 2). OpenJPEG's own road for a profile
// is not sound in every version in use, so the box is written here. False when
// the file has no such box where OpenJPEG puts it, or grows past 4 GB.
bool PutProfileInColourBox(std::vector<unsigned char>& jp2, const std::vector<unsigned char>& profile) {
    // Top-level boxes: the signature, the file type, then the header.
    size_t at = 0;
    while (at + 8 <= jp2.size() && std::memcmp(&jp2[at + 4], "jp2h", 4) != 0) {
        const uint32_t length = BoxLength(jp2, at);
        if (length < 8 || length > jp2.size() - at) return false;
        at += length;
    }
    if (at + 8 > jp2.size()) return false;
    const size_t header = at;
    const uint32_t headerLength = BoxLength(jp2, header);
    if (headerLength < 8 || headerLength > jp2.size() - header) return false;
    for (size_t box = header + 8; box + 8 <= header + headerLength;) {
        const uint32_t length = BoxLength(jp2, box);
        if (length < 8 || length > header + headerLength - box) return false;
        if (std::memcmp(&jp2[box + 4], "colr", 4) != 0) {
            box += length;
            continue;
        }
        const uint64_t colourLength = 11 + static_cast<uint64_t>(profile.size());
        const uint64_t newHeaderLength = headerLength - length + colourLength;
        if (newHeaderLength > UINT32_MAX || jp2.size() - length + colourLength > UINT32_MAX) return false;
        std::vector<unsigned char> colour(static_cast<size_t>(colourLength));
        PutBoxLength(colour, 0, colourLength);
        std::memcpy(&colour[4], "colr", 4);
        colour[8] = 2;  // an ICC profile: restricted, as JP2 allows
        colour[9] = 0;  // precedence
        colour[10] = 0; // approximation
        std::memcpy(&colour[11], profile.data(), profile.size());
        jp2.erase(jp2.begin() + static_cast<std::ptrdiff_t>(box), jp2.begin() + static_cast<std::ptrdiff_t>(box + length));
        jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(box), colour.begin(), colour.end());
        PutBoxLength(jp2, header, newHeaderLength);
        return true;
    }
    return false;
}

// One direction of a resolution in dots per inch as grid points per metre:
// dpi * 10^exponent / 254 * 100, the numerator held in 16 bits.
void ResolutionFields(int dpi, unsigned* numerator, unsigned* denominator, int* exponent) {
    *denominator = 254;
    *exponent = 2;
    uint64_t n = static_cast<uint64_t>(std::max(dpi, 1)) * 100;
    while (n > 0xFFFF && *exponent < 4) {
        n /= 10;
        ++*exponent;
    }
    *numerator = static_cast<unsigned>(std::min<uint64_t>(n, 0xFFFF));
}

// Adds a resolution box holding the capture resolution to the header of jp2; false
// when the file has no header box where OpenJPEG puts it.
bool PutResolutionBox(std::vector<unsigned char>& jp2, int dpiX, int dpiY) {
    size_t headerBegin = 0, headerEnd = 0;
    if (!FindBox(jp2.data(), 0, jp2.size(), "jp2h", &headerBegin, &headerEnd) || headerBegin < 8) return false;
    const size_t header = headerBegin - 8;
    unsigned nx = 0, dx = 0, ny = 0, dy = 0;
    int ex = 0, ey = 0;
    ResolutionFields(dpiX, &nx, &dx, &ex);
    ResolutionFields(dpiY, &ny, &dy, &ey);
    const unsigned char box[] = {0, 0, 0, 26, 'r', 'e', 's', ' ', 0, 0, 0, 18, 'r', 'e', 's', 'c',
                                 static_cast<unsigned char>(ny >> 8), static_cast<unsigned char>(ny),
                                 static_cast<unsigned char>(dy >> 8), static_cast<unsigned char>(dy),
                                 static_cast<unsigned char>(nx >> 8), static_cast<unsigned char>(nx),
                                 static_cast<unsigned char>(dx >> 8), static_cast<unsigned char>(dx),
                                 static_cast<unsigned char>(ey), static_cast<unsigned char>(ex)};
    const uint64_t headerLength = headerEnd - header + sizeof box;
    if (headerLength > UINT32_MAX || jp2.size() + sizeof box > UINT32_MAX) return false;
    jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(headerEnd), std::begin(box), std::end(box));
    PutBoxLength(jp2, header, headerLength);
    return true;
}

bool Encode(const Planes& planes, int width, int height, int dpiX, int dpiY, bool codestream,
            std::vector<unsigned char>& out, std::string& error) {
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
    if (!g_SaveProfile.empty() && !codestream && !PutProfileInColourBox(out, g_SaveProfile)) {
        error = "Can't write the ICC profile into the JP2 header!";
        return false;
    }
    if (!codestream && dpiX > 0 && dpiY > 0 && !PutResolutionBox(out, dpiX, dpiY)) {
        error = "Can't write the resolution into the JP2 header!";
        return false;
    }
    return true;
}

int SavePicture(const char* fileName, void* buffer, int bufferSize, void* pixels, int pixelBytes, int isPackedDib,
                Platform::HGLOBAL palette, int paletteBytes, const CImgFileInfo* info, int* bytesWritten,
                char* errorBuffer) {
    g_SaveProfileLeftOut.clear();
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
    bool codestream = fileName != nullptr ? IsJpeg2000CodestreamName(fileName) : g_Settings.jp2InMemory == 0;
    std::vector<unsigned char> bytes;
    if (!Encode(planes, info->width, info->height, info->dpiX, info->dpiY, codestream, bytes, error)) {
        return Fail(errorBuffer, "%s", error.c_str());
    }
    const int delivered = DeliverSaved(bytes, fileName, buffer, bufferSize, bytesWritten, errorBuffer);
    if (delivered != 0 && codestream && !g_SaveProfile.empty()) {
        g_SaveProfileLeftOut = "a raw JPEG 2000 codestream has no place for one";
    }
    return delivered;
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
    HeaderRead read(static_cast<const unsigned char*>(data), static_cast<size_t>(size));
    Grid grid;
    std::string error;
    if (!ReadHeader(read, error) || !GridOf(*read.image, grid, error)) return Fail(errorBuffer, "%s", error.c_str());
    const uint32_t components = read.image->numcomps;
    info->width = static_cast<int>(std::min<uint64_t>(grid.width, 0x7FFFFFFF));
    info->height = static_cast<int>(std::min<uint64_t>(grid.height, 0x7FFFFFFF));
    info->bitsPerPixel = components >= 4 || components == 2 ? 32 : components == 3 ? 24 : 8;
    ReadResolution(static_cast<const unsigned char*>(data), static_cast<size_t>(size), &info->dpiX, &info->dpiY);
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

TINDRAVEL_FILTER_EXPORT int SetSaveProfile(const void* profile, int size) {
    if (profile == nullptr || size <= 0) {
        g_SaveProfile.clear();
        return 1;
    }
    const auto* bytes = static_cast<const unsigned char*>(profile);
    g_SaveProfile.assign(bytes, bytes + size);
    return 1;
}

TINDRAVEL_FILTER_EXPORT const char* GetSaveProfileLeftOut() {
    return g_SaveProfileLeftOut.empty() ? nullptr : g_SaveProfileLeftOut.c_str();
}

TINDRAVEL_FILTER_EXPORT int GetLoadedProfile(const void** profile) {
    if (profile == nullptr) return 0;
    *profile = nullptr;
    if (g_LoadedProfile.empty() || g_LoadedProfile.size() > 0x7FFFFFFF) return 0;
    *profile = g_LoadedProfile.data();
    return static_cast<int>(g_LoadedProfile.size());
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
