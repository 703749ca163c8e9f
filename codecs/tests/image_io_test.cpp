// The container's detection, load and save paths driven through fake codecs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/pic_codec.h"
#include "codecs/tests/fake_codec.h"
#include "image/tests/image_test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using FakeCodec::FakeFrame;
using FakeCodec::g_Log;
using FakeCodec::MakeFakeFile;
using FakeCodec::ScopedFakeCodecs;

namespace {

// The fake codec as JPEG (4), TIFF (5) and GIF (15).
struct Codecs : ScopedFakeCodecs {
    // One fake format is registered under three ids, so the same bytes can take the JPEG, TIFF or
    // GIF path by the id a test passes. TIFF and GIF are multi-frame formats, JPEG is not, and GIF
    // can be switched off.
    Codecs() { Decoder<4>().Decoder<5>().Decoder<15>().Encoder(4).Encoder(5).Encoder(15); }
};

std::vector<std::string> FolderEntries(const ScratchFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    // The order in which a directory is listed is unspecified, so the names are sorted before
    // tests compare them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A 24-bit image of width x height whose bytes count up.
void MakePicture(CQORImg& image, int width, int height) {
    // A failed ASSERT returns from this helper only; the calling test goes on with the image as it
    // is.
    ASSERT_TRUE(image.Create(width, height, 24));
    for (int y = 0; y < height; ++y) {
        // The step of 31 makes neighbouring rows start with different values, so swapped or
        // shifted rows show up. The cast lets large sums wrap.
        for (int x = 0; x < width * 3; ++x) image.GetLine(y)[x] = static_cast<BYTE>(y * 31 + x);
    }
}

bool SamePixels(const CQORImg& a, const CQORImg& b) {
    // Comparing size and depth first matters for the std::equal below, which reads as many bytes
    // from b as a has and would otherwise run past a smaller image.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBitsPerPixel() != b.GetBitsPerPixel()) {
        return false;
    }
    return std::equal(a.GetImageMemory(), a.GetImageMemory() + a.GetImageSizeInBytes(), b.GetImageMemory());
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

TEST(ImageLoad, SavedPictureLoadsBackByIdAndByExtension) {
    Codecs codecs;
    ScratchFolder folder;
    CQORImg picture;
    MakePicture(picture, 5, 3);
    picture.SetApplyFormatDefaults(0);
    int written = 0;
    picture.SaveToFile((folder / "a.jpg").c_str(), qorImgFormatJpeg, &written);
    // A fake file is 3 signature bytes, then for each frame 5 bytes of header (two for the width,
    // two for the height, one for the depth) and the pixels: 3 + 5 + 45 = 53 here.
    EXPECT_EQ(written, 3 + 5 + 5 * 3 * 3);
    EXPECT_EQ(std::filesystem::file_size(folder / "a.jpg"), static_cast<uintmax_t>(written));

    // The first pass names the format, the other two leave it to the container to find out.
    for (qorImgFormat format : {qorImgFormatJpeg, qorImgFormatUnknown, qorImgFormatDetect}) {
        CQORImg loaded;
        loaded.LoadFromFile((folder / "a.jpg").c_str(), format);
        EXPECT_TRUE(SamePixels(loaded, picture)) << format;
        EXPECT_EQ(loaded.GetFileName(), folder / "a.jpg");
        EXPECT_EQ(loaded.GetProperties().Get("FILENAME").GetString(), folder / "a.jpg");
        // Compares addresses: the pointer handed to filter libraries must lead to the image's own
        // property set, not to a copy.
        EXPECT_EQ(loaded.GetDllImageProperties(), &loaded.GetProperties());
        EXPECT_GE(loaded.GetLoadTime(), 0);
    }
}

TEST(ImageLoad, MemoryLoadHasNoFileNameAndDetectsByContent) {
    Codecs codecs;
    // The numbers of a frame are its width, height, depth and the value that fills its pixels.
    std::string bytes = MakeFakeFile({{4, 2, 8, 7}});
    CQORImg image;
    // A name left from an earlier file, so that the empty name expected below shows that the load
    // cleared it.
    image.SetFileName("old.jpg");
    // Memory has no extension to go by, so the unknown format is settled by the decoders probing
    // the bytes.
    image.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), qorImgFormatUnknown);
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetFileName(), "");
    EXPECT_EQ(image.GetProperties().Contains("FILENAME"), 0);
}

TEST(ImageLoad, StartOffsetReadsTheEmbeddedPicture) {
    Codecs codecs;
    ScratchFolder folder;
    std::string picture = MakeFakeFile({{3, 3, 24, 0x55}});
    // The 100 leading bytes are no fake signature, so a load that ignored the offset would fail
    // instead of finding the picture.
    std::string path = folder.Write("embedded.bin", std::string(100, 'J') + picture);
    CQORImg image;
    image.LoadFromFileAt(path.c_str(), qorImgFormatJpeg, 100);
    EXPECT_EQ(image.GetWidth(), 3);
    // Byte 8 is the last of a row of three 24-bit pixels and row 2 is the last row, so the picture
    // was read to its end.
    EXPECT_EQ(image.GetLine(2)[8], 0x55);
}

