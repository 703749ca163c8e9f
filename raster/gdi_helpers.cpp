// Units, packed DIB arithmetic, system colours and the transparent blits.

#include "raster/gdi_helpers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/picture_size.h"
#include "platform/screen.h"
#include "platform/system_colors.h"

namespace QOR {

namespace P = Platform;

namespace {

// Converts lengths to device pixels, works out the layout of packed DIBs and composes blits that
// skip a key colour. Lengths go through two stages: the table below turns a unit into twips or
// HIMETRIC, then the resolution turns those into pixels. The DIB functions build on one another,
// from colour count to table size to the address of the pixels. Both blits first fill the source
// copy held by CMaskedWork, then hand over to CombineThroughMask, which derives the masks from
// that copy and writes the result to the destination.
struct UnitEntry {
    int code;
    double factor;
    int kind;
};

// Codes 1 and 2 use the doubles one step above the nearest to 19.2 and 4.8, so
// whole multiples truncate to whole twips.
const UnitEntry kUnits[] = {
    {1, 19.200000000000003, kUnitKindTwips}, {2, 4.800000000000001, kUnitKindTwips},
    {3, 1440.0, kUnitKindTwips},             {4, 100.0, kUnitKindHimetric},
    {5, 1.0, kUnitKindPixels},               {6, 20.0, kUnitKindTwips},
    {7, 14.4, kUnitKindTwips},               {8, 1.0, kUnitKindHimetric},
    {9, 10.0, kUnitKindHimetric},            {10, 1.44, kUnitKindTwips},
    {11, 1.0, kUnitKindTwips},
};

// trunc toward zero, held inside the int range.
int Truncate(double v) {
    // Casting NaN or an out-of-range double to int is undefined behaviour, so these values are
    // settled before the cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(v);
}

// Converts x and y in place. At most one branch applies, and a kind that is neither HIMETRIC nor
// twips leaves them unchanged.
void ToDevicePixels(int kind, int useGiven, HDC dc, int dpiX, int dpiY, int* x, int* y) {
    if (kind == kUnitKindHimetric) HimetricToDevicePixels(useGiven, dc, dpiX, dpiY, x, y);
    if (kind == kUnitKindTwips) TwipsToDevicePixels(useGiven, dc, dpiX, dpiY, x, y);
}

}  // namespace

bool GetUnitFactor(int unit, double* factor, int* kind) {
    for (const UnitEntry& e : kUnits) {
        if (e.code == unit) {
            *factor = e.factor;
            *kind = e.kind;
            return true;
        }
    }
    *factor = 1.0;
    *kind = 0;
    return false;
}

void GetDeviceResolution(int out[2], HDC dc) {
    if (dc != nullptr) {
        out[0] = P::GetDeviceCaps(dc, P::LOGPIXELSX);
        out[1] = P::GetDeviceCaps(dc, P::LOGPIXELSY);
        return;
    }
    // With no DC given, the screen's is borrowed for the two queries and has to be released
    // afterwards.
    HDC screen = P::GetDC(nullptr);
    out[0] = P::GetDeviceCaps(screen, P::LOGPIXELSX);
    out[1] = P::GetDeviceCaps(screen, P::LOGPIXELSY);
    P::ReleaseDC(nullptr, screen);
}

void SelectResolution(int useGiven, HDC dc, int dpiX, int dpiY, int* outX, int* outY) {
    // A given pair is used as it stands and dc is not touched, so callers may pass null without
    // causing a screen query.
    if (useGiven != 0) {
        *outX = dpiX;
        *outY = dpiY;
        return;
    }
    int resolution[2];
    GetDeviceResolution(resolution, dc);
    *outX = resolution[0];
    *outY = resolution[1];
}

// The values are replaced in place: 1270 HIMETRIC at 96 dpi become 96 * 1270 / 2540 = 48 pixels.
void HimetricToDevicePixels(int useGiven, HDC dc, int dpiX, int dpiY, int* x, int* y) {
    int rx, ry;
    SelectResolution(useGiven, dc, dpiX, dpiY, &rx, &ry);
    *x = P::MulDiv(rx, *x, 2540);
    *y = P::MulDiv(ry, *y, 2540);
}

// Same scheme with 1440 to the inch: 720 twips at 96 dpi become 48 pixels.
void TwipsToDevicePixels(int useGiven, HDC dc, int dpiX, int dpiY, int* x, int* y) {
    int rx, ry;
    SelectResolution(useGiven, dc, dpiX, dpiY, &rx, &ry);
    *x = P::MulDiv(rx, *x, 1440);
    *y = P::MulDiv(ry, *y, 1440);
}

RECT* ConvertRectToPixelsAtDpi(RECT* out, const RECT* in, int unit, int dpiX, int dpiY) {
    double factor;
    int kind;
    // Past this test the kind is twips or HIMETRIC, since unit 5 is the one table entry that
    // counts in pixels.
    if (unit == kUnitDevicePixels || !GetUnitFactor(unit, &factor, &kind)) {
        *out = *in;
        return out;
    }
    // With unit 3 at 96 dpi, the rectangle 1, 1, 3, 2 gets left and top 1440 twips = 96 pixels,
    // width 2880 twips = 192 and height 96, so the result is 96, 96, 288, 192.
    int left = Truncate(in->left * factor), top = Truncate(in->top * factor);
    ToDevicePixels(kind, 1, nullptr, dpiX, dpiY, &left, &top);
    // Width and height in 64 bits: the edges may lie far apart.
    int width = Truncate((static_cast<double>(in->right) - in->left) * factor);
    // Converting the size apart from the position keeps it independent of where the rectangle
    // lies; rounding each edge by itself could make equal rectangles differ by a pixel.
    int height = Truncate((static_cast<double>(in->bottom) - in->top) * factor);
    ToDevicePixels(kind, 1, nullptr, dpiX, dpiY, &width, &height);
    *out = RECT{left, top, Truncate(static_cast<double>(left) + width), Truncate(static_cast<double>(top) + height)};
    // The input is fully read before the result is stored, so out and in may be the same
    // rectangle.
    return out;
}

RECT* ConvertRectToPixels(RECT* out, const RECT* in, int unit, HDC dc) {
    if (unit == kUnitDevicePixels) {
        *out = *in;
        return out;
    }
    int resolution[2];
    GetDeviceResolution(resolution, dc);
    return ConvertRectToPixelsAtDpi(out, in, unit, resolution[0], resolution[1]);
}

// A row of 10 pixels at 24 bits holds 30 bytes and is padded to 32.
int GetDibStride(int width, int bitsPerPixel) {
    const int64_t stride = Platform::PictureRowBytes(width, bitsPerPixel, 4);
    return Platform::FitsPicture(stride) ? static_cast<int>(stride) : 0;
}

int GetAbsHeight(const BITMAPINFOHEADER* header) {
    // The height is negative in a top-down DIB. The absolute value of INT32_MIN does not fit in an
    // int, so it is taken in 64 bits and held at INT32_MAX.
    int64_t h = std::llabs(static_cast<int64_t>(header->biHeight));
    return h > INT32_MAX ? INT32_MAX : static_cast<int>(h);
}

int GetDibHeight(HGLOBAL dib) {
    auto* header = static_cast<const BITMAPINFOHEADER*>(P::GlobalLock(dib));
    if (header == nullptr) return 0;
    // The block must be large enough for a whole header before a field is read. The answer is kept
    // in a local because header may be used only until the unlock.
    int result = P::GlobalSize(dib) >= sizeof(BITMAPINFOHEADER) ? GetAbsHeight(header) : 0;
    P::GlobalUnlock(dib);
    return result;
}

int GetDibRowBytes(HGLOBAL dib) {
    auto* header = static_cast<const BITMAPINFOHEADER*>(P::GlobalLock(dib));
    if (header == nullptr) return 0;
    // The size test guards both header fields, as in GetDibHeight; a block too small for a header
    // gives 0.
    int result = P::GlobalSize(dib) >= sizeof(BITMAPINFOHEADER) ? GetDibStride(header->biWidth, header->biBitCount) : 0;
    P::GlobalUnlock(dib);
    return result;
}

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

int ColorsForBits(unsigned bits) {
    switch (bits) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

}  // namespace

int GetDibColorCount(const BITMAPINFOHEADER* header) {
    if (header->biSize == kCoreHeaderSize) {
        uint16_t bits;
        // The core header's fields are narrower than those of BITMAPINFOHEADER, so biBitCount
        // would read the wrong bytes. Copying from the offset also avoids an unaligned read.
        std::memcpy(&bits, reinterpret_cast<const BYTE*>(header) + 10, sizeof bits);
        return ColorsForBits(bits);
    }
    if (header->biSize < kInfoHeaderSize) return 0;
    // The mask caps the count at 65535, which keeps the table size computed from it well inside an
    // int.
    if (header->biClrUsed != 0) return static_cast<int>(header->biClrUsed & 0xFFFF);
    return ColorsForBits(header->biBitCount);
}

// An 8-bit DIB with biClrUsed 0 has 256 entries: 1024 bytes after an info header, 768 after a core
// header.
int GetDibColorTableSize(const BITMAPINFOHEADER* header) {
    return GetDibColorCount(header) * (header->biSize == kCoreHeaderSize ? 3 : 4);
}

BYTE* GetDibBitsPointer(const BITMAPINFOHEADER* header) {
    auto* start = reinterpret_cast<BYTE*>(const_cast<BITMAPINFOHEADER*>(header));
    size_t offset = size_t{header->biSize} + static_cast<size_t>(GetDibColorTableSize(header));
    // Longer headers carry the masks within biSize, so just the 40-byte form needs the extra 12
    // bytes. An 8-bit DIB with a full table starts its pixels at 40 + 1024 = 1064, a 16-bit one
    // with masks and no table at 40 + 12 = 52.
    if (header->biSize == kInfoHeaderSize && header->biCompression == Platform::BI_BITFIELDS) offset += 12;
    return start + offset;
}

void COleColor::FromSystemColor(int index) {
    // The top bit marks the value as a system colour index, so index 15 is stored as 0x8000000F.
    // The lookup below uses the low byte of the index alone.
    value = 0x80000000u | static_cast<uint32_t>(index);
    result = P::GetSysColor(index & 0xFF);
}

namespace {

// The four memory DCs and bitmaps of a masked blit, all width x height and
// compatible with the destination; freed together.
class CMaskedWork {
public:
    CMaskedWork(HDC dst, int width, int height) : width_(width), height_(height) {
        for (int i = 0; i < 4; ++i) {
            dc_[i] = P::CreateCompatibleDC(dst);
            bitmap_[i] = P::CreateCompatibleBitmap(dst, width, height);
            // A failed creation or selection leaves previous_[i] null, which is what Ready tests;
            // the constructor itself reports nothing.
            if (dc_[i] != nullptr && bitmap_[i] != nullptr) previous_[i] = P::SelectObject(dc_[i], bitmap_[i]);
        }
    }
    ~CMaskedWork() {
        for (int i = 0; i < 4; ++i) {
            // The order matters: GDI does not delete a bitmap that is still selected into a DC, so
            // the former one goes back first, then the bitmap and the DC are deleted. The null
            // tests let a half-built set be freed too.
            if (dc_[i] != nullptr && previous_[i] != nullptr) P::SelectObject(dc_[i], previous_[i]);
            if (bitmap_[i] != nullptr) P::DeleteObject(bitmap_[i]);
            if (dc_[i] != nullptr) P::DeleteDC(dc_[i]);
        }
    }
    // The object owns its handles, and a copy would free them a second time.
    CMaskedWork(const CMaskedWork&) = delete;
    CMaskedWork& operator=(const CMaskedWork&) = delete;

