/*
 * Checks the shared behaviour of the picture codec base classes through small derived codecs. The
 * base class calls take an image and a data source, and the tests watch what reaches the derived
 * method and what comes back to the caller. Error reports get the same treatment: a thrown reason
 * gains a prefix and a length limit, while the error text is one buffer for the whole process, so
 * building a decoder wipes what an earlier call left there.
 */
#include "codecs/pic_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codecs/tests/fake_codec.h"
#include "image/tests/image_test_support.h"

using namespace QOR;
using FakeCodec::MakeFakeFile;

namespace {

using Decoder = FakeCodec::TFakeDecoder<1>;

// An encoder of one image only: it keeps the shared body for pages.
class SingleEncoder : public CPicEncoder {
public:
    // The 7 is a trace: a caller that starts with another count can tell from it whether this
    // method ran.
    void EncodeImage(CDataSource& target, int* written) override { *written = 7; }
};

// A decoder whose header read throws something that is no CTextException.
class ForeignThrowingDecoder : public CPicDecoder {
public:
    int ReadHeader(CDataSource&, CImgFileInfo*) override { throw 42; }
};

// Records the parameter DecodeImage was given and changes its copy.
class ParamDecoder : public CPicDecoder {
public:
    int ReadHeader(CDataSource&, CImgFileInfo*) override { return 1; }
    void DecodeImage(CDataSource&, int* param) override {
        seen = *param;
        *param = 24;
    }
    int seen = -1;
};

// The string is declared before the source, so it is built first and destroyed last, and the
// source is opened on this object's own bytes rather than on the argument.
struct Opened {
    explicit Opened(const std::string& data) : bytes(data) { source.OpenMemory(bytes.data(), static_cast<int>(bytes.size())); }
    std::string bytes;
    CDataSource source;
};

}  // namespace

TEST(DecoderError, MessageCarriesPrefixAndCode) {
    struct Case {
        bool encoder;
        int code;
        const char* text;
        const char* message;
    } cases[] = {
        {false, 1, "Not a BMP file!", "Decoder error: Not a BMP file!"},
        {false, 28, "Error decoding RLE!", "Decoder error: Error decoding RLE!"},
        {true, 24, "Write error", "Encoder error: Write error"},
        {false, 0, nullptr, "Decoder error: "},
    };
    for (const Case& c : cases) {
        try {
            if (c.encoder) {
                ThrowEncoderError(c.code, c.text);
            } else {
                ThrowDecoderError(c.code, c.text);
            }
            // Reached only when neither call threw. FAIL also returns from the test, so later
            // cases are not tried.
            FAIL() << "no exception";
        } catch (const CTextException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_STREQ(e.GetText(), c.message);
        }
    }
}

// The limit includes the prefix: its 15 characters leave room for 1008 of the 5000 x's.
TEST(DecoderError, LongTextIsCutAt1023Characters) {
    std::string reason(5000, 'x');
    std::string message = MessageOf([&] { ThrowDecoderError(1, reason.c_str()); });
    ASSERT_EQ(message.size(), 1023u);
    EXPECT_EQ(message.substr(0, 15), "Decoder error: ");
}

TEST(DecoderError, TextIsProcessWideAndEmptiedByEveryDecoder) {
    std::string longText(3000, 'y');
    SetDecoderErrorText(longText.c_str());
    // The 3000 characters are cut to 1024 here, one more than the exception's message holds.
    EXPECT_EQ(strlen(GetDecoderErrorText()), 1024u);
    Decoder decoder;
    EXPECT_STREQ(GetDecoderErrorText(), "");
}

TEST(PicDecoder, UnboundDecoderRefusesImageAccess) {
    Decoder decoder;
    EXPECT_EQ(MessageOf([&] { decoder.GetImage(); }), "CQORImg not assigned to decoder!");
    EXPECT_EQ(CodeOf([&] { decoder.GetImage(); }), 0);
}

TEST(PicDecoder, ProbeAnswersZeroForOtherDataWhateverTheHeaderReadThrew) {
    CQORImg image;
    Opened other("GIF89a....");
    Decoder decoder;
    EXPECT_EQ(decoder.CanDecode(&image, other.source), 0);
    // The header read set its property before it refused the data.
    EXPECT_EQ(image.GetProperties().Contains("TYPE"), 1);

    Opened empty("F");
    EXPECT_EQ(Decoder().CanDecode(&image, empty.source), 0);
    EXPECT_EQ(ForeignThrowingDecoder().CanDecode(&image, other.source), 0);

    Opened fake(MakeFakeFile({{2, 2, 8, 0}}));
    EXPECT_NE(Decoder().CanDecode(&image, fake.source), 0);
}

TEST(PicDecoder, GetInfoZeroesTheRecordAndReadsTheHeader) {
    CQORImg image;
    Opened fake(MakeFakeFile({{300, 2, 24, 0}}));
    // The nines make a skipped clearing visible: dpiX and dpiY, which this header read leaves at
    // 0, would still be 9.
    CImgFileInfo info{9, 9, 9, 9, 9};
    Decoder decoder;
    decoder.GetInfo(&image, fake.source, &info);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.dpiX, 0);
    EXPECT_EQ(info.dpiY, 0);
    EXPECT_EQ(image.GetWidth(), 0) << "no pixels are decoded";
}

// The decoder sees 5 and writes 24 over it. The caller's variable must still be 5 afterwards.
TEST(PicDecoder, DecodeHandsOverACopyOfItsParameter) {
    CQORImg image;
    Opened data("x");
    ParamDecoder decoder;
    int param = 5;
    decoder.Decode(&image, data.source, param);
    EXPECT_EQ(decoder.seen, 5);
    EXPECT_EQ(param, 5);
    EXPECT_EQ(decoder.GetImage(), &image);
}

TEST(PicDecoder, FrameCountOfASingleFrameDecoderIsOne) {
    CQORImg image;
    Opened data("x");
    ParamDecoder decoder;
    EXPECT_EQ(decoder.GetFrameCountOf(&image, data.source), 1);
}

TEST(PicEncoder, SingleImageEncoderWritesNoPagesAndKeepsTheCount) {
    CQORImg image;
    CQORImg* pages[] = {&image};
    char buffer[16] = {};
    CDataSource target;
    target.OpenMemoryForWrite(buffer, sizeof buffer);
    SingleEncoder encoder;
    // 99 differs from the 7 that EncodeImage would store, so finding it unchanged shows that
    // EncodeMulti did not fall back on that method.
    int written = 99;
    encoder.EncodeMulti(&image, pages, 1, target, 0, &written);
    EXPECT_EQ(written, 99);
    EXPECT_EQ(target.GetSize(), 0);
    EXPECT_EQ(encoder.GetImage(), &image);
}