// A file that holds nothing opens: its load says it is empty, whether the format
// is named or taken from the extension.
TEST(ImageLoad, AnEmptyFileSaysItIsEmpty) {
    Codecs codecs;
    ScratchFolder folder;
    const std::string path = folder.Write("empty.jpg", "");
    // Both ways must end in the container's own message and not in the decoder's end-of-file text,
    // which a truncated file gives.
    for (qorImgFormat format : {qorImgFormatJpeg, qorImgFormatUnknown}) {
        CQORImg image;
        EXPECT_EQ(MessageOf([&] { image.LoadFromFile(path.c_str(), format); }), "File '" + path + "' is empty!")
            << format;
    }
}

TEST(ImageLoad, OffsetOutsideTheFileFailsAndLeavesTheImageEmpty) {
    Codecs codecs;
    ScratchFolder folder;
    // A picture at the start, so that reading from 0 would succeed.
    std::string path = folder.Write("p.jpg", MakeFakeFile({{3, 3, 24, 1}}));
    int size = static_cast<int>(std::filesystem::file_size(path));
    // The picture has 35 bytes, so offset 35 is the first one outside; the others are one further,
    // far beyond the end, and negative.
    for (int offset : {size, size + 1, 1 << 30, -1}) {
        RecordingSink sink;
        CQORImg image(&sink);
        // The image holds a picture beforehand, so a width of 0 afterwards means that the failed
        // load emptied it.
        MakePicture(image, 2, 2);
        EXPECT_EQ(MessageOf([&] { image.LoadFromFileAt(path.c_str(), qorImgFormatJpeg, offset); }),
                  "Error opening file '" + path + "'")
            << offset;
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.IsValid(), 0);
        // Begin and End stay paired when the file cannot be opened at the offset, unlike a failure
        // inside the decoder, where End is not sent.
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.ends, 1);
    }
}

TEST(ImageLoad, DecoderFailureClearsTheImageWithCodeZero) {
    Codecs codecs;
    ScratchFolder folder;
    // 3 + 5 + 48 = 56 bytes. Cutting 5 of them ends the file within the pixels, while keeping just
    // 6 ends it within the frame header.
    std::string whole = MakeFakeFile({{4, 4, 24, 9}});
    struct Case {
        std::string bytes;
        std::string message;
    } cases[] = {
        {whole.substr(0, whole.size() - 5), "End of file reached while decoding.\n"},
        {whole.substr(0, 6), "End of file reached while decoding.\n"},
        {std::string("FK\001\004\000\004\000\020", 8), "Decoder error: Unsupported depth!"},
        {"XX\001", "Decoder error: Not a fake file!"},
    };
    // The third case is a complete header of a 4 x 4 picture whose depth byte is octal 20, so 16,
    // which the fake decoder refuses. The fourth has a wrong signature.
    for (const Case& c : cases) {
        std::string path = folder.Write("bad.jpg", c.bytes);
        RecordingSink sink;
        CQORImg image(&sink);
        MakePicture(image, 2, 2);
        image.SetFileName("before.jpg");
        // Caught by hand because the code has to be checked along with the text: an error that
        // passes through the container arrives with code 0.
        try {
            image.LoadFromFile(path.c_str(), qorImgFormatJpeg);
            ADD_FAILURE() << "no exception";
        } catch (const CTextException& e) {
            EXPECT_EQ(e.GetText(), c.message);
            EXPECT_EQ(e.GetCode(), 0);
        }
        EXPECT_EQ(image.IsValid(), 0);
        EXPECT_EQ(image.GetFileName(), "");
        EXPECT_EQ(image.GetLoadTime(), 0);
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.ends, 0) << "a failed decode sends no End";
    }
}

TEST(ImageLoad, ForeignExceptionBecomesTheLoadMessageWithTheDecoderText) {
    Codecs codecs;
    std::string bytes = MakeFakeFile({{2, 2, 8, 0}});
    // The fake decoder now throws something other than the codecs' own exception, which the
    // container must not let through as it is. It answers with its general load message, followed
    // by what the decoder has to say.
    g_Log.throwForeign = true;
    g_Log.decoderText = "libfake: broken stream";
    CQORImg image;
    EXPECT_EQ(MessageOf([&] { image.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), 4); }),
              "Error loading the file! libfake: broken stream");
    EXPECT_EQ(image.IsValid(), 0);
}

