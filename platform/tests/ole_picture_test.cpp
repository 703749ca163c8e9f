/*
 * Loads pictures from BMP and metafile bytes, or makes them from a bitmap handle, and checks their
 * type, size, content and ownership. StreamOf wraps file bytes in a stream, Load reads a picture
 * from it, and Pixels turns a bitmap into colours that can be compared. Counts of live GDI
 * objects, and in the BMP tests of global blocks, are taken before and after, so a lost release
 * shows up as a difference.
 */
#include "platform/ole_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/drawing/metafile.h"
#include "platform/tests/bmp_bytes.h"

using namespace QOR::Platform;

namespace {

// The stream is created with delete-on-release, so it owns the block and a caller releases just
// the stream. Empty input skips the copy, since an empty vector may have no data pointer for
// memcpy.
IStream* StreamOf(const std::vector<uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(GHND, bytes.size());
    if (!bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(block, true, &stream), S_OK);
    return stream;
}

// The bitmap's pixels as 0x00RRGGBB, top row first.
std::vector<uint32_t> Pixels(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    // The negative height asks for the top row first, whichever way the bitmap is stored. Rows of
    // 32-bit pixels need no padding, so 3 x 2 pixels fill exactly 6 values.
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, static_cast<unsigned>(height), out.data(), &info, DIB_RGB_COLORS), height);
    // The fourth byte of such a pixel carries no colour and would upset the comparison.
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
}

// The stream is released before the picture is returned, so later reads from the picture cannot
// lean on the caller's stream reference. On success the caller must release the picture.
IPicture* Load(const std::vector<uint8_t>& bytes, HRESULT* result) {
    IStream* stream = StreamOf(bytes);
    IPicture* picture = nullptr;
    *result = OleLoadPicture(stream, 0, false, IID_IPictureDisp, reinterpret_cast<void**>(&picture));
    stream->Release();
    return picture;
}

}  // namespace

// The three files hold the same 3 x 2 picture, so one expected pixel list serves them all. In the
// 8-bit file the 3 indices of a row are padded to 4 bytes; in the top-down file the height of -2
// puts the red, green and blue row first.
TEST(OlePicture, LoadsBmpFilesOfEachLayoutByPixels) {
    const size_t blocks = GlobalBlockCount();
    const int objects = GetLiveGdiObjectCount();
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"24 bits", TestBmp::Rgb3x2()},
        // Bottom row indices 0, 1, 2 (white, black, grey), top row 3, 4, 5.
        {"8 bits", TestBmp::Bmp(3, 2, 8, {0xFFFFFF, 0x000000, 0x808080, 0xFF0000, 0x00FF00, 0x0000FF},
                                {0, 1, 2, 0, 3, 4, 5, 0})},
        {"32 bits top-down", TestBmp::Bmp(3, -2, 32, {},
                                          {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0,
                                           0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT result = E_FAIL;
        IPicture* picture = Load(c.file, &result);
        ASSERT_EQ(result, S_OK);
        ASSERT_NE(picture, nullptr);
        int16_t type = 0;
        OLE_HANDLE handle = 0;
        int32_t width = 0, height = 0;
        picture->get_Type(&type);
        picture->get_Handle(&handle);
        picture->get_Width(&width);
        picture->get_Height(&height);
        EXPECT_EQ(type, PICTYPE_BITMAP);
        EXPECT_EQ(width, 79) << "3 pixels at 96 dpi in hundredths of a millimetre";
        // Sizes round to the nearest unit: 3 * 2540 / 96 = 79.375 gives 79, and 2 * 2540 / 96 =
        // 52.92 gives 53, where cutting off would give 52.
        EXPECT_EQ(height, 53);
        EXPECT_EQ(Pixels(reinterpret_cast<HBITMAP>(handle), 3, 2), TestBmp::Rgb3x2Pixels());
        EXPECT_EQ(picture->Release(), 0u);
    }
    EXPECT_EQ(GlobalBlockCount(), blocks);
    EXPECT_EQ(GetLiveGdiObjectCount(), objects);
}

TEST(OlePicture, DamagedOrEmptyStreamsAreRefusedWithoutLeaks) {
    const std::vector<uint8_t> good = TestBmp::Rgb3x2();
    // Offsets count from the start of the file: 10 holds where the pixel rows begin, 14 the size
    // of the info header, 18 the width and 30 the compression.
    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        TestBmp::Put32(bytes, at, value);
        return bytes;
    };
    auto bits = [&](uint16_t count) {
        std::vector<uint8_t> bytes = good;
        bytes[28] = static_cast<uint8_t>(count);
        bytes[29] = 0;
        return bytes;
    };
    // Row offset 20 falls inside the info header, which starts at 14. The last case gives a 1-bit
    // picture three colours, though one bit can tell just two apart.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a BMP", std::vector<uint8_t>(good.size(), 'x')},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"cut in the rows", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header larger than the file", with(14, 100000)},
        {"header too small", with(14, 12)},
        {"rows past the end", with(10, 0xFFFFFFF0u)},
        {"rows inside the header", with(10, 20)},
        {"huge size announced", with(18, 0x7FFFFFFF)},
        {"zero width", with(18, 0)},
        {"2 bits", bits(2)},
        {"7 bits", bits(7)},
        {"run-length compressed", with(30, BI_RLE8)},
        {"more colours than the bits allow",
         TestBmp::Bmp(1, 1, 1, std::vector<uint32_t>(3), {0, 0, 0, 0})},
    };
    const size_t blocks = GlobalBlockCount();
    const int objects = GetLiveGdiObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT result = S_OK;
        IPicture* picture = Load(c.bytes, &result);
        EXPECT_EQ(result, CTL_E_INVALIDPICTURE);
        EXPECT_EQ(picture, nullptr);
    }
    EXPECT_EQ(GlobalBlockCount(), blocks);
    EXPECT_EQ(GetLiveGdiObjectCount(), objects);
    // A non-null marker shows that the failed call itself cleared the pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleLoadPicture(nullptr, 0, false, IID_IPicture, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    // A stream positioned past its end, as far as a stream reaches, holds no picture.
    IStream* stream = StreamOf(TestBmp::Rgb3x2());
    ASSERT_EQ(stream->Seek(static_cast<int64_t>(kGlobalBlockMax), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(OleLoadPicture(stream, 0, false, IID_IPicture, &out), CTL_E_INVALIDPICTURE);
    EXPECT_EQ(OleLoadPicture(stream, 4, false, IID_IPicture, &out), CTL_E_INVALIDPICTURE);
    stream->Release();
}

// The bitmap is first lent, then offered to a call that fails, then handed over. The order
// matters: once the owning picture is released, the handle is dead and must not be used again.
TEST(OlePicture, PictureOfABitmapHandleOwnsItOnlyWhenAsked) {
    const int objects = GetLiveGdiObjectCount();
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 4, 3);
    ASSERT_NE(bitmap, nullptr);
    PICTDESC desc;
    desc.bmp.hbitmap = bitmap;
    IPicture* borrowed = nullptr;
    ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IPicture, false, reinterpret_cast<void**>(&borrowed)), S_OK);
    OLE_HANDLE handle = 0;
    borrowed->get_Handle(&handle);
    EXPECT_EQ(reinterpret_cast<HBITMAP>(handle), bitmap);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(borrowed->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // Both interfaces share one reference count: the query raised it from 1 to 2, so this release
    // leaves 1 and the next leaves 0.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(borrowed->Release(), 0u);
    EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP) << "a borrowed bitmap stays";

    const InterfaceId other{"other"};
    void* none = nullptr;
    // Ownership is asked for here too, but it must pass only on success, because the bitmap is
    // used again below.
    EXPECT_EQ(OleCreatePictureIndirect(&desc, other, true, &none), E_NOINTERFACE);
    EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP) << "a refused picture leaves the bitmap to the caller";

    IPicture* owner = nullptr;
    ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IPictureDisp, true, reinterpret_cast<void**>(&owner)), S_OK);
    owner->Release();
    EXPECT_EQ(GetLiveGdiObjectCount(), objects) << "an owned bitmap goes with the picture";
    desc.bmp.hbitmap = nullptr;
    EXPECT_EQ(OleCreatePictureIndirect(&desc, IID_IPicture, true, &none), E_INVALIDARG);
}

