#pragma once
// The picture object of the OLE layer: a reference-counted holder of a bitmap (and
// its palette), made from a bitmap handle or loaded from a stream that holds a BMP
// file. The picture answers its handle, type and size; a picture that owns its
// bitmap deletes it when the last reference goes.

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

// A picture of desc's bitmap (a live bitmap, picture type bitmap); with own the
// picture deletes the bitmap and palette when it goes. *object receives the
// interface iid (IUnknown, IPicture or IPictureDisp) with one reference.
HRESULT OleCreatePictureIndirect(const PICTDESC* desc, const InterfaceId& iid, bool own, void** object);

// A picture loaded from the stream, from its position on: size bytes, or the rest
// of the stream for 0. The bytes must be a whole BMP file (info headers of 40 bytes
// or more, 1, 4, 8, 24 or 32 bits uncompressed, 16 or 32 bits with bit fields);
// every offset and size in it is checked against the bytes read. The picture owns
// a new bitmap of the file's pixels. CTL_E_INVALIDPICTURE for damaged, empty or
// unsupported data; *object is then null and nothing is left allocated.
HRESULT OleLoadPicture(IStream* stream, int32_t size, bool runnable, const InterfaceId& iid, void** object);

}  // namespace QOR::Platform
