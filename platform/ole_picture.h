#pragma once
// The picture object of the OLE layer: a reference-counted holder of a bitmap (and
// its palette), a metafile or an icon, made from a bitmap handle or loaded from a
// stream that holds a picture file. The picture answers its handle, type and size;
// a picture that owns what it holds deletes it when the last reference goes.

#include <cstdint>

#include "platform/drawing/gdi.h"
#include "platform/ole_stream.h"

namespace QOR::Platform {

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
// The stream holds no picture this layer can read.
constexpr HRESULT CTL_E_INVALIDPICTURE = static_cast<HRESULT>(0x800A01E1u);

// Interfaces are named by the address of one of these tags.
struct InterfaceId {
    const char* name;
};
extern const InterfaceId IID_IUnknown;
extern const InterfaceId IID_IPicture;
extern const InterfaceId IID_IPictureDisp;

class IUnknown {
public:
    // *object receives the interface with one reference added, or null and
    // E_NOINTERFACE.
    virtual HRESULT QueryInterface(const InterfaceId& iid, void** object) = 0;
    // Adds one reference; the new count.
    virtual uint32_t AddRef() = 0;
    // Removes one reference; the object goes when the count reaches 0.
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Handles as the picture gives them out.
using OLE_HANDLE = uintptr_t;
// Sizes in hundredths of a millimetre.
using OLE_XSIZE_HIMETRIC = int32_t;
using OLE_YSIZE_HIMETRIC = int32_t;

constexpr int16_t PICTYPE_UNINITIALIZED = -1;
constexpr int16_t PICTYPE_NONE = 0;
constexpr int16_t PICTYPE_BITMAP = 1;
constexpr int16_t PICTYPE_METAFILE = 2;
constexpr int16_t PICTYPE_ICON = 3;
constexpr int16_t PICTYPE_ENHMETAFILE = 4;

class IPicture : public IUnknown {
public:
    virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
    virtual HRESULT get_hPal(OLE_HANDLE* palette) = 0;
    virtual HRESULT get_Type(int16_t* type) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;

protected:
    ~IPicture() = default;
};
// The scripting face of a picture is the same object here.
using IPictureDisp = IPicture;

// What a new picture is made from; only bitmap pictures are made by this layer.
struct PICTDESC {
    uint32_t cbSizeofstruct = sizeof(PICTDESC);
    int16_t picType = PICTYPE_BITMAP;
    struct {
        HBITMAP hbitmap = nullptr;
        HPALETTE hpal = nullptr;
    } bmp;
};

// Icons as pictures hold them: the icon's colour bitmap and its mask (may be
// null), both owned by the icon. Icons are made only by OleLoadPicture here, from
// the icon drawn on a white background and no mask.
struct IconObject;
using HICON = IconObject*;
struct ICONINFO {
    int32_t fIcon = 1;
    uint32_t xHotspot = 0;
    uint32_t yHotspot = 0;
    HBITMAP hbmMask = nullptr;
    HBITMAP hbmColor = nullptr;
};
// The icon's bitmaps; they stay the icon's (unlike the system's copies). False
// for a null icon.
bool GetIconInfo(HICON icon, ICONINFO* info);

// The readers of picture formats that this layer does not read itself (JPEG, GIF,
// icons, the kinds of BMP it refuses). The picture layer links no codec: the
// image codecs fill this link when they are registered, as they fill the codec
// table.
struct PictureReaderLink {
    // A new bitmap of the picture in data, owned by the caller, with *type set to
    // PICTYPE_BITMAP, or to PICTYPE_ICON for an icon (then the bitmap is the
    // icon drawn on a white background); null when the bytes
    // hold no picture the reader knows or are damaged. Never throws.
    HBITMAP (*read)(const uint8_t* data, size_t size, int16_t* type);
};
// The link in use (null until set); the link must live as long as the process.
void SetPictureReaderLink(const PictureReaderLink* link);
const PictureReaderLink* GetPictureReaderLink();

// A picture of desc's bitmap (a live bitmap, picture type bitmap); with own the
// picture deletes the bitmap and palette when it goes. *object receives the
// interface iid (IUnknown, IPicture or IPictureDisp) with one reference.
HRESULT OleCreatePictureIndirect(const PICTDESC* desc, const InterfaceId& iid, bool own, void** object);

// A picture loaded from the stream, from its position on: size bytes, or the rest
// of the stream for 0. The bytes must be a whole picture file:
// - a BMP file (info headers of 40 bytes or more, 1, 4, 8, 24 or 32 bits
//   uncompressed, 16 or 32 bits with bit fields; other kinds through the reader
//   link), every offset and size checked against the bytes read: a bitmap picture;
// - an enhanced metafile: an enhanced metafile picture (PICTYPE_ENHMETAFILE, the
//   handle an HENHMETAFILE), sized by its frame;
// - a Windows metafile with its placeable header: a metafile picture
//   (PICTYPE_METAFILE, the handle an HMETAFILE), sized by the header's box;
// - what the reader link reads (JPEG, GIF: bitmap pictures; icon files: an icon
//   picture of the first icon, the handle an HICON).
// The picture owns what it holds. CTL_E_INVALIDPICTURE for damaged, empty or
// unsupported data; *object is then null and nothing is left allocated.
HRESULT OleLoadPicture(IStream* stream, int32_t size, bool runnable, const InterfaceId& iid, void** object);

}  // namespace QOR::Platform
