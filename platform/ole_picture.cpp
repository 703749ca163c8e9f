/*
 * Builds reference-counted pictures from a caller's bitmap or from the bytes of a stream. Loading
 * reads all the wanted bytes into memory, tries them as a metafile, then as a BMP file, then
 * through the linked reader, and wraps the first handle that results. Finished pictures leave
 * through Hand, which trades the construction reference for the caller's. The last Release deletes
 * the picture, and its destructor deletes the handles only if the picture owns them. The reader
 * link is shared by the whole process.
 */
#include "platform/ole_picture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/drawing/metafile.h"
#include "platform/picture_size.h"

namespace QOR::Platform {

// Allocated by OleLoadPicture and freed, together with its bitmaps, by the destructor of the
// picture that holds it.
struct IconObject {
    HBITMAP colour = nullptr;
    HBITMAP mask = nullptr;
};

bool GetIconInfo(HICON icon, ICONINFO* info) {
    if (icon == nullptr || info == nullptr) return false;
    *info = ICONINFO{};
    // Only the handles are copied, so they are valid no longer than the picture that owns the
    // icon, and a caller must not delete them.
    info->hbmColor = icon->colour;
    info->hbmMask = icon->mask;
    return true;
}

const InterfaceId IID_IUnknown{"IUnknown"};
const InterfaceId IID_IPicture{"IPicture"};
const InterfaceId IID_IPictureDisp{"IPictureDisp"};

namespace {

// Pixels at the screen's 96 dpi in hundredths of a millimetre.
int32_t PixelsToHimetric(int32_t pixels) {
    // Adding 48, half the divisor, rounds to the nearest unit: 100 pixels give 254048 / 96 = 2646,
    // where plain division would give 2645. The product is formed in 64 bits because it can exceed
    // 32.
    return static_cast<int32_t>((static_cast<int64_t>(pixels) * 2540 + 48) / 96);
}

std::atomic<const PictureReaderLink*> g_pictureReader{nullptr};

// A bitmap picture uses bitmap_ and palette_, while a metafile or icon sits untyped in other_, so
// type_ decides how other_ is cast and deleted. The size is fixed at construction and the getters
// only read it.
class CPicture final : public IPicture {
public:
    // A bitmap picture; its size is the bitmap's at 96 dpi.
    CPicture(HBITMAP bitmap, HPALETTE palette, bool own) : type_(PICTYPE_BITMAP), bitmap_(bitmap), palette_(palette), own_(own) {
        BITMAP info{};
        // If the bitmap cannot be described, the size stays 0 by 0 from the member defaults.
        if (GetObjectA(bitmap, sizeof info, &info) != 0) {
            width_ = PixelsToHimetric(info.bmWidth);
            height_ = PixelsToHimetric(info.bmHeight);
        }
    }
    // An owned metafile or icon of a size in hundredths of a millimetre.
    CPicture(int16_t type, void* handle, int32_t width, int32_t height)
        : type_(type), other_(handle), own_(true), width_(width), height_(height) {}

