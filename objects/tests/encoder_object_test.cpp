/*
 * Checks the encoder that the factory hands out: first its reference count and lifetime, then its
 * conversions. Each conversion is run as a round trip from known bytes and back, in the form that
 * returns a result and the form that fills an argument. File compression goes through a scratch
 * folder, and input that was never compressed must raise an error.
 */
#include "objects/encoder_factory.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/tests/test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

using Bytes = CArraySimple<unsigned char>;

// Copies the bytes into a vector so that EXPECT_EQ can compare and print them. An empty array
// gives an empty range and so an empty vector.
std::vector<unsigned char> Values(const Bytes& bytes) {
    return std::vector<unsigned char>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

}  // namespace

// The factory hands out a new encoder with its one reference; the object answers
// the encoder and object interfaces and is gone once released.
TEST(EncoderObject, TheFactoryMakesAFreshEncoder) {
    const int live = g_LibraryContext.GetLiveObjectCount();
    {
        CQORPtr<IQOREncoderFactorySp> factory = CQOREncoderFactorySp::Create();
        CQORPtr<IQOREncoderSp> a = factory->CreateEncoder();
        CQORPtr<IQOREncoderSp> b = factory->CreateEncoder();
        ASSERT_TRUE(a.Get() != nullptr);
        EXPECT_NE(a.Get(), b.Get());
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_TRUE(a->Supports(IQOREncoderSp::kInterfaceId));
        EXPECT_TRUE(a->Supports(1));
        // Three new objects are alive: the factory and two encoders. The inner block releases them
        // before the count is taken again.
        EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 3);
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

// Every slot reaches its operation: Base64 and zlib both ways, in both forms, and
// the encoder's messages come through unchanged.
TEST(EncoderObject, EverySlotReachesItsOperation) {
    // The factory is a temporary that is released at the end of this statement, so the encoder has
    // to work without it.
    CQORPtr<IQOREncoderSp> encoder = CQOREncoderFactorySp::Create()->CreateEncoder();
    const Bytes hello(std::vector<unsigned char>{'H', 'e', 'l', 'l', 'o'});

    EXPECT_EQ(encoder->EncodeBase64(hello), "SGVsbG8=");
    // Starts non-empty to show that the call replaces the text instead of appending to it.
    std::string text = "old";
    encoder->EncodeBase64Into(hello, text);
    EXPECT_EQ(text, "SGVsbG8=");
    EXPECT_EQ(Values(encoder->DecodeBase64("SGVsbG8=")), Values(hello));
    Bytes decoded;
    encoder->DecodeBase64Into("SGVsbG8=", decoded);
    EXPECT_EQ(Values(decoded), Values(hello));

    const Bytes packed = encoder->ZipBytes(hello);
    // Stops the test here if the result is too short, before its first byte is read.
    ASSERT_GT(packed.GetSize(), 2);
    EXPECT_EQ(packed.GetData()[0], 0x78);
    Bytes packedInto;
    encoder->ZipBytesInto(hello, packedInto);
    EXPECT_EQ(Values(packedInto), Values(packed));
    EXPECT_EQ(Values(encoder->UnzipBytes(packed)), Values(hello));
    Bytes unpacked;
    encoder->UnzipBytesInto(packed, unpacked);
    EXPECT_EQ(Values(unpacked), Values(hello));
    EXPECT_EQ(MessageOf([&] { encoder->UnzipBytes(hello); }), "Can't unzip stream!");

    ScratchFolder folder;
    const std::string source = folder.Path() + "/a.txt", zipped = folder.Path() + "/a.z",
                      back = folder.Path() + "/b.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before ZipFile opens it. The different tail would reveal output that was cut short.
    std::ofstream(source, std::ios::binary) << std::string(5000, 'x') << "end";
    encoder->ZipFile(source, zipped);
    encoder->UnzipFile(zipped, back);
    std::ifstream in(back, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(5000, 'x') + "end");
    // The source is plain text, so unzipping it must throw. The wording of the message is left
    // open here.
    EXPECT_NE(MessageOf([&] { encoder->UnzipFile(source, back); }), "(no exception)");
}
