#include "codecs/wmf_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/byte_order.h"
#include "codecs/srgb_conversion.h"
#include "foundation/text_exception.h"
#include "image/img_drawer.h"
#include "image/qor_img.h"
#include "platform/system_error.h"
#include "platform/drawing/gdi.h"

namespace QOR {

using namespace Platform;

namespace {

constexpr int kPlaceableHeaderBytes = 22;
constexpr int kMetaHeaderBytes = 18;

struct EnhMetaFileHolder {
    HENHMETAFILE handle = nullptr;
    ~EnhMetaFileHolder() {
        if (handle != nullptr) DeleteEnhMetaFile(handle);
    }
};

struct MetaFileHolder {
    HMETAFILE handle = nullptr;
    ~MetaFileHolder() {
        if (handle != nullptr) DeleteMetaFile(handle);
    }
};

// Closes the metafile DC (and deletes what it made) unless Close took it.
struct MetafileDCHolder {
    HDC dc = nullptr;
    HENHMETAFILE Close() {
        HENHMETAFILE result = CloseEnhMetaFile(dc);
        dc = nullptr;
        return result;
    }
    ~MetafileDCHolder() {
        if (dc != nullptr) DeleteEnhMetaFile(CloseEnhMetaFile(dc));
    }
};

struct ScreenDC {
    HDC dc = GetDC(nullptr);
    ~ScreenDC() { ReleaseDC(nullptr, dc); }

    // Pixels on the screen, unrounded, of extent hundredths of a millimetre across
    // (down: from top to bottom): the one scale of the header read and the render.
    double Pixels(double extent, bool down) const {
        return extent * GetDeviceCaps(dc, down ? VERTRES : HORZRES) /
               (GetDeviceCaps(dc, down ? VERTSIZE : HORZSIZE) * 100.0);
    }
};

// The whole source, from its start.
std::vector<uint8_t> ReadAll(CDataSource& source, const char* emptyMessage) {
    int size = source.GetSize();
    if (size <= 0) ThrowTextException(emptyMessage);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ThrowTextException("Out of memory error!");
    }
    source.Seek(0, 0);
    int read = source.Read(bytes.data(), static_cast<unsigned>(size));
    bytes.resize(static_cast<size_t>(std::max(read, 0)));
    return bytes;
}

// Draws the image into the metafile DC through its own drawer with the drawer's
// current settings; a metafile DC keeps no cached device bitmap, so the drawer
// records the image's DIB. The drawer draws 1-, 8- and 24-bit pixels: other
// layouts are drawn from a 24-bit copy with the same draw settings, and the
// image itself stays as it is.
void DrawImage(HDC dc, CQORImg& image, int width, int height) {
    const int bits = image.GetBitsPerPixel();
    if (bits == 1 || bits == 8 || bits == 24) {
        image.GetDrawer().Draw(dc, 0, 0, width, height, 0, 0, width, height, static_cast<int>(SRCCOPY));
        return;
    }
    CQORImg copy;
    copy.Assign(image);
    copy.ConvertBitDepth(24, 0, 0);
    const CQORImgDrawer& from = image.GetDrawer();
    CQORImgDrawer& to = copy.GetDrawer();
    to.drawMode = from.drawMode;
    to.opacity = from.opacity;
    to.transparentColor = from.transparentColor;
    to.useCache = from.useCache;
    to.useDrawDib = from.useDrawDib;
    to.Draw(dc, 0, 0, width, height, 0, 0, width, height, static_cast<int>(SRCCOPY));
}

}  // namespace

void CWMFDecoder::GetMetafileSize(CDataSource& source, int* width, int* height) {
    *width = *height = 0;
    const unsigned char* key = source.ReadBlock(4);
    int headerLength = 0;
    if (GetLittleEndian32(key) == PLACEABLE_METAFILE_KEY) {
        source.Seek(0, 0);
        PlaceableMetaHeader h;
        ReadPlaceableHeader(source.ReadBlock(kPlaceableHeaderBytes), kPlaceableHeaderBytes, &h);
        headerLength = kPlaceableHeaderBytes;
        if (h.unitsPerInch != 0) {
            ScreenDC screen;
            int64_t w = std::abs(int64_t{h.right} - h.left), hh = std::abs(int64_t{h.bottom} - h.top);
            *width = static_cast<int>(w * GetDeviceCaps(screen.dc, LOGPIXELSX) / h.unitsPerInch);
            *height = static_cast<int>(hh * GetDeviceCaps(screen.dc, LOGPIXELSY) / h.unitsPerInch);
        }
    }
    source.Seek(headerLength, 0);
    const unsigned char* header = source.ReadBlock(kMetaHeaderBytes);
    uint16_t type = static_cast<uint16_t>(header[0] | (header[1] << 8));
    if (type != 1 && type != 2) ThrowTextException("Invalid file header!");
    // A Windows metafile without a placeable header (its header is 9 words; an
    // enhanced metafile's type is 32 bits) has the decoder's plain extents.
    const uint16_t headerWords = static_cast<uint16_t>(header[2] | (header[3] << 8));
    if (headerLength == 0 && headerWords == 9) {
        const ScreenDC screen;
        *width = static_cast<int>(std::lround(screen.Pixels(kPlainMetafileExtent, false)));
        *height = static_cast<int>(std::lround(screen.Pixels(kPlainMetafileExtent, true)));
    }
}

int CWMFDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    int width = 0, height = 0;
    GetMetafileSize(source, &width, &height);
    if (info != nullptr) {
        *info = CImgFileInfo{};
        info->width = width;
        info->height = height;
        info->bitsPerPixel = 24;
    }
    return 1;
}

void CWMFDecoder::DecodeImage(CDataSource& source, int*) {
    int width = 0, height = 0;
    GetMetafileSize(source, &width, &height);
    EnhMetaFileHolder metafile;
    metafile.handle = LoadMetafile(source, kPlainMetafileExtent, kPlainMetafileExtent);
    RenderMetafile(metafile.handle);
}

HENHMETAFILE CWMFDecoder::LoadMetafile(CDataSource& source, int width, int height) {
    const std::string& name = source.GetFileName();
    if (HENHMETAFILE emf = GetEnhMetaFileA(name.c_str())) return emf;
    MetaFileHolder wmf;
    wmf.handle = GetMetaFileA(name.c_str());
    if (wmf.handle == nullptr) return LoadMetafileFromBytes(source, width, height);
    unsigned n = GetMetaFileBitsEx(wmf.handle, 0, nullptr);
    if (n == 0) ThrowTextException("Inalid WMF file!");
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(n);
    } catch (const std::bad_alloc&) {
        ThrowTextException("Out of memory error!");
    }
    if (GetMetaFileBitsEx(wmf.handle, n, bytes.data()) == 0) ThrowTextException("Invalid WMF file!");
    ScreenDC screen;
    METAFILEPICT picture{MM_ANISOTROPIC, width, height, nullptr};
    HENHMETAFILE emf = SetWinMetaFileBits(n, bytes.data(), screen.dc, &picture);
    if (emf == nullptr) ThrowTextException("Inalid WMF file!");
    return emf;
}

HENHMETAFILE CWMFDecoder::LoadMetafileFromBytes(CDataSource& source, int width, int height) {
    std::vector<uint8_t> bytes = ReadAll(source, "Inalid WMF file!");
    // Enhanced metafile bytes are taken as they are, wherever they come from.
    if (HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<unsigned>(bytes.size()), bytes.data())) return emf;
    METAFILEPICT picture{MM_ANISOTROPIC, width, height, nullptr};
    const uint8_t* bits = bytes.data();
    size_t size = bytes.size();
    PlaceableMetaHeader h;
    if (ReadPlaceableHeader(bytes.data(), bytes.size(), &h) && h.unitsPerInch != 0) {
        // The box's size whichever way it was drawn.
        picture.xExt = static_cast<int32_t>(std::abs(int64_t{h.right} - h.left) * 2540 / h.unitsPerInch);
        picture.yExt = static_cast<int32_t>(std::abs(int64_t{h.bottom} - h.top) * 2540 / h.unitsPerInch);
        bits += kPlaceableHeaderBytes;
        size -= kPlaceableHeaderBytes;
    }
    ScreenDC screen;
    HENHMETAFILE emf = SetWinMetaFileBits(static_cast<unsigned>(size), bits, screen.dc, &picture);
    if (emf == nullptr) {
        SetLastSystemError(22);  // not a metafile: an invalid argument
        ThrowSystemError("Can't set WMF bits!");
    }
    return emf;
}

