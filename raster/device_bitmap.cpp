// Device bitmaps made from rows and packed DIBs, device bitmaps and screen areas
// read back into rows, and logical palettes from colour tables.

#include <algorithm>
#include <cstring>

#include "platform/picture_size.h"
#include "raster/dib_layout.h"
#include "raster/img_util.h"
#include "raster/kernel_support.h"
#include "raster/screen_dc.h"

namespace QOR {

namespace {

using namespace Platform;

// The methods below leave these in errorCode to tell the caller which step failed.
constexpr int kNoRows = 105;
constexpr int kNoMemoryDc = 110;
constexpr int kBitfieldsAsked = 117;
constexpr int kNoCompatibleBitmap = 123;
constexpr int kGetDibitsFailed = 125;
constexpr int kMissingCapability = 126;
constexpr int kBitBltFailed = 129;
constexpr int kNoBitmap = 135;
constexpr int kSelectFailed = 137;
constexpr int kNoDibSection = 140;

// Selects a palette into a DC (realised) for a scope and puts the old one back.
class CPaletteSelection {
public:
    // A null palette leaves the DC as it is. Otherwise the old palette is kept so that the
    // destructor can put it back, and realising maps the new colours to the device before anything
    // is drawn.
    CPaletteSelection(HDC dc, HPALETTE palette) : dc_(dc) {
        if (palette != nullptr) {
            previous_ = SelectPalette(dc, palette, false);
            RealizePalette(dc);
        }
    }
    ~CPaletteSelection() {
        if (previous_ != nullptr) SelectPalette(dc_, previous_, false);
    }
    CPaletteSelection(const CPaletteSelection&) = delete;
    CPaletteSelection& operator=(const CPaletteSelection&) = delete;

private:
    HDC dc_;
    // Null means there is nothing to put back.
    HPALETTE previous_ = nullptr;
};

// Deletes a GDI object made here at the end of a scope unless it was released.
class CObjectOwner {
public:
    explicit CObjectOwner(HGDIOBJ object = nullptr) : object_(object) {}
    ~CObjectOwner() {
        if (object_ != nullptr) DeleteObject(object_);
    }
    CObjectOwner(const CObjectOwner&) = delete;
    CObjectOwner& operator=(const CObjectOwner&) = delete;
    // Deletes the object held so far before taking the new one, so the owner holds one object at a
    // time.
    void Reset(HGDIOBJ object) {
        if (object_ != nullptr) DeleteObject(object_);
        object_ = object;
    }

private:
    HGDIOBJ object_;
};

uint64_t StrideOfBits(int64_t width, int bits) {
    // A width of 0 or less gives 0, and a negative answer is raised to 0 before the cast, which
    // would otherwise turn it into a huge unsigned size.
    return width <= 0 ? 0 : static_cast<uint64_t>(std::max<int64_t>(Platform::PictureRowBytes(width, bits, 4), 0));
}

// The masked value is compared with caps itself, so a device lacking one of several bits fails:
// for RC_BITBLT | RC_BITMAP64 (1 | 8 = 9), a device with just RC_BITBLT gives 1, not 9.
bool HasCaps(HDC dc, int caps) { return (GetDeviceCaps(dc, RASTERCAPS) & caps) == caps; }

// At 32 bits a pixel a row is exactly 4 * width bytes, already a multiple of 4, so callers can
// fill the section without row padding. A positive height means bottom-up rows, a negative one
// top-down.
BITMAPINFOHEADER SectionHeader(int width, int height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<uint32_t>(Platform::PictureBytes(width, height, 32, 4));
    return h;
}

// Top-down red, green, blue rows into bottom-up blue, green, red, 0 section rows.
void Rgb24ToSection(const BYTE* rows, int width, int height, BYTE* section) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        // The rows swap ends: with height 3, section row 0 comes from source row 2 and section row
        // 2 from source row 0. Source rows are packed at 3 bytes a pixel with no padding.
        const BYTE* s = rows + rowBytes * static_cast<size_t>(height - 1 - y);
        BYTE* d = section + static_cast<size_t>(width) * 4 * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x, s += 3, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 0;
        }
    }
}

}  // namespace

