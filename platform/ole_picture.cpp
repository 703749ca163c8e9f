#include "platform/ole_picture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace QOR::Platform {

const InterfaceId IID_IUnknown{"IUnknown"};
const InterfaceId IID_IPicture{"IPicture"};
const InterfaceId IID_IPictureDisp{"IPictureDisp"};

namespace {

// Pixels at the screen's 96 dpi in hundredths of a millimetre.
int32_t PixelsToHimetric(int32_t pixels) {
    return static_cast<int32_t>((static_cast<int64_t>(pixels) * 2540 + 48) / 96);
}

class CPicture final : public IPicture {
public:
    CPicture(HBITMAP bitmap, HPALETTE palette, bool own) : bitmap_(bitmap), palette_(palette), own_(own) {
        BITMAP info{};
        if (GetObjectA(bitmap, sizeof info, &info) != 0) {
            width_ = info.bmWidth;
            height_ = info.bmHeight;
        }
    }

    HRESULT QueryInterface(const InterfaceId& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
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
        const uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT get_Handle(OLE_HANDLE* handle) override {
        if (handle == nullptr) return E_POINTER;
        *handle = reinterpret_cast<OLE_HANDLE>(bitmap_);
        return S_OK;
    }
    HRESULT get_hPal(OLE_HANDLE* palette) override {
        if (palette == nullptr) return E_POINTER;
        *palette = reinterpret_cast<OLE_HANDLE>(palette_);
        return S_OK;
    }
    HRESULT get_Type(int16_t* type) override {
        if (type == nullptr) return E_POINTER;
        *type = PICTYPE_BITMAP;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (width == nullptr) return E_POINTER;
        *width = PixelsToHimetric(width_);
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (height == nullptr) return E_POINTER;
        *height = PixelsToHimetric(height_);
        return S_OK;
    }

private:
    ~CPicture() {
        if (!own_) return;
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        if (palette_ != nullptr) DeleteObject(palette_);
    }

    std::atomic<uint32_t> count_{1};
    HBITMAP bitmap_;
    HPALETTE palette_;
    bool own_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

uint32_t Little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kFileHeaderSize = 14;

// A bitmap of the BMP file in data; null when the file is damaged or of a kind
// this layer does not read. Every offset is checked against data's size.
HBITMAP BitmapFromBmpFile(const std::vector<uint8_t>& data) {
    const uint64_t size = data.size();
    if (size < kFileHeaderSize + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M') return nullptr;
    const uint64_t pixelsAt = Little32(&data[10]);
    const uint64_t headerSize = Little32(&data[kFileHeaderSize]);
    if (headerSize < sizeof(BITMAPINFOHEADER) || kFileHeaderSize + headerSize > size) return nullptr;
    BITMAPINFOHEADER header;
    std::memcpy(&header, &data[kFileHeaderSize], sizeof header);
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
    uint64_t masksAt = kFileHeaderSize + sizeof(BITMAPINFOHEADER);
    if (fields && headerSize == sizeof(BITMAPINFOHEADER)) tableAt += 12;
    uint64_t colours = 0;
    if (bits <= 8) {
        colours = header.biClrUsed != 0 ? header.biClrUsed : (1u << bits);
        if (colours > (1u << bits)) return nullptr;
    }
    if (tableAt + 4 * colours > size || (fields && masksAt + 12 > size)) return nullptr;
    // The rows: bfOffBits past the table, and all of them inside the file.
    const uint64_t height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(header.biHeight)));
    const uint64_t stride = ((static_cast<uint64_t>(header.biWidth) * bits + 31) / 32) * 4;
    if (pixelsAt < tableAt + 4 * colours || pixelsAt > size || stride * height > size - pixelsAt) return nullptr;

    // The header as the drawing layer takes it: 40 bytes, then masks or colours.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4 * (colours > 3 ? colours : 3), 0);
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
    if (desc == nullptr || desc->picType != PICTYPE_BITMAP || GetObjectType(desc->bmp.hbitmap) != OBJ_BITMAP)
        return E_INVALIDARG;
    // An unknown interface is refused before the picture exists, so an owned
    // bitmap stays with the caller.
    if (&iid != &IID_IUnknown && &iid != &IID_IPicture && &iid != &IID_IPictureDisp) return E_NOINTERFACE;
    auto* picture = new CPicture(desc->bmp.hbitmap, desc->bmp.hpal, own);
    const HRESULT result = picture->QueryInterface(iid, object);
    picture->Release();
    return result;
}

HRESULT OleLoadPicture(IStream* stream, int32_t size, bool, const InterfaceId& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (stream == nullptr || size < 0) return E_INVALIDARG;
    STATSTG stat;
    uint64_t position = 0;
    if (Failed(stream->Stat(&stat, STATFLAG_NONAME)) || Failed(stream->Seek(0, STREAM_SEEK_CUR, &position)) ||
        position > stat.cbSize)
        return CTL_E_INVALIDPICTURE;
    const uint64_t available = stat.cbSize - position;
    const uint64_t wanted = size == 0 ? available : static_cast<uint64_t>(size);
    if (wanted == 0 || wanted > available || wanted > UINT32_MAX) return CTL_E_INVALIDPICTURE;
    std::vector<uint8_t> data(static_cast<size_t>(wanted));
    uint32_t read = 0;
    if (Failed(stream->Read(data.data(), static_cast<uint32_t>(wanted), &read)) || read != wanted)
        return CTL_E_INVALIDPICTURE;
    HBITMAP bitmap = BitmapFromBmpFile(data);
    if (bitmap == nullptr) return CTL_E_INVALIDPICTURE;
    PICTDESC desc;
    desc.bmp.hbitmap = bitmap;
    const HRESULT result = OleCreatePictureIndirect(&desc, iid, true, object);
    if (Failed(result)) DeleteObject(bitmap);
    return result;
}

}  // namespace QOR::Platform