// An allocation that fails inside a decoder is the codecs' out-of-memory error (code
// 10 from the decoder, its text from every load path) and leaves the image empty.
TEST(ImageLoad, FailedAllocationInADecoderIsOutOfMemoryOnEveryPath) {
    Codecs codecs;
    ScratchFolder folder;
    const std::string bytes = MakeFakeFile({{4, 4, 24, 9}});
    const std::string path = folder.Write("picture.jpg", bytes);
    Platform::IStream* stream = nullptr;
    ASSERT_EQ(Platform::CreateStreamOnHGlobal(nullptr, true, &stream), Platform::S_OK);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), Platform::S_OK);
    // Set after the file and the stream have been filled, so both hold an intact picture and the
    // failed allocation is the one thing that can go wrong.
    g_Log.throwBadAlloc = true;

    CDataSource source;
    source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
    FakeCodec::TFakeDecoder<4> decoder;
    CQORImg direct;
    try {
        // The decoder is called directly, without the container around it, because the container's
        // load paths would replace its error code by 0.
        decoder.Decode(&direct, source, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CTextException& e) {
        EXPECT_EQ(e.GetCode(), kCodecErrorOutOfMemory);
        // The separate handler names the case in which the raw allocation failure escapes instead
        // of being turned into the codecs' error.
        EXPECT_EQ(std::string(e.GetText()), "Decoder error: Out of memory!");
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "std::bad_alloc left the decoder";
    }

    // The three ways in share the same bytes, so they must all give the same text; a difference
    // would lie in the path and not in the picture.
    const std::vector<std::pair<const char*, std::function<void(CQORImg&)>>> paths = {
        {"file", [&](CQORImg& image) { image.LoadFromFile(path.c_str(), qorImgFormatJpeg); }},
        {"memory", [&](CQORImg& image) { image.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), 4); }},
        {"stream", [&](CQORImg& image) { image.LoadFromStream(stream, qorImgFormatJpeg); }},
    };
    for (const auto& [name, load] : paths) {
        SCOPED_TRACE(name);
        CQORImg image;
        MakePicture(image, 2, 2);
        EXPECT_EQ(MessageOf([&] { load(image); }), "Decoder error: Out of memory!");
        EXPECT_EQ(image.IsValid(), 0);
    }
    stream->Release();
}

TEST(ImageLoad, FormatsWithoutUsableDecoderFailWithoutCrashing) {
    Codecs codecs;
    // Leaves PNG a known format without a decoder. That gives another message than an id such as
    // 101, for which no provider exists at all.
    codecs.Remove(qorImgFormatPng);
    std::string bytes = MakeFakeFile({{2, 2, 8, 0}});
    struct Case {
        qorImgFormat format;
        int gifEnabled;
        const char* message;
    } cases[] = {
        {qorImgFormatPng, 1, "Error loading image. Invalid ImageFormat!"},   // codec not built
        {qorImgFormatGif, 0, "Error loading image. Invalid ImageFormat!"},   // GIF switched off
        {qorImgFormatPdf, 1, "Error loading the file! No format provider found."},
        {qorImgFormatDib, 1, "Error loading the file! No format provider found."},
        {101, 1, "Error loading the file! No format provider found."},
    };
    for (const Case& c : cases) {
        CQORImg image;
        MakePicture(image, 2, 2);
        // Switching GIF off has the same effect on a load as having no GIF codec, although the
        // fake decoder for it is registered.
        image.SetGifEnabled(c.gifEnabled);
        EXPECT_EQ(MessageOf([&] { image.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), c.format); }),
                  c.message)
            << c.format;
        EXPECT_EQ(image.IsValid(), 0);
    }
}

TEST(ImageLoad, FrameIndexReachesOnlyMultiFrameDecoders) {
    Codecs codecs;
    // The frames are 1, 2 and 3 pixels wide, so the width of the loaded image tells which frame
    // was read.
    std::string bytes = MakeFakeFile({{1, 1, 8, 10}, {2, 1, 8, 20}, {3, 1, 8, 30}});
    struct Case {
        qorImgFormat format;
        int expectedIndex;
        int expectedWidth;
    } cases[] = {{qorImgFormatTiff, 2, 3}, {qorImgFormatGif, 2, 3}, {qorImgFormatJpeg, 0, 1}};
    for (const Case& c : cases) {
        CQORImg image;
        image.SetFrameIndex(2);
        // The log is shared by all passes of the loop; without clearing it the comparison would
        // also see the earlier indexes.
        g_Log.frameIndexes.clear();
        image.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), c.format);
        // The same index 2 is set on the image each time. TIFF and GIF decoders receive it and
        // load the 3-pixel frame; the JPEG decoder is handed 0 and loads the first.
        EXPECT_EQ(g_Log.frameIndexes, std::vector<int>{c.expectedIndex}) << c.format;
        EXPECT_EQ(image.GetWidth(), c.expectedWidth);
    }
}

