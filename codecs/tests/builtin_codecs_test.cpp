// The built-in JPEG and PNG codecs through the image container: saved by format id,
// loaded back by id, by extension and by content, from files and from memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/tests/codec_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// The file without its PNG tIME chunk (length, type, 7 bytes of time, CRC).
std::string WithoutPngTime(std::string file) {
    const size_t type = file.find("tIME");
    if (type != std::string::npos && type >= 4) file.erase(type - 4, 4 + 4 + 7 + 4);
    return file;
}

}  // namespace

TEST(BuiltInCodecs, JpegAndPngSaveAndLoadThroughTheContainer) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    struct Case {
        qorImgFormat format;
        const char* name;
        int maxDifference;  // JPEG is lossy
    } cases[] = {{qorImgFormatJpeg, "picture.jpg", 40}, {qorImgFormatPng, "picture.PNG", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg picture;
        FillFromMap(picture, PhotoLike(40, 30, 100));
        const std::string path = folder.File(c.name);
        int written = 0;
        picture.SaveToFile(path.c_str(), c.format, &written);
        EXPECT_EQ(written, static_cast<int>(ReadFile(path).size()));

        for (int byExtension : {1, 0}) {
            for (qorImgFormat format : {c.format, qorImgFormatUnknown}) {
                SCOPED_TRACE(std::to_string(byExtension) + " " + std::to_string(format));
                CQORImg loaded;
                loaded.SetDetectByExtension(byExtension);
                loaded.LoadFromFile(path.c_str(), format);
                EXPECT_EQ(loaded.GetBitsPerPixel(), 24);
                EXPECT_LE(MaxDifference(PixelsOf(loaded), PixelsOf(picture)), c.maxDifference);
            }
        }
        const std::string bytes = ReadFile(path);
        CQORImg image;
        qorImgFormat detected = 0;
        image.DetectFileFormatOfMemory(bytes.data(), static_cast<int>(bytes.size()), &detected);
        EXPECT_EQ(detected, c.format);
        image.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), qorImgFormatDetect);
        EXPECT_EQ(image.GetWidth(), 40);

        std::vector<char> buffer(40 * 30 * 3 + 66560);
        int inMemory = 0;
        picture.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), c.format, &inMemory);
        // The two saves may fall in different seconds: a PNG's tIME chunk is left out.
        EXPECT_EQ(WithoutPngTime(std::string(buffer.data(), static_cast<size_t>(inMemory))), WithoutPngTime(bytes));
    }
}

// A load that fails reaches the caller with code 0 and the codec's text.
TEST(BuiltInCodecs, CodecErrorsReachTheContainersCaller) {
    RegisterBuiltInCodecs();
    const std::string notJpeg = "GIF89a" + std::string(100, '\0');
    CQORImg picture;
    FillFromMap(picture, PhotoLike(4, 4, 101));
    std::vector<char> buffer(4 * 4 * 3 + 66560);
    int size = 0;
    picture.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), qorImgFormatPng, &size);
    std::string brokenPng(buffer.data(), static_cast<size_t>(size));
    brokenPng[20] ^= 0x01;  // inside IHDR
    struct Case {
        const std::string& bytes;
        qorImgFormat format;
        const char* text;
    } cases[] = {
        {notJpeg, qorImgFormatJpeg, "Decoder error: Not a JPEG file: starts with 0x47 0x49;"},
        {brokenPng, qorImgFormatPng, "Decoder error: IHDR: CRC error"},
    };
    for (const Case& c : cases) {
        CQORImg image;
        const Outcome outcome = OutcomeOf(
            [&] { image.LoadFromMemory(c.bytes.data(), static_cast<int>(c.bytes.size()), c.format); });
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(image.IsValid(), 0);
    }
}
