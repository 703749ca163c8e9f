// The file face of the image-editing object over the container's loading and
// saving, with the small fake codec of the codec tests standing in for JPEG and
// TIFF: the generator's road, detection, byte counts, arrays, streams and pages.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/tests/fake_codec.h"
#include "image/img_transparency.h"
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

namespace {

// The alpha of each pixel of edit's picture as a PNG of it shows it (empty when
// opaque throughout): what a save keeps of its transparency.
std::vector<BYTE> AlphaOfPngOf(IQORImageFactorySp* factory, IQORImageEditSp* edit) {
    CArraySimple<unsigned char> bytes;
    edit->SaveToArray(bytes, qorImgFormatPng);
    CQORPtr<IQORImageEditSp> png = factory->CreateImageEdit();
    png->LoadFromArray(bytes, qorImgFormatPng);
    std::vector<BYTE> alpha;
    AlphaPlaneOf(png->GetImageEditCpp()->GetImage(), alpha);
    return alpha;
}

// A width x height page whose pixel (x, y) has index (x + y) % 4 under red, green,
// blue and white, 8 bits deep (as a GIF frame loads) or 24 (as a TIFF page does).
void MakePage(CQORImg& page, int width, int height, int bits) {
    ASSERT_EQ(page.Create(width, height, 8), 1);
    const RGBQUAD colours[4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};
    page.GetPalette().SetEntries(colours, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page.GetLine(y)[x] = static_cast<BYTE>((x + y) % 4);
    if (bits != 8) page.ConvertBitDepth(bits, 0, 0);
}

}  // namespace

// A loaded page keeps the transparency its file gave it: the page index chooses
// the page of the next load and leaves the picture as it is. Every format of
// several pages, each page loaded, then every other index set: a GIF whose frames
// have a transparent index, none, or another one; a TIFF whose pages carry alpha
// of their own; a DCX, whose pages carry none.
TEST_F(ImageEditTest, ThePageIndexChoosesTheNextLoadAndLeavesTheLoadedPicture) {
    struct Format {
        qorImgFormat format;
        int bits;
        std::vector<int> transparentIndexes;  // GIF frames: -1 none
        bool masks;                           // TIFF pages: a mask of their own each
    };
    const Format formats[] = {
        {qorImgFormatGif, 8, {3, -1, 1}, false},
        {qorImgFormatTiff, 24, {-1, -1}, true},
        {qorImgFormatDcx, 24, {-1, -1}, false},
    };
    for (const Format& f : formats) {
        const int count = static_cast<int>(f.transparentIndexes.size());
        // The writer is an object's image, so that the codecs are there.
        CQORPtr<IQORImageEditSp> writerEdit = NewEdit();
        CQORImg& writer = writerEdit->GetImageEditCpp()->GetImage();
        std::vector<CQORImg> pages(static_cast<size_t>(count));
        std::vector<CQORImg*> list;
        for (int i = 0; i < count; ++i) {
            CQORImg& page = pages[static_cast<size_t>(i)];
            MakePage(page, 10 - i, 10 + i, f.bits);
            page.SetApplyFormatDefaults(0);
            page.SetGifTransparentIndex(f.transparentIndexes[static_cast<size_t>(i)]);
            if (f.masks) {
                std::vector<BYTE> mask(static_cast<size_t>(page.GetWidth() * page.GetHeight()), 255);
                for (size_t p = static_cast<size_t>(i); p < mask.size(); p += 3) mask[p] = 0;
                ASSERT_EQ(page.AttachMask(Block(mask), static_cast<int>(mask.size())), 1);
            }
            list.push_back(&page);
        }
        std::vector<char> file(100000);
        int written = 0;
        writer.SetApplyFormatDefaults(0);
        writer.SaveMultiPageToMemory(list.data(), count, file.data(), static_cast<int>(file.size()), f.format,
                                     &written);
        ASSERT_GT(written, 0) << f.format;
        for (int loaded = 0; loaded < count; ++loaded) {
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            edit->SetPageIndex(loaded);
            edit->LoadFromMemory(file.data(), written, f.format);
            ASSERT_EQ(edit->GetWidth(), 10 - loaded) << f.format;
            const std::vector<BYTE> alpha = AlphaOfPngOf(factory, edit);
            const bool transparent = f.masks || f.transparentIndexes[static_cast<size_t>(loaded)] >= 0;
            EXPECT_EQ(std::count(alpha.begin(), alpha.end(), BYTE{0}) > 0, transparent) << f.format << " " << loaded;
            for (int next : {0, 1, 2, 7}) {
                edit->SetPageIndex(next);
                EXPECT_EQ(AlphaOfPngOf(factory, edit), alpha) << f.format << " page " << loaded << ", index " << next;
                // The roads that turn the picture's transparency into its mask read
                // the same: a copy, and a conversion to 24 bits.
                CQORPtr<IQORImageEditSp> copy = edit->CreateCopy();
                copy->GetColor()->ConvertBitDepth(24, 0, 0);
                EXPECT_EQ(AlphaOfPngOf(factory, copy), alpha) << f.format << " page " << loaded << ", index " << next;
            }
        }
    }
}

// Counting the frames of another file or telling its format describes that file
// into the properties, where a GIF frame's decoder records each frame's
// transparent index: the loaded picture's own transparency stays as it was. The
// pictures: a PNG's palette alpha, the first and the second frame of a GIF with a
// transparent index each, an opaque palette picture; the other file a GIF whose
// first and third frames have a transparent index and whose second has none.
TEST_F(FileTest, ReadingAnotherFileLeavesThePicturesTransparency) {
    CQORPtr<IQORImageEditSp> writerEdit = NewEdit();
    CQORImg& writer = writerEdit->GetImageEditCpp()->GetImage();
    writer.SetApplyFormatDefaults(0);
    const auto gifOf = [&](std::vector<int> transparentIndexes) {
        std::vector<CQORImg> frames(transparentIndexes.size());
        std::vector<CQORImg*> list;
        for (size_t i = 0; i < frames.size(); ++i) {
            MakePage(frames[i], 6, 4, 8);
            frames[i].SetGifTransparentIndex(transparentIndexes[i]);
            list.push_back(&frames[i]);
        }
        std::vector<char> file(10000);
        int written = 0;
        writer.SaveMultiPageToMemory(list.data(), static_cast<int>(list.size()), file.data(),
                                     static_cast<int>(file.size()), qorImgFormatGif, &written);
        file.resize(static_cast<size_t>(written));
        return file;
    };
    const std::vector<char> other = gifOf({2, -1, 2});
    const std::vector<char> ours = gifOf({3, 1});
    const std::string otherPath = folder_.Write("other.gif", std::string(other.begin(), other.end()));
    const std::string otherUnnamed = folder_.Write("other.dat", std::string(other.begin(), other.end()));

    struct Picture {
        const char* name;
        std::function<void(IQORImageEditSp*)> make;
    };
    const Picture pictures[] = {
        {"PNG palette alpha",
         [](IQORImageEditSp* e) {
             FillPalette(e, 6, 4);
             SetPaletteAlpha(e->GetImageEditCpp()->GetImage(), {0, 255, 128, 255});
         }},
        {"GIF frame 0", [&](IQORImageEditSp* e) { e->LoadFromMemory(ours.data(), static_cast<int>(ours.size()), 15); }},
        {"GIF frame 1",
         [&](IQORImageEditSp* e) {
             e->SetPageIndex(1);
             e->LoadFromMemory(ours.data(), static_cast<int>(ours.size()), 15);
         }},
        {"opaque palette", [](IQORImageEditSp* e) { FillPalette(e, 6, 4); }},
    };
    struct Read {
        const char* name;
        std::function<void(IQORImageEditSp*)> read;
    };
    int format = 0;
    const int size = static_cast<int>(other.size());
    const Read reads[] = {
        {"GetFrameCountOfMemory",
         [&](IQORImageEditSp* e) { EXPECT_EQ(e->GetFrameCountOfMemory(other.data(), size), 3); }},
        {"GetFrameCountOfFile", [&](IQORImageEditSp* e) { EXPECT_EQ(e->GetFrameCountOfFile(otherPath), 3); }},
        {"DetectFileFormatOfMemory",
         [&](IQORImageEditSp* e) { e->DetectFileFormatOfMemory(other.data(), size, &format); }},
        {"DetectFileFormatOfFile by content",
         [&](IQORImageEditSp* e) {
             e->SetDetectByExtension(0);
             e->DetectFileFormatOfFile(otherUnnamed, &format);
             e->SetDetectByExtension(1);
         }},
        {"TryDetectFileFormatOfMemory",
         [&](IQORImageEditSp* e) { e->TryDetectFileFormatOfMemory(other.data(), size, &format); }},
    };
    for (const Picture& picture : pictures) {
        for (const Read& read : reads) {
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            picture.make(edit);
            const std::vector<BYTE> alpha = AlphaOfPngOf(factory, edit);
            EXPECT_EQ(alpha.empty(), std::string(picture.name) == "opaque palette") << picture.name;
            read.read(edit);
            EXPECT_EQ(AlphaOfPngOf(factory, edit), alpha) << picture.name << ": " << read.name;
        }
    }
}
