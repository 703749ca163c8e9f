// The container's exchange with the drawing layer: device bitmaps, DIBs, the
// clipboard, window capture and pictures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"

#include "image/qor_img.h"
#include "image/tests/image_test_support.h"
#include "platform/drawing/gdi.h"
#include "platform/ole_picture.h"
#include "platform/tests/bmp_bytes.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace QOR::Platform;

namespace {

// The bitmap's pixels as 0x00RRGGBB values with the fourth byte on top, top row first.
std::vector<uint32_t> Pixels(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    // The negative height asks for rows from the top down, so index y * width + x is pixel (x, y).
    // At 32 bits there is no colour table and no row padding, and the vector can take the rows
    // directly.
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, static_cast<unsigned>(height), out.data(), &info, DIB_RGB_COLORS), height);
    return out;
}

}  // namespace

TEST(ImageExchange, DeviceBitmapOfEveryDrawableLayout) {
    // Each layout gets one coloured pixel at (1, 0), while pixel (0, 0) is left as Create made it
    // and has to come out black.
    struct Case {
        int bits;
        uint32_t expected;  // pixel (1, 0)
    } cases[] = {{1, 0x00FFFFFF}, {8, 0x00102030}, {24, 0x00AABBCC}, {32, 0x00AABBCC}};
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(image.Create(3, 2, c.bits), 1);
        BYTE* p = image.GetImageMemory();
        if (c.bits == 1) {
            image.GetPalette().SetBlackWhite();
            p[0] = 0x40;  // pixel 1 set: white
        } else if (c.bits == 8) {
            // RGBQUAD stores blue first: {0x30, 0x20, 0x10} is red 0x10, green 0x20 and blue 0x30,
            // which reads back as 0x102030.
            RGBQUAD entries[2] = {{0, 0, 0, 0}, {0x30, 0x20, 0x10, 0}};
            image.GetPalette().SetEntries(entries, 2);
            p[1] = 1;
        } else {
            // The image itself stores red first, unlike a DIB. The bytes AA BB CC must therefore
            // read back as 0xAABBCC, and a missing swap would give 0xCCBBAA.
            BYTE* pixel = p + c.bits / 8;
            pixel[0] = 0xAA;
            pixel[1] = 0xBB;
            pixel[2] = 0xCC;
        }
        HBITMAP bitmap = nullptr;
        image.CreateBitmap(nullptr, bitmap);
        ASSERT_NE(bitmap, nullptr) << c.bits;
        std::vector<uint32_t> pixels = Pixels(bitmap, 3, 2);
        // The top byte is masked off because only the colour counts here, whatever a layout leaves
        // in the fourth byte.
        EXPECT_EQ(pixels[1] & 0xFFFFFF, c.expected) << c.bits;
        EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u) << c.bits;
        DeleteObject(bitmap);
    }
    CQORImg grey48;
    ASSERT_EQ(grey48.Create(2, 2, 48), 1);
    HBITMAP none = nullptr;
    // A 48-bit image has no device bitmap, so both functions throw. The handle must still be null
    // afterwards, as a caller has nothing to delete then.
    EXPECT_EQ(MessageOf([&] { grey48.CreateBitmap(nullptr, none); }), "Error");
    EXPECT_EQ(MessageOf([&] { grey48.CreateBitmapFromRGBA(nullptr, none); }), "Error");
    EXPECT_EQ(none, nullptr);
}

TEST(ImageExchange, AlphaBitmapIsPremultipliedAndImageKept) {
    CQORImg image;
    ASSERT_EQ(image.Create(2, 1, 32), 1);
    // The fourth byte counts as transparency: 0 opaque, 255 clear.
    const BYTE pixels[8] = {200, 100, 50, 0, 200, 100, 50, 191};
    memcpy(image.GetImageMemory(), pixels, 8);
    HBITMAP bitmap = nullptr;
    image.CreateBitmapFromRGBA(nullptr, 50, bitmap);
    ASSERT_NE(bitmap, nullptr);
    std::vector<uint32_t> out = Pixels(bitmap, 2, 1);
    const BYTE* table = image.GetMultiplyTable();
    // Alpha is 255 less the transparency, so 0 gives 255 and 191 gives 64; the 50 in the call does
    // not scale it. The image's table holds the product of value v and alpha a at v * 256 + a, and
    // reading it here demands the very same rounding from the bitmap.
    auto expected = [&](int r, int g, int b, int a) {
        return static_cast<uint32_t>(a) << 24 | table[r * 256 + a] << 16 | table[g * 256 + a] << 8 | table[b * 256 + a];
    };
    EXPECT_EQ(out[0], expected(200, 100, 50, 255));
    EXPECT_EQ(out[1], expected(200, 100, 50, 64));
    // The multiplied colours must go into the bitmap only. Written back to the image, they would
    // be multiplied again on the next call.
    EXPECT_EQ(memcmp(image.GetImageMemory(), pixels, 8), 0);
    DeleteObject(bitmap);
}