void CWMFDecoder::RenderMetafile(HENHMETAFILE metafile) {
    ENHMETAHEADER header{};
    header.nSize = 100;
    if (GetEnhMetaFileHeader(metafile, 100, &header) == 0) ThrowTextException("Can't read metafile header!");
    if (header.szlDevice.cx <= 0 || header.szlDevice.cy <= 0 || header.szlMillimeters.cx <= 0 ||
        header.szlMillimeters.cy <= 0)
        ThrowTextException("Can't read metafile header!");
    // The picture has the size its frame has on the screen, whatever device it
    // was recorded for (the player maps the frame onto the picture).
    ScreenDC screen;
    const RECT& f = header.rclFrame;
    double left = std::round(screen.Pixels(f.left, false)), top = std::round(screen.Pixels(f.top, true));
    double right = std::round(screen.Pixels(f.right, false)), bottom = std::round(screen.Pixels(f.bottom, true));
    double width = std::fabs(right - left), height = std::fabs(bottom - top);
    if (width < 1 || height < 1) ThrowTextException("Can't read metafile header!");
    // Scaled down, keeping the shape, to the largest picture a metafile may render.
    double scale = std::min({1.0, kMetafileRenderSideMax / width, kMetafileRenderSideMax / height,
                             std::sqrt(static_cast<double>(MetafileRenderPixelLimit(
                                           GetEnhMetaFileBits(metafile, 0, nullptr))) / (width * height))});
    const int w = std::max(1, static_cast<int>(width * scale)), h = std::max(1, static_cast<int>(height * scale));

    HDC memory = CreateCompatibleDC(screen.dc);
    HBITMAP bitmap = CreateCompatibleBitmap(screen.dc, w, h);
    if (memory == nullptr || bitmap == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (memory != nullptr) DeleteDC(memory);
        ThrowTextException("Out of memory error!");
    }
    struct Release {
        HDC dc;
        HBITMAP bitmap;
        HGDIOBJ old;
        ~Release() {
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    } release{memory, bitmap, SelectObject(memory, bitmap)};

    CQORImg* image = GetImage();
    RECT area{0, 0, w, h};
    HBRUSH background = CreateSolidBrush(image->GetWmfBackgroundColor() & 0xFFFFFF);
    FillRect(memory, &area, background);
    DeleteObject(background);
    // A frame drawn right to left or bottom to top still lands on the bitmap.
    RECT target{right < left ? w : 0, bottom < top ? h : 0, right < left ? 0 : w, bottom < top ? 0 : h};
    bool cutShort = false;
    PlayEnhMetaFileEx(memory, metafile, &target, &cutShort);

    uint32_t* pixels = nullptr;
    int stride = 0, sw = 0, sh = 0;
    GetDCSurface(memory, &pixels, &stride, &sw, &sh);
    if (!image->Create(w, h, 24)) ThrowTextException("Out of memory error!");
    // The rows of a bottom-up surface run backwards: a negative stride.
    for (int y = 0; y < h; ++y) {
        const uint32_t* in = pixels + static_cast<ptrdiff_t>(y) * stride;
        BYTE* out = image->GetLine(y);
        for (int x = 0; x < w; ++x) {
            out[3 * x] = static_cast<BYTE>(in[x] >> 16);
            out[3 * x + 1] = static_cast<BYTE>(in[x] >> 8);
            out[3 * x + 2] = static_cast<BYTE>(in[x]);
        }
    }
    if (cutShort)
        image->SetPropertyText("WARNING0",
                               "Warning in WMF: the metafile paints more than its picture allows; "
                               "its last records were left out;\n");
}

void CWMFEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    const int width = image->GetWidth(), height = image->GetHeight();
    ScreenDC screen;
    const int dpiX = GetDeviceCaps(screen.dc, LOGPIXELSX), dpiY = GetDeviceCaps(screen.dc, LOGPIXELSY);
    const int64_t horzSize = GetDeviceCaps(screen.dc, HORZSIZE), vertSize = GetDeviceCaps(screen.dc, VERTSIZE);
    const int64_t horzRes = GetDeviceCaps(screen.dc, HORZRES), vertRes = GetDeviceCaps(screen.dc, VERTRES);
    RECT frame{0, 0, static_cast<int32_t>(width * horzSize * 100 / horzRes),
               static_cast<int32_t>(height * vertSize * 100 / vertRes)};
    MetafileDCHolder dc;
    dc.dc = CreateEnhMetaFileA(screen.dc, nullptr, &frame, "");
    if (dc.dc == nullptr) ThrowTextException("Can't create metafile device context!");
    SetMapMode(dc.dc, MM_ISOTROPIC);
    SetWindowExtEx(dc.dc, dpiX, dpiY, nullptr);
    SetViewportExtEx(dc.dc, dpiX, dpiY, nullptr);
    DrawImage(dc.dc, *image, width, height);
    EnhMetaFileHolder metafile;
    metafile.handle = dc.Close();
    unsigned n = GetEnhMetaFileBits(metafile.handle, 0, nullptr);
    if (n == 0) ThrowTextException("Can't get metafile bits!");
    // The drawer swallows its failures: a metafile that records nothing drawn
    // would be a blank picture saved as a success.
    ENHMETAHEADER header{};
    if (GetEnhMetaFileHeader(metafile.handle, sizeof header, &header) == 0 ||
        header.rclBounds.right < header.rclBounds.left || header.rclBounds.bottom < header.rclBounds.top) {
        // A drawing library that cannot be loaded is the usual reason: named.
        const String why = DrawDibLibraryError();
        ThrowTextException(why.GetLength() == 0 ? "Can't draw the image into the metafile!"
                                                : ("Can't draw the image into the metafile! " + why.ToStdString()).c_str());
    }
    std::vector<uint8_t> bytes(n);
    GetEnhMetaFileBits(metafile.handle, n, bytes.data());
    target.WriteChecked(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(n));
    WarnFormatHoldsNoProfile(*image, "WMF");
    *written = target.GetSize();
}

}  // namespace QOR