HPALETTE CImgUtil::CreatePaletteFromRgbQuads(const RGBQUAD* entries, int count) {
    errorText = "";
    // The upper limit is the size of the work array below.
    if (entries == nullptr || count < 1 || count > 256) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    PALETTEENTRY work[256];
    // RGBQUAD stores blue first and PALETTEENTRY red first, so the fields are matched by name
    // rather than copied as a block.
    for (int i = 0; i < count; ++i) work[i] = PALETTEENTRY{entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue, 0};
    return Platform::CreatePalette(work, count);
}

// Makes a 32-bit section and fills its memory directly. With alpha32 the rows hold 4 bytes a
// pixel, otherwise 3. The caller owns the returned bitmap and frees it with DeleteObject.
HBITMAP CImgUtil::CreateDibSectionFromRows(const BYTE* rows, int width, int height, int alpha32, HPALETTE palette,
                                           HDC dc) {
    errorText = "";
    // The size is checked at the section's 4 bytes a pixel, whatever the source depth, before any
    // GDI object exists that would need freeing.
    if (rows == nullptr || width <= 0 || height <= 0 || SizeProduct(static_cast<uint64_t>(width), 4,
                                                                    static_cast<uint64_t>(height)) > kMaxDibBytes) {
        errorCode = kNoRows;
        Fail(kInvalidParameter);
        return nullptr;
    }
    CScreenDC screen(dc);
    // Declared after screen, so it is destroyed first and the old palette goes back while the DC
    // is still held.
    CPaletteSelection selection(screen.Get(), palette);
    BITMAPINFO info{};
    info.bmiHeader = SectionHeader(width, height);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr || bits == nullptr) {
        if (section != nullptr) DeleteObject(section);
        errorCode = kNoDibSection;
        return nullptr;
    }
    if (alpha32) {
        int code;
        try {
            code = RgbaRowsToDib32(rows, static_cast<BYTE*>(bits), width, height, 4 * width);
        } catch (...) {
            // The advanced library's failure goes on to the caller; the section does not.
            DeleteObject(section);
            throw;
        }
        // A nonzero answer is the converter's own failure code and is handed on unchanged.
        if (code != 0) {
            DeleteObject(section);
            errorCode = code;
            return nullptr;
        }
    } else {
        Rgb24ToSection(rows, width, height, static_cast<BYTE*>(bits));
    }
    return section;
}

HBITMAP CImgUtil::CreateBitmap(const BYTE* rows, int width, int height, int alpha32, HPALETTE palette, HDC dc) {
    errorCode = 0;
    if (rows == nullptr) {
        errorCode = kNoRows;
        return nullptr;
    }
    // Two ways to the bitmap: a section filled straight from the rows, or a packed DIB that
    // DibToBitmap turns into a device bitmap.
    if (useDibSection) return CreateDibSectionFromRows(rows, width, height, alpha32, palette, dc);
    HGLOBAL dib = CreateDib24(rows, width, height, alpha32, 0, 0);
    if (dib == nullptr) return nullptr;
    HBITMAP bitmap = DibToBitmap(dib, palette, dc);
    // The bitmap has its own copy of the pixels by now, and DibToBitmap has dropped its lock, so
    // the DIB can go whether or not that call succeeded.
    GlobalFree(dib);
    return bitmap;
}