namespace {

// A packed DIB in a block of exactly its size: header, table, stored rows.
HGLOBAL MakeDib(int width, int height, int bits, const std::vector<RGBQUAD>& table, const std::vector<BYTE>& rows,
                int pixelsPerMetre = 11812) {
    // The block has no spare bytes, so a reader that trusts the header too far runs past its end.
    // The caller frees it with GlobalFree.
    const size_t size = 40 + 4 * table.size() + rows.size();
    HGLOBAL block = GlobalAlloc(GPTR, size);
    // The default of 11812 pixels per metre is 11812 * 0.0254 = 300 dpi, the value the depth test
    // expects back. The positive height means that rows are stored from the bottom up.
    BITMAPINFOHEADER h{40, width, height, 1, static_cast<uint16_t>(bits), BI_RGB, static_cast<uint32_t>(rows.size()),
                       pixelsPerMetre, pixelsPerMetre, static_cast<uint32_t>(table.size()), 0};
    // GPTR gives fixed memory, for which the handle is the address itself, so no GlobalLock is
    // needed.
    BYTE* p = static_cast<BYTE*>(block);
    memcpy(p, &h, 40);
    if (!table.empty()) memcpy(p + 40, table.data(), 4 * table.size());
    if (!rows.empty()) memcpy(p + 40 + 4 * table.size(), rows.data(), rows.size());
    return block;
}

}  // namespace

TEST(ImageExchange, CreateFromDibByDepth) {
    const std::vector<RGBQUAD> sixteen(16, RGBQUAD{9, 8, 7, 0});
    // One DIB of 2 x 1 pixels for each depth, with the image depth it should become and the bytes
    // of its first pixel. 4-bit indexes widen to 8 bits, and 16 and 32 bits become 24.
    struct Case {
        int bits;
        std::vector<RGBQUAD> table;
        // Rows are padded to four bytes, as the DIB format asks: two 24-bit pixels take 6 bytes
        // and 2 of padding. In the 4-bit row 0x3F the high half is the left pixel, so index 3
        // comes first.
        std::vector<BYTE> rows;  // 2 x 1
        int imageBits;
        // Colours turn from blue-first to red-first. At 48 bits whole samples change places while
        // the two bytes of each stay in order: 1 2 3 4 5 6 becomes 5 6 3 4 1 2. An empty list
        // skips the check, and the 1-bit case has its own below.
        std::vector<BYTE> firstPixel;
    } cases[] = {
        {1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, {0x40, 0, 0, 0}, 1, {}},
        {4, sixteen, {0x3F, 0, 0, 0}, 8, {3}},
        {8, {{1, 2, 3, 0}, {4, 5, 6, 0}}, {200, 1, 0, 0}, 8, {200}},
        {16, {}, {0x00, 0x7C, 0x1F, 0x00}, 24, {255, 0, 0}},  // 5-bit channels widen to full scale
        {24, {}, {1, 2, 3, 4, 5, 6, 0, 0}, 24, {3, 2, 1}},
        {32, {}, {1, 2, 3, 99, 4, 5, 6, 99}, 24, {3, 2, 1}},
        {48, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 48, {5, 6, 3, 4, 1, 2}},
    };
    for (const Case& c : cases) {
        CQORImg image;
        HGLOBAL dib = MakeDib(2, 1, c.bits, c.table, c.rows);
        ASSERT_EQ(MessageOf([&] { image.CreateFromDIB(dib); }), "(no exception)") << c.bits;
        EXPECT_EQ(image.GetBitsPerPixel(), c.imageBits) << c.bits;
        EXPECT_EQ(image.GetWidth(), 2);
        EXPECT_EQ(image.GetHeight(), 1);
        EXPECT_EQ(image.GetDpiX(), 300) << c.bits;
        if (!c.firstPixel.empty())
            EXPECT_EQ(std::vector<BYTE>(image.GetImageMemory(), image.GetImageMemory() + c.firstPixel.size()),
                      c.firstPixel)
                << c.bits;
        if (c.bits == 1) {
            EXPECT_EQ(image.GetImageMemory()[0], 0x40);
            EXPECT_EQ(image.GetPalette().GetCount(), 2);
        }
        // The table entries are {9, 8, 7} with blue first, so red is 7.
        if (c.bits == 4) EXPECT_EQ(image.GetPalette().GetEntries()[3].rgbRed, 7);
        // The caller keeps the DIB.
        EXPECT_TRUE(GlobalIsBlock(dib));
        GlobalFree(dib);
    }
}