TEST(ImageLoad, StreamRoundTripUsesTheWholeBlockWhateverItsPosition) {
    Codecs codecs;
    CQORImg picture;
    MakePicture(picture, 3, 2);
    picture.SetApplyFormatDefaults(0);
    Platform::IStream* stream = nullptr;
    ASSERT_EQ(Platform::CreateStreamOnHGlobal(nullptr, true, &stream), Platform::S_OK);
    ASSERT_EQ(stream->SetSize(100), Platform::S_OK);  // a save never grows the stream
    int written = 0;
    picture.SaveToStream(stream, qorImgFormatJpeg, &written);
    EXPECT_EQ(written, 3 + 5 + 18);

    CQORImg loaded;
    // The stream is not rewound between saving and loading, and its block of 100 bytes is longer
    // than the 26 bytes of the picture. The load must start at the beginning and put up with the
    // rest.
    loaded.LoadFromStream(stream, qorImgFormatJpeg);
    EXPECT_TRUE(SamePixels(loaded, picture));

    // Kept apart because written is passed again to the save that fails below, while the expected
    // message needs the first value.
    const int size = written;
    // The block now has exactly the 26 bytes of the picture and is still refused; a save needs at
    // least one byte more than it writes.
    ASSERT_EQ(stream->SetSize(size), Platform::S_OK);
    EXPECT_EQ(MessageOf([&] { picture.SaveToStream(stream, qorImgFormatJpeg, &written); }),
              "Error saving to memory! The block of " + std::to_string(size) + " bytes is too small for the picture.; ")
        << "a memory block never fills its last byte";
    stream->Release();
    EXPECT_EQ(MessageOf([&] { loaded.LoadFromStream(nullptr, 4); }), "Error accessing stream!");
    EXPECT_EQ(MessageOf([&] { loaded.SaveToStream(nullptr, 4, &written); }), "Error accessing stream!");
}

// ---- Detection ---------------------------------------------------------------------------

TEST(ImageDetection, ByExtensionNeedsNoFileAndNoCodec) {
    struct Case {
        const char* name;
        qorImgFormat format;
    } cases[] = {{"x/IMG_1.JPG", 4}, {"a.jpeg", 4}, {"a.b/c.jpg", 4}, {"scan.Tiff", 5}, {"old.pct", 92},
                 {"m.emf", 93},      {"f.bie", 94}, {"g.JBG", 94},     {"h.fax", 18},     {"i.dcx", 17}};
    // The names stand for no files, so the answer can come from the text alone. Upper and lower
    // case count the same, and several extensions can share an id, as jpg and jpeg do.
    for (const Case& c : cases) {
        CQORImg image;
        // Starts at a value that is no format, so a call that leaves the output untouched is
        // noticed here, and below where failure must set it to 0.
        qorImgFormat format = -1;
        image.DetectFileFormatOfFile(c.name, &format);
        EXPECT_EQ(format, c.format) << c.name;
    }
    // In the third name the dot belongs to a folder and must not be taken for an extension; in the
    // last one nothing follows the dot.
    for (const char* name : {"photo.xyz", "noextension", "dot.d/noextension", "trailing."}) {
        CQORImg image;
        qorImgFormat format = -1;
        EXPECT_EQ(MessageOf([&] { image.DetectFileFormatOfFile(name, &format); }), "Error detecting FileFormat!");
        EXPECT_EQ(format, 0);
    }
}

TEST(ImageDetection, ProbesRunInTheFixedOrderFromTheStart) {
    ScopedFakeCodecs codecs;
    // Registered in another order than the one expected below, so the probing order cannot simply
    // follow the registration. Ids 2, 11, 18 and 94 have decoders too but must not be probed.
    codecs.Decoder<1>().Decoder<3>().Decoder<4>().Decoder<5>().Decoder<6>().Decoder<7>().Decoder<8>().Decoder<9>()
        .Decoder<10>().Decoder<12>().Decoder<13>().Decoder<14>().Decoder<15>().Decoder<16>().Decoder<17>()
        .Decoder<92>().Decoder<93>().Decoder<2>().Decoder<11>().Decoder<18>().Decoder<94>();
    std::string other = "not a picture at all";
    const std::vector<int> order = {3, 4, 15, 1, 5, 6, 8, 9, 10, 12, 13, 14, 7, 16, 17, 92, 93};
    for (int gifEnabled : {1, 0}) {
        CQORImg image;
        image.SetGifEnabled(gifEnabled);
        qorImgFormat format = -1;
        // Each pass compares the whole list of probes, so those of the pass before have to go.
        g_Log.probed.clear();
        EXPECT_EQ(MessageOf([&] { image.DetectFileFormatOfMemory(other.data(), static_cast<int>(other.size()), &format); }),
                  "Error detecting fileformat! ");
        EXPECT_EQ(format, 0);
        std::vector<int> expected = order;
        // Position 2 of the order is id 15, GIF. Switching it off takes out that one probe and
        // leaves the others in their places.
        if (!gifEnabled) expected.erase(expected.begin() + 2);
        EXPECT_EQ(g_Log.probed, expected) << "GifEnabled " << gifEnabled;
    }

    // Every probe reads from the start, so the first in order that accepts wins.
    std::string fake = MakeFakeFile({{1, 1, 8, 0}});
    CQORImg image;
    qorImgFormat format = 0;
    image.DetectFileFormatOfMemory(fake.data(), static_cast<int>(fake.size()), &format);
    // All registered fakes accept this file, so the answer is simply the head of the order, id 3.
    EXPECT_EQ(format, qorImgFormatPcx);
    EXPECT_EQ(image.GetProperties().Contains("TYPE"), 1) << "probes leave their header properties";
}

