// The exports of the Magick filter library (see magick_filter.h).

#include "runtime/magick_filter/magick_filter.h"

#include <dlfcn.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/decode_limits.h"
#include "platform/file_version.h"
#include "runtime/filter_support/filter_support.h"

// Decodes and encodes pictures through ImageMagick's MagickWand behind a flat set of exported
// functions. The exports check their parameters, read a file into memory where a name is given,
// and pass the bytes to a few internal functions. A load pings the first frame, checks the
// announced size, then decodes it into top-level RGB or RGBA rows in a block for the caller. A
// save turns the caller's pixels into samples, has ImageMagick encode them in memory and delivers
// the result to a file or buffer. StartMagick must run before a wand is made, and g_LastFormat
// carries the format of the last load over to a later save to memory.
TINDRAVEL_FILE_VERSION(5, 0, 5, 6);

using namespace QOR;
using namespace QOR::FilterSupport;

namespace {

// Written by LoadPicture once the pixels are exported and read by SavePicture when it has no file
// name. Pings for detection or file information leave it alone. No lock guards it, so loads and
// saves must not overlap.
std::string g_LastFormat = "MIFF";

// Coders that read other files, the network or scripts instead of the bytes given.
const char* const kSecurityPolicy =
    "<policymap>"
    "<policy domain=\"coder\" rights=\"none\" pattern=\"{URL,HTTP,HTTPS,FTP,MSL,MVG,TEXT,LABEL,CAPTION,EPHEMERAL,"
    "SHOW,WIN,X,PLASMA,INLINE,VID,MPEG,MPG,M2V,AVI}\"/>"
    "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>"
    "<policy domain=\"delegate\" rights=\"none\" pattern=\"{ffmpeg,mpeg:decode,mpeg:encode}\"/>"
    "</policymap>";

// ImageMagick (and the OpenMP runtime it loads) is not made to be unloaded and
// started again: once bound, this library stays for the process's life.
void StayLoaded() {
    // The flag is separate from the one in StartMagick, so this can run on its own from GetOptions
    // and again inside StartMagick's once block without locking itself out.
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info self;
        // The address of a function in this library is enough for dladdr to find the path under
        // which the library was loaded.
        if (dladdr(reinterpret_cast<void*>(&StayLoaded), &self) != 0 && self.dli_fname != nullptr) {
            // RTLD_NOLOAD loads nothing new; it finds the copy already in the process, and
            // RTLD_NODELETE marks that copy so that a later dlclose leaves it mapped. The handle
            // is not kept, since nothing here closes it.
            dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
    });
}

// Called before each WandHolder in this code, because NewMagickWand needs MagickWandGenesis to
// have run. After the first call it costs only the check of the once flag, so callers need not
// track whether it has run.
void StartMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        StayLoaded();
        MagickWandGenesis();
        ExceptionInfo* exception = AcquireExceptionInfo();
        // The policy goes in within the same once block as the start, so no wand of this library
        // reads a picture before the coders it names are barred.
        SetMagickSecurityPolicy(kSecurityPolicy, exception);
        DestroyExceptionInfo(exception);
        // Pixel caches take at most 256 MB of memory; beyond that they go to disk,
        // never to files mapped into memory, which would count on top.
        MagickSetResourceLimit(MemoryResource, MagickSizeType{256} << 20);
        MagickSetResourceLimit(MapResource, 0);
        // 2^30 bytes, 1 GB: the last place a pixel cache can go once its 256 MB of memory are used
        // up, as mapped files are set to 0. A picture that needs more fails with an ImageMagick
        // error instead of filling the disk.
        MagickSetResourceLimit(DiskResource, MagickSizeType{1} << 30);
        MagickSetResourceLimit(ThreadResource, 1);  // the caller's thread only
        // No time limit: ImageMagick counts it from its first picture in the process
        // and then ends the whole process, not the call.
    });
}

// Owns one wand for the length of a call, so the early returns on errors release it too. The wand
// can be null when it could not be made, which callers test before use. Don't copy a holder: both
// copies would destroy the same wand.
struct WandHolder {
    WandHolder() : wand(NewMagickWand()) {}
    ~WandHolder() {
        if (wand != nullptr) DestroyMagickWand(wand);
    }
    MagickWand* wand;
};

