// The image container's clipboard paste, which loads the pasted BMP or enhanced
// metafile file through the built-in codecs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/wmf_codec.h"
#include "foundation/tests/test_helpers.h"
#include "image/qor_img.h"
#include "image/tests/draw_library_preload.h"
#include "platform/clipboard.h"
#include "platform/drawing/metafile.h"
#include "raster/clipboard_transfer.h"

using namespace QOR;
using namespace QOR::Platform;

// Copies a small image, pastes it into a second one and compares the pixels, then puts that second
// image through two pastes that must fail.
TEST(ClipboardPaste, ImageRoundTripThroughTheClipboard) {
    RegisterBuiltInCodecs();
    // Every temporary file goes into a folder of the test's own, which must end empty.
    std::string folder = "/tmp/clipboard_paste_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // Set before the first copy or paste, so that temporary files that follow TMPDIR land in the
    // folder checked at the end.
    setenv("TMPDIR", folder.c_str(), 1);
    CQORImg image;
    ASSERT_EQ(image.Create(4, 3, 24), 1);
    // A row of 4 pixels at 3 bytes is 12 bytes, already a multiple of four, so three rows fill
    // exactly 36 bytes without padding. The largest value, 35 * 7 = 245, still fits a byte, so all
    // 36 differ.
    for (int i = 0; i < 36; ++i) image.GetImageMemory()[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(MessageOf([&] { image.CopyToClipboard(); }), "(no exception)");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    CQORImg pasted;
    ASSERT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "(no exception)");
    EXPECT_EQ(pasted.GetWidth(), 4);
    EXPECT_EQ(pasted.GetHeight(), 3);
    ASSERT_EQ(pasted.GetBitsPerPixel(), 24);
    EXPECT_EQ(memcmp(pasted.GetImageMemory(), image.GetImageMemory(), 36), 0);
    // A DIB whose rows lie beyond its block, and an empty clipboard: the paste
    // fails and the image stays.
    HGLOBAL bad = GlobalAlloc(GHND, 44);
    // The block holds the 40-byte header and 4 bytes more, while 100 by 100 pixels at 24 bits call
    // for 30000 bytes.
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(bad));
    *header = BITMAPINFOHEADER{40, 100, 100, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    GlobalUnlock(bad);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The clipboard owns the block once it accepts it, so the test doesn't free it.
    SetClipboardData(CF_DIB, bad);
    CloseClipboard();
    EXPECT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "Can't paste Clipboard content!");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "Can't paste Clipboard content!");
    // The width from the first, successful paste is still there after both failures.
    EXPECT_EQ(pasted.GetWidth(), 4);
    unsetenv("TMPDIR");
    // rmdir removes only an empty folder, so its success also proves that nothing was left in it.
    EXPECT_EQ(rmdir(folder.c_str()), 0) << "a temporary file was left behind";
}

// A metafile on the clipboard, in either format, pastes as the picture it draws
// (written to an enhanced metafile file first); with a bitmap beside it the
// bitmap is pasted.
TEST(ClipboardPaste, MetafilesPasteAsTheirPicture) {
    RegisterBuiltInCodecs();
    std::string folder = "/tmp/clipboard_paste_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    setenv("TMPDIR", folder.c_str(), 1);
    CQORImg image;
    ASSERT_EQ(image.Create(30, 20, 24), 1);
    // The left half is red and the right half blue, so a mirrored or blank picture would show up
    // in the pixel checks below.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) image.SetPixelRGB(x, y, x < 15 ? RGB(200, 0, 0) : RGB(0, 0, 200));
    CDataSource target;
    std::vector<char> buffer(65536);
    target.OpenMemoryForWrite(buffer.data(), static_cast<int>(buffer.size()));
    CWMFEncoder encoder;
    int written = 0;
    ASSERT_EQ(MessageOf([&] { encoder.Encode(&image, target, &written); }), "(no exception)");
    // Makes a new metafile handle from the encoded bytes on each call. The clipboard takes over
    // the handle it is given and EmptyClipboard frees it, so one handle can't serve several
    // rounds.
    auto emf = [&] {
        return SetEnhMetaFileBits(static_cast<unsigned>(written), reinterpret_cast<const uint8_t*>(buffer.data()));
    };
    for (UINT format : {CF_ENHMETAFILE, CF_METAFILEPICT}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        ASSERT_NE(SetClipboardData(CF_ENHMETAFILE, emf()), nullptr);
        if (format == CF_METAFILEPICT) {
            // Only the metafile picture the clipboard makes of it stays on it.
            HANDLE picture = GetClipboardData(CF_METAFILEPICT);
            ASSERT_NE(picture, nullptr);
            // The handle from GetClipboardData still belongs to the clipboard and is lost with
            // EmptyClipboard, so the data is copied first.
            HGLOBAL own = CopyGlobalMemory(picture);
            auto* copy = static_cast<METAFILEPICT*>(GlobalLock(own));
            HMETAFILE wmf = static_cast<HMETAFILE>(copy->hMF);
            // The call without a buffer returns the size in bytes, and the next call fills the
            // vector.
            std::vector<uint8_t> bits(GetMetaFileBitsEx(wmf, 0, nullptr));
            GetMetaFileBitsEx(wmf, static_cast<unsigned>(bits.size()), bits.data());
            // The copied structure still names the clipboard's own metafile. It gets one rebuilt
            // from the bits, which must happen before EmptyClipboard frees the old one.
            copy->hMF = SetMetaFileBitsEx(static_cast<unsigned>(bits.size()), bits.data());
            GlobalUnlock(own);
            EmptyClipboard();
            ASSERT_NE(SetClipboardData(CF_METAFILEPICT, own), nullptr);
        }
        CloseClipboard();
        const std::string file = folder + "/pasted.emf";
        // Tests the step that writes the file by itself, before the whole paste is tried below.
        ASSERT_EQ(PasteClipboardToFile(nullptr, file.c_str()), 1);
        CQORImg fromFile;
        ASSERT_EQ(MessageOf([&] { fromFile.LoadFromFile(file.c_str(), qorImgFormatUnknown); }), "(no exception)");
        EXPECT_EQ(fromFile.GetWidth(), 30);
        // Removed in each round, so that the next one can't load an old file and the final rmdir
        // finds the folder empty.
        remove(file.c_str());
        CQORImg pasted;
        ASSERT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "(no exception)");
        ASSERT_EQ(pasted.GetWidth(), 30);
        ASSERT_EQ(pasted.GetHeight(), 20);
        // Columns 3 and 26 lie well away from the colour edge at 15, so a slight shift there while
        // the metafile is drawn doesn't matter.
        EXPECT_EQ(pasted.GetPixelRGB(3, 10), RGB(200, 0, 0));
        EXPECT_EQ(pasted.GetPixelRGB(26, 10), RGB(0, 0, 200));
    }
    // A bitmap beside the metafile wins.
    CQORImg small;
    ASSERT_EQ(small.Create(3, 2, 24), 1);
    ASSERT_EQ(MessageOf([&] { small.CopyToClipboard(); }), "(no exception)");
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The clipboard is opened without being emptied, so the bitmap from CopyToClipboard stays
    // beside the metafile. The width tells which one was pasted: 3 for the bitmap, 30 for the
    // metafile.
    ASSERT_NE(SetClipboardData(CF_ENHMETAFILE, emf()), nullptr);
    CloseClipboard();
    CQORImg pasted;
    ASSERT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "(no exception)");
    EXPECT_EQ(pasted.GetWidth(), 3);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    unsetenv("TMPDIR");
    EXPECT_EQ(rmdir(folder.c_str()), 0) << "a temporary file was left behind";
}