TEST(ImageDetection, ContentProbingOfFilesIgnoresTheExtension) {
    ScopedFakeCodecs codecs;
    // Only the PNG id can accept the file by its content. Without a JPEG decoder the extension of
    // the file's name has nobody to contradict it, which the last step relies on.
    codecs.Decoder<6>().Remove(qorImgFormatJpeg);
    ScratchFolder folder;
    std::string path = folder.Write("really-a-png.jpg", MakeFakeFile({{1, 1, 8, 0}}));
    CQORImg image;
    image.SetDetectByExtension(0);
    qorImgFormat format = 0;
    image.DetectFileFormatOfFile(path.c_str(), &format);
    EXPECT_EQ(format, qorImgFormatPng);
    // Probing has to open the file, so a file that does not exist fails with the opening error
    // even though its extension is a known one.
    EXPECT_EQ(MessageOf([&] { image.DetectFileFormatOfFile((folder / "missing.png").c_str(), &format); }),
              "Error opening file '" + folder / "missing.png" + "'");
    // While the switch is 1 the extension answers when there is no decoder of its
    // format to refuse the file.
    image.SetDetectByExtension(1);
    image.DetectFileFormatOfFile(path.c_str(), &format);
    EXPECT_EQ(format, qorImgFormatJpeg);
}

TEST(ImageDetection, FilterLibraryThatClaimsTheFileGivesItsOwnId) {
    struct Claim {
        // Claims any file without looking at it, so the test needs no file on disk.
        static int Yes(const char*, char*) { return 1; }
        static int No(const char*, char* error) {
            // The text has no terminating zero. The container must end it itself, which is why the
            // length expected at the end is one less than the buffer.
            memset(error, 'e', kFilterErrorBufferSize);  // fills the buffer without an end
            return 0;
        }
    };
    CQORImg image;
    image.SetDetectByExtension(0);
    auto refusing = std::make_unique<CImportExportFilterDll>(1, "");
    refusing->GetExports().isFileFormatFromFile = &Claim::No;
    // The list takes ownership in the next line and leaves the unique_ptr empty, so the plain
    // pointer needed for the last check is taken first.
    CImportExportFilterDll* first = refusing.get();
    image.GetImportExportFilterDlls().Append(std::move(refusing));
    auto claiming = std::make_unique<CImportExportFilterDll>(2, "");
    claiming->GetExports().isFileFormatFromFile = &Claim::Yes;
    // The provider links id 102 to the claiming library and must be built before that library is
    // moved into the list, since claiming.get() would be null afterwards.
    image.GetFileFormatProviders()->AddOwned(
        new CFileFormatProvider(102, ";ABC;", kProviderFilterOwn, claiming.get(), kProviderFilterOwn, claiming.get()));
    image.GetImportExportFilterDlls().Append(std::move(claiming));

    qorImgFormat format = 0;
    // The refusing library was appended first, so its answer must not end the search. The result
    // is the provider's id 102, not the library's own number 2.
    image.DetectFileFormatOfFile("no-such-file.abc", &format);
    EXPECT_EQ(format, 102);
    EXPECT_EQ(first->GetErrorText().GetLength(), kFilterErrorBufferSize - 1);
}

// ---- Information and frame count -----------------------------------------------------------

