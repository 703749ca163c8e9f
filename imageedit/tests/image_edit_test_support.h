#pragma once
// Helpers of the image-editing tests: the three factories the generator makes, new
// image-editing objects from them, and small pictures with known pixels.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "imageedit/image_edit_object.h"
#include "imageedit/image_factory.h"
#include "platform/global_memory.h"

namespace ImageEditTests {

using namespace QOR;

class ImageEditTest : public ::testing::Test {
protected:
    // A new object from the image factory, as the generator gets one.
    CQORPtr<IQORImageEditSp> NewEdit() { return factory->CreateImageEdit(); }

    // A width x height 24-bit picture whose pixel (x, y) is (x, y, x + y).
    static void FillRgb(IQORImageEditSp* edit, int width, int height) {
        ASSERT_EQ(edit->Create(width, height, 24), 1);
        BYTE* row = static_cast<BYTE*>(edit->GetImageMemory());
        for (int y = 0; y < height; ++y, row += edit->GetWidthBytes()) {
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<BYTE>(x);
                row[3 * x + 1] = static_cast<BYTE>(y);
                row[3 * x + 2] = static_cast<BYTE>(x + y);
            }
        }
    }

    // A width x height 8-bit picture with index (x + y) % 4 under a palette of
    // count entries (at least 4) that starts red, green, blue, white.
    static void FillPalette(IQORImageEditSp* edit, int width, int height, int count = 4) {
        ASSERT_EQ(edit->Create(width, height, 8), 1);
        BYTE* pixels = static_cast<BYTE*>(edit->GetImageMemory());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[y * width + x] = static_cast<BYTE>((x + y) % 4);
        IQORImageEditPaletteCpp* palette = edit->GetPalette();
        palette->SetCount(count);
        palette->SetEntry(0, 0x0000FF);
        palette->SetEntry(1, 0x00FF00);
        palette->SetEntry(2, 0xFF0000);
        palette->SetEntry(3, 0xFFFFFF);
    }

    // The generator's calls for one picture, through the interface only: the
    // working copy of the picture, 24-bit and at most max x max pixels ...
    static CQORPtr<IQORImageEditSp> PrepareGalleryCopy(IQORImageEditSp* edit, const std::string& input, int max) {
        edit->Clear();
        edit->LoadFromFile(input, 255);
        EXPECT_EQ(edit->HasImage(), 1);
        const int width = edit->GetWidth();
        const int height = edit->GetHeight();
        CQORPtr<IQORImageEditSp> copy = edit->CreateCopy();
        copy->GetColor()->ConvertBitDepth(24, 2, 1);
        EXPECT_EQ(copy->GetBitsPerPixel(), 24);
        CQORPtr<IQORRectSp> placed = copy->GetPlacementRect(0, 0, max, max, width, height, 1, 4, 3);
        copy->GetImageProcessing()->Resize(placed->GetWidth(), placed->GetHeight(), 1);
        return copy;
    }

    // ... written as JPEG of the given quality.
    static void SaveGalleryCopy(IQORImageEditSp* copy, const std::string& output, int quality) {
        copy->GetFileFormatSettings()->SetApplyFormatDefaults(0);
        copy->GetFileFormatSettings()->SetJpegQuality(quality);
        copy->SaveToFile(output, 4);
        EXPECT_EQ(copy->GetLastSaveSize(), static_cast<int>(std::filesystem::file_size(output)));
        EXPECT_EQ(copy->GetFileFormatSettings()->GetJpegQuality(), quality);
    }

    static std::vector<BYTE> Pixels(IQORImageEditSp* edit) {
        const BYTE* data = static_cast<const BYTE*>(edit->GetImageMemory());
        if (data == nullptr) return {};
        return std::vector<BYTE>(data, data + edit->GetImageSizeInBytes());
    }

    // A new global block holding bytes (the caller's until something takes it).
    static Platform::HGLOBAL Block(const std::vector<BYTE>& bytes) {
        Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, bytes.size());
        if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
        return block;
    }

    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> factory = CQORImageFactorySp::Create(utils, encoder);
};

}  // namespace ImageEditTests