// Takes one of three ways: a 32-bit uncompressed DIB is copied whole into a section when sections
// are wanted; a DIB the drawing layer does not take, or another depth when sections are wanted,
// goes through rows; the rest goes to CreateDIBitmap as it is. The DIB stays the caller's.
HBITMAP CImgUtil::DibToBitmap(HGLOBAL dib, HPALETTE palette, HDC dc) {
    CScreenDC screen(dc);
    if (!HasCaps(screen.Get(), RC_DI_BITMAP)) {
        errorCode = kMissingCapability;
        return nullptr;
    }
    // A null handle or one that is no global block is not locked; the layout reader then gets a
    // null pointer with size 0.
    const void* bytes = dib != nullptr && GlobalIsBlock(dib) ? GlobalLock(dib) : nullptr;
    struct Unlock {
        HGLOBAL block;
        ~Unlock() {
            if (block != nullptr) GlobalUnlock(block);
        }
    } unlock{bytes != nullptr ? dib : nullptr};
    DibLayout d;
    if (const char* failure = ReadDibLayout(bytes, bytes != nullptr ? GlobalSize(dib) : 0, &d)) {
        Fail(failure);
        errorCode = kNoBitmap;
        return nullptr;
    }
    // The colours of an indexed DIB on a palette-based device.
    CObjectOwner madePalette;
    if (palette == nullptr && d.bitCount <= 8 && HasCaps(screen.Get(), RC_PALETTE)) {
        palette = CreatePaletteFromRgbQuads(d.table, d.tableEntries);
        if (palette == nullptr) return nullptr;
        // Just a palette made here is given to the owner; one passed in by the caller is not
        // deleted.
        madePalette.Reset(palette);
    }
    // Declared after madePalette, so the old palette is selected back before the made one is
    // deleted. The other order would delete a palette still selected in the DC.
    CPaletteSelection selection(screen.Get(), palette);
    // Depths and compressions the drawing layer does not take itself become 24-bit rows first.
    const bool native = d.compression == BI_RGB && d.bitCount != 16 && d.bitCount != 48;
    if (!native || useDibSection) {
        if (useDibSection && d.bitCount == 32 && d.compression == BI_RGB) {
            BITMAPINFO info{};
            // The DIB's own signed height is kept, so the section has the same row direction and
            // the rows can be copied in one block without flipping.
            info.bmiHeader = SectionHeader(d.width, d.header.biHeight);
            void* bits = nullptr;
            HBITMAP section = CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (section == nullptr || bits == nullptr) {
                if (section != nullptr) DeleteObject(section);
                errorCode = kNoDibSection;
                return nullptr;
            }
            // Only the rows the DIB holds (ReadDibLayout saw them all present).
            memcpy(bits, d.pixels, static_cast<size_t>(d.stride * static_cast<uint64_t>(d.height)));
            return section;
        }
        BYTE* rows = FromDibMemory(nullptr, bytes, GlobalSize(dib), nullptr, nullptr);
        if (rows == nullptr) {
            errorCode = kNoBitmap;
            return nullptr;
        }
        HBITMAP bitmap = nullptr;
        if (d.bitCount == 48) {
            // The high byte of each sample.
            BYTE* narrow = nullptr;
            // Either way the 48-bit rows are freed here. On failure rows becomes null, which skips
            // the bitmap step and ends in kNoBitmap.
            if (Convert48To24(rows, &narrow, d.width, d.height)) {
                FreePixels(rows);
                rows = narrow;
            } else {
                FreePixels(rows);
                rows = nullptr;
            }
        }
        if (rows != nullptr) {
            if (useDibSection) {
                // No palette is passed because selection already holds it in this same DC.
                bitmap = CreateDibSectionFromRows(rows, d.width, d.height, 0, nullptr, screen.Get());
            } else {
                HGLOBAL dib24 = CreateDib24(rows, d.width, d.height, 0, 0, 0);
                if (dib24 != nullptr) {
                    // The handle is used as a pointer, and the pixels start right after the header
                    // since 24-bit rows need no colour table.
                    auto* h = static_cast<BITMAPINFOHEADER*>(dib24);
                    bitmap = CreateDIBitmap(screen.Get(), h, CBM_INIT, static_cast<BYTE*>(dib24) + sizeof *h,
                                            reinterpret_cast<BITMAPINFO*>(h), DIB_RGB_COLORS);
                    GlobalFree(dib24);
                }
            }
            FreePixels(rows);
        }
        // Replaces any code that a step of this branch set, such as kNoDibSection.
        if (bitmap == nullptr) errorCode = kNoBitmap;
        return bitmap;
    }
    // The drawing layer reads the table right after the first 40 bytes of the header.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header = d.header;
    // A DIB may carry a longer header; the size is set to match the short one copied here, so that
    // the table is looked for where colours begins.
    info.header.biSize = sizeof info.header;
    info.header.biClrUsed = static_cast<uint32_t>(d.tableEntries);
    // The copy fits as long as tableEntries is at most 256. Deeper pixels hold their colours
    // themselves, so the table stays zero.
    if (d.bitCount <= 8) memcpy(info.colours, d.table, 4 * static_cast<size_t>(d.tableEntries));
    HBITMAP bitmap = CreateDIBitmap(screen.Get(), &d.header, CBM_INIT, d.pixels,
                                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    if (bitmap == nullptr) errorCode = kNoBitmap;
    return bitmap;
}

// Asks GetDIBits twice: first without a buffer, to have the header completed with the image size,
// then for the pixels once the block has grown to hold them. The result is one block of header,
// colour table and rows, which the caller frees with GlobalFree.
HGLOBAL CImgUtil::BitmapToDib(HBITMAP bitmap, int compression, HPALETTE palette) {
    errorText = "";
    // The block has room after the header for a colour table but none for the three masks that
    // BI_BITFIELDS puts there.
    if (compression == static_cast<int>(BI_BITFIELDS)) {
        errorCode = kBitfieldsAsked;
        return nullptr;
    }
    BITMAP info{};
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0) {
        errorCode = kGetDibitsFailed;
        return nullptr;
    }
    // A stock object, so it must not be given to an owner that deletes it.
    if (palette == nullptr) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    const int bits = info.bmPlanes * info.bmBitsPixel;
    // Planes and bits multiply to the depth: 4 planes of 1 bit give 4 bits and 16 entries. With 8
    // bits there are 256 entries and headerBytes is 40 + 1024 = 1064; with 24 bits it is 40.
    const int entries = bits <= 8 ? 1 << bits : 0;
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = info.bmWidth;
    h.biHeight = info.bmHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = static_cast<uint32_t>(compression);
    CScreenDC screen;
    CPaletteSelection selection(screen.Get(), palette);
    const size_t headerBytes = sizeof h + 4 * static_cast<size_t>(entries);
    // Without GMEM_MOVEABLE the memory is fixed and its handle is its address, which is why dib is
    // written to and cast without GlobalLock.
    HGLOBAL dib = GlobalAlloc(GMEM_ZEROINIT, headerBytes);
    if (dib == nullptr) {
        Fail(kOutOfMemory);
        return nullptr;
    }
    memcpy(dib, &h, sizeof h);
    auto* header = static_cast<BITMAPINFOHEADER*>(dib);
    if (GetDIBits(screen.Get(), bitmap, 0, static_cast<unsigned>(info.bmHeight), nullptr,
                  static_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS) == 0) {
        GlobalFree(dib);
        errorCode = kGetDibitsFailed;
        return nullptr;
    }
    // The height is widened before it is negated, as the lowest 32-bit value has no positive
    // counterpart.
    const uint64_t rows = static_cast<uint64_t>(header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight)
                                                                     : header->biHeight);
    uint64_t pixelBytes = header->biSizeImage;
    // If the size was left at 0 it is worked out from stride and rows. Compressed data can outgrow
    // plain rows, so it gets half as much again: 1000 bytes become 1500.
    if (pixelBytes == 0) {
        pixelBytes = SizeProduct(StrideOfBits(header->biWidth, header->biBitCount), rows);
        if (compression != 0) pixelBytes += pixelBytes / 2;
    }
    if (headerBytes + pixelBytes > kMaxDibBytes) {
        GlobalFree(dib);
        Fail(kOutOfMemory);
        return nullptr;
    }
    // GMEM_MOVEABLE here lets the fixed block move to another address if it cannot grow in place.
    // On failure the old block is still valid and has to be freed.
    HGLOBAL grown = GlobalReAlloc(dib, static_cast<size_t>(headerBytes + pixelBytes), GMEM_MOVEABLE);
    if (grown == nullptr) {
        GlobalFree(dib);
        Fail(kOutOfMemory);
        return nullptr;
    }
    dib = grown;
    // The block may have moved, so the earlier header pointer must not be used after this.
    header = static_cast<BITMAPINFOHEADER*>(dib);
    if (GetDIBits(screen.Get(), bitmap, 0, static_cast<unsigned>(rows), static_cast<BYTE*>(dib) + headerBytes,
                  static_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS) == 0) {
        GlobalFree(dib);
        errorCode = kGetDibitsFailed;
        return nullptr;
    }
    return dib;
}