    HRESULT QueryInterface(const InterfaceId& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // Tags are compared by address, so a copy of a tag with the same name is not recognised.
        // All three interfaces lead to the same IPicture pointer.
        if (&iid == &IID_IUnknown || &iid == &IID_IPicture || &iid == &IID_IPictureDisp) {
            AddRef();
            *object = static_cast<IPicture*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        // The new count is kept in a local because count_ is gone once the object is deleted.
        const uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT get_Handle(OLE_HANDLE* handle) override {
        if (handle == nullptr) return E_POINTER;
        *handle = type_ == PICTYPE_BITMAP ? reinterpret_cast<OLE_HANDLE>(bitmap_) : reinterpret_cast<OLE_HANDLE>(other_);
        return S_OK;
    }
    HRESULT get_hPal(OLE_HANDLE* palette) override {
        if (palette == nullptr) return E_POINTER;
        *palette = reinterpret_cast<OLE_HANDLE>(palette_);
        return S_OK;
    }
    HRESULT get_Type(int16_t* type) override {
        if (type == nullptr) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (width == nullptr) return E_POINTER;
        *width = width_;
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (height == nullptr) return E_POINTER;
        *height = height_;
        return S_OK;
    }

private:
    // Private, so a picture can be ended only through Release. Without ownership every handle is
    // left alone for the caller to delete.
    ~CPicture() {
        if (!own_) return;
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        if (palette_ != nullptr) DeleteObject(palette_);
        if (other_ == nullptr) return;
        if (type_ == PICTYPE_ENHMETAFILE) {
            DeleteEnhMetaFile(static_cast<HENHMETAFILE>(other_));
        } else if (type_ == PICTYPE_METAFILE) {
            DeleteMetaFile(static_cast<HMETAFILE>(other_));
        } else if (type_ == PICTYPE_ICON) {
            // The bitmaps go first, since their handles are reachable only through the icon
            // record.
            auto* icon = static_cast<HICON>(other_);
            if (icon->colour != nullptr) DeleteObject(icon->colour);
            if (icon->mask != nullptr) DeleteObject(icon->mask);
            delete icon;
        }
    }

    // Starts at 1 for the creator, which is the reference that Hand releases.
    std::atomic<uint32_t> count_{1};
    int16_t type_;
    HBITMAP bitmap_ = nullptr;
    HPALETTE palette_ = nullptr;
    void* other_ = nullptr;  // the metafile or icon
    bool own_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// The picture as iid, or the failure with nothing left of it.
HRESULT Hand(CPicture* picture, const InterfaceId& iid, void** object) {
    // On success the count goes 1, 2, 1 and the caller holds the last reference. On failure it
    // goes from 1 to 0, which deletes the picture and whatever it owns.
    const HRESULT result = picture->QueryInterface(iid, object);
    picture->Release();
    return result;
}

// An enhanced metafile or placeable Windows metafile picture of data; null when
// data is neither (or a damaged one).
CPicture* MetafilePicture(const std::vector<uint8_t>& data) {
    // The enhanced format is tried first; a null handle means the bytes are not one, and the
    // placeable form is tried next.
    if (HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<unsigned>(data.size()), data.data())) {
        ENHMETAHEADER header{};
        GetEnhMetaFileHeader(emf, sizeof header, &header);
        // The frame is already in hundredths of a millimetre, so no conversion is needed. The
        // differences are taken in 64 bits, made positive for swapped edges and capped at
        // INT32_MAX.
        const RECT& f = header.rclFrame;
        return new CPicture(PICTYPE_ENHMETAFILE, emf,
                            static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{f.right} - f.left), INT32_MAX)),
                            static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{f.bottom} - f.top), INT32_MAX)));
    }
    PlaceableMetaHeader box;
    // A zero unitsPerInch is refused here because the size below is divided by it.
    if (!ReadPlaceableHeader(data.data(), data.size(), &box) || box.unitsPerInch == 0) return nullptr;
    // The placeable header takes the first 22 bytes and the metafile proper starts behind it.
    HMETAFILE wmf = SetMetaFileBitsEx(static_cast<unsigned>(data.size() - 22), data.data() + 22);
    if (wmf == nullptr) return nullptr;
    // An inch is 2540 hundredths of a millimetre, so a box 720 units wide at 1440 units per inch
    // becomes 720 * 2540 / 1440 = 1270.
    return new CPicture(PICTYPE_METAFILE, wmf,
                        static_cast<int32_t>(std::abs(int64_t{box.right} - box.left) * 2540 / box.unitsPerInch),
                        static_cast<int32_t>(std::abs(int64_t{box.bottom} - box.top) * 2540 / box.unitsPerInch));
}

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters: 36
// 04 00 00 in hexadecimal gives 0x436, or 1078.
uint32_t Little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kFileHeaderSize = 14;

