// Load and save paths of the container that need no codec.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "codecs/gif_encoder.h"
#include "codecs/jpeg_encoder.h"
#include "codecs/pic_codec.h"
#include "codecs/png_encoder.h"
#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/qor_img.h"
#include "image/tests/image_test_support.h"
#include "platform/ole_stream.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// The real JPEG, PNG and GIF encoders for one test; the rows are put back
// afterwards, since the other tests here run without codecs.
class ScopedRealEncoders {
public:
    ScopedRealEncoders() {
        saved_.emplace_back(qorImgFormatJpeg, RegisterEncoder<CJPEGEncoder>(qorImgFormatJpeg));
        saved_.emplace_back(qorImgFormatPng, RegisterEncoder<CPNGEncoder>(qorImgFormatPng));
        saved_.emplace_back(qorImgFormatGif, RegisterEncoder<CGIFEncoder>(qorImgFormatGif));
    }
    ~ScopedRealEncoders() {
        for (const auto& [format, row] : saved_) CCodecTable::Restore(format, row);
    }

private:
    std::vector<std::pair<qorImgFormat, CCodecEntryPoints>> saved_;
};

// A 24-bit 6 x 4 picture of one grey.
void MakeGrey(CQORImg& image) {
    ASSERT_EQ(image.Create(6, 4, 24), 1);
    memset(image.GetImageMemory(), 120, static_cast<size_t>(image.GetImageSizeInBytes()));
}

}  // namespace

TEST(ContainerLoad, UnknownExtensionFailsInDetectionAndLeavesTheImageEmpty) {
    ScratchFolder folder;
    std::string path = folder.Write("picture.xyz", "whatever");
    CQORImg image;
    ASSERT_TRUE(image.Create(3, 3, 24));
    EXPECT_EQ(MessageOf([&] { image.LoadFromFile(path.c_str(), qorImgFormatUnknown); }), "Error detecting FileFormat!");
    EXPECT_EQ(image.IsValid(), 0);
    EXPECT_EQ(image.GetProperties().Get("FILENAME").GetString(), path);
}

TEST(ContainerLoad, FormatWithoutRegisteredCodecFailsCleanly) {
    ScratchFolder folder;
    std::string path = folder.Write("photo.jpg", "\xFF\xD8\xFF\xE0 not decoded here");
    for (qorImgFormat format : {qorImgFormatJpeg, qorImgFormatUnknown}) {
        CQORImg image;
        ASSERT_TRUE(image.Create(3, 3, 24));
        EXPECT_EQ(MessageOf([&] { image.LoadFromFile(path.c_str(), format); }), "Error loading image. Invalid ImageFormat!");
        EXPECT_EQ(image.IsValid(), 0);
        EXPECT_EQ(image.GetFileName(), "");
    }
    CQORImg image;
    EXPECT_EQ(MessageOf([&] { image.LoadFromFile((folder / "missing.jpg").c_str(), 4); }),
              "Error opening file '" + folder / "missing.jpg" + "'");
    image.SetDetectByExtension(0);
    EXPECT_EQ(MessageOf([&] { image.LoadFromFile(path.c_str(), 0); }), "Error detecting fileformat! ");
    EXPECT_EQ(MessageOf([&] { image.LoadFromMemory("abc", 3, 0); }), "Error detecting fileformat! ");
    EXPECT_EQ(MessageOf([&] { image.LoadFromMemory(nullptr, 3, 4); }), "Error assigning memory!");
    EXPECT_EQ(MessageOf([&] { image.GetFileInfoOfFile(path.c_str(), 4); }), "Error extracting fileinfo! ");
    EXPECT_EQ(image.GetDllImageProperties(), &image.GetProperties());
}