// Turns the bitmap into a packed DIB and that into rows. The dc serves for the capability check
// and the system palette; BitmapToDib reads the pixels through a screen DC of its own.
BYTE* CImgUtil::FromBitmapWithDC(IQORImageFactorySp* factory, HBITMAP bitmap, int* width, int* height, HDC dc,
                                 HPALETTE palette) {
    errorText = "";
    // Cleared first, so that an early failure does not leave old sizes with the caller.
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (!HasCaps(dc, RC_DI_BITMAP)) {
        errorCode = kMissingCapability;
        return nullptr;
    }
    CObjectOwner madePalette;
    if (palette == nullptr && HasCaps(dc, RC_PALETTE)) {
        PALETTEENTRY entries[255];
        const unsigned n = GetSystemPaletteEntries(dc, 0, 255, entries);
        // With no system entries, or if the palette cannot be made, palette stays null and
        // BitmapToDib falls back to the stock one.
        if (n > 0) {
            palette = Platform::CreatePalette(entries, static_cast<int>(n));
            madePalette.Reset(palette);
        }
    }
    HGLOBAL dib = BitmapToDib(bitmap, 0, palette);
    if (dib == nullptr) return nullptr;
    BYTE* rows = FromDib(factory, dib, width, height);
    GlobalFree(dib);
    return rows;
}