// A bitmap of the BMP file in data; null when the file is damaged or of a kind
// this layer does not read. Every offset is checked against data's size.
HBITMAP BitmapFromBmpFile(const std::vector<uint8_t>& data) {
    // Sizes and offsets from the file are held in 64 bits so that sums of 32-bit fields cannot
    // wrap past the checks.
    const uint64_t size = data.size();
    // The length test comes first, as it makes the fixed reads of the signature, the pixel offset
    // and the header valid.
    if (size < kFileHeaderSize + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M') return nullptr;
    const uint64_t pixelsAt = Little32(&data[10]);
    const uint64_t headerSize = Little32(&data[kFileHeaderSize]);
    if (headerSize < sizeof(BITMAPINFOHEADER) || kFileHeaderSize + headerSize > size) return nullptr;
    BITMAPINFOHEADER header;
    // Copied instead of cast, because offset 14 need not suit the alignment of the structure.
    std::memcpy(&header, &data[kFileHeaderSize], sizeof header);
    // A negative height is accepted and means rows stored from the top down. INT32_MIN is refused
    // as it has no positive 32-bit counterpart.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN || header.biPlanes != 1)
        return nullptr;
    const int bits = header.biBitCount;
    const bool fields = header.biCompression == BI_BITFIELDS;
    if (fields ? (bits != 16 && bits != 32)
               : (header.biCompression != BI_RGB ||
                  (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)))
        return nullptr;
    // What follows the header: the three masks (inside headers longer than 40
    // bytes), then the colour table.
    uint64_t tableAt = kFileHeaderSize + headerSize;
    // Offset 54 serves both layouts: the masks directly follow a 40-byte header, or are the fields
    // at that place within a longer one.
    uint64_t masksAt = kFileHeaderSize + sizeof(BITMAPINFOHEADER);
    // Behind a 40-byte header the masks push the table from 54 to 66; in a longer header they are
    // already counted in headerSize.
    if (fields && headerSize == sizeof(BITMAPINFOHEADER)) tableAt += 12;
    uint64_t colours = 0;
    if (bits <= 8) {
        // Zero means a full table. An 8-bit file with a 40-byte header and biClrUsed 0 has 256
        // colours, so its pixels start no earlier than 54 + 1024 = 1078.
        colours = header.biClrUsed != 0 ? header.biClrUsed : (1u << bits);
        if (colours > (1u << bits)) return nullptr;
    }
    if (tableAt + 4 * colours > size || (fields && masksAt + 12 > size)) return nullptr;
    // The rows: bfOffBits past the table, and all of them inside the file.
    const uint64_t height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(header.biHeight)));
    const uint64_t rowsBytes = static_cast<uint64_t>(PictureBytes(header.biWidth, static_cast<int64_t>(height), bits, 4));
    // pixelsAt is compared with size before the subtraction, which therefore cannot go below zero.
    if (pixelsAt < tableAt + 4 * colours || pixelsAt > size || rowsBytes > size - pixelsAt) return nullptr;

    // The header as the drawing layer takes it: 40 bytes, then masks or colours.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4 * (colours > 3 ? colours : 3), 0);
    // A longer header is cut to its first 40 bytes, so biSize must say so. biClrUsed gets the
    // count worked out above, which is 0 above 8 bits whatever the file says.
    BITMAPINFOHEADER normal = header;
    normal.biSize = sizeof(BITMAPINFOHEADER);
    normal.biClrUsed = static_cast<uint32_t>(colours);
    std::memcpy(info.data(), &normal, sizeof normal);
    if (fields)
        std::memcpy(&info[sizeof normal], &data[masksAt], 12);
    else if (colours != 0)
        std::memcpy(&info[sizeof normal], &data[tableAt], 4 * colours);
    return CreateDIBitmap(nullptr, &normal, CBM_INIT, &data[pixelsAt],
                          reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
}

}  // namespace

