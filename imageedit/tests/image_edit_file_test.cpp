// The file face of the image-editing object over the container's loading and
// saving, with the small fake codec of the codec tests standing in for JPEG and
// TIFF: the generator's road, detection, byte counts, arrays, streams and pages.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/tests/fake_codec.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace ImageEditTests;
using FakeCodec::FakeFrame;
using FakeCodec::MakeFakeFile;

namespace {

class FileTest : public ImageEditTest {
protected:
    FileTest() {
        // The real codecs join first, so the fakes replace them for this test only.
        RegisterBuiltInCodecs();
        fakes_.emplace();
        fakes_->Decoder<qorImgFormatJpeg>().Encoder(qorImgFormatJpeg);
        fakes_->Decoder<qorImgFormatTiff>().Encoder(qorImgFormatTiff);
    }

    // The fake file's frames, read back through a fresh object.
    std::pair<int, int> SizeOf(const std::string& path) {
        CQORPtr<IQORImageEditSp> reader = NewEdit();
        reader->LoadFromFile(path, 255);
        return {reader->GetWidth(), reader->GetHeight()};
    }

    ScratchFolder folder_;
    std::optional<FakeCodec::ScopedFakeCodecs> fakes_;
};

}  // namespace

TEST_F(FileTest, TheGalleryRoadThroughTheInterface) {
    struct Case {
        FakeFrame frame;
        int max, width, height;
    };
    const Case cases[] = {
        {{200, 150, 24, 0x40}, 80, 80, 59},
        {{150, 200, 8, 0x80}, 80, 59, 80},
        {{60, 40, 24, 0x10}, 80, 80, 53},
        {{800, 600, 24, 0x20}, 600, 600, 449},
    };
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    for (const Case& c : cases) {
        const std::string input = folder_.Write("in.jpg", MakeFakeFile({c.frame}));
        const std::string output = folder_ / "out.jpg";
        SaveGalleryCopy(PrepareGalleryCopy(edit, input, c.max), output, 85);
        EXPECT_EQ(SizeOf(output), std::make_pair(c.width, c.height)) << c.frame.width << "x" << c.frame.height;
        // The picture that was loaded stays as it was.
        EXPECT_EQ(edit->GetWidth(), c.frame.width);
        EXPECT_EQ(edit->GetFileName(), input);
    }
}

TEST_F(FileTest, FormatDefaultsReplaceTheQualityUnlessSwitchedOff) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillPalette(edit, 4, 4);
    IQORImageEditFileFormatSettingsCpp* settings = edit->GetFileFormatSettings();
    settings->SetJpegQuality(90);
    edit->SaveToFile(folder_ / "a.jpg", qorImgFormatJpeg);
    // The defaults (quality 75, 24 bits) worked on a copy: the picture stays.
    EXPECT_EQ(settings->GetJpegQuality(), 90);
    EXPECT_EQ(edit->GetBitsPerPixel(), 8);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "a.jpg"));
    FillRgb(edit, 4, 4);
    settings->SetApplyFormatDefaults(0);
    edit->SaveToFile(folder_ / "b.jpg", qorImgFormatJpeg);
    EXPECT_EQ(settings->GetJpegQuality(), 90);
}

TEST_F(FileTest, DetectionByExtensionAndItsTryForms) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    const std::string jpeg = folder_.Write("picture.JPG", MakeFakeFile({{2, 2, 24, 1}}));
    const std::string odd = folder_.Write("picture.xyz", MakeFakeFile({{2, 2, 24, 1}}));
    const std::string words = folder_.Write("notes.xyz", "no picture in here");
    EXPECT_EQ(edit->GetFileFormatOfFile(jpeg), qorImgFormatJpeg);
    // An extension no format claims: the content decides.
    EXPECT_EQ(edit->GetFileFormatOfFile(odd), qorImgFormatJpeg);
    EXPECT_EQ(MessageOf([&] { edit->GetFileFormatOfFile(words); }), "Error detecting FileFormat!");
    int format = 77;
    EXPECT_EQ(edit->TryDetectFileFormatOfFile(words, &format), 0);
    EXPECT_EQ(format, 77);
    EXPECT_EQ(edit->TryDetectFileFormatOfFile(jpeg, &format), 1);
    EXPECT_EQ(format, qorImgFormatJpeg);
    // Without the extension rule the content decides.
    edit->SetDetectByExtension(0);
    EXPECT_EQ(edit->GetFileFormatOfFile(odd), qorImgFormatJpeg);

    const std::string bytes = MakeFakeFile({{3, 1, 8, 2}});
    CArraySimple<unsigned char> array(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(edit->GetFileFormatOfArray(array), qorImgFormatJpeg);
    format = 77;
    EXPECT_EQ(edit->TryDetectFileFormatOfMemory("nothing", 7, &format), 0);
    EXPECT_EQ(format, 77);
    EXPECT_EQ(edit->TryDetectFileFormatOfMemory(bytes.data(), static_cast<int>(bytes.size()), &format), 1);
    EXPECT_EQ(format, qorImgFormatJpeg);
}