TEST(ImageInformation, HeaderLandsInThePropertiesWithoutPixels) {
    Codecs codecs;
    ScratchFolder folder;
    std::string path = folder.Write("i.tif", MakeFakeFile({{7, 1, 8, 0}, {9, 4, 24, 0}}));
    CQORImg image;
    // Selects the second frame, so the width of 9 expected below shows that the header read
    // honours the index.
    image.SetFrameIndex(1);
    image.GetFileInfoOfFile(path.c_str(), qorImgFormatUnknown);
    EXPECT_EQ(image.GetProperties().Get("WIDTH").GetLong(), 9);
    EXPECT_EQ(image.GetProperties().Get("FILENAME").GetString(), path);
    EXPECT_EQ(image.GetDllImageProperties(), &image.GetProperties());
    // No pixels were created: the header's values are in the properties while the image itself
    // stays empty.
    EXPECT_EQ(image.IsValid(), 0);

    // The file has two frames, so index 5 finds no header and the general message for information
    // comes back.
    image.SetFrameIndex(5);
    EXPECT_EQ(MessageOf([&] { image.GetFileInfoOfFile(path.c_str(), qorImgFormatTiff); }), "Error extracting fileinfo! ");
    EXPECT_EQ(MessageOf([&] { image.GetFileInfoOfFile((folder / "none.tif").c_str(), qorImgFormatTiff); }),
              "Error opening file '" + folder / "none.tif" + "'");
    // An unknown extension fails in detection, before the file is opened.
    EXPECT_EQ(MessageOf([&] { image.GetFileInfoOfFile((folder / "none.xyz").c_str(), 0); }),
              "Error detecting FileFormat!");
    // A format the container reads no information of.
    std::string bytes = MakeFakeFile({{1, 1, 8, 0}});
    EXPECT_EQ(MessageOf([&] { image.GetFileInfoOfMemory(bytes.data(), static_cast<int>(bytes.size()), 101); }),
              "Error extracting fileinfo! ");
}

// The header read through the codec table reports what any registered decoder
// says it holds beside the image, whatever the format (the gallery reserves it).
TEST(ImageInformation, TheHeaderReadReportsEveryDecodersWorkingBytes) {
    ScopedFakeCodecs codecs;
    codecs.Decoder<qorImgFormatJpeg>().Decoder<qorImgFormatPcx>();
    // A value the fake reports as its working memory. Nothing of that size is allocated; the test
    // is whether the number is passed on for both formats.
    g_Log.workingBytes = 123456789;
    const std::string bytes = MakeFakeFile({{7, 3, 24, 0}});
    for (qorImgFormat format : {qorImgFormatJpeg, qorImgFormatPcx}) {
        SCOPED_TRACE(format);
        CQORImg image;
        CDataSource source;
        source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
        CImgFileInfo info;
        // One call gives two results: the return value is the decoder's working bytes, and info
        // receives the header, so the width is checked as well.
        EXPECT_EQ(ReadHeaderAndWorkingBytes(format, image, source, &info), 123456789);
        EXPECT_EQ(info.width, 7);
    }
}

TEST(ImageInformation, FrameCountsComeOnlyFromMultiFrameFormats) {
    Codecs codecs;
    codecs.Decoder<1>();
    std::string bytes = MakeFakeFile({{1, 1, 8, 0}, {1, 1, 8, 0}, {1, 1, 8, 0}});
    int size = static_cast<int>(bytes.size());
    struct Case {
        qorImgFormat format;
        int gifEnabled;
        int frames;
    } cases[] = {{qorImgFormatTiff, 1, 3}, {qorImgFormatGif, 0, 3}, {qorImgFormatJpeg, 1, 0}, {qorImgFormatBmp, 1, 0},
                 {101, 1, 0}};
    // The same three frames count as 3 or as 0 depending on the format alone. GIF is counted even
    // when switched off, and the formats without frames, like the unknown id 101, answer 0 instead
    // of failing.
    for (const Case& c : cases) {
        CQORImg image;
        image.SetGifEnabled(c.gifEnabled);
        EXPECT_EQ(image.GetFrameCountOfMemory(bytes.data(), size, c.format), c.frames) << c.format;
    }
    CQORImg image;
    std::string broken = "FX";
    // For a multi-frame format a count that cannot be made is an error and not 0; the decoder's
    // text follows the container's message.
    EXPECT_EQ(MessageOf([&] { image.GetFrameCountOfMemory(broken.data(), 2, qorImgFormatTiff); }),
              "Error retrieving frame counter of the image! End of file reached while decoding.\n");
    // DCX is a multi-frame format, so without its decoder the count fails, whereas id 101 above
    // gives 0.
    codecs.Remove(qorImgFormatDcx);
    EXPECT_EQ(MessageOf([&] { image.GetFrameCountOfMemory(bytes.data(), size, qorImgFormatDcx); }),
              "Error retrieving frame counter of the image! Error loading image. Invalid ImageFormat!");
}

// ---- Saving ------------------------------------------------------------------------------