// Enhanced metafiles and placeable Windows metafiles load as metafile pictures
// that own their metafile and are sized by its frame or box; a Windows metafile
// without the placeable header, and JPEG bytes while no reader is linked, are no
// pictures here.
TEST(OlePicture, LoadsMetafilesAsMetafilePictures) {
    HDC screen = GetDC(nullptr);
    RECT frame{0, 0, 2540, 1270};  // 1 x 0.5 inch
    HDC dc = CreateEnhMetaFileA(screen, nullptr, &frame, nullptr);
    ReleaseDC(nullptr, screen);
    Rectangle(dc, 10, 10, 50, 30);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    std::vector<uint8_t> enhanced(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, static_cast<unsigned>(enhanced.size()), enhanced.data());
    std::vector<uint8_t> windows = WriteWinMetaFile(emf, RECT{0, 0, 96, 48});
    DeleteEnhMetaFile(emf);
    // The box of 1440 x 720 units at 1440 units an inch is 1 x 0.5 inch, or 2540 x 1270 hundredths
    // of a millimetre, the same as the enhanced frame. The header must come before the records, so
    // they are appended to it.
    std::vector<uint8_t> placeable = MakePlaceableHeader(PlaceableMetaHeader{0, 0, 1440, 720, 1440});
    placeable.insert(placeable.end(), windows.begin(), windows.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int16_t type;
        int32_t width, height;
    } cases[] = {
        {"enhanced", enhanced, PICTYPE_ENHMETAFILE, 2540, 1270},
        {"placeable", placeable, PICTYPE_METAFILE, 2540, 1270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT result = E_FAIL;
        IPicture* picture = Load(c.bytes, &result);
        ASSERT_EQ(result, S_OK);
        int16_t type = 0;
        OLE_HANDLE handle = 0;
        int32_t width = 0, height = 0;
        picture->get_Type(&type);
        picture->get_Handle(&handle);
        picture->get_Width(&width);
        picture->get_Height(&height);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        if (type == PICTYPE_ENHMETAFILE) {
            EXPECT_TRUE(IsEnhMetaFile(reinterpret_cast<HENHMETAFILE>(handle)));
        } else {
            EXPECT_TRUE(IsWinMetaFile(reinterpret_cast<HMETAFILE>(handle)));
        }
        EXPECT_EQ(picture->Release(), 0u);
        // Both checks run for either kind, because after the last release the handle must name no
        // metafile at all.
        EXPECT_FALSE(IsEnhMetaFile(reinterpret_cast<HENHMETAFILE>(handle)));
        EXPECT_FALSE(IsWinMetaFile(reinterpret_cast<HMETAFILE>(handle)));
    }
    HRESULT result = S_OK;
    EXPECT_EQ(Load(windows, &result), nullptr);
    EXPECT_EQ(result, CTL_E_INVALIDPICTURE);
    // A linked reader might accept JPEG data, so the refusal is checked only without one.
    if (GetPictureReaderLink() == nullptr) {
        EXPECT_EQ(Load({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, &result), nullptr);
        EXPECT_EQ(result, CTL_E_INVALIDPICTURE);
    }
}