TEST_F(FileTest, AFailedLoadLeavesNoImageAndAFailedSaveNoCount) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    edit->LoadFromFile(folder_.Write("good.jpg", MakeFakeFile({{4, 3, 24, 9}})), 255);
    ASSERT_EQ(edit->HasImage(), 1);
    EXPECT_NE(MessageOf([&] { edit->LoadFromFile(folder_.Write("bad.jpg", "FK"), 255); }), "(no exception)");
    EXPECT_EQ(edit->HasImage(), 0);

    FillRgb(edit, 4, 3);
    const std::string output = folder_ / "out.jpg";
    edit->SaveToFile(output, qorImgFormatJpeg);
    EXPECT_GT(edit->GetLastSaveSize(), 0);
    FakeCodec::g_Log.failEncodeHalfway = true;
    EXPECT_NE(MessageOf([&] { edit->SaveToFile(folder_ / "half.jpg", qorImgFormatJpeg); }), "(no exception)");
    EXPECT_EQ(edit->GetLastSaveSize(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "half.jpg"));
    FakeCodec::g_Log.failEncodeHalfway = false;
    EXPECT_EQ(MessageOf([&] { edit->SaveToFile(output, 255); }), "Invalid Imageformat!");
    EXPECT_EQ(edit->GetLastSaveSize(), 0);
}

TEST_F(FileTest, ArraysAndStreamsHoldTheSameBytesAsTheFile) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 5, 4);
    edit->GetFileFormatSettings()->SetApplyFormatDefaults(0);
    const std::string path = folder_ / "picture.jpg";
    edit->SaveToFile(path, qorImgFormatJpeg);
    const std::string file = ScratchFolder::Read(path);

    CArraySimple<unsigned char> bytes(std::vector<unsigned char>{1});
    edit->SaveToArray(bytes, qorImgFormatJpeg);
    ASSERT_EQ(bytes.GetSize(), static_cast<int>(file.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), file.size()), file);
    EXPECT_EQ(edit->GetLastSaveSize(), static_cast<int>(file.size()));
    CQORPtr<IQORArrayByteSp> object = edit->SaveToArrayObject(qorImgFormatJpeg);
    EXPECT_EQ(object->GetSize(), static_cast<int>(file.size()));
    EXPECT_EQ(object->GetRefCount(), 1);

    CQORPtr<IQORImageEditSp> reader = NewEdit();
    reader->LoadFromArray(bytes, qorImgFormatJpeg);
    EXPECT_EQ(Pixels(reader), Pixels(edit));

    // A memory buffer too small for the picture is refused.
    std::vector<char> small(10);
    EXPECT_NE(MessageOf([&] { edit->SaveToMemory(small.data(), 10, qorImgFormatJpeg); }), "(no exception)");
    EXPECT_EQ(edit->GetLastSaveSize(), 0);

    // Streams on global memory: the save leaves the count alone.
    edit->SaveToFile(path, qorImgFormatJpeg);
    Platform::IStream* stream = nullptr;
    ASSERT_EQ(Platform::CreateStreamOnHGlobal(Platform::GlobalAlloc(Platform::GMEM_MOVEABLE, 4096), true, &stream),
              Platform::S_OK);
    edit->SaveToStream(stream, qorImgFormatJpeg);
    EXPECT_EQ(edit->GetLastSaveSize(), static_cast<int>(file.size()));
    reader->Clear();
    reader->LoadFromStream(stream, qorImgFormatJpeg);
    EXPECT_EQ(Pixels(reader), Pixels(edit));
    stream->Release();
}