    // A non-null previous_ entry proves that its DC and bitmap were created and joined. Callers
    // must check this before using the DCs.
    bool Ready() const {
        for (int i = 0; i < 4; ++i)
            if (previous_[i] == nullptr) return false;
        return true;
    }
    HDC Mask() const { return dc_[0]; }
    HDC InvertedMask() const { return dc_[1]; }
    HDC Work() const { return dc_[2]; }
    HDC Source() const { return dc_[3]; }

    // The mask: white where the source copy holds key, black elsewhere, as a
    // monochrome bitmap made from a colour one with key as background would be.
    void BuildMask(COLORREF key) {
        uint32_t *source, *mask;
        int sourceStride, maskStride;
        if (!P::GetDCSurface(Source(), &source, &sourceStride, nullptr, nullptr) ||
            !P::GetDCSurface(Mask(), &mask, &maskStride, nullptr, nullptr))
            return;
        // A COLORREF keeps red in its low byte, while the surface pixels hold it in bits 16 to 23.
        // Pure red, 0x0000FF as a key, is therefore searched for as 0xFF0000.
        uint32_t want = static_cast<uint32_t>(P::GetRValue(key)) << 16 | P::GetGValue(key) << 8 | P::GetBValue(key);
        for (int y = 0; y < height_; ++y) {
            const uint32_t* s = source + static_cast<ptrdiff_t>(y) * sourceStride;
            uint32_t* m = mask + static_cast<ptrdiff_t>(y) * maskStride;
            // The top byte of a surface pixel is left out of the comparison, as it holds no
            // colour.
            for (int x = 0; x < width_; ++x) m[x] = (s[x] & 0xFFFFFF) == want ? 0xFFFFFF : 0;
        }
    }

private:
    int width_, height_;
    HDC dc_[4] = {};
    HBITMAP bitmap_[4] = {};
    Platform::HGDIOBJ previous_[4] = {};
};

// Steps shared by both blits once the source copy holds the source pixels.
void CombineThroughMask(HDC dst, CMaskedWork& work, int x, int y, int width, int height, COLORREF key) {
    // The mask has to be built before the source copy is altered further down, because blacking
    // out the key pixels would destroy what it is compared against.
    work.BuildMask(key);
    P::BitBlt(work.InvertedMask(), 0, 0, width, height, work.Mask(), 0, 0, P::NOTSRCCOPY);
    P::BitBlt(work.Work(), 0, 0, width, height, dst, x, y, P::SRCCOPY);
    // This keeps the destination's pixels where the mask is white and blackens the rest; the next
    // step does the opposite to the source copy.
    P::BitBlt(work.Work(), 0, 0, width, height, work.Mask(), 0, 0, P::SRCAND);
    P::BitBlt(work.Source(), 0, 0, width, height, work.InvertedMask(), 0, 0, P::SRCAND);
    // In each position one side is now black, so OR takes the other: D | 0 = D at a key pixel, 0 |
    // S = S elsewhere. The destination itself changes in the single blit that follows.
    P::BitBlt(work.Work(), 0, 0, width, height, work.Source(), 0, 0, P::SRCPAINT);
    P::BitBlt(dst, x, y, width, height, work.Work(), 0, 0, P::SRCCOPY);
}

}  // namespace

void MaskedBlt(HDC dst, HDC srcDC, HBITMAP srcBitmap, short x, short y, COLORREF key) {
    P::BITMAP info{};
    if (dst == nullptr || srcDC == nullptr || P::GetObjectA(srcBitmap, sizeof info, &info) == 0) return;
    P::POINT size{info.bmWidth, info.bmHeight};
    // The bitmap reports its size in device pixels, whereas BitBlt takes logical units, so the
    // size is converted through srcDC. A mapping that yields a zero or negative extent draws
    // nothing.
    P::DPtoLP(srcDC, &size, 1);
    if (size.x <= 0 || size.y <= 0) return;
    CMaskedWork work(dst, size.x, size.y);
    if (!work.Ready()) return;
    P::SetMapMode(work.Source(), P::GetMapMode(dst));
    // The source copy must be filled before CombineThroughMask, which reads its pixels to build
    // the mask.
    P::BitBlt(work.Source(), 0, 0, size.x, size.y, srcDC, 0, 0, P::SRCCOPY);
    CombineThroughMask(dst, work, x, y, size.x, size.y, key);
}

void MaskedStretchBlt(HDC dst, HDC srcDC, HBITMAP, const RECT* dstRect, const RECT* srcRect, COLORREF key,
                      int stretchMode) {
    if (dst == nullptr || srcDC == nullptr || dstRect == nullptr || srcRect == nullptr) return;
    // Both edges belong to the rectangle, hence the + 1: left 0 and right 9 make 10 pixels. The
    // 64-bit sums cannot overflow for any int edges.
    int64_t width = int64_t{dstRect->right} - dstRect->left + 1, height = int64_t{dstRect->bottom} - dstRect->top + 1;
    int64_t sourceWidth = int64_t{srcRect->right} - srcRect->left + 1;
    int64_t sourceHeight = int64_t{srcRect->bottom} - srcRect->top + 1;
    // Rectangles whose right or bottom edge lies before the opposite one are dropped here rather
    // than mirrored.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || sourceWidth <= 0 ||
        sourceHeight <= 0 || sourceWidth > INT32_MAX || sourceHeight > INT32_MAX)
        return;
    CMaskedWork work(dst, static_cast<int>(width), static_cast<int>(height));
    if (!work.Ready()) return;
    P::SetMapMode(work.Source(), P::GetMapMode(dst));
    // StretchBlt follows the mode of the DC it draws into, so the mode is set on the work DC and
    // dst keeps its own.
    P::SetStretchBltMode(work.Source(), stretchMode);
    // Stretching comes before the key comparison, so pixels that the mode blends with their
    // neighbours count as transparent only if the blended colour still equals key.
    P::StretchBlt(work.Source(), 0, 0, static_cast<int>(width), static_cast<int>(height), srcDC, srcRect->left,
                  srcRect->top, static_cast<int>(sourceWidth), static_cast<int>(sourceHeight), P::SRCCOPY);
    CombineThroughMask(dst, work, dstRect->left, dstRect->top, static_cast<int>(width), static_cast<int>(height), key);
}

}  // namespace QOR