BYTE* CImgUtil::FromBitmap(IQORImageFactorySp* factory, HBITMAP bitmap, int* width, int* height, HPALETTE palette) {
    CScreenDC screen;
    return FromBitmapWithDC(factory, bitmap, width, height, screen.Get(), palette);
}

// Copies the area into a memory bitmap and reads that back, since GetDIBits works on bitmaps and
// not on DCs. Each failure frees what was made up to that point.
BYTE* CImgUtil::FromDC(IQORImageFactorySp* factory, HDC dc, int x, int y, int width, int height) {
    errorText = "";
    if (dc == nullptr || width <= 0 || height <= 0) {
        Fail(kInvalidParameter);
        return nullptr;
    }
    if (!HasCaps(dc, RC_BITBLT | RC_BITMAP64)) {
        errorCode = kMissingCapability;
        return nullptr;
    }
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) {
        errorCode = kNoMemoryDc;
        return nullptr;
    }
    // Made to match dc, not memory: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    if (bitmap == nullptr) {
        DeleteDC(memory);
        errorCode = kNoCompatibleBitmap;
        return nullptr;
    }
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (previous == nullptr) {
        DeleteObject(bitmap);
        DeleteDC(memory);
        errorCode = kSelectFailed;
        return nullptr;
    }
    const bool copied = BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);
    // The bitmap must be out of the DC before it is read, as GetDIBits requires, and before it is
    // deleted below.
    SelectObject(memory, previous);
    BYTE* rows = nullptr;
    if (!copied) {
        errorCode = kBitBltFailed;
    } else {
        // The sizes read back are dropped; the caller already knows the area it asked for.
        int w = 0, h = 0;
        rows = FromBitmapWithDC(factory, bitmap, &w, &h, dc, nullptr);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    return rows;
}

}  // namespace QOR