TEST(ContainerSave, FormatWithoutRegisteredCodecWritesNoFile) {
    ScratchFolder folder;
    CQORImg image;
    ASSERT_TRUE(image.Create(3, 3, 24));
    image.SetApplyFormatDefaults(0);
    EXPECT_EQ(MessageOf([&] { image.SaveToFile((folder / "a.jpg").c_str(), qorImgFormatJpeg, nullptr); }),
              "Error saving image. Invalid ImageFormat!; ");
    EXPECT_FALSE(std::filesystem::exists(folder / "a.jpg"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(CodecTable, RowsOutsideTheIdRangeAreRefused) {
    for (qorImgFormat format : {0, 255, -1, 256}) {
        EXPECT_EQ(MessageOf([&] { CCodecTable::SetDecoder(format, CCodecEntryPoints()); }),
                  "Invalid imageformat for codec!");
        EXPECT_FALSE(CCodecTable::Get(format).HasDecoder());
    }
}

// An image whose pixel block was given away (or that has none) is refused by
// every save path before anything is converted, opened or written.
TEST(ContainerSave, AnImageWithoutPixelsIsRefusedBeforeAnyWrite) {
    ScopedRealEncoders encoders;
    ScratchFolder folder;
    CQORImg detached;
    MakeGrey(detached);
    Platform::GlobalFree(detached.DetachImageMemory());
    ASSERT_EQ(detached.GetWidth(), 6);
    CQORImg never;
    CQORImg good;
    MakeGrey(good);
    good.SetGifEnabled(1);
    detached.SetGifEnabled(1);

    for (CQORImg* image : {&detached, &never}) {
        image->SetSaveTime(5);
        for (qorImgFormat format : {qorImgFormatJpeg, qorImgFormatPng, qorImgFormatGif}) {
            const std::string path = folder / "out";
            EXPECT_EQ(MessageOf([&] { image->SaveToFile(path.c_str(), format, nullptr); }),
                      "Error saving to file '" + path + "'; No imagedata available")
                << format;
            std::vector<char> buffer(4096, 'x');
            int written = 7;
            EXPECT_EQ(MessageOf([&] { image->SaveToMemory(buffer.data(), 4096, format, &written); }),
                      "Error saving to memory!; No imagedata available")
                << format;
            EXPECT_EQ(written, 7);
            EXPECT_EQ(buffer, std::vector<char>(4096, 'x'));
            EXPECT_EQ(image->GetSaveTime(), 0);
        }
        Platform::IStream* stream = nullptr;
        ASSERT_EQ(Platform::CreateStreamOnHGlobal(nullptr, true, &stream), Platform::S_OK);
        ASSERT_EQ(stream->SetSize(4096), Platform::S_OK);
        EXPECT_EQ(MessageOf([&] { image->SaveToStream(stream, qorImgFormatPng, nullptr); }),
                  "Error saving to memory!; No imagedata available");
        stream->Release();

        // As a page, also behind a good one.
        CQORImg* pages[] = {&good, image};
        const std::string path = folder / "pages.gif";
        EXPECT_EQ(MessageOf([&] { good.SaveMultiPageToFile(pages, 2, path.c_str(), qorImgFormatGif, 0, nullptr); }),
                  "Error saving multipage image to file '" + path + "'; No imagedata available");
        std::vector<char> buffer(4096, 'x');
        EXPECT_EQ(MessageOf([&] { good.SaveMultiPageToMemory(pages, 2, buffer.data(), 4096, qorImgFormatGif, nullptr); }),
                  "Error saving multipage image to memory!; No imagedata available");
        EXPECT_EQ(buffer, std::vector<char>(4096, 'x'));
        // A good page is left as it was: the refusal comes before the format defaults.
        EXPECT_EQ(good.GetBitsPerPixel(), 24);
    }
    // No file, no temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    // The encode step itself, on a source the caller opened.
    CDataSource target;
    target.OpenGrowableBuffer();
    EXPECT_EQ(MessageOf([&] { detached.Encode(target, qorImgFormatJpeg, nullptr); }), "No imagedata available");
    EXPECT_EQ(target.GetSize(), 0);

    // The same image with pixels again saves.
    ASSERT_EQ(detached.Create(6, 4, 24), 1);
    int written = 0;
    detached.SaveToFile((folder / "good.png").c_str(), qorImgFormatPng, &written);
    EXPECT_GT(written, 0);
}

// A stream's bytes are its block's: a block its owner shrank under the stream holds
// fewer bytes than the stream's size, and a save or load through that stream is
// refused before a byte past the block's end is written or read.
TEST(ContainerSave, AStreamWhoseBlockShrankUnderItIsRefused) {
    ScopedRealEncoders encoders;
    CQORImg picture;
    MakeGrey(picture);
    Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_MOVEABLE, 4096);
    Platform::IStream* stream = nullptr;
    ASSERT_EQ(Platform::CreateStreamOnHGlobal(block, false, &stream), Platform::S_OK);
    int written = 0;
    picture.SaveToStream(stream, qorImgFormatPng, &written);
    ASSERT_GT(written, 16);
    ASSERT_EQ(Platform::GlobalReAlloc(block, 16, Platform::GMEM_MOVEABLE), block);
    EXPECT_EQ(MessageOf([&] { picture.SaveToStream(stream, qorImgFormatPng, &written); }), "Error accessing stream!");
    CQORImg loaded;
    MakeGrey(loaded);
    EXPECT_EQ(MessageOf([&] { loaded.LoadFromStream(stream, qorImgFormatPng); }), "Error accessing stream!");
    EXPECT_EQ(loaded.GetWidth(), 6);
    EXPECT_EQ(Platform::GlobalSize(block), 16u);
    stream->Release();
    Platform::GlobalFree(block);
}

// A null page, or no page array at all, is refused before the first page is
// converted or a byte is written.
TEST(ContainerSave, ANullPageIsRefusedBeforeAnyWrite) {
    ScopedRealEncoders encoders;
    ScratchFolder folder;
    CQORImg good;
    MakeGrey(good);
    CQORImg container;  // format defaults on: each page would be converted first
    CQORImg* withNull[] = {&good, nullptr};
    CQORImg* onlyNull[] = {nullptr};
    struct Case {
        const char* name;
        CQORImg** pages;
        int count;
    } cases[] = {{"second page null", withNull, 2}, {"only page null", onlyNull, 1}, {"no array", nullptr, 2}};
    for (const Case& c : cases) {
        const std::string path = folder / "pages.gif";
        EXPECT_EQ(MessageOf([&] { container.SaveMultiPageToFile(c.pages, c.count, path.c_str(), qorImgFormatGif, 0, nullptr); }),
                  "Error saving multipage image to file '" + path + "'; No imagedata available")
            << c.name;
        std::vector<char> buffer(4096, 'x');
        EXPECT_EQ(MessageOf([&] { container.SaveMultiPageToMemory(c.pages, c.count, buffer.data(), 4096, qorImgFormatGif, nullptr); }),
                  "Error saving multipage image to memory!; No imagedata available")
            << c.name;
        EXPECT_EQ(buffer, std::vector<char>(4096, 'x')) << c.name;
        CDataSource target;
        target.OpenGrowableBuffer();
        EXPECT_EQ(MessageOf([&] { container.EncodeMultiPage(c.pages, c.count, target, qorImgFormatGif, 0, nullptr); }),
                  "No imagedata available")
            << c.name;
        EXPECT_EQ(target.GetSize(), 0) << c.name;
        EXPECT_EQ(good.GetBitsPerPixel(), 24) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