TEST(ImageSave, FailedSaveLeavesTheOldFileAndNoPart) {
    Codecs codecs;
    ScratchFolder folder;
    std::string path = folder.Write("keep.jpg", "the good old file");
    // Sets permissions that the test can recognise, so that the last part can tell whether the
    // replaced file kept them.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    CQORImg picture;
    MakePicture(picture, 4, 8);
    picture.SetApplyFormatDefaults(0);

    // The encoder writes part of its output and then fails, the case in which writing straight
    // into the target would have destroyed the old file.
    g_Log.failEncodeHalfway = true;
    EXPECT_EQ(MessageOf([&] { picture.SaveToFile(path.c_str(), qorImgFormatJpeg, nullptr); }),
              "Encoder error: Error writing to file!; ");
    EXPECT_EQ(ScratchFolder::Read(path), "the good old file");
    // The folder listing also shows that no partly written file is left beside the old one.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"keep.jpg"});
    // With no earlier file under the name, a failed save must not create one; the folder still
    // lists keep.jpg alone.
    EXPECT_EQ(MessageOf([&] { picture.SaveToFile((folder / "new.jpg").c_str(), qorImgFormatJpeg, nullptr); }),
              "Encoder error: Error writing to file!; ");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"keep.jpg"});
    EXPECT_EQ(picture.GetSaveTime(), 0);

    g_Log.failEncodeHalfway = false;
    // An exception the container does not know gets the general save message, and the old file
    // must survive it just the same.
    g_Log.throwForeign = true;
    EXPECT_EQ(MessageOf([&] { picture.SaveToFile(path.c_str(), qorImgFormatJpeg, nullptr); }), "Error saving to file!; ");
    EXPECT_EQ(ScratchFolder::Read(path), "the good old file");

    // A good save replaces the file and keeps its permissions.
    g_Log.throwForeign = false;
    picture.SaveToFile(path.c_str(), qorImgFormatJpeg, nullptr);
    // The three signature bytes of the fake format show that the content really was replaced.
    EXPECT_EQ(ScratchFolder::Read(path).substr(0, 3), std::string("FK\001"));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"keep.jpg"});
}

TEST(ImageSave, RefusedFormatsWriteNothing) {
    Codecs codecs;
    codecs.Remove(qorImgFormatPng);
    ScratchFolder folder;
    CQORImg picture;
    MakePicture(picture, 2, 2);
    picture.SetApplyFormatDefaults(0);
    struct Case {
        qorImgFormat format;
        int gifEnabled;
        const char* message;
    } cases[] = {
        {0, 1, "Invalid Imageformat!"},
        {255, 1, "Invalid Imageformat!"},
        {qorImgFormatDib, 1, "Error saving the image! No format provider found."},
        {qorImgFormatIco, 1, "Error saving the image! ICO and CUR files are read only: no format provider saves them."},
        {qorImgFormatCur, 1, "Error saving the image! ICO and CUR files are read only: no format provider saves them."},
        {qorImgFormatPict, 1, "Error saving the image! PICT files are read only: no format provider saves them."},
        {qorImgFormatPng, 1, "Error saving image. Invalid ImageFormat!; "},
        {qorImgFormatGif, 0, "Error saving image. Invalid ImageFormat!; "},
    };
    // The messages tell apart three grounds for refusal: an id that is no format, a format no
    // provider saves, and a format whose codec is absent or switched off.
    for (const Case& c : cases) {
        picture.SetGifEnabled(c.gifEnabled);
        EXPECT_EQ(MessageOf([&] { picture.SaveToFile((folder / "out").c_str(), c.format, nullptr); }), c.message)
            << c.format;
        // Checked after each case, so even an empty file created before the refusal would be
        // noticed.
        EXPECT_TRUE(FolderEntries(folder).empty()) << c.format;
    }
    // Here the format is fine but the folder does not exist, so the target cannot be opened and
    // the message names the path.
    EXPECT_EQ(MessageOf([&] { picture.SaveToFile((folder / "no-folder/x.jpg").c_str(), qorImgFormatJpeg, nullptr); }),
              "Error saving to file '" + folder / "no-folder/x.jpg" + "'");
}

TEST(ImageSave, MemorySaveReportsTooSmallBlocks) {
    Codecs codecs;
    CQORImg picture;
    MakePicture(picture, 4, 4);
    picture.SetApplyFormatDefaults(0);
    std::vector<char> block(200);
    int written = 0;
    picture.SaveToMemory(block.data(), static_cast<int>(block.size()), qorImgFormatJpeg, &written);
    // 3 signature bytes, 5 of frame header and 4 x 4 x 3 = 48 of pixels make 56, well within the
    // block of 200.
    EXPECT_EQ(written, 3 + 5 + 48);
    // The block really has 200 bytes, but the size passed is what counts: 20 bytes take the header
    // and a part of the pixels.
    EXPECT_EQ(MessageOf([&] { picture.SaveToMemory(block.data(), 20, qorImgFormatJpeg, &written); }),
              "Error saving to memory! The block of 20 bytes is too small for the picture.; ");
    EXPECT_EQ(MessageOf([&] { picture.SaveToMemory(nullptr, 20, qorImgFormatJpeg, &written); }),
              "Error saving to memory!");
}