HRESULT OleCreatePictureIndirect(const PICTDESC* desc, const InterfaceId& iid, bool own, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The handle must be a live bitmap, since the constructor measures it. The palette handle is
    // taken as given.
    if (desc == nullptr || desc->picType != PICTYPE_BITMAP || GetObjectType(desc->bmp.hbitmap) != OBJ_BITMAP)
        return E_INVALIDARG;
    // An unknown interface is refused before the picture exists, so an owned
    // bitmap stays with the caller.
    if (&iid != &IID_IUnknown && &iid != &IID_IPicture && &iid != &IID_IPictureDisp) return E_NOINTERFACE;
    auto* picture = new CPicture(desc->bmp.hbitmap, desc->bmp.hpal, own);
    return Hand(picture, iid, object);
}

// Gathers the bytes, checks the interface and only then decodes, so a refused interface leaves no
// picture to undo. The stream's position has moved past the bytes by then, even if they turn out
// to be no picture.
HRESULT OleLoadPicture(IStream* stream, int32_t size, bool, const InterfaceId& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (stream == nullptr || size < 0) return E_INVALIDARG;
    STATSTG stat;
    uint64_t position = 0;
    // Seeking by 0 from the current place reports the position without moving it. A position past
    // the end is refused, because the subtraction below would wrap.
    if (Failed(stream->Stat(&stat, STATFLAG_NONAME)) || Failed(stream->Seek(0, STREAM_SEEK_CUR, &position)) ||
        position > stat.cbSize)
        return CTL_E_INVALIDPICTURE;
    const uint64_t available = stat.cbSize - position;
    const uint64_t wanted = size == 0 ? available : static_cast<uint64_t>(size);
    // With 1000 bytes and position 200, size 0 asks for 800 and size 900 is refused. The 32-bit
    // limit is that of the count Read takes.
    if (wanted == 0 || wanted > available || wanted > UINT32_MAX) return CTL_E_INVALIDPICTURE;
    std::vector<uint8_t> data(static_cast<size_t>(wanted));
    uint32_t read = 0;
    // A short read also counts as failure, since the decoders need the whole file.
    if (Failed(stream->Read(data.data(), static_cast<uint32_t>(wanted), &read)) || read != wanted)
        return CTL_E_INVALIDPICTURE;
    if (&iid != &IID_IUnknown && &iid != &IID_IPicture && &iid != &IID_IPictureDisp) return E_NOINTERFACE;
    if (CPicture* metafile = MetafilePicture(data)) return Hand(metafile, iid, object);
    int16_t type = PICTYPE_BITMAP;
    HBITMAP bitmap = BitmapFromBmpFile(data);
    // Loaded once, so the null test and the call use the same link even if it is replaced in
    // between.
    const PictureReaderLink* reader = g_pictureReader.load();
    if (bitmap == nullptr && reader != nullptr) bitmap = reader->read(data.data(), data.size(), &type);
    if (bitmap == nullptr) return CTL_E_INVALIDPICTURE;
    // The reader delivers an icon as a plain bitmap. It becomes the icon's colour bitmap with no
    // mask, and it is measured here because this constructor takes a ready size.
    if (type == PICTYPE_ICON) {
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        auto* icon = new IconObject{bitmap, nullptr};
        return Hand(new CPicture(PICTYPE_ICON, icon, PixelsToHimetric(info.bmWidth), PixelsToHimetric(info.bmHeight)),
                    iid, object);
    }
    // The bitmap was made during this call, so the picture takes ownership of it.
    return Hand(new CPicture(bitmap, nullptr, true), iid, object);
}

void SetPictureReaderLink(const PictureReaderLink* link) { g_pictureReader.store(link); }
const PictureReaderLink* GetPictureReaderLink() { return g_pictureReader.load(); }

}  // namespace QOR::Platform
