#pragma once
// How the image container reaches the built-in codecs.
//
// The codecs live in their own library, which builds on this one; so this library
// owns a table of entry points, one row per format id, and the codecs library
// fills it in. Its RegisterBuiltInCodecs() (codecs/builtin_codecs.h) registers
// every codec it has; a program, or a test, calls it once before the first load,
// detection or save. Codec writers register through the templates of
// codecs/pic_codec.h (RegisterDecoder<T>, RegisterEncoder<T>), which turn a
// CPicDecoder or CPicEncoder class into these entry points.
//
// Each entry point builds its codec on the stack for the one call and destroys it
// before it returns; failures leave as exceptions, mostly CTextException. The
// container decides which formats it decodes and encodes, in which order it probes
// and which formats get the frame index (CBuiltInFormatRules); a format it would
// handle whose row has no entry point fails like a format without a codec:
// "Error loading image. Invalid ImageFormat!" or "Error saving image. Invalid
// ImageFormat!".
//
// Rows are written at start-up and only read afterwards, without a lock.

#include <cstddef>
#include <cstdint>

#include "image/format_registry.h"
#include "platform/types.h"

namespace QOR {

class CQORImg;
class CDataSource;

// What a decoder's header read reports: width and height in pixels, the depth
// code it would produce, and the resolution in dots per inch (0 when not filled).
// Filter libraries return the same 20-byte record.
struct CImgFileInfo {
    qlong width = 0;
    qlong height = 0;
    qlong bitsPerPixel = 0;
    qlong dpiX = 0;
    qlong dpiY = 0;
};
static_assert(sizeof(CImgFileInfo) == 20);

// The decoder error text: every decoder's construction empties it, a codec may
// leave the text of a C library's failure in it, and the container appends it to
// several of its failure messages. One buffer per thread, so that pictures decoded
// on several threads at once each keep their own text.
constexpr int kDecoderErrorTextMax = 1024;
extern thread_local char g_DecoderErrorText[kDecoderErrorTextMax + 1];
void ClearDecoderErrorText();
// Copies text (null: "") into the buffer, cut at kDecoderErrorTextMax characters.
void SetDecoderErrorText(const char* text);
inline const char* GetDecoderErrorText() { return g_DecoderErrorText; }

struct CCodecEntryPoints {
    // Decodes the source from its position into image. frameIndex is the image's
    // FrameIndex for the multi-frame formats and 0 for the others.
    void (*decode)(CQORImg& image, CDataSource& source, int frameIndex) = nullptr;
    // Nonzero when the decoder accepts the data from the source's position. Never
    // throws; may leave header properties on the image.
    int (*probe)(CQORImg& image, CDataSource& source) = nullptr;
    // Reads the header into *info and the image's properties, without pixels, and
    // returns what the decoder would hold beside the image it makes, at its peak,
    // as the header tells (its working bytes; 0 where that is a few rows at most).
    int64_t (*readInfo)(CQORImg& image, CDataSource& source, int frameIndex, CImgFileInfo* info) = nullptr;
    // The number of frames (pages, layers) in the source.
    int (*frameCount)(CQORImg& image, CDataSource& source) = nullptr;
    // Writes image into target; *bytesWritten receives the target's size at the end.
    void (*encode)(CQORImg& image, CDataSource& target, int* bytesWritten) = nullptr;
    // Writes images[0 .. count - 1] as the pages of one file; append is the
    // multi-page writer's own flag. null where the format has no multi-page writer.
    void (*encodeMulti)(CQORImg& image, CQORImg** images, int count, CDataSource& target, int append,
                        int* bytesWritten) = nullptr;

    bool HasDecoder() const { return decode != nullptr; }
    bool HasEncoder() const { return encode != nullptr; }
};

class CCodecTable {
public:
    // Format ids that can have a row: 1 to 254.
    static bool IsValidFormat(qorImgFormat format) { return format > 0 && format < 255; }

    // Replaces the decoder side (decode, probe, readInfo, frameCount) of a
    // format's row and returns the row as it was, so a caller can put it back
    // (tests do). An id outside 1 to 254 raises "Invalid imageformat for codec!".
    static CCodecEntryPoints SetDecoder(qorImgFormat format, const CCodecEntryPoints& decoder);
    // The same for the encoder side (encode, encodeMulti).
    static CCodecEntryPoints SetEncoder(qorImgFormat format, const CCodecEntryPoints& encoder);
    // Puts a whole row back as SetDecoder or SetEncoder returned it.
    static void Restore(qorImgFormat format, const CCodecEntryPoints& row);
    // The row of a format; an empty row for an id without one.
    static const CCodecEntryPoints& Get(qorImgFormat format);

    // What a decoder does with the ICC profile (size bytes) it found, for a picture
    // decoded outside the codecs (a filter library's load): keeps it as the
    // image's "ICCPROFILE" when it describes the samples as they came out (samples:
    // "RGB " or "GRAY") and, with the image's sRGB conversion on, converts the
    // colours through it. The codecs register it (codecs/srgb_conversion.h);
    // until then such a profile is left out.
    using ProfileKeeper = void (*)(CQORImg& image, const unsigned char* profile, size_t size, const char* samples);
    static void SetProfileKeeper(ProfileKeeper keeper);
    static void KeepDecodedProfile(CQORImg& image, const unsigned char* profile, size_t size, const char* samples);
};

// What the container itself knows of each built-in format: whether it decodes and
// encodes it, which formats have frames, and where the GIF switch applies.
struct CBuiltInFormatRule {
    qorImgFormat format;
    bool decodes;          // load, file information and probing
    bool encodes;          // single-image save
    bool encodesPages;     // multi-page save
    bool appendsPages;     // a multi-page save may add its pages to an existing file
    bool hasFrames;        // frame index on load and information; frame count asked
    bool gifSwitch;        // decoding and single-image saving need GifEnabled
};

class CBuiltInFormatRules {
public:
    // The rule of a format; null for a format the container has no codec for.
    static const CBuiltInFormatRule* Find(qorImgFormat format);
    // The entry points the container may use for a format, or null: the format
    // has no such codec in the container's rules (GIF only while gifEnabled), or
    // its codec was not registered.
    static const CCodecEntryPoints* FindDecoder(qorImgFormat format, int gifEnabled);
    static const CCodecEntryPoints* FindEncoder(qorImgFormat format, int gifEnabled);
    static const CCodecEntryPoints* FindPageEncoder(qorImgFormat format);
    static const CCodecEntryPoints* FindFrameCounter(qorImgFormat format);
    // Whether the format's multi-page writer adds to an existing file.
    static bool AppendsPages(qorImgFormat format);
    // Whether the format has frames (the frame index and the frame count apply).
    static bool HasFrames(qorImgFormat format);
    // The formats probed during content detection, in order; *count receives the number.
    static const qorImgFormat* GetProbeOrder(int* count);
    // Whether the format's files begin with a mark of their own, so that its probe
    // accepting a file says what the file is (TGA and WBMP have none: their probes
    // accept much that is no picture).
    static bool HasSignature(qorImgFormat format);
};

}  // namespace QOR