TEST(ImageExchange, CreateFromDibRefusesBadDibsAndKeepsTheImage) {
    CQORImg image;
    ASSERT_EQ(image.Create(3, 3, 24), 1);
    // A marker byte: together with the size and depth checked at the end, it shows that each
    // refusal came before the image was touched.
    image.GetImageMemory()[0] = 77;
    EXPECT_EQ(MessageOf([&] { image.CreateFromDIB(nullptr); }), "Error Bad parameter DIB!");
    HGLOBAL two = MakeDib(4, 1, 2, std::vector<RGBQUAD>(4), {0, 0, 0, 0});
    EXPECT_EQ(MessageOf([&] { image.CreateFromDIB(two); }), "Error creating Image from DIB! Invalid bitdepth.");
    GlobalFree(two);
    // Rows announced beyond the block.
    HGLOBAL shortRows = MakeDib(100, 100, 24, {}, {1, 2, 3, 0});
    EXPECT_EQ(MessageOf([&] { image.CreateFromDIB(shortRows); }), "Error creating Image from DIB! Invalid Parameter!");
    GlobalFree(shortRows);
    // An 8-bit index can reach 256 entries at most, so a table of 300 is refused even though the
    // block does contain it.
    HGLOBAL bigTable = MakeDib(1, 1, 8, std::vector<RGBQUAD>(300), {0, 0, 0, 0});
    EXPECT_EQ(MessageOf([&] { image.CreateFromDIB(bigTable); }), "Error creating Image from DIB! Invalid Parameter!");
    GlobalFree(bigTable);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetImageMemory()[0], 77);
}

TEST(ImageExchange, WindowAreaAndBitmapHandle) {
    HDC screen = GetDC(nullptr);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // Right and bottom are exclusive, so columns 100 to 102 of rows 100 and 101 turn blue. The
    // capture starts at column 99, which puts them at image columns 1 to 3 with one other column
    // on each side.
    RECT r{100, 100, 103, 102};
    FillRect(screen, &r, blue);
    DeleteObject(blue);
    ReleaseDC(nullptr, screen);
    CQORImg image;
    image.SetDpiX(150);
    image.CaptureWindow(nullptr, 99, 100, 5, 2);
    ASSERT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetDpiX(), 150) << "the resolution stays";
    const BYTE* p = image.GetImageMemory();
    // Blue is the third byte of a pixel. Row 1 starts at byte 3 * 5 = 15, so the image keeps its
    // rows without padding; padded to 16 bytes, the later index would miss.
    EXPECT_EQ(p[3 * 1 + 2], 255);
    EXPECT_EQ(p[3 * 1 + 0], 0);
    EXPECT_EQ(p[3 * 5 + 3 * 3 + 2], 255);
    // Bytes 12 to 14 are pixel 4 of row 0, the first column to the right of the blue area. This
    // holds only while the screen is not already pure blue there.
    EXPECT_NE(std::vector<BYTE>(p + 12, p + 15), (std::vector<BYTE>{0, 0, 255}));
    EXPECT_EQ(MessageOf([&] { image.CaptureWindow(nullptr, 0, 0, 0, 10); }), "Error creating Image! Invalid Parameter!");

    HBITMAP bitmap = nullptr;
    image.CreateBitmap(nullptr, bitmap);
    CQORImg loaded;
    int w = 0, h = 0;
    loaded.LoadFromBitmapHandle(bitmap, &w, &h, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 2);
    // 5 * 2 * 3 = 30 bytes are the whole image. Equality means that the way into a bitmap and back
    // changes no pixel; loading also leaves the bitmap to the caller, who deletes it.
    EXPECT_EQ(memcmp(loaded.GetImageMemory(), image.GetImageMemory(), 30), 0);
    DeleteObject(bitmap);
    EXPECT_EQ(MessageOf([&] { loaded.LoadFromBitmapHandle(nullptr, &w, &h, nullptr); }), "Error");
}

TEST(ImageExchange, EncodeBufferSize) {
    CQORImg image;
    ASSERT_EQ(image.Create(100, 50, 8), 1);
    // The size counts three bytes for each pixel although this image has one, plus a fixed
    // reserve: 15000 + 66560 = 81560.
    EXPECT_EQ(image.GetEncodeBufferSize(), 100 * 50 * 3 + 66560);
}

