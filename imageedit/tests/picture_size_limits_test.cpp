// Every call that makes a picture of a size its caller gives refuses, in words,
// a size of more bytes than a picture holds, and allocates nothing for it: sizes
// near each limit (either side, the product, the 1-bit row's whole bytes) at each
// depth the call takes. Before, the size in bytes of 2147483647 x 2147483647 at
// 24 bits wrapped to 3: Create made a picture of 3 bytes, and ResizeCanvas to it
// ran for 2 s through 16.8 GB and crashed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/qor_img.h"
#include "image/tests/img_operation_test_support.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/cost_in_child.h"

namespace ImageEditTests {
namespace {

using ImageTest::ExactPictureBytes;

// What a signed 64-bit product of row and rows wrapped to, taken as an int when
// it compared as no more than an int counts (as the size check did before: 3 for
// 2147483647 x 2147483647 at 24 bits); 1 when it did not wrap that way.
int WrappedSize(int width, int height, int pixelBits) {
    const auto wrapped = static_cast<int64_t>(static_cast<uint64_t>(ExactPictureBytes(width, height, pixelBits)));
    return wrapped <= INT32_MAX ? static_cast<int>(static_cast<uint32_t>(wrapped)) : 1;
}

struct Size {
    int width, height;
};
const Size kSizes[] = {
    {2147483647, 2147483647}, {2071690107, 2071690107}, {2147483647, 2}, {2, 2147483647}, {46341, 46341},
    {65536, 32768},           {715827883, 1},           {1073741824, 2}, {2147483640, 9}, {2147483647, 8},
};

struct Call {
    const char* name;
    std::vector<int> depths;  // layouts the call takes (pixel bits: 9 is 8)
    std::string expected;
    // The call on edit, a small picture of the depth, with the size; what it raised
    // or left as its error.
    std::function<std::string(IQORImageEditSp* edit, int width, int height, int depth)> run;
};

int PixelBits(int depth) { return depth == 9 ? 8 : depth; }

}  // namespace

TEST_F(ImageEditTest, PictureSizesThatDoNotFitAreRefusedBeforeAnyAllocation) {
    const std::vector<Call> calls = {
        {"Create", {1, 8, 16, 24, 32, 48}, "Invalid Size!",
         [](IQORImageEditSp* edit, int w, int h, int depth) {
             if (edit->Create(w, h, depth) != 0) return std::string("(made)");
             return std::string(edit->GetImageEditCpp()->GetImage().GetErrorText());
         }},
        // Told the size an unchecked product wrapped to; the block is never read
        // when the size is refused.
        {"AttachNoFree", {1, 8, 9, 16, 24, 32, 48}, "Invalid Size!",
         [](IQORImageEditSp* edit, int w, int h, int depth) {
             static BYTE bytes[64];
             CQORImg& image = edit->GetImageEditCpp()->GetImage();
             std::string message = MessageOf([&] {
                 if (image.AttachNoFree(bytes, WrappedSize(w, h, PixelBits(depth)), w, h, depth) != 0)
                     ThrowTextException("(attached)");
             });
             return message == "(no exception)" ? std::string(image.GetErrorText()) : message;
         }},
        {"AttachGlobalMemory", {1, 8, 16, 24, 32, 48}, ImageTest::kAttachSizeText,
         [](IQORImageEditSp* edit, int w, int h, int depth) {
             Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, 64);
             const std::string message = MessageOf(
                 [&] { edit->AttachGlobalMemory(block, WrappedSize(w, h, PixelBits(depth)), w, h, depth); });
             // Refused: the block is still the caller's.
             if (message != "(no exception)") Platform::GlobalFree(block);
             return message;
         }},
        {"Resize", {1, 8, 24}, "Error resizing Image! Invalid Size!",
         [](IQORImageEditSp* edit, int w, int h, int) {
             return MessageOf([&] { edit->GetImageProcessing()->Resize(w, h, 1); });
         }},
        {"ResizeCanvas", {8, 24}, "Invalid Size!",
         [](IQORImageEditSp* edit, int w, int h, int) {
             return MessageOf([&] { edit->GetImageProcessing()->ResizeCanvas(w, h, 0x0000FF, 4); });
         }},
        // A square of 2 x border + 1 a side.
        {"ExtendBorders", {8, 24}, "Invalid border size!",
         [](IQORImageEditSp* edit, int w, int h, int) {
             if (w != h || w % 2 == 0) return std::string("(not a square of odd side)");
             return MessageOf([&] { edit->GetImageProcessing()->ExtendBorders((w - 1) / 2); });
         }},
    };
    struct Input {
        const Call* call;
        int depth;
        Size size;
    };
    std::vector<Input> inputs;
    for (const Call& call : calls)
        for (int depth : call.depths)
            for (const Size& size : kSizes) {
                if (ExactPictureBytes(size.width, size.height, PixelBits(depth)) <= INT32_MAX) continue;
                if (std::string(call.name) == "ExtendBorders" && (size.width != size.height || size.width % 2 == 0))
                    continue;
                inputs.push_back({&call, depth, size});
            }
    ASSERT_GT(inputs.size(), 150u);

    const Testing::BatchCost batch = Testing::CheckEachInChild(
        static_cast<int>(inputs.size()),
        [&](int i) -> std::string {
            // An allocation made in spite of the refusal fails rather than take
            // the machine's memory.
            if (i == 0 && !Testing::kSanitized && !ImageTest::CapAddressSpace(size_t{1} << 30))
                return "no address space limit";
            const Input& input = inputs[static_cast<size_t>(i)];
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            if (input.depth == 8) {
                FillPalette(edit, 5, 3);
            } else if (input.depth == 24) {
                FillRgb(edit, 5, 3);
            } else if (edit->Create(5, 3, input.depth == 9 ? 8 : input.depth) != 1) {
                return "no picture to start from";
            }
            const std::vector<BYTE> before = Pixels(edit);
            const int bits = edit->GetBitsPerPixel();
            const std::string message = input.call->run(edit, input.size.width, input.size.height, input.depth);
            std::string what = std::string(input.call->name) + " " + std::to_string(input.size.width) + " x " +
                               std::to_string(input.size.height) + " at " + std::to_string(input.depth) + " bits: ";
            if (message != input.call->expected) return what + "\"" + message + "\"";
            if (edit->GetWidth() != 5 || edit->GetHeight() != 3 || edit->GetBitsPerPixel() != bits ||
                Pixels(edit) != before)
                return what + "the picture changed";
            return "";
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(batch.cost.finished) << batch.Describe();
    EXPECT_EQ(batch.failures, 0) << batch.firstFailure;
    EXPECT_EACH_QUICK(batch, 0.2);
    // Nothing of a refused size is allocated: each call costs what its small picture does.
    EXPECT_LE(batch.worstKb, Testing::MegabytesBound(8) * 1024) << batch.Describe();
}

}  // namespace ImageEditTests