TEST(ImageSave, ProgressSinkHearsBeginAndEnd) {
    Codecs codecs;
    ScratchFolder folder;
    RecordingSink sink;
    CQORImg picture(&sink);
    MakePicture(picture, 2, 2);
    picture.SetApplyFormatDefaults(0);
    picture.SaveToFile((folder / "p.jpg").c_str(), qorImgFormatJpeg, nullptr);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
    // The same image and sink are used throughout, so the counts add up: a load adds one Begin and
    // one End, just as the save did.
    picture.LoadFromFile((folder / "p.jpg").c_str(), 0);
    EXPECT_EQ(sink.begins, 2);
    EXPECT_EQ(sink.ends, 2);
    g_Log.failEncodeHalfway = true;
    EXPECT_NE(MessageOf([&] { picture.SaveToFile((folder / "p.jpg").c_str(), qorImgFormatJpeg, nullptr); }), "");
    EXPECT_EQ(sink.begins, 3);
    EXPECT_EQ(sink.ends, 2) << "a failed encode sends no End";
}

TEST(ImageSave, PagesGoIntoOneFileAndCanBeAppended) {
    Codecs codecs;
    ScratchFolder folder;
    CQORImg first, second, third;
    MakePicture(first, 1, 1);
    MakePicture(second, 2, 1);
    MakePicture(third, 3, 1);
    // The pages are 1, 2 and 3 pixels wide, so the page read back at the end can be recognised by
    // its size. Two go into the new file, the third is appended.
    CQORImg* pages[] = {&first, &second};
    first.SetApplyFormatDefaults(0);
    std::string path = folder / "pages.tif";
    int written = 0;
    first.SaveMultiPageToFile(pages, 2, path.c_str(), qorImgFormatTiff, 0, &written);
    CQORImg* more[] = {&third};
    first.SaveMultiPageToFile(more, 1, path.c_str(), qorImgFormatTiff, 1, &written);
    // After appending, the count covers the whole file and not just the page that was added.
    EXPECT_EQ(written, static_cast<int>(std::filesystem::file_size(path)));

    CQORImg reader;
    EXPECT_EQ(reader.GetFrameCountOfFile(path.c_str(), 0), 3);
    // Indexes start at 0, so 2 is the appended page. The format is taken from the extension for
    // both the count and the load.
    reader.SetFrameIndex(2);
    reader.LoadFromFile(path.c_str(), 0);
    EXPECT_TRUE(SamePixels(reader, third));

    // GIF pages are written whatever the GIF switch says.
    first.SetGifEnabled(0);
    first.SaveMultiPageToFile(pages, 2, (folder / "pages.gif").c_str(), qorImgFormatGif, 0, &written);
    EXPECT_EQ(reader.GetFrameCountOfFile((folder / "pages.gif").c_str(), qorImgFormatGif), 2);
}

TEST(ImageSave, FailedPagesKeepTheFileAsItWas) {
    Codecs codecs;
    ScratchFolder folder;
    CQORImg page;
    MakePicture(page, 4, 4);
    page.SetApplyFormatDefaults(0);
    CQORImg* pages[] = {&page};
    std::string path = folder / "pages.tif";
    page.SaveMultiPageToFile(pages, 1, path.c_str(), qorImgFormatTiff, 0, nullptr);
    // The whole content is kept, because after a failed append the old pages must still be there
    // byte for byte.
    std::string before = ScratchFolder::Read(path);

    g_Log.failEncodeHalfway = true;
    EXPECT_EQ(MessageOf([&] { page.SaveMultiPageToFile(pages, 1, path.c_str(), qorImgFormatTiff, 1, nullptr); }),
              "Encoder error: Error writing to file!; ");
    EXPECT_EQ(ScratchFolder::Read(path), before);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"pages.tif"});

    // The encoder works again from here on, so the refusals below can come only from the
    // arguments.
    g_Log.failEncodeHalfway = false;
    struct Case {
        qorImgFormat format;
        int append;
        std::string file;
        std::string message;
    } cases[] = {
        {qorImgFormatPng, 0, path,
         "Error saving multipage image. Invalid ImageFormat! (TIF, PDF, DCX supported); "},
        {0, 0, path, "Invalid Imageformat!"},
        {qorImgFormatTiff, 1, folder / "missing.tif", "Error saving multipage image to file '" + folder / "missing.tif" + "'"},
    };
    // Appending to a file that does not exist is an error and does not create it, which the folder
    // listing would show.
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf([&] { page.SaveMultiPageToFile(pages, 1, c.file.c_str(), c.format, c.append, nullptr); }),
                  c.message);
        EXPECT_EQ(ScratchFolder::Read(path), before);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"pages.tif"});
    }
    std::vector<char> block(10);
    // The page would not fit into 10 bytes either, but the message is about the format, which
    // shows that the format is judged first.
    EXPECT_EQ(MessageOf([&] { page.SaveMultiPageToMemory(pages, 1, block.data(), 10, qorImgFormatPng, nullptr); }),
              "Error saving multipage image. Invalid ImageFormat! (TIF, PDF, DCX supported); ");
}
