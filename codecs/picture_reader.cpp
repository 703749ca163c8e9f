/*
 * Turns a JPEG, GIF, BMP or icon file held in memory into an HBITMAP for the platform layer.
 * Registration hands over a link to Read, which picks a decoder by the leading bytes, decodes into
 * a temporary CQORImg and creates the bitmap from that.
 */
#include "codecs/picture_reader.h"

#include <cstdint>
#include <new>

#include "codecs/bmp_decoder.h"
#include "codecs/gif_decoder.h"
#include "codecs/ico_decoder.h"
#include "codecs/jpeg_decoder.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/qor_img.h"
#include "platform/ole_picture.h"

namespace QOR {

namespace {

using Platform::HBITMAP;

template <typename Decoder>
bool Decode(const uint8_t* data, size_t size, CQORImg& image) {
    CDataSource source;
    if (!source.OpenMemory(data, static_cast<int>(size))) return false;
    Decoder decoder;
    decoder.Decode(&image, source, 0);
    // The image's own state decides success; whatever Decode returns is not looked at.
    return image.IsValid() != 0;
}

// The picture by its signature, as the system's picture loader tells them apart.
HBITMAP Read(const uint8_t* data, size_t size, int16_t* type) {
    // The signature tests index bytes 0 to 3, and OpenMemory takes the size as an int.
    if (data == nullptr || size < 4 || size > INT32_MAX || type == nullptr) return nullptr;
    *type = Platform::PICTYPE_BITMAP;
    try {
        CQORImg image;
        bool decoded = false;
        if (data[0] == 0xFF && data[1] == 0xD8) {
            decoded = Decode<CJPGDecoder>(data, size, image);
        } else if (data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8') {
            decoded = Decode<CGIFDecoder>(data, size, image);
        } else if (data[0] == 'B' && data[1] == 'M') {
            decoded = Decode<CBMPDecoder>(data, size, image);
        } else if (data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0) {
            decoded = Decode<CIconDecoder>(data, size, image);
            *type = Platform::PICTYPE_ICON;
        }
        // An unknown signature also ends here, with type already set.
        if (!decoded) return nullptr;
        // An icon comes drawn on white, as the icon decoder draws it.
        const int bits = image.GetBitsPerPixel();
        // Other depths, such as 4 or 16 bits, become 24 before the bitmap is made.
        if (bits != 1 && bits != 8 && bits != 24 && bits != 32) image.ConvertBitDepth(24, 0, 0);
        HBITMAP bitmap = nullptr;
        image.CreateBitmap(nullptr, bitmap);
        return bitmap;
    } catch (const CTextException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Static lifetime matters, as registration passes this object's address.
const Platform::PictureReaderLink kLink{Read};

}  // namespace

void RegisterPictureReader() { Platform::SetPictureReaderLink(&kLink); }

}  // namespace QOR