namespace {

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The image's pixels as 0x00RRGGBB, top row first.
std::vector<uint32_t> ImagePixels(const CQORImg& image) {
    std::vector<uint32_t> out;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            // A COLORREF has red in its lowest byte, so red and blue change places to match the
            // notation that Pixels uses.
            const COLORREF c = image.GetPixelRGB(x, y);
            out.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
    return out;
}

// An object that is not a picture.
class NotAPicture : public IUnknown {
public:
    // Refuses every interface and clears the result, as COM asks, so a caller that looks only at
    // the pointer also sees the failure.
    HRESULT QueryInterface(const InterfaceId&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The test keeps this object on the stack, so the counts are constants and Release deletes
    // nothing.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
};

}  // namespace

TEST(ImageExchange, PictureFileBecomesTheImageAndItsPictureIsKept) {
    ScratchFolder folder;
    const std::string path = folder.Write("p.bmp", AsString(TestBmp::Rgb3x2()));
    // Both counts are taken before any image exists. The inner braces destroy the two images
    // before the counts are compared, so a block or bitmap that is left over shows as a
    // difference.
    const size_t blocks = GlobalBlockCount();
    const int objects = GetLiveGdiObjectCount();
    {
        CQORImg image;
        image.LoadPictureFile(path.c_str());
        EXPECT_EQ(image.GetBitsPerPixel(), 24);
        EXPECT_EQ(ImagePixels(image), TestBmp::Rgb3x2Pixels());
        IPicture* kept = image.GetPicture();
        ASSERT_NE(kept, nullptr);
        int16_t type = 0;
        kept->get_Type(&type);
        EXPECT_EQ(type, PICTYPE_BITMAP);
        // GetPicture hands out a reference of its own, which is given back here. The pointer stays
        // usable below because the image still holds the picture.
        kept->Release();

        // The kept picture read back gives the same pixels.
        CQORImg again;
        again.LoadFromPicture(kept);
        EXPECT_EQ(ImagePixels(again), TestBmp::Rgb3x2Pixels());
    }
    EXPECT_EQ(GlobalBlockCount(), blocks) << "the stream's block and the pixels are freed";
    EXPECT_EQ(GetLiveGdiObjectCount(), objects) << "the picture's bitmap goes with the last image";
}

TEST(ImageExchange, PictureFileAgainstImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    ScratchFolder folder;
    // Every 8-bit level on a ramp, written by the outside tool as a 24-bit BMP.
    const std::string ppm = folder.Write("ramp.ppm", "P3 5 2 255\n"
                                                     "0 0 0 255 0 0 0 255 0 0 0 255 255 255 255\n"
                                                     "1 2 3 100 150 200 7 77 177 254 253 252 128 64 32\n");
    const std::string bmp = folder / "ramp.bmp";
    OutputOf("convert " + ppm + " -type TrueColor BMP3:" + bmp + " 2>/dev/null");
    CQORImg image;
    image.LoadPictureFile(bmp.c_str());
    EXPECT_EQ(ImagePixels(image), (std::vector<uint32_t>{0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x010203,
                                                         0x6496C8, 0x074DB1, 0xFEFDFC, 0x804020}));
}

TEST(ImageExchange, DamagedPictureFilesAreRefusedAndTheImageKept) {
    ScratchFolder folder;
    std::vector<uint8_t> cut = TestBmp::Rgb3x2();
    // The header is left as it was, so it still announces the rows whose last four bytes are now
    // gone.
    cut.resize(cut.size() - 4);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"cut rows", AsString(cut)}, {"text", "not a picture at all"}};
    CQORImg image;
    ASSERT_EQ(image.Create(2, 2, 24), 1);
    image.GetImageMemory()[0] = 77;
    const size_t blocks = GlobalBlockCount();
    const int objects = GetLiveGdiObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("bad.bmp", c.bytes);
        // One object goes through all the cases, so the size and the marker byte are checked after
        // each of them and not just at the end.
        EXPECT_EQ(MessageOf([&] { image.LoadPictureFile(path.c_str()); }), "Error");
        EXPECT_EQ(image.GetWidth(), 2);
        EXPECT_EQ(image.GetImageMemory()[0], 77);
    }
    // rfind with position 0 matches only at the start of the text. The message has to begin this
    // way, and whatever follows is left open.
    EXPECT_EQ(MessageOf([&] { image.LoadPictureFile((folder / "missing.bmp").c_str()); }).rfind("Cannot open file", 0),
              0u);
    EXPECT_EQ(GlobalBlockCount(), blocks);
    EXPECT_EQ(GetLiveGdiObjectCount(), objects);

    // An object that is not a picture changes nothing.
    NotAPicture other;
    // Unlike a damaged file, this raises no exception: the call returns, the image keeps its size
    // and there is no picture to hand out.
    image.LoadFromPicture(&other);
    EXPECT_EQ(image.GetWidth(), 2);
    IPicture* none = image.GetPicture();
    EXPECT_EQ(none, nullptr);
}