TEST_F(FileTest, PictureInformationWithoutThePixels) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    EXPECT_EQ(edit->GetImageProperties().Get(), nullptr);
    const std::string path = folder_.Write("info.jpg", MakeFakeFile({{7, 5, 8, 0}}));
    CQORPtr<IQORNameVariantPairsSp> info = edit->GetFileInfoOfFile(path, 255);
    ASSERT_NE(info.Get(), nullptr);
    EXPECT_EQ(info->GetRefCount(), 1);
    EXPECT_EQ(edit->HasImage(), 0);
    EXPECT_EQ(info->Get("FILENAME")->AsString(), path);
    EXPECT_EQ(info->Get("WIDTH")->AsLong(), 7);
    // A copy: later changes of the image's list do not reach it.
    edit->GetImageEditCpp()->GetImage().SetPropertyLong("WIDTH", 99);
    EXPECT_EQ(info->Get("WIDTH")->AsLong(), 7);

    const std::string bytes = MakeFakeFile({{2, 9, 24, 0}});
    CArraySimple<unsigned char> array(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(edit->GetFileInfoOfArray(array, qorImgFormatJpeg)->Get("HEIGHT")->AsLong(), 9);
    edit->LoadFromFile(path, 255);
    EXPECT_EQ(edit->GetImageProperties()->Get("FILENAME")->AsString(), path);
}

TEST_F(FileTest, PagesAreImageEditingObjectsOnly) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORImageEditSp> first = NewEdit();
    CQORPtr<IQORImageEditSp> second = NewEdit();
    FillRgb(first, 3, 2);
    FillRgb(second, 2, 3);
    CQORPtr<IQORArrayObjectSp> pages = utils->CreateArrayObject();
    const std::string path = folder_ / "pages.tif";
    edit->SaveMultiPageToFile(pages, path, qorImgFormatTiff, 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    pages->SetSize(2);
    pages->SetAt(0, first->GetOwnerObject());
    pages->SetAt(1, second->GetOwnerObject());
    edit->SaveMultiPageToFile(pages, path, qorImgFormatTiff, 0);
    EXPECT_EQ(edit->GetLastSaveSize(), static_cast<int>(std::filesystem::file_size(path)));
    EXPECT_EQ(edit->GetFrameCountOfFile(path), 2);
    edit->SetPageIndex(1);
    edit->LoadFromFile(path, 255);
    EXPECT_EQ(edit->GetWidth(), 2);
    EXPECT_EQ(edit->GetPageIndex(), 1);

    CArraySimple<unsigned char> bytes;
    edit->SaveMultiPageToArray(pages, bytes, qorImgFormatTiff);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize())),
              ScratchFolder::Read(path));
    EXPECT_EQ(edit->SaveMultiPageToArrayObject(pages, qorImgFormatTiff)->GetSize(), bytes.GetSize());

    // Anything else in the array is refused before a byte is written.
    pages->SetAt(1, utils->CreatePoint(1, 2)->GetOwnerObject());
    std::filesystem::remove(path);
    EXPECT_EQ(MessageOf([&] { edit->SaveMultiPageToFile(pages, path, qorImgFormatTiff, 0); }),
              "Interface not available!");
    EXPECT_EQ(edit->GetLastSaveSize(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    pages->SetAt(1, nullptr);
    EXPECT_EQ(MessageOf([&] { edit->SaveMultiPageToArray(pages, bytes, qorImgFormatTiff); }),
              "Interface not available!");
    EXPECT_EQ(bytes.GetSize(), 0);
}

// A picture whose pixel block was detached is refused by the object's saves, with
// no file and no count left behind (PNG runs the real encoder here).
TEST_F(FileTest, APictureWithoutItsPixelBlockIsNotSaved) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 4, 3);
    edit->SaveToFile(folder_ / "first.png", qorImgFormatPng);
    std::filesystem::remove(folder_ / "first.png");
    Platform::GlobalFree(edit->DetachImageMemory());
    EXPECT_EQ(edit->HasImage(), 0);
    for (int format : {qorImgFormatPng, qorImgFormatJpeg}) {
        const std::string path = folder_ / "detached";
        EXPECT_EQ(MessageOf([&] { edit->SaveToFile(path, format); }),
                  "Error saving to file '" + path + "'; No imagedata available")
            << format;
        EXPECT_EQ(edit->GetLastSaveSize(), 0);
        CArraySimple<unsigned char> bytes(std::vector<unsigned char>{1});
        EXPECT_EQ(MessageOf([&] { edit->SaveToArray(bytes, format); }), "Error saving to memory!; No imagedata available")
            << format;
        EXPECT_EQ(bytes.GetSize(), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
}