// ImageMagick's reason for the wand's last failure.
std::string ReasonOf(MagickWand* wand, const char* fallback) {
    ExceptionType severity;
    char* text = MagickGetException(wand, &severity);
    // The text belongs to ImageMagick, so it is copied into a string before being released. The
    // fallback serves when there is no text or only an empty one, so a failure still has a
    // message.
    std::string reason = text != nullptr && text[0] != '\0' ? text : fallback;
    if (text != nullptr) MagickRelinquishMemory(text);
    return reason;
}

// The upper-case extension of a file name, "" when it has none.
std::string ExtensionOf(const char* fileName) {
    if (fileName == nullptr) return "";
    const char* slash = std::strrchr(fileName, '/');
    // The search for the dot starts at the last slash, so a dot in a folder name doesn't count:
    // "/tmp/v1.2/scan" gives "", while "/tmp/scan.old.ras" gives "RAS".
    const char* dot = std::strrchr(slash != nullptr ? slash : fileName, '.');
    if (dot == nullptr || dot[1] == '\0') return "";
    std::string extension(dot + 1);
    // toupper is undefined for negative values, which bytes above 127 would be where char is
    // signed; hence the cast to unsigned char first.
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

// Formats whose data carries no signature and need the extension's hint; none of
// them is read without one.
bool IsPlainExtension(const std::string& extension) {
    // The comparison is exact and the names are upper case, so the argument must come from
    // ExtensionOf or be upper case already. An extension that is not listed, such as PNG, gives no
    // hint, and the format is then found from the data alone.
    static const char* const kKnown[] = {"SGI", "SUN", "RAS", "XPM", "PM", "XWD", "EPS", "EPSF", "EPSI", "EPI",
                                         "EPT", "DPX", "CIN", "FITS", "PALM", "PICON", "OTB", "MTV", "P7", "PDB",
                                         "VICAR", "VIFF", "XV", "XBM", "XCF", "PCD", "PCDS", "AVS", "RLA", "RLE",
                                         "SCT", "SFW", "TIM", "PIX", "PWP", "RAD", "ART", "CUT", "DCM", "DIB",
                                         "FIG", "FPX", "JNG", "MNG", "MAT", "WPG", "CGM", "HPGL", "GPLT", "SVG",
                                         "GRAY", "RGB", "RGBA", "CMYK", "CMYKA", "MONO", "UYVY", "YUV", "PTIF",
                                         "PS", "PS2", "PS3", "EPS2", "EPS3", "EPDF", "PDF", "TTF", "PFA", "PFB",
                                         "EMF", "PICT", "PCT", "UIL"};
    for (const char* known : kKnown) {
        if (extension == known) return true;
    }
    return false;
}

const unsigned char kMngSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The block to hand ImageMagick for the first frame. Its coders read only the frame
// that a subscript names (see CFirstFrame), but the MNG coder counts frames by their
// delays and decodes every frame of delay 0 before it picks one: an MNG datastream
// is cut after its first embedded picture (at that picture's IEND chunk) and ended
// with MEND.
std::vector<unsigned char> FirstFrameOf(const unsigned char* data, size_t size) {
    std::vector<unsigned char> block;
    // An empty result means "nothing to cut", not a failure: CFirstFrame then uses the caller's
    // bytes as they are. The same holds for an MNG in which no IEND chunk is reached.
    if (size < sizeof kMngSignature || std::memcmp(data, kMngSignature, sizeof kMngSignature) != 0) return block;
    size_t at = sizeof kMngSignature;
    // A chunk takes 12 bytes besides its data: 4 for the length, 4 for the type and 4 for the CRC.
    // The subtraction can't wrap, because the length check below keeps at no greater than size.
    while (size - at >= 12) {
        const uint64_t length = uint64_t{data[at]} << 24 | uint64_t{data[at + 1]} << 16 | uint64_t{data[at + 2]} << 8 |
                                data[at + 3];
        // A length running past the end of the data stops the walk before at moves, so the type is
        // not read outside the block. The result stays empty and the uncut data is used.
        if (length > size - at - 12) break;
        at += 12 + static_cast<size_t>(length);
        // at already points past the chunk, so the type is found by going back over the CRC, the
        // data and the type itself. A chunk at 100 with length 13 moves at to 125, and 125 - 8 -
        // 13 = 104 is where its type begins.
        if (std::memcmp(data + at - 8 - length, "IEND", 4) == 0) {
            static const unsigned char kMend[12] = {0, 0, 0, 0, 'M', 'E', 'N', 'D', 0x21, 0x20, 0xF7, 0xD5};
            // Copies up to at, which lies behind the IEND chunk's CRC, so the embedded picture is
            // kept whole.
            block.assign(data, data + at);
            block.insert(block.end(), kMend, kMend + sizeof kMend);
            break;
        }
    }
    return block;
}

// Pings the first frame of a block into a wand readied for it: the format hint of
// a plain extension, and a name whose subscript asks the coders for that frame only.
class CFirstFrame {
public:
    // Without a cut, data is only pointed to, so the caller's bytes must outlive this object. The
    // extension is copied. Don't copy an object that holds a cut: the copy's data_ would still
    // point into the first one's cut_.
    CFirstFrame(const unsigned char* data, size_t size, const std::string& extension)
        : cut_(FirstFrameOf(data, size)), data_(cut_.empty() ? data : cut_.data()),
          size_(cut_.empty() ? size : cut_.size()), extension_(extension) {}

    // Reads the picture's properties without its pixels. The image stays in the wand for the
    // MagickGetImage calls, so the wand must be cleared before Read uses it.
    bool Ping(MagickWand* wand) const {
        Prepare(wand);
        if (MagickPingImageBlob(wand, data_, size_) == MagickFalse) return false;
        // The MagickGetImage calls answer for the wand's current image, so the iterator is put on
        // the first one before a caller asks.
        MagickSetFirstIterator(wand);
        return true;
    }
    // Decodes the pixels from the same bytes that Ping looked at. It prepares the wand afresh,
    // because ClearMagickWand has dropped the format and name set for the ping.
    bool Read(MagickWand* wand) const {
        Prepare(wand);
        if (MagickReadImageBlob(wand, data_, size_) == MagickFalse) return false;
        MagickSetFirstIterator(wand);
        return true;
    }

private:
    void Prepare(MagickWand* wand) const {
        if (!extension_.empty() && IsPlainExtension(extension_)) {
            // RAS and PM are other extensions for formats ImageMagick knows as SUN and XPM;
            // SavePicture makes the same two replacements, so a change here belongs there too.
            std::string format = extension_ == "RAS" ? "SUN" : extension_ == "PM" ? "XPM" : extension_;
            MagickSetFormat(wand, format.c_str());
        }
        // A fixed name takes the place of the caller's, so no part of a real file name is read as
        // a format prefix or subscript. "[0]" asks for the first frame.
        MagickSetFilename(wand, "tindravel-block[0]");
    }

    // Must stay declared before data_ and size_: members are initialised in the order of
    // declaration, and those two look at cut_ in the constructor.
    std::vector<unsigned char> cut_;
    const unsigned char* data_;
    size_t size_;
    std::string extension_;
};

// Reads the first frame of a block into the wand; "" on success, else the reason.
std::string ReadBlock(MagickWand* wand, const unsigned char* data, size_t size, const std::string& extension) {
    // One object serves both the ping and the read, so an MNG is cut only once and both steps see
    // the same bytes.
    const CFirstFrame frame(data, size, extension);
    // A header read first: the size the picture announces against what its data can hold.
    if (!frame.Ping(wand)) return ReasonOf(wand, "Unknown picture format!");
    uint64_t width = MagickGetImageWidth(wand), height = MagickGetImageHeight(wand);
    if (width == 0 || height == 0) return "Invalid picture size!";
    // Every pixel counts as 4 bytes, even without alpha, and size is the whole block's, not that
    // of a cut MNG. The second test keeps the total within an int, which pixelBytes needs: 23170 x
    // 23170 gives 2147395600 and passes, 23171 x 23171 gives 2147580964 and is refused.
    if (!PictureFitsCodedData(width * height * 4, height, static_cast<uint64_t>(size) * 1024, size) ||
        width * height * 4 > 0x7FFFFFFF) {
        return "Picture larger than its data can describe!";
    }
    // Reading adds images to a wand, so the pinged one, which has no pixels, has to go first;
    // otherwise it would remain the first image and be the one exported.
    ClearMagickWand(wand);
    if (!frame.Read(wand)) return ReasonOf(wand, "Error reading the picture!");
    return "";
}

// The caller's outputs are set only at the end, after the last step that can fail, so an error
// leaves them as they were. On success the pixel block passes to the caller.
int LoadPicture(const unsigned char* data, size_t size, const std::string& extension, Platform::HGLOBAL* pixels,
                int* pixelBytes, int* isPackedDib, Platform::HGLOBAL* palette, int* paletteBytes, CImgFileInfo* info,
                char* errorBuffer) {
    if (pixels == nullptr || pixelBytes == nullptr || isPackedDib == nullptr || info == nullptr) {
        return Fail(errorBuffer, "Invalid parameter!");
    }
    StartMagick();
    WandHolder holder;
    if (holder.wand == nullptr) return Fail(errorBuffer, "Out of memory!");
    std::string reason = ReadBlock(holder.wand, data, size, extension);
    if (!reason.empty()) return Fail(errorBuffer, "%s", reason.c_str());

    MagickWand* wand = holder.wand;
    // The size is asked for again because these are the figures of the decoded image, while
    // ReadBlock's check used those of the ping. The row buffer must match what is exported.
    size_t width = MagickGetImageWidth(wand), height = MagickGetImageHeight(wand);
    bool alpha = MagickGetImageAlphaChannel(wand) == MagickTrue;
    int bits = alpha ? 32 : 24;
    // ImageMagick exports rows without padding, so this relies on RowBytes giving the bare width
    // here: 5 pixels of 24 bits take 15 bytes.
    size_t bytes = static_cast<size_t>(RowBytes(bits, width)) * height;
    if (width == 0 || height == 0 || bytes > 0x7FFFFFFF) return Fail(errorBuffer, "Invalid picture size!");
    std::vector<unsigned char> rows(bytes);
    // CharPixel asks for 8 bits a sample whatever the picture's own depth, so deeper pictures are
    // reduced here.
    if (MagickExportImagePixels(wand, 0, 0, width, height, alpha ? "RGBA" : "RGB", CharPixel, rows.data()) ==
        MagickFalse) {
        return Fail(errorBuffer, "%s", ReasonOf(wand, "Error reading the pixels!").c_str());
    }
    double dpiX = 0, dpiY = 0;
    MagickGetImageResolution(wand, &dpiX, &dpiY);
    if (MagickGetImageUnits(wand) == PixelsPerCentimeterResolution) {
        // An inch is 2.54 cm: 118.11 dots per centimetre become 299.9994 per inch, which the
        // rounding at the end turns into 300.
        dpiX *= 2.54;
        dpiY *= 2.54;
    } else if (MagickGetImageUnits(wand) != PixelsPerInchResolution) {
        dpiX = dpiY = 0;  // no unit: the numbers say nothing about size
    }
    char* format = MagickGetImageFormat(wand);
    if (format != nullptr) {
        // This is ImageMagick's own name for the format, so SavePicture can hand it back to
        // MagickSetImageFormat unchanged. When no name is given, the one from the earlier load
        // stays.
        g_LastFormat = format;
        MagickRelinquishMemory(format);
    }

    Platform::HGLOBAL block = NewBlock(rows.data(), rows.size());
    if (block == nullptr) return Fail(errorBuffer, "Out of memory!");
    *pixels = block;
    *pixelBytes = static_cast<int>(rows.size());
    *isPackedDib = 0;
    // Palette pictures have been expanded to RGB already, so there is none to return. Both palette
    // outputs are optional, unlike the pointers checked at the start.
    if (palette != nullptr) *palette = nullptr;
    if (paletteBytes != nullptr) *paletteBytes = 0;
    info->width = static_cast<int>(width);
    info->height = static_cast<int>(height);
    info->bitsPerPixel = bits;
    info->dpiX = static_cast<int>(dpiX + 0.5);
    info->dpiY = static_cast<int>(dpiY + 0.5);
    return 1;
}

// The picture as RGB(A) samples ImageMagick can take: 8-bit "RGB"/"RGBA" or
// 16-bit "RGB".
bool ToSamples(const unsigned char* pixels, const CImgFileInfo& info, const unsigned char* palette, int entries,
               std::vector<unsigned char>& out, const char** map, StorageType* storage) {
    // The outputs count only when the result is true; a depth not listed leaves them untouched.
    // The pixel buffer's length is not known here, so the caller must have checked it against the
    // size and depth.
    const size_t w = static_cast<size_t>(info.width), h = static_cast<size_t>(info.height);
    const size_t row = RowBytes(info.bitsPerPixel, w);
    switch (info.bitsPerPixel) {
        case 1:
        case 8: {
            *map = "RGB";
            *storage = CharPixel;
            out.resize(w * h * 3);
            for (size_t y = 0; y < h; ++y) {
                for (size_t x = 0; x < w; ++x) {
                    // In a 1-bit row the leftmost pixel is the highest bit: for x = 10 the byte is
                    // 10 / 8 = 1 and the shift 7 - 2 = 5.
                    int index = info.bitsPerPixel == 1 ? (pixels[y * row + x / 8] >> (7 - x % 8)) & 1
                                                       : pixels[y * row + x];
                    unsigned char* p = &out[(y * w + x) * 3];
                    // An index beyond the palette takes the grey path instead of reading past the
                    // entries: with 16 entries, index 200 becomes grey 200. Without a palette all
                    // indexes go that way, and a 1-bit picture becomes black and white.
                    if (palette != nullptr && index < entries) {
                        // Palette entries are four bytes with blue first, so red is taken from
                        // offset 2 and blue from offset 0. The fourth byte is ignored.
                        p[0] = palette[4 * index + 2];
                        p[1] = palette[4 * index + 1];
                        p[2] = palette[4 * index];
                    } else {
                        unsigned char v = info.bitsPerPixel == 1 ? (index ? 255 : 0) : static_cast<unsigned char>(index);
                        p[0] = p[1] = p[2] = v;
                    }
                }
            }
            return true;
        }
        case 24:
        case 32:
            *map = info.bitsPerPixel == 24 ? "RGB" : "RGBA";
            *storage = CharPixel;
            // Taken over unchanged, so the samples must already be red first and the rows
            // unpadded, as MagickConstituteImage reads them in one run.
            out.assign(pixels, pixels + row * h);
            return true;
        case 48:
            *map = "RGB";
            *storage = ShortPixel;  // low byte first, as the host keeps a short here
            out.assign(pixels, pixels + row * h);
            return true;
        default:
            return false;
    }
}

// A null fileName means a save to memory, into buffer and in the last loaded format; otherwise the
// extension decides. The picture is encoded in full before DeliverSaved is called, so a failed
// encoding delivers nothing.
int SavePicture(const char* fileName, void* buffer, int bufferSize, void* pixels, int pixelBytes, int isPackedDib,
                Platform::HGLOBAL palette, int paletteBytes, const CImgFileInfo* info, int* bytesWritten,
                char* errorBuffer) {
    if (isPackedDib) return Fail(errorBuffer, "Packed DIBs are not taken!");
    // Has to come before ToSamples, which reads row after row by info's size without looking at
    // pixelBytes, and before info is used at all.
    if (!SavedPictureIsSound(pixels, pixelBytes, info)) return Fail(errorBuffer, "Invalid picture!");
    std::string format = fileName != nullptr ? ExtensionOf(fileName) : g_LastFormat;
    if (format == "RAS") format = "SUN";
    if (format == "PM") format = "XPM";
    if (format.empty()) return Fail(errorBuffer, "No format: the file name has no extension!");

    const unsigned char* entries = nullptr;
    int count = 0;
    if (palette != nullptr && paletteBytes > 0) {
        entries = static_cast<const unsigned char*>(Platform::GlobalLock(palette));
        // The smaller of the announced size and the block's real size counts, so entries are not
        // read past the block. 1024 bytes give 256 entries; a remainder of less than 4 bytes is
        // dropped.
        count = static_cast<int>(std::min<size_t>(static_cast<size_t>(paletteBytes), Platform::GlobalSize(palette)) / 4);
    }
    std::vector<unsigned char> samples;
    const char* map = nullptr;
    StorageType storage = CharPixel;
    bool made = ToSamples(static_cast<const unsigned char*>(pixels), *info, entries, count, samples, &map, &storage);
    // The samples are a copy, so the palette can be unlocked at once, and before the return below,
    // so that an unsupported depth doesn't leave it locked.
    if (entries != nullptr) Platform::GlobalUnlock(palette);
    if (!made) return Fail(errorBuffer, "Pictures of %d bits per pixel are not taken!", static_cast<int>(info->bitsPerPixel));

    StartMagick();
    WandHolder holder;
    MagickWand* wand = holder.wand;
    if (wand == nullptr) return Fail(errorBuffer, "Out of memory!");
    // Makes the wand's image, which the calls for units, resolution and format below act on, so it
    // must come first.
    if (MagickConstituteImage(wand, static_cast<size_t>(info->width), static_cast<size_t>(info->height), map, storage,
                              samples.data()) == MagickFalse) {
        return Fail(errorBuffer, "%s", ReasonOf(wand, "Error making the picture!").c_str());
    }
    // Only a resolution known in both directions is written. The unit goes with it, since the
    // numbers are dots per inch.
    if (info->dpiX > 0 && info->dpiY > 0) {
        MagickSetImageUnits(wand, PixelsPerInchResolution);
        MagickSetImageResolution(wand, info->dpiX, info->dpiY);
    }
    if (MagickSetImageFormat(wand, format.c_str()) == MagickFalse) {
        return Fail(errorBuffer, "%s", ReasonOf(wand, "Unknown format!").c_str());
    }
    size_t length = 0;
    unsigned char* blob = MagickGetImageBlob(wand, &length);
    if (blob == nullptr || length == 0) {
        // An empty result counts as a failure, but its memory still has to be given back.
        if (blob != nullptr) MagickRelinquishMemory(blob);
        return Fail(errorBuffer, "%s", ReasonOf(wand, "Error writing the picture!").c_str());
    }
    // The encoded data is copied so that ImageMagick's memory can be released before DeliverSaved,
    // whatever that returns.
    std::vector<unsigned char> bytes(blob, blob + length);
    MagickRelinquishMemory(blob);
    return DeliverSaved(bytes, fileName, buffer, bufferSize, bytesWritten, errorBuffer);
}

// Whether ImageMagick recognises the block as a picture it can read. On success
// the error buffer names the format it recognised (ImageMagick's name, such as
// PNG or SGI), so that the image can tell which of its formats that is.
int Recognises(const unsigned char* data, size_t size, const std::string& extension, char* errorBuffer) {
    if (data == nullptr || size == 0) return Fail(errorBuffer, "No data!");
    StartMagick();
    WandHolder holder;
    if (holder.wand == nullptr) return Fail(errorBuffer, "Out of memory!");
    // The temporary lives until the end of the condition, which is enough: the format read
    // afterwards comes from the wand.
    if (!CFirstFrame(data, size, extension).Ping(holder.wand)) {
        return Fail(errorBuffer, "%s", ReasonOf(holder.wand, "Unknown picture format!").c_str());
    }
    char* format = MagickGetImageFormat(holder.wand);
    // The caller's buffer is optional. It gets an empty text when ImageMagick gives no name, so a
    // message from an earlier call doesn't pass for a format.
    if (errorBuffer != nullptr) CopyText(errorBuffer, format != nullptr ? format : "");
    if (format != nullptr) MagickRelinquishMemory(format);
    return 1;
}

}  // namespace