namespace {

// A picture of a given type and handle that counts its references.
class FakePicture : public IPicture {
public:
    FakePicture(int16_t type, OLE_HANDLE handle) : type_(type), handle_(handle) {}
    // The comparison is by address, so it matches only when the caller passes IID_IPicture itself
    // and not a copy of it. A successful query adds a reference, which the caller has to release.
    HRESULT QueryInterface(const InterfaceId& iid, void** object) override {
        *object = &iid == &IID_IPicture ? this : nullptr;
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    HRESULT get_Handle(OLE_HANDLE* handle) override {
        *handle = handle_;
        return S_OK;
    }
    HRESULT get_hPal(OLE_HANDLE* palette) override {
        *palette = 0;
        return S_OK;
    }
    HRESULT get_Type(int16_t* type) override {
        *type = type_;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override {
        *width = 0;
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override {
        *height = 0;
        return S_OK;
    }
    // Starts at 1 for the test's own reference and is public so that tests can read it. Release
    // only counts down, since the objects live on the stack.
    uint32_t count = 1;

private:
    int16_t type_;
    OLE_HANDLE handle_;
};

}  // namespace

TEST(ImageExchange, PictureOfABitmapHandleBecomesTheImage) {
    CQORImg source;
    ASSERT_EQ(source.Create(4, 3, 24), 1);
    for (int i = 0; i < 36; ++i) source.GetImageMemory()[i] = static_cast<BYTE>(i * 7);
    HBITMAP bitmap = nullptr;
    source.CreateBitmap(nullptr, bitmap);
    PICTDESC desc;
    desc.bmp.hbitmap = bitmap;
    IPicture* picture = nullptr;
    // The true makes the picture the owner of the bitmap, so the test must not delete it. It goes
    // with the picture's last reference.
    ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IPicture, true, reinterpret_cast<void**>(&picture)), S_OK);
    CQORImg image;
    image.LoadFromPicture(picture);
    EXPECT_EQ(ImagePixels(image), ImagePixels(source));
    IPicture* kept = image.GetPicture();
    // The image keeps the very picture it was given, not a copy. There are three references at
    // this point: the creator's, the image's and the one GetPicture added, so releasing one leaves
    // 2.
    EXPECT_EQ(kept, picture);
    EXPECT_EQ(kept->Release(), 2u) << "the caller's reference and the image's";
    image.Clear();
    image.InvalidateCaches();
    // Zero shows that the image gave up its reference in the two calls before, and the creator's
    // was the last.
    EXPECT_EQ(picture->Release(), 0u);
}

TEST(ImageExchange, OtherPicturesLeaveAnEmptyImageAndFailuresAreReported) {
    CQORImg image;
    ASSERT_EQ(image.Create(2, 2, 24), 1);
    FakePicture metafile(PICTYPE_METAFILE, 1);
    image.LoadFromPicture(&metafile);
    // A picture that is no bitmap has no pixels to take over. The old ones go all the same, so
    // that the image does not show content that differs from the picture it now holds.
    EXPECT_EQ(image.GetWidth(), 0) << "the image is cleared";
    EXPECT_EQ(metafile.count, 2u) << "the image keeps the picture";
    image.SetPicture(nullptr);
    EXPECT_EQ(metafile.count, 1u);

    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // The handle is valid but belongs to a brush, so the type passes as a bitmap and the failure
    // comes only when the pixels are read. The reference count must be back at 1 even though the
    // call leaves by an exception.
    FakePicture notABitmap(PICTYPE_BITMAP, reinterpret_cast<OLE_HANDLE>(brush));
    // The metafile left the image empty, so it gets pixels again before the failing call.
    ASSERT_EQ(image.Create(2, 2, 24), 1);
    EXPECT_EQ(MessageOf([&] { image.LoadFromPicture(&notABitmap); }), "Can't create Image from OLEPicture object!");
    EXPECT_EQ(notABitmap.count, 1u) << "no reference is left behind";
    DeleteObject(brush);
}
