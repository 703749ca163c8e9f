// Load and save paths of the container that need no codec.

#include <gtest/gtest.h>

#include <filesystem>

#include "image/codec_table.h"
#include "image/qor_img.h"
#include "image/tests/image_test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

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