// ---- Exports ---------------------------------------------------------------------------------

TINDRAVEL_FILTER_EXPORT int GetSupportedFileExtensions(char* buffer) {
    if (buffer == nullptr) return 0;
    // The function is given no buffer size, so the caller must provide at least 24 bytes: 23
    // characters and the ending zero.
    CopyText(buffer, "sgi;sun;ras;xpm;xwd;eps");
    return 1;
}

TINDRAVEL_FILTER_EXPORT int IsFileFormatFromMem(const void* data, int size, char* errorBuffer) {
    // Checked before the cast to size_t, which would turn a negative size into a huge one. Null
    // data is caught in Recognises.
    if (size <= 0) return Fail(errorBuffer, "No data!");
    return Recognises(static_cast<const unsigned char*>(data), static_cast<size_t>(size), "", errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int IsFileFormatFromFile(const char* fileName, char* errorBuffer) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(fileName, bytes)) {
        return Fail(errorBuffer, "Can't read file '%s'!", fileName != nullptr ? fileName : "");
    }
    // An empty file needs no test here, as Recognises refuses a size of 0. The extension goes
    // along as the hint that the variant for memory can't give.
    return Recognises(bytes.data(), bytes.size(), ExtensionOf(fileName), errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int GetFileInfoFromMem(const void* data, int size, CImgFileInfo* info, char* errorBuffer) {
    if (data == nullptr || size <= 0 || info == nullptr) return Fail(errorBuffer, "Invalid parameter!");
    StartMagick();
    WandHolder holder;
    if (holder.wand == nullptr) return Fail(errorBuffer, "Out of memory!");
    if (!CFirstFrame(static_cast<const unsigned char*>(data), static_cast<size_t>(size), "").Ping(holder.wand)) {
        return Fail(errorBuffer, "%s", ReasonOf(holder.wand, "Unknown picture format!").c_str());
    }
    // Sizes beyond an int are held at its greatest value, not refused; the limits on the picture's
    // size apply when it is loaded.
    info->width = static_cast<int>(std::min<size_t>(MagickGetImageWidth(holder.wand), 0x7FFFFFFF));
    info->height = static_cast<int>(std::min<size_t>(MagickGetImageHeight(holder.wand), 0x7FFFFFFF));
    // The same choice of depth as in LoadPicture, so the answer describes the pixels a load would
    // give, not the depth stored in the file.
    info->bitsPerPixel = MagickGetImageAlphaChannel(holder.wand) == MagickTrue ? 32 : 24;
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
    return LoadPicture(static_cast<const unsigned char*>(data), static_cast<size_t>(size), "", pixels, pixelBytes,
                       isPackedDib, palette, paletteBytes, info, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int LoadPictureFromFile(const char* fileName, Platform::HGLOBAL* pixels, int* pixelBytes,
                                                int* isPackedDib, Platform::HGLOBAL* palette, int* paletteBytes,
                                                CImgFileInfo* info, char* errorBuffer) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(fileName, bytes)) {
        return Fail(errorBuffer, "Can't read file '%s'!", fileName != nullptr ? fileName : "");
    }
    // LoadPicture doesn't test for missing data itself, so both load exports do so before calling
    // it.
    if (bytes.empty()) return Fail(errorBuffer, "Empty file '%s'!", fileName);
    return LoadPicture(bytes.data(), bytes.size(), ExtensionOf(fileName), pixels, pixelBytes, isPackedDib, palette,
                       paletteBytes, info, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int SavePictureToFile(const char* fileName, void* pixels, int pixelBytes, int isPackedDib,
                                              Platform::HGLOBAL palette, int paletteBytes, const CImgFileInfo* info,
                                              int* bytesWritten, char* errorBuffer) {
    // Must be refused here: SavePicture would take a null name for a save to memory and choose the
    // last loaded format.
    if (fileName == nullptr) return Fail(errorBuffer, "No file name!");
    return SavePicture(fileName, nullptr, 0, pixels, pixelBytes, isPackedDib, palette, paletteBytes, info,
                       bytesWritten, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int SavePictureToMem(void* buffer, int bufferSize, void* pixels, int pixelBytes,
                                             int isPackedDib, Platform::HGLOBAL palette, int paletteBytes,
                                             const CImgFileInfo* info, int* bytesWritten, char* errorBuffer) {
    // The null name selects the format in g_LastFormat, so the result depends on which picture was
    // loaded before this call.
    return SavePicture(nullptr, buffer, bufferSize, pixels, pixelBytes, isPackedDib, palette, paletteBytes, info,
                       bytesWritten, errorBuffer);
}

TINDRAVEL_FILTER_EXPORT int GetOptions() {
    // StartMagick does this too, but only when the first picture comes; a host that unloads the
    // library before then is covered by this call.
    StayLoaded();  // the image asks first when it binds the library
    return kFilterOptionMagickSettings;
}

TINDRAVEL_FILTER_EXPORT int MagickSettings(int, int, int, int, int, int) { return 1; }
