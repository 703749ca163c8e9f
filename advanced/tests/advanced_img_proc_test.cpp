// The advanced image processing object over our own library, loaded through the
// library context along LD_LIBRARY_PATH as an installation's is found along its
// run path: every operation the image-editing aspects route to it gives the
// built-in kernel's bytes, the HDR scaling works through it, and without it the
// loader's error holds.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include <sched.h>

#include "advanced/advanced_img_proc_object.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "foundation/files.h"
#include "image/global_memory.h"
#include "image/qor_img.h"
#include "raster/img_util.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"
#include "platform/tests/threads_at_once.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// The tests compare the whole message, so the wording the system's loader adds after the second
// colon is part of the expectation. The library's name stands in it twice, once from our own error
// text and once from the loader's.
const char* const kNoLibrary =
    "Can't load dll 'QORAIPAP50.DLL': QORAIPAP50.DLL: cannot open shared object file: No such file or directory";

// The build gives the full path of the library file, while a search path takes folders, so the
// file name is cut off. ObjectLifeAndTheLibrarysAnswers compares the same macro with the path of
// the module that was really loaded.
std::string LibraryFolder() { return std::filesystem::path(TINDRAVEL_AIP_LIBRARY).parent_path().string(); }

// Random bytes into an image of that shape.
void FillRandom(IQORImageEditSp* edit, int width, int height, int bits, unsigned seed) {
    // A failed ASSERT leaves only this helper, not the test that called it: the test goes on with
    // a picture that was not filled.
    ASSERT_EQ(edit->Create(width, height, bits), 1);
    // The standard fixes the sequence of mt19937 for a given seed, so two pictures of one shape
    // and seed hold the same bytes on every run. Tests that fill two objects separately, such as
    // the one with eight threads, build on this.
    std::mt19937 random(seed);
    BYTE* pixels = static_cast<BYTE*>(edit->GetImageMemory());
    // The loop runs over bytes, not pixels, and keeps the low byte of each random number. In a
    // 1-bit picture 13 pixels wide each row takes two bytes, and the three bits after the last
    // pixel become random as well.
    for (int i = 0; i < edit->GetImageSizeInBytes(); ++i) pixels[i] = static_cast<BYTE>(random());
}

// Fixture for the tests that need the library. The search path is a member, so it is set before a
// test body runs; the test without the library uses the plain ImageEditTest fixture, which leaves
// the path alone.
class AdvancedTest : public ImageEditTest {
protected:
    ScopedEnv libraries_{"LD_LIBRARY_PATH", LibraryFolder().c_str()};
};

}  // namespace

// Runs first in the program: nothing has loaded the library yet.
TEST_F(ImageEditTest, AdvancedPathWithoutTheLibrary) {
    // The path names an empty folder, so a library that the surrounding environment could find
    // does not count. The folder is declared before the variable and so outlives it. GoogleTest
    // runs the tests of a file in their order here unless told to shuffle, and a shuffled run
    // loses the precondition that the library is not loaded yet.
    ScratchFolder empty;
    ScopedEnv libraries("LD_LIBRARY_PATH", empty.Path().c_str());
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 6, 4);
    edit->SetAdvancedProcessingEnabled(1);
    // MessageOf turns the exception thrown by the call into its text, or "(no exception)" when
    // there is none. The width is still 6 afterwards, which shows that the failure comes before
    // the picture is reshaped.
    EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->Resize(3, 2, 1); }), kNoLibrary);
    EXPECT_EQ(MessageOf([&] { edit->GetAdvancedImgProc(); }), kNoLibrary);
    EXPECT_EQ(edit->GetWidth(), 6);
    CQORImg image;
    ASSERT_EQ(image.Create(4, 2, qorBpp16), 1);
    // The image's HDR reduction goes to the library without the advanced flag being set on this
    // image, so it fails in the same way, with its own prefix before the loader's text. The
    // picture must keep its 16 bits.
    EXPECT_EQ(MessageOf([&] { image.ScaleHdrToBits(8); }), std::string("Error in scaling down! ") + kNoLibrary);
    EXPECT_EQ(image.GetBitsPerPixel(), qorBpp16);
    // With the flag clear the image's own kernels run as ever.
    edit->SetAdvancedProcessingEnabled(0);
    edit->GetImageProcessing()->Resize(3, 2, 1);
    EXPECT_EQ(edit->GetWidth(), 3);
}

// Each case runs twice on the same random picture, once with the image's own kernels and once on a
// copy with advanced processing on. The built-in result is the expected value, so a change to
// either kernel that alters one byte fails here.
TEST_F(AdvancedTest, RoutedOperationsGiveTheBuiltInKernelsBytes) {
    struct Case {
        const char* name;
        int bits;
        std::function<void(IQORImageEditSp*)> run;
        // Cases that leave out the last two values get 13 x 9. Both sides are odd, so halves and
        // centres do not fall on whole pixels, and a 24-bit row of 39 bytes is no multiple of a
        // vector's width.
        int width = 13, height = 9;
    };
    // The widths 5, 6 and 11 of the flips are one full step of five pixels, one step and a pixel,
    // and two steps and a pixel. The threaded cases pass a megapixel on at least one side: 1400 x
    // 800 is 1,120,000 pixels in the source, and 300 x 200 grows to 1500 x 900, which is 1,350,000
    // in the result. "Under half" means 13 x 9 to 6 x 4, where some source pixels are skipped.
    const Case cases[] = {
        {"resize smooth down", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(7, 5, 1); }},
        {"resize smooth up", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(31, 20, 1); }},
        {"resize smooth to under half", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(6, 4, 1); }},
        {"resize nearest", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(9, 14, 0); }},
        {"resize nearest up", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(31, 20, 0); }},
        {"resize grey nearest", 8, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(5, 17, 0); }},
        {"resize grey smooth down", 8, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(7, 5, 1); }},
        {"resize grey smooth up", 8, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(31, 20, 1); }},
        {"resize grey smooth to under half", 8, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(5, 3, 1); }},
        {"rotate 30", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(30); }},
        {"rotate -135", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(-135); }},
        {"rotate 90", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(90); }},
        {"rotate 180", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(180); }},
        {"rotate 270", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(270); }},
        {"flip horizontal", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }},
        {"flip vertical", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipVertical(); }},
        {"flip horizontal 1 bit", 1, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }},
        // Rows shorter and longer than one step of the library's five-pixel shuffle.
        {"flip horizontal 1 wide", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }, 1, 3},
        {"flip horizontal 5 wide", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }, 5, 3},
        {"flip horizontal 6 wide", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }, 6, 3},
        {"flip horizontal 11 wide", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }, 11, 2},
        {"invert", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Invert(); }},
        {"grey 8 bits", 24, [](IQORImageEditSp* e) { e->GetColor()->ConvertToGray8(); }},
        {"smooth black and white", 1, [](IQORImageEditSp* e) { e->GetColor()->SmoothBlackWhite(); }},
        // Pictures of a megapixel and more: the library splits the rows between threads.
        {"resize smooth, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(700, 333, 1); }, 1400,
         800},
        {"resize up, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(1500, 900, 1); }, 300, 200},
        {"resize grey smooth, threads", 8, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(1500, 900, 1); },
         1400, 800},
        {"resize grey to a thumbnail, threads", 8, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(80, 45, 1); },
         1400, 800},
        {"resize nearest, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Resize(699, 401, 0); }, 1400,
         800},
        {"rotate 30, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(30); }, 1400, 800},
        {"rotate 90, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(90); }, 1400, 800},
        {"flip horizontal, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }, 1400,
         800},
        {"flip vertical, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipVertical(); }, 1400, 801},
        {"invert, threads", 24, [](IQORImageEditSp* e) { e->GetImageProcessing()->Invert(); }, 1400, 800},
        {"grey 8 bits, threads", 24, [](IQORImageEditSp* e) { e->GetColor()->ConvertToGray8(); }, 1400, 800},
        {"smooth black and white, threads", 1, [](IQORImageEditSp* e) { e->GetColor()->SmoothBlackWhite(); }, 1400,
         800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORPtr<IQORImageEditSp> builtIn = NewEdit();
        FillRandom(builtIn, c.width, c.height, c.bits, 7);
        // The palette is set before the copy is made, so that both pictures start with the same
        // one. Black and white, or a grey ramp, gives each index a defined level, which the
        // smoothing and the grey resizes mix.
        if (c.bits == 1) builtIn->GetPalette()->SetBlackWhite();
        if (c.bits == 8) builtIn->GetPalette()->SetGrayRamp();
        // The default colours: the built-in turn fills its corners with the
        // transparent colour, which differs from the object's back colour.
        ASSERT_NE(builtIn->GetTransparentColor(), builtIn->GetBackColor());
        // The copy is taken after the pixels and the palette are in place and before either
        // operation runs; only the flag set on the next line tells the two objects apart.
        CQORPtr<IQORImageEditSp> advanced = builtIn->CreateCopy();
        advanced->SetAdvancedProcessingEnabled(1);
        c.run(builtIn.Get());
        // The built-in run is called plainly, while the routed one goes through MessageOf, so a
        // refusal by the library appears in the failure as its text and the remaining checks still
        // run.
        EXPECT_EQ(MessageOf([&] { c.run(advanced.Get()); }), "(no exception)");
        EXPECT_EQ(advanced->GetWidth(), builtIn->GetWidth());
        EXPECT_EQ(advanced->GetHeight(), builtIn->GetHeight());
        // Depth codes 8 and 9 both mean one byte per pixel. The routed form may leave 9 where the
        // built-in one leaves 8, and the two count as equal here.
        EXPECT_EQ(advanced->GetBitsPerPixel() == 9 ? 8 : advanced->GetBitsPerPixel(), builtIn->GetBitsPerPixel());
        EXPECT_EQ(Pixels(advanced), Pixels(builtIn));
    }
}

// The routed free-angle turn fills the corners it uncovers as the built-in turn
// does, with the transparent colour (on grey pictures the palette entry nearest
// it), whatever the back colour, which stays as it was.
TEST_F(AdvancedTest, RoutedTurnFillsItsCornersWithTheTransparentColour) {
    struct Colours {
        COLORREF transparent, back;
    };
    // The pairs tell apart which of the two colours fills the corners: the first and third swap
    // black and white, and the second has three different bytes, so a mix-up of red and blue would
    // show (0x123456 is red 0x56, green 0x34, blue 0x12). In the last pair both colours are the
    // same.
    const Colours settings[] = {{0xFFFFFF, 0x000000}, {0x123456, 0x654321}, {0x000000, 0xFFFFFF}, {0x2080C0, 0x2080C0}};
    for (const int bits : {8, 24})
        for (const Colours& colours : settings)
            for (const double angle : {30.0, -135.0, 7.5}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(angle) + " degrees, transparent " +
                             std::to_string(colours.transparent) + ", back " + std::to_string(colours.back));
                CQORPtr<IQORImageEditSp> builtIn = NewEdit();
                FillRandom(builtIn, 31, 17, bits, 3);
                if (bits == 8) builtIn->GetPalette()->SetGrayRamp();
                // Both colours are set before CreateCopy, so the copy carries them and the two
                // turns start from the same settings.
                builtIn->SetTransparentColor(colours.transparent);
                builtIn->SetBackColor(colours.back);
                CQORPtr<IQORImageEditSp> advanced = builtIn->CreateCopy();
                advanced->SetAdvancedProcessingEnabled(1);
                builtIn->GetImageProcessing()->Rotate(angle);
                EXPECT_EQ(MessageOf([&] { advanced->GetImageProcessing()->Rotate(angle); }), "(no exception)");
                // The uncovered corners depend on the size of the turned box, so a difference in
                // size ends the test before the pixels are compared.
                ASSERT_EQ(advanced->GetWidth(), builtIn->GetWidth());
                ASSERT_EQ(advanced->GetHeight(), builtIn->GetHeight());
                EXPECT_EQ(Pixels(advanced), Pixels(builtIn));
                // The library turns with a background value of its own, and the picture's two
                // colour settings must come out of the routed turn as they went in.
                EXPECT_EQ(advanced->GetBackColor(), colours.back);
                EXPECT_EQ(advanced->GetTransparentColor(), colours.transparent);
            }
}

// A mask has to move with its pixels whichever path turns or flips them. The test gives the
// picture a mask, copies it, runs the operation on both paths and compares the pixels first and
// then the mask, with its size.
TEST_F(AdvancedTest, AMaskedPictureTurnsAndFlipsWithItsMask) {
    const struct {
        const char* name;
        std::function<void(IQORImageEditSp*)> apply;
    } operations[] = {
        {"Rotate 90", [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(90); }},
        {"Rotate 30", [](IQORImageEditSp* e) { e->GetImageProcessing()->Rotate(30); }},
        {"FlipHorizontal", [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipHorizontal(); }},
        {"FlipVertical", [](IQORImageEditSp* e) { e->GetImageProcessing()->FlipVertical(); }},
    };
    for (const int bits : {8, 24})
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + ", " + std::to_string(bits) + " bits");
            CQORPtr<IQORImageEditSp> builtIn = NewEdit();
            FillRandom(builtIn, 13, 6, bits, 5);
            if (bits == 8) builtIn->GetPalette()->SetGrayRamp();
            CQORImg& image = builtIn->GetImageEditCpp()->GetImage();
            // A block allocated with GPTR is fixed and filled with zeros, so its handle is also
            // its address and can be cast to a byte pointer. The mask holds one byte per pixel, 13
            // x 6 = 78 in all.
            Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, 13 * 6);
            // The values run from 1 to 77 x 3 + 1 = 232 and fit a byte without wrapping, so all 78
            // differ. A single mask byte that lands in the wrong place changes the comparison.
            for (int i = 0; i < 13 * 6; ++i) static_cast<BYTE*>(mask)[i] = static_cast<BYTE>(i * 3 + 1);
            ASSERT_EQ(image.AttachMask(mask, 13 * 6), 1);
            CQORPtr<IQORImageEditSp> advanced = builtIn->CreateCopy();
            // The reference is to the image inside the copy and is taken before the operation.
            // Reading the mask through it afterwards therefore shows what the routed operation did
            // to that same image.
            CQORImg& routed = advanced->GetImageEditCpp()->GetImage();
            // This checks the starting point: if the copy had come without a mask, a missing mask
            // after the operation would prove nothing about the routed path.
            ASSERT_TRUE(routed.HasMask());
            advanced->SetAdvancedProcessingEnabled(1);
            operation.apply(builtIn);
            operation.apply(advanced);
            EXPECT_EQ(Pixels(advanced), Pixels(builtIn));
            // GetMask is read as a start and an end pointer below, so the test stops here when no
            // mask is left.
            ASSERT_TRUE(routed.HasMask());
            const int size = image.GetMaskSize();
            EXPECT_EQ(std::vector<BYTE>(routed.GetMask(), routed.GetMask() + routed.GetMaskSize()),
                      std::vector<BYTE>(image.GetMask(), image.GetMask() + size));
        }
}

// Wide samples resize bilinearly as 24-bit ones do: a 48-bit picture whose samples
// are a 24-bit picture's bytes gives that picture's resized bytes, and a 16-bit
// picture of its red samples their red samples; not the nearest neighbour's.
TEST_F(AdvancedTest, WideSamplesResizeBilinearly) {
    // The three sizes enlarge both sides of the 13 x 9 source, reduce both, and widen it while
    // lowering it, so that each direction is interpolated both ways.
    for (const auto& size : {std::pair{31, 20}, std::pair{7, 5}, std::pair{40, 3}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        CQORPtr<IQORImageEditSp> bytes = NewEdit();
        FillRandom(bytes, 13, 9, 24, 6);
        CQORPtr<IQORImageEditSp> wide = NewEdit(), grey = NewEdit(), nearest = NewEdit();
        ASSERT_EQ(wide->Create(13, 9, 48), 1);
        ASSERT_EQ(grey->Create(13, 9, 16), 1);
        const BYTE* in = static_cast<const BYTE*>(bytes->GetImageMemory());
        uint16_t* w = static_cast<uint16_t*>(wide->GetImageMemory());
        uint16_t* g = static_cast<uint16_t*>(grey->GetImageMemory());
        // The bytes are widened without scaling: a sample of 200 stays 200 and not 200 x 257. The
        // interpolated results therefore stay within 0 to 255 and can be compared with the 24-bit
        // ones number for number.
        for (int i = 0; i < 13 * 9 * 3; ++i) w[i] = in[i];
        // Samples lie in the order R, G, B, so index 3i is the red sample of pixel i. The grey
        // picture is the red channel alone.
        for (int i = 0; i < 13 * 9; ++i) g[i] = in[3 * i];
        // The library's own forms: each result is written into an object of its size.
        auto resize = [&](IQORImageEditSp* source, int bits, int mode) {
            CQORPtr<IQORImageEditSp> target = NewEdit();
            EXPECT_EQ(target->Create(size.first, size.second, bits), 1);
            // The object that is called receives the result, and the source is passed in. The
            // smart pointers returned by both GetAdvancedImgProc calls are temporaries that live
            // until the end of this statement, long enough for the call.
            target->GetAdvancedImgProc()->GetTransformation()->Resize(source->GetAdvancedImgProc().Get(), size.first,
                                                                       size.second, mode);
            return target;
        };
        // The nearest-neighbour result has to come first, because the lines below replace each
        // source by its own resized picture. The pointers in, w and g belong to the old pictures
        // and are not used from here on.
        nearest = resize(wide, 48, 4);
        bytes = resize(bytes, 24, 0);
        wide = resize(wide, 48, 0);
        grey = resize(grey, 16, 0);
        const int n = size.first * size.second;
        const BYTE* out = static_cast<const BYTE*>(bytes->GetImageMemory());
        const uint16_t* wideOut = static_cast<const uint16_t*>(wide->GetImageMemory());
        const uint16_t* greyOut = static_cast<const uint16_t*>(grey->GetImageMemory());
        // Building the second vector from bytes widens each to 16 bits, so both sides have the
        // same type. The 48-bit result must equal the 24-bit one exactly, with no rounding
        // allowance.
        EXPECT_EQ(std::vector<uint16_t>(wideOut, wideOut + 3 * n), std::vector<uint16_t>(out, out + 3 * n));
        // Each channel is interpolated by itself, so the grey picture must equal the red samples
        // of the wide result.
        for (int i = 0; i < n; ++i) ASSERT_EQ(greyOut[i], wideOut[3 * i]) << i;
        // Without this check a mode 0 that fell back to the nearest neighbour might go unnoticed
        // in the wide depths. Random pixels make the two modes differ.
        EXPECT_NE(Pixels(wide), Pixels(nearest));
    }
}

TEST_F(AdvancedTest, GreyOfAnAlphaPictureKeepsItsAlpha) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // All four bytes of each pixel are random, the alpha too, so an alpha that is left at a
    // constant does not match the source.
    FillRandom(edit, 9, 5, 32, 8);
    const std::vector<BYTE> before = Pixels(edit);
    // Into an object of its own, whose alpha starts at 0.
    CQORPtr<IQORImageEditSp> grey = NewEdit();
    ASSERT_EQ(grey->Create(9, 5, 32), 1);
    // The call goes to the destination's object and names the source. An operation that wrote only
    // R, G and B would leave the alpha at 0 here, which an in-place call could not show.
    grey->GetAdvancedImgProc()->GetColorConversion()->Grayscale(edit->GetAdvancedImgProc().Get());
    const std::vector<BYTE> after = Pixels(grey);
    ASSERT_EQ(after.size(), before.size());
    // One step is a pixel of four bytes: the three colour bytes must be equal to each other, and
    // the fourth must be the source's alpha. The grey level itself is not checked here.
    for (size_t i = 0; i < after.size(); i += 4) {
        EXPECT_EQ(after[i + 3], before[i + 3]) << i / 4;
        EXPECT_EQ(after[i], after[i + 1]);
        EXPECT_EQ(after[i], after[i + 2]);
    }
}

TEST_F(AdvancedTest, OneBitCropAndDifferenceSayTheyTakeNoOneBitPictures) {
    CQORPtr<IQORImageEditSp> edit = NewEdit(), other = NewEdit(), part = NewEdit(), result = NewEdit();
    FillRandom(edit, 16, 8, 1, 9);
    FillRandom(other, 16, 8, 1, 10);
    // The destinations fit their calls exactly: the inclusive rectangle 2,2 to 9,5 is 8 x 4
    // pixels, and both pictures of the difference are 16 x 8. The depth is then the only ground
    // for refusal, and its text is the one expected.
    ASSERT_EQ(part->Create(8, 4, 1), 1);
    ASSERT_EQ(result->Create(16, 8, 1), 1);
    CQORPtr<IQORAdvancedImgProcSp> a = edit->GetAdvancedImgProc(), b = other->GetAdvancedImgProc();
    EXPECT_EQ(MessageOf([&] { part->GetAdvancedImgProc()->GetImageProcessing()->Crop(a.Get(), 2, 2, 9, 5); }),
              "Unsupported bits per pixel value 1!");
    EXPECT_EQ(MessageOf([&] { result->GetAdvancedImgProc()->GetArithmetic()->Difference(a.Get(), b.Get()); }),
              "Unsupported bits per pixel value 1!");
}

// A 3 x 3 weighted kernel runs a loop of its own over the three source rows; the
// same kernel with a row of zero weights added runs the general loop over padded
// rows. Both give the same bytes, at the edges, on one-pixel-wide pictures, in
// place and over the threads.
TEST_F(AdvancedTest, ThreeByThreeKernelsGiveTheGeneralLoopsBytes) {
    // The test speaks to the library's exports directly, with plain handles, because the row of
    // zero weights and the separate source and destination are easiest to control there.
    CAipDynDll* dll = g_LibraryContext.GetAipDll();
    ASSERT_NE(dll, nullptr);
    struct Kernel {
        std::vector<int32_t> weights;
        int32_t divisor;
    };
    // The first kernel has no negative weight and sums to 20, so its largest sum is 255 x 20 =
    // 5100, which fits a 16-bit lane. The second and third have negative weights; the third is
    // also lopsided, so a mirrored kernel would show. The last divides by -9, which makes its
    // quotients 0 or less.
    const Kernel kernels[] = {
        {{1, 2, 1, 2, 8, 2, 1, 2, 1}, 20},
        {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
        {{-2, -1, 0, -1, 1, 1, 0, 1, 2}, 3},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, -9},
    };
    struct Shape {
        int width, height, bits;
        bool inPlace;
    };
    // In the pictures 1 x 5 and 2 x 1 every pixel lies on an edge, so the repeated border feeds
    // each sum. 1200 x 900 is 1,080,000 pixels and is split between threads, here in place, where
    // a thread's neighbour may already have written the rows it borders on.
    const Shape shapes[] = {{13, 9, 8, false}, {13, 9, 24, false}, {7, 5, 32, true},
                            {1, 5, 24, false}, {2, 1, 8, false},  {1200, 900, 24, true}};
    for (const Shape& shape : shapes) {
        for (const Kernel& kernel : kernels) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + "x" +
                         std::to_string(shape.bits) + " divisor " + std::to_string(kernel.divisor));
            const size_t bytes = static_cast<size_t>(shape.width) * shape.height * (shape.bits / 8);
            std::vector<BYTE> source(bytes);
            std::mt19937 random(11);
            for (BYTE& b : source) b = static_cast<BYTE>(random());
            // Three zeros at the end of the row-major array make a fourth row below the kernel.
            // With the anchor still at 1, 1 the added row contributes nothing to the sum, so only
            // the loop that is chosen changes, not the result.
            std::vector<int32_t> tall = kernel.weights;
            tall.insert(tall.end(), {0, 0, 0});
            std::vector<BYTE> results[2];
            for (int general = 0; general < 2; ++general) {
                // The output starts as a copy of the source. For the in-place shapes it is also
                // the input, so both rounds must begin with the untouched pixels.
                std::vector<BYTE> out = source;
                const int32_t in = dll->CreateCQORAdvancedImgProc(), own = dll->CreateCQORAdvancedImgProc();
                const int32_t size = static_cast<int32_t>(bytes);
                // Both blocks are attached without copying: the library reads and writes the
                // vectors' own memory. They must keep their size and place until the handles are
                // freed below.
                dll->AttachNoFree(in, source.data(), size, shape.width, shape.height, shape.bits);
                dll->AttachNoFree(own, out.data(), size, shape.width, shape.height, shape.bits);
                const std::vector<int32_t>& weights = general ? tall : kernel.weights;
                // The element count goes with the array: 9 weights for 3 x 3 and 12 for 3 x 4. A
                // count below width x height would be refused, and the call would not answer 0.
                EXPECT_EQ(dll->FilterUserDefined(own, shape.inPlace ? own : in, weights.data(),
                                                 static_cast<int32_t>(weights.size()), 3, general ? 4 : 3, 1, 1,
                                                 kernel.divisor),
                          0);
                dll->FreeCQORAdvancedImgProc(in);
                dll->FreeCQORAdvancedImgProc(own);
                results[general] = out;
            }
            EXPECT_TRUE(results[0] == results[1]);
        }
    }
}

// A dithered 1-bit reduction differs from the image's two-colour quantiser in the
// error it spreads; on a picture of pure black and white both keep every pixel's
// side. The library's palette is black and white; the quantiser's two colours
// are the means of its clusters, within 4 levels of them here.
TEST_F(AdvancedTest, DitheredOneBitReductionKeepsABlackAndWhitePicture) {
    CQORPtr<IQORImageEditSp> builtIn = NewEdit();
    FillRandom(builtIn, 21, 6, 24, 3);
    BYTE* p = static_cast<BYTE*>(builtIn->GetImageMemory());
    // The low bit of the random red byte decides the whole pixel and is read before the red byte
    // is overwritten: 0x35 is odd and gives 255, 0x34 gives 0. Pure black and white leave the
    // dithering no error to spread.
    for (int i = 0; i < builtIn->GetImageSizeInBytes(); i += 3) p[i] = p[i + 1] = p[i + 2] = p[i] & 1 ? 255 : 0;
    CQORPtr<IQORImageEditSp> advanced = builtIn->CreateCopy();
    advanced->SetAdvancedProcessingEnabled(1);
    builtIn->GetColor()->ConvertBitDepth(1, 2, 0);
    EXPECT_EQ(MessageOf([&] { advanced->GetColor()->ConvertBitDepth(1, 2, 0); }), "(no exception)");
    EXPECT_EQ(advanced->GetBitsPerPixel(), 1);
    // Entry 0 must be black, so a set bit stands for white in the library's reduction.
    EXPECT_EQ(advanced->GetPalette()->GetEntry(0), 0u);
    // Both results are expanded to 24 bits before they are compared. The two palettes need not
    // agree in the order or the exact value of their colours, so the bits themselves say little,
    // while the colours do.
    for (IQORImageEditSp* e : {builtIn.Get(), advanced.Get()}) e->GetColor()->ConvertBitDepth(24, 0, 0);
    const std::vector<BYTE> a = Pixels(advanced), b = Pixels(builtIn);
    ASSERT_EQ(a.size(), b.size());
    // The bytes are promoted to int before the subtraction, so the difference can be negative
    // without wrapping. With 4 levels of tolerance a pixel on the wrong side still fails, since it
    // would be off by about 250.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), 4) << i;
}

TEST_F(AdvancedTest, HdrScalingWorksThroughTheLibrary) {
    CQORImg grey;
    ASSERT_EQ(grey.Create(4, 1, qorBpp16), 1);
    uint16_t* samples = reinterpret_cast<uint16_t*>(grey.GetImageMemory());
    const uint16_t values[4] = {900, 1000, 1500, 2400};
    std::copy(values, values + 4, samples);
    // The range maps 1000 to 0 and 2000 to 255, with values outside it held at the ends. 900 gives
    // 0, 2400 gives 255, and 1500 gives 500 x 255 / 1000 = 127.5, truncated to 127.
    grey.ScaleHdrToRange(1000, 2000);
    EXPECT_EQ(grey.GetBitsPerPixel(), qorBpp8);
    // The pointer is fetched again after the reduction, as the depth change may replace the
    // image's memory; the sample pointer from before no longer fits.
    const BYTE* out = grey.GetImageMemory();
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{0, 0, 127, 255}));

    // Twelve bits per sample: 4095 is white, 2048 the middle.
    CQORImg colour;
    ASSERT_EQ(colour.Create(2, 1, qorBpp48), 1);
    samples = reinterpret_cast<uint16_t*>(colour.GetImageMemory());
    const uint16_t twelve[6] = {4095, 2048, 0, 16, 4000, 65535};
    std::copy(twelve, twelve + 6, samples);
    // With 12 significant bits the result is the sample divided by 16: 2048 gives 128, 16 gives 1
    // and 4000 gives 250. The sample 65535 lies beyond twelve bits and must be held at 255 rather
    // than wrap.
    colour.ScaleHdrToBits(12);
    EXPECT_EQ(colour.GetBitsPerPixel(), qorBpp24);
    out = colour.GetImageMemory();
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), (std::vector<BYTE>{255, 128, 0, 1, 250, 255}));
    // The automatic range runs from the darkest to the brightest sample present.
    CQORImg automatic;
    ASSERT_EQ(automatic.Create(3, 1, qorBpp16), 1);
    samples = reinterpret_cast<uint16_t*>(automatic.GetImageMemory());
    samples[0] = 1000, samples[1] = 1500, samples[2] = 2000;
    // No range is passed: it is found as 1000 to 2000 from the three samples, so the middle one
    // again becomes 127.5 truncated to 127.
    automatic.AutoScaleHdr();
    out = automatic.GetImageMemory();
    EXPECT_EQ(std::vector<BYTE>(out, out + 3), (std::vector<BYTE>{0, 127, 255}));
    // The picture was reduced to 24 bits above, so it no longer holds wide samples and a second
    // reduction is refused.
    EXPECT_EQ(MessageOf([&] { colour.ScaleHdrToBits(8); }),
              "Error in scaling down! Requires High Dynamic Range (HDR) imagedata!");
    // The same 24-bit picture now gives the other message, which shows that the number of bits is
    // checked before the depth of the picture.
    EXPECT_EQ(MessageOf([&] { colour.ScaleHdrToBits(17); }),
              "Invalid BitsPerSample value! BitsPerSample ranges from 1 to 16.");
}

TEST_F(AdvancedTest, ObjectLifeAndTheLibrarysAnswers) {
    // The count is taken as a starting value and not assumed to be 0, so objects left alive by
    // other tests do not matter. The inner block ends the life of the objects made in it before
    // the count is compared again.
    const int live = g_LibraryContext.GetLiveObjectCount();
    {
        CQORPtr<IQORAdvancedImgProcSp> object = CQORAdvancedImgProcSp::CreateForImage();
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_TRUE(object->Supports(62));
        EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 1);
        // The loaded module must be the library that was built with this test, not another of the
        // same name found elsewhere.
        EXPECT_EQ(Platform::GetModuleFileName(g_LibraryContext.GetAipDll()->GetModule()), TINDRAVEL_AIP_LIBRARY);
        EXPECT_EQ(object->GetVersion(), "5.0.5.6");
        EXPECT_NE(object->GetHandle(), 0);
        EXPECT_EQ(object->GetOwnerObject()->GetImplementation(), object->GetAdvancedImgProcCpp());

        std::vector<BYTE> pixels(4 * 3 * 3, 7);
        object->AttachNoFree(pixels.data(), static_cast<int>(pixels.size()), 4, 3, 24);
        EXPECT_EQ(object->GetWidth(), 4);
        EXPECT_EQ(object->GetWidthBytes(), 12);
        // The object answers the address as an integer. That it equals the vector's own address
        // proves that attaching made no copy.
        EXPECT_EQ(object->GetImageMemory(), reinterpret_cast<intptr_t>(pixels.data()));
        // The library checks what it is given before it reads a byte.
        EXPECT_EQ(MessageOf([&] { object->AttachNoFree(pixels.data(), 35, 4, 3, 24); }),
                  "The image size does not fit to the image data!");
        EXPECT_EQ(MessageOf([&] { object->AttachNoFreeEx(pixels.data(), 36, 4, 3, 25, 11); }), "Invalid row length!");
        CQORPtr<IQORAdvancedImgProcSp> small = CQORAdvancedImgProcSp::CreateWithArgument(1);
        small->Create(3, 3, 24);
        // The two refused attachments have left the 4 x 3 picture in place: the object still has a
        // size to compare with the 3 x 3 one, and does not answer that no image is attached.
        EXPECT_EQ(MessageOf([&] { object->GetArithmetic()->Add(small.Get()); }), "Image sizes differ!");
        // The second picture has the wrong size as well, yet the message names the filter number,
        // so the number is checked first.
        EXPECT_EQ(MessageOf([&] { object->GetFilter()->Filter(99, small.Get()); }), "Unknown filter number 99!");
        // Filter 3 covers 5 x 5 pixels and therefore reads two beyond the centre on each side.
        EXPECT_EQ(object->GetFilter()->GetFilterBorder(3, 0), (std::pair<int, int>(2, 2)));
        // The image-edit forms need an image-edit source.
        CQORPtr<IQORImageEditSp> edit = NewEdit();
        FillRgb(edit, 3, 3);
        // The object was made on its own and belongs to no image-editing object, so it has no
        // picture to reshape in a form that takes one, and refuses.
        EXPECT_EQ(MessageOf([&] { object->GetColorConversion()->Grayscale8Bit(edit.Get()); }),
                  "This QORAdvancedImgProc object is not based on a QORImageEdit object!");
        // Adding the same object a second time must not count it twice.
        object->AddObject(edit.Get());
        object->AddObject(edit.Get());
        EXPECT_EQ(object->GetAdvancedImgProcCpp()->GetObjectCount(), 1);
        const int handles = g_LibraryContext.GetAipDll()->GetCount();
        // Detach takes the reference out of the smart pointer without releasing it, and Release
        // then gives it up by hand. It was the only one, so the library's handle must be gone at
        // once, not at the end of the block.
        small.Detach()->Release();
        EXPECT_EQ(g_LibraryContext.GetAipDll()->GetCount(), handles - 1);
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
    DWORD versionMS = 0, versionLS = 0;
    EXPECT_EQ(GetFileVersion(TINDRAVEL_AIP_LIBRARY, &versionMS, &versionLS), 1);
    // The high word holds the major and the low word the minor version, so this is 5.0, the start
    // of the text that GetVersion answers.
    EXPECT_EQ(versionMS, 0x00050000u);
}

// Forms whose source is the own image-edit read a copy, so a re-created own image
// is never read in its place.
TEST_F(AdvancedTest, ImageEditFormsShapeTheOwnImage) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 120, 80);
    CQORPtr<IQORAdvancedImgProcSp> advanced = edit->GetAdvancedImgProc();
    // Both corners belong to the rectangle: columns 10 to 109 are 100 and rows 20 to 69 are 50.
    // The source is the picture that the result replaces, which is the case this test is about.
    advanced->GetImageProcessing()->Crop(edit.Get(), 10, 20, 109, 69);
    ASSERT_EQ(edit->GetWidth(), 100);
    ASSERT_EQ(edit->GetHeight(), 50);
    const BYTE* p = static_cast<const BYTE*>(edit->GetImageMemory());
    // FillRgb puts the column in red and the row in green, so a pixel tells where it came from:
    // the new top-left pixel must be the old one at column 10, row 20.
    EXPECT_EQ((std::vector<BYTE>{p[0], p[1], p[2]}), (std::vector<BYTE>{10, 20, 30}));

    // The two numbers are the total extra width and height, not the border on one side. The
    // picture grows from 100 x 50 to 108 x 54 and its old content starts at column 4, row 2.
    advanced->GetImageProcessing()->CopyWithConstBorder(edit.Get(), 8, 4, 0xFFFFFF);
    EXPECT_EQ(edit->GetWidth(), 108);
    EXPECT_EQ(edit->GetHeight(), 54);
    p = static_cast<const BYTE*>(edit->GetImageMemory());
    EXPECT_EQ(p[0], 255);
    // This steps over two border rows and four border pixels of three bytes to reach the first
    // pixel of the old content. The pointer was fetched again above because the picture had been
    // rebuilt.
    p += 2 * edit->GetWidthBytes() + 4 * 3;
    EXPECT_EQ((std::vector<BYTE>{p[0], p[1], p[2]}), (std::vector<BYTE>{10, 20, 30}));

    advanced->GetColorConversion()->Grayscale8Bit(edit.Get());
    EXPECT_EQ(edit->GetBitsPerPixel(), 8);
    EXPECT_TRUE(edit->GetPalette()->IsGrayRamp());
    // A filter with the own image as source works in place.
    advanced->GetFilter()->Filter(25, edit.Get());
    EXPECT_EQ(edit->GetWidth(), 108);

    // Channels of a source-less object are made at its size.
    CQORPtr<IQORImageEditSp> rgb = NewEdit();
    FillRgb(rgb, 5, 3);
    CQORPtr<IQORImageEditSp> r = NewEdit(), g = NewEdit(), b = NewEdit();
    rgb->GetAdvancedImgProc()->GetImageProcessing()->SplitChannels(r.Get(), g.Get(), b.Get());
    // Green holds the row number, so the five pixels of each of the three rows repeat 0, 1 and 2.
    // The receiving objects were empty, so their size comes from the split.
    EXPECT_EQ(Pixels(g), (std::vector<BYTE>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
    CQORPtr<IQORImageEditSp> joined = NewEdit();
    // The joined picture starts at 1 x 1, so its 5 x 3 size at the end can come only from the
    // channels.
    FillRgb(joined, 1, 1);
    joined->GetAdvancedImgProc()->GetImageProcessing()->FromChannels(r.Get(), g.Get(), b.Get());
    EXPECT_EQ(Pixels(joined), Pixels(rgb));
}

// A holder of the object kept across a change of the image's pixels works on the
// new pixels, never on the freed ones.
TEST_F(AdvancedTest, TheObjectFollowsTheImagesPixels) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 40, 30);
    // The advanced object is fetched before the resize and kept. It is the same holder that must
    // see the new size and pixels below, so fetching it again after the resize would defeat the
    // test.
    CQORPtr<IQORAdvancedImgProcSp> advanced = edit->GetAdvancedImgProc();
    edit->GetImageProcessing()->Resize(20, 10, 1);
    // The copy is made after the resize and before the inversion, then inverted by the built-in
    // kernel, and so serves as the expected picture.
    CQORPtr<IQORImageEditSp> expected = edit->CreateCopy();
    expected->GetImageProcessing()->Invert();
    advanced->GetLogic()->Invert();
    EXPECT_EQ(advanced->GetWidth(), 20);
    EXPECT_EQ(Pixels(edit), Pixels(expected));
    // Clear leaves the object alive but without pixels. The held object must notice that and
    // refuse instead of working on the old address.
    edit->Clear();
    EXPECT_EQ(MessageOf([&] { advanced->GetLogic()->Invert(); }), "No image attached!");
}

namespace {

// The bytes are copied over the block's whole size, so comparing two blocks covers the header, the
// pixels and the padding at the ends of the rows. The block must be a fixed one that is not null,
// because the handle is cast to an address.
std::vector<BYTE> BlockBytes(Platform::HGLOBAL block) {
    const BYTE* bytes = static_cast<const BYTE*>(block);
    return std::vector<BYTE>(bytes, bytes + Platform::GlobalSize(block));
}

// The same DIB with its rows stored top-down (negative height).
std::vector<BYTE> TopDown(const std::vector<BYTE>& dib, int stride, int height) {
    std::vector<BYTE> out(dib);
    Platform::BITMAPINFOHEADER header;
    memcpy(&header, dib.data(), sizeof header);
    // In a DIB header a negative height means that the first stored row is the top one. The sign
    // alone would turn the picture upside down, so the loop below also reverses the rows.
    header.biHeight = -header.biHeight;
    memcpy(out.data(), &header, sizeof header);
    // The pixels follow the 40-byte header directly, as 24- and 32-bit DIBs carry no palette here.
    // Whole rows are moved with their padding: of three rows, row 0 takes row 2, row 1 stays and
    // row 2 takes row 0.
    for (int y = 0; y < height; ++y)
        memcpy(out.data() + 40 + static_cast<size_t>(y) * stride,
               dib.data() + 40 + static_cast<size_t>(height - 1 - y) * stride, static_cast<size_t>(stride));
    return out;
}

}  // namespace

// A processing context holding an image's advanced object writes DIB rows and reads
// 24- and 32-bit DIBs back through the library, with the built-in loops' bytes:
// padded rows, bottom-up and top-down, one pixel, and pictures split over threads.
TEST_F(AdvancedTest, ContextWritesAndReadsDibsThroughTheLibrary) {
    // The creator is set on the class, not on one context, so it applies to the whole program and
    // stays set after this test.
    CImgUtil::SetAdvancedImgProcCreator(&CQORAdvancedImgProcSp::CreateWithArgument);
    CQORPtr<IQORAdvancedImgProcSp> imageObject = CQORAdvancedImgProcSp::CreateForImage();
    CImgUtil builtIn, advanced;
    // Only this context is linked to the library; the other keeps the built-in loops and supplies
    // the expected bytes. The linked object is declared before both contexts and so outlives them.
    advanced.SetAdvancedImgProc(imageObject.Get());
    ASSERT_TRUE(advanced.HasAdvancedImgProc());
    struct Shape {
        int width, height;
    };
    // All four widths leave one padding byte in a 24-bit row: 3, 15, 39 and 3603 bytes become 4,
    // 16, 40 and 3604. The 32-bit rows need none. The last shape has 1,080,900 pixels, enough for
    // the rows to be split.
    for (const Shape shape : {Shape{1, 1}, Shape{5, 3}, Shape{13, 9}, Shape{1201, 900}}) {
        for (const int alpha : {0, 1}) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + (alpha ? " 32" : " 24"));
            const int bytes = alpha ? 4 : 3;
            std::vector<BYTE> rows(static_cast<size_t>(shape.width) * shape.height * bytes);
            std::mt19937 random(static_cast<unsigned>(shape.width + alpha));
            for (BYTE& b : rows) b = static_cast<BYTE>(random());
            CGlobalHandle plainDib(builtIn.CreateDib24(rows.data(), shape.width, shape.height, alpha, 96, 96));
            CGlobalHandle advancedDib(advanced.CreateDib24(rows.data(), shape.width, shape.height, alpha, 96, 96));
            ASSERT_NE(plainDib.Get(), nullptr);
            ASSERT_NE(advancedDib.Get(), nullptr);
            const std::vector<BYTE> dib = BlockBytes(plainDib.Get());
            // The padding counts in this comparison too, so the library's path has to leave the
            // same bytes after each row as the built-in loop does.
            EXPECT_TRUE(BlockBytes(advancedDib.Get()) == dib);

            // A DIB row is rounded up to a multiple of 32 bits. For 13 pixels of 24 bits that is
            // (312 + 31) / 32 = 10 words, or 40 bytes for 39 bytes of pixels.
            const int stride = (shape.width * bytes * 8 + 31) / 32 * 4;
            for (const std::vector<BYTE>& form : {dib, TopDown(dib, stride, shape.height)}) {
                int w = 0, h = 0;
                CGlobalHandle plain(builtIn.FromDibMemory(factory.Get(), form.data(), form.size(), &w, &h));
                // A failed read answers a null handle and leaves its reason in the context, which
                // the check below prints.
                CGlobalHandle through(advanced.FromDibMemory(factory.Get(), form.data(), form.size(), &w, &h));
                ASSERT_NE(plain.Get(), nullptr);
                ASSERT_NE(through.Get(), nullptr) << advanced.GetErrorText().GetText();
                EXPECT_EQ(w, shape.width);
                EXPECT_EQ(h, shape.height);
                EXPECT_TRUE(BlockBytes(through.Get()) == BlockBytes(plain.Get()));
            }
            // The reader took the library's path, and a context without the link never does.
            BYTE* out = nullptr;
            // Equal bytes alone could also come from a silent return to the built-in loops. This
            // direct call must succeed for the linked context and decline for the other, so the
            // comparisons above really set two paths side by side. The handle after it takes over
            // the block that the call hands out.
            EXPECT_TRUE(advanced.DibPixelsToRgbAdvanced(factory.Get(), dib.data() + 40, shape.width, shape.height,
                                                        stride, bytes * 8, 1, 1, &out));
            CGlobalHandle taken(out);
            EXPECT_FALSE(builtIn.DibPixelsToRgbAdvanced(factory.Get(), dib.data() + 40, shape.width, shape.height,
                                                        stride, bytes * 8, 1, 1, &out));
        }
    }
}

// The image hands its advanced object to its context while the availability flag
// is set, also when the context was made before, and takes it back when cleared;
// its DIBs are the same either way.
TEST_F(AdvancedTest, ImageContextFollowsTheAvailabilityFlag) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    FillRandom(source, 37, 11, 24, 9);
    CQORImg plain, advanced;
    for (CQORImg* image : {&plain, &advanced}) {
        image->SetImageFactory(factory.Get());
        ASSERT_EQ(image->Create(37, 11, qorBpp24), 1);
        // Image rows have no padding, so one copy of the whole size moves the picture. Both images
        // then differ only in the flag that is set below.
        memcpy(image->GetImageMemory(), source->GetImageMemory(), static_cast<size_t>(source->GetImageSizeInBytes()));
    }
    // Asking for the context here makes it exist before the flag is set. The next check therefore
    // shows that an existing context is given the object, not only one made later.
    EXPECT_FALSE(advanced.GetImgUtil()->HasAdvancedImgProc());
    advanced.SetAdvancedProcessingAvailable(1);
    EXPECT_TRUE(advanced.GetImgUtil()->HasAdvancedImgProc());
    CGlobalHandle plainDib, advancedDib;
    plain.CreateDIB(plainDib);
    advanced.CreateDIB(advancedDib);
    EXPECT_TRUE(BlockBytes(advancedDib.Get()) == BlockBytes(plainDib.Get()));
    // Both images read the DIB made by the plain one, so any difference in the pixels comes from
    // the reading and not from the writing.
    plain.CreateFromDIB(plainDib.Get());
    advanced.CreateFromDIB(plainDib.Get());
    EXPECT_EQ(advanced.GetWidth(), 37);
    EXPECT_TRUE(std::equal(advanced.GetImageMemory(), advanced.GetImageMemory() + advanced.GetImageSizeInBytes(),
                           plain.GetImageMemory()));
    advanced.SetAdvancedProcessingAvailable(0);
    EXPECT_FALSE(advanced.GetImgUtil()->HasAdvancedImgProc());
}

// The image-editing object's HDR aspect reaches the same reductions.
TEST_F(AdvancedTest, HdrAspectScalesThroughTheLibrary) {
    // The samples and the range are those of HdrScalingWorksThroughTheLibrary, so both routes must
    // give 0, 0, 127 and 255. The image-editing object must in addition receive a grey ramp as its
    // palette.
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    ASSERT_EQ(edit->Create(4, 1, qorBpp16), 1);
    uint16_t* samples = static_cast<uint16_t*>(edit->GetImageMemory());
    const uint16_t values[4] = {900, 1000, 1500, 2400};
    std::copy(values, values + 4, samples);
    edit->GetHDR()->ScaleHdrToRange(1000, 2000);
    EXPECT_EQ(edit->GetBitsPerPixel(), qorBpp8);
    EXPECT_EQ(edit->GetPalette()->IsGrayRamp(), 1);
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{0, 0, 127, 255}));
    // The picture has 8 bits by now and is refused. On this route the message comes without the
    // prefix that the image's own method puts before it.
    EXPECT_EQ(MessageOf([&] { edit->GetHDR()->AutoScaleHdr(); }), "Requires High Dynamic Range (HDR) imagedata!");
}

// A 1-bit picture turns in the library (the image's own kernel refuses 1 bit):
// each pixel is what the same turn of the picture made 8-bit grey shows there,
// the corners the palette entry nearest the transparent colour (as the built-in
// turn fills them, whatever the back colour), and the picture keeps its
// palette, its resolution and its depth.
TEST_F(AdvancedTest, OneBitPicturesTurnInTheLibrary) {
    for (const bool minIsWhite : {false, true}) {
        for (const double angle : {30.0, -135.0, 90.0, 180.0, 270.0, 0.0}) {
            SCOPED_TRACE(std::to_string(angle) + (minIsWhite ? " degrees, min is white" : " degrees"));
            CQORPtr<IQORImageEditSp> bits = NewEdit();
            // A row of 78 pixels takes nine full bytes and six bits of a tenth, so the turns have
            // to deal with a partly used last byte.
            FillRandom(bits, 78, 73, 1, 5);
            if (minIsWhite)
                bits->GetPalette()->SetWhiteBlack();
            else
                bits->GetPalette()->SetBlackWhite();
            // The back colour is black and the transparent colour white, so corners filled with
            // the wrong one come out as the opposite bit.
            bits->SetBackColor(0x000000);
            bits->SetTransparentColor(0xFFFFFF);
            // The two resolutions differ, so an exchange of them would show. They are expected
            // unchanged after the quarter turns as well.
            bits->SetDpiX(300);
            bits->SetDpiY(200);
            // The reference is copied before advanced processing is switched on, so its grey
            // version turns with the image's own kernel.
            CQORPtr<IQORImageEditSp> grey = bits->CreateCopy();
            grey->GetColor()->ConvertToGray8();
            grey->GetImageProcessing()->Rotate(angle);
            bits->SetAdvancedProcessingEnabled(1);
            EXPECT_EQ(MessageOf([&] { bits->GetImageProcessing()->Rotate(angle); }), "(no exception)");
            ASSERT_EQ(bits->GetBitsPerPixel(), 1);
            ASSERT_EQ(bits->GetWidth(), grey->GetWidth());
            ASSERT_EQ(bits->GetHeight(), grey->GetHeight());
            EXPECT_EQ(bits->GetPalette()->IsMinIsWhite(), minIsWhite ? 1 : 0);
            EXPECT_EQ(bits->GetDpiX(), 300);
            EXPECT_EQ(bits->GetDpiY(), 200);
            const BYTE* row = static_cast<const BYTE*>(bits->GetImageMemory());
            const BYTE* greyRow = static_cast<const BYTE*>(grey->GetImageMemory());
            for (int y = 0; y < bits->GetHeight(); ++y, row += bits->GetWidthBytes(), greyRow += grey->GetWidthBytes())
                for (int x = 0; x < bits->GetWidth(); ++x) {
                    // The first pixel lies in the high bit: pixel 10 is in byte 1, at shift 7 - 2
                    // = 5.
                    const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
                    // The bit is looked up in the palette before it is compared, since bit 1 is
                    // black when the minimum is white. The colours are greys, so the low byte
                    // alone gives the level.
                    ASSERT_EQ(bits->GetPalette()->GetEntry(bit) & 0xFF, greyRow[x]) << x << ", " << y;
                }
        }
    }
}

// The library's other turns take 1-bit pictures too: each gives the bits of the
// same call on the picture as 8-bit levels 0 and 255.
TEST_F(AdvancedTest, EveryTurnOfTheLibraryTakesOneBit) {
    const int width = 37, height = 23;
    CQORPtr<IQORImageEditSp> bits = NewEdit();
    FillRandom(bits, width, height, 1, 8);
    bits->GetPalette()->SetBlackWhite();
    CQORPtr<IQORImageEditSp> levels = bits->CreateCopy();
    levels->GetColor()->ConvertToGray8();
    // The nine numbers are the matrix row by row. Its last row gives the divisor 0.001 x + 0.002 y
    // + 1, which stays between 1 and about 1.08 over a picture of 37 x 23, so no point is thrown
    // to infinity.
    const CArraySimple<double> warp(std::vector<double>{0.9, 0.2, 3, -0.1, 1.1, 2, 0.001, 0.002, 1});
    struct Turn {
        const char* name;
        // The box of each turn is asked for first, because the destination must be made at the
        // right size before the turn writes into it.
        std::function<CAipBox(IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* source)> box;
        std::function<void(IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* source)> run;
    };
    const Turn turns[] = {
        {"rotate", [](auto own, auto source) { return own->GetTransformation()->RotateBox(source, 33); },
         [](auto own, auto source) { own->GetTransformation()->Rotate(source, 33, 1); }},
        {"rotate about a point", [](auto own, auto source) { return own->GetTransformation()->RotateBox(source, 33); },
         [](auto own, auto source) { own->GetTransformation()->RotateCenter(source, 33, 10, 7, 0); }},
        {"shear", [](auto own, auto source) { return own->GetTransformation()->ShearBox(source, 0.3, -0.2); },
         [](auto own, auto source) { own->GetTransformation()->Shear(source, 0.3, -0.2, 1); }},
        {"perspective",
         [&](auto own, auto source) { return own->GetTransformation()->WarpPerspectiveBox(source, warp); },
         [&](auto own, auto source) { own->GetTransformation()->WarpPerspective(source, warp, 1); }},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.name);
        std::vector<BYTE> results[2];
        int size[2] = {};
        for (int depth = 0; depth < 2; ++depth) {
            IQORImageEditSp* source = depth == 0 ? bits.Get() : levels.Get();
            CQORPtr<IQORAdvancedImgProcSp> from = source->GetAdvancedImgProc();
            CQORPtr<IQORAdvancedImgProcSp> own = CQORAdvancedImgProcSp::CreateForImage();
            const CAipBox box = turn.box(own.Get(), from.Get());
            // The size is set again for each depth, and the last one serves the count after the
            // loop. Were the boxes to differ, the two result lists would differ in length and the
            // comparison would fail.
            size[0] = static_cast<int>(box.right - box.left);
            size[1] = static_cast<int>(box.bottom - box.top);
            own->Create(size[0], size[1], depth == 0 ? 1 : 8);
            EXPECT_EQ(MessageOf([&] { turn.run(own.Get(), from.Get()); }), "(no exception)");
            const BYTE* row = reinterpret_cast<const BYTE*>(own->GetImageMemory());
            for (int y = 0; y < size[1]; ++y, row += own->GetWidthBytes())
                for (int x = 0; x < size[0]; ++x)
                    results[depth].push_back(depth == 0 ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x]);
        }
        EXPECT_EQ(results[0], results[1]);
        // Two blank results would also be equal. About half of the random source is white, so more
        // than a fifth of the box must be white if the picture was really turned.
        EXPECT_GT(std::count(results[0].begin(), results[0].end(), 255), size[0] * size[1] / 5);
    }
}

// A form that re-shapes the picture from its own pixels and that the library
// refuses leaves the picture as it was: pixels, shape, palette, mask and resolution.
TEST_F(AdvancedTest, ARefusalLeavesThePictureAsItWas) {
    const CArraySimple<double> identity(std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1});
    struct Case {
        const char* message;
        std::function<void(IQORAdvancedImgProcSp*, IQORImageEditSp*)> run;
    };
    // Everything but the mode is valid in these calls, the identity matrix included, so the
    // refusal can only be about the mode.
    const Case cases[] = {
        {"Invalid resize mode 3!", [](auto a, auto e) { a->GetTransformation()->Resize(e, 20, 10, 3); }},
        {"Invalid interpolation mode 7!", [](auto a, auto e) { a->GetTransformation()->Rotate(e, 30, 7); }},
        {"Invalid interpolation mode 7!", [](auto a, auto e) { a->GetTransformation()->RotateCenter(e, 30, 3, 3, 7); }},
        {"Invalid interpolation mode 7!", [](auto a, auto e) { a->GetTransformation()->Shear(e, 0.5, 0, 7); }},
        {"Invalid interpolation mode 7!",
         [&](auto a, auto e) { a->GetTransformation()->WarpPerspective(e, identity, 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CQORPtr<IQORImageEditSp> edit = NewEdit();
        FillRandom(edit, 30, 20, 24, 4);
        // The resolution and the mask are given values of their own before the call, so losing
        // them while the picture is prepared for its new shape would show.
        edit->SetDpiX(150);
        ASSERT_EQ(edit->GetMask()->CreateMask(77), 1);
        const std::vector<BYTE> before = Pixels(edit);
        CQORPtr<IQORAdvancedImgProcSp> advanced = edit->GetAdvancedImgProc();
        EXPECT_EQ(MessageOf([&] { c.run(advanced.Get(), edit.Get()); }), c.message);
        EXPECT_EQ(edit->GetWidth(), 30);
        EXPECT_EQ(edit->GetHeight(), 20);
        EXPECT_EQ(edit->GetBitsPerPixel(), 24);
        EXPECT_TRUE(Pixels(edit) == before);
        EXPECT_EQ(edit->GetDpiX(), 150);
        EXPECT_EQ(edit->GetMask()->HasMask(), 1);
        // The object still works on the picture's pixels.
        advanced->GetLogic()->Invert();
        // The inversion goes through the same object after the refusal and must reach the
        // picture's present pixels. An object left on a temporary copy would leave this byte as it
        // was.
        EXPECT_EQ(Pixels(edit)[0], 255 - before[0]);
    }
}

// Arrays go to the library with their length: one shorter than its use (a kernel
// or mask of fewer elements than width x height, fewer values than levels) is
// refused before a pixel changes.
TEST_F(AdvancedTest, ArraysShorterThanTheirUseAreRefused) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRandom(edit, 64, 64, 24, 6);
    const std::vector<BYTE> before = Pixels(edit);
    CQORPtr<IQORAdvancedImgProcSp> advanced = edit->GetAdvancedImgProc();
    // One array of nine ones serves as kernel and as mask; the arrays of four and two stand in
    // turn for the levels and the values of the tables.
    const CArraySimple<qlong> nine(std::vector<qlong>(9, 1)), four(std::vector<qlong>{0, 64, 128, 192}),
        two(std::vector<qlong>{10, 20});
    IQORAIPFilterCpp* filter = advanced->GetFilter();
    IQORAIPImageProcessingCpp* processing = advanced->GetImageProcessing();
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // Nine elements are given where 64 x 64, 3 x 4, 4 x 4 and 5 x 2 need 4096, 12, 16 and 10, and
    // two values where there are four levels. In the last case only the values for blue are too
    // short, so the check has to reach the last array.
    const Case refused[] = {
        {"kernel", [&] { filter->FilterUserDefined(edit.Get(), nine, 64, 64, 32, 32, 9); }},
        {"kernel, handle form", [&] { filter->FilterUserDefined(advanced.Get(), nine, 3, 4, 1, 1, 9); }},
        {"erosion", [&] { processing->ErodeEx(nine, 4, 4); }},
        {"dilation", [&] { processing->DilateEx(nine, 5, 2); }},
        {"table", [&] { processing->LookUpTable8Bit(edit.Get(), four, two, 0); }},
        {"tables", [&] { processing->LookUpTable(edit.Get(), four, four, four, four, four, two, 1); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageOf(c.run), "Invalid Parameter!");
        EXPECT_TRUE(Pixels(edit) == before);
    }
    // These calls change the picture, so they come after all comparisons with the first pixels.
    // Nine elements are just enough for 3 x 3, and more values than levels are allowed.
    const Case accepted[] = {
        {"kernel", [&] { filter->FilterUserDefined(edit.Get(), nine, 3, 3, 1, 1, 9); }},
        {"erosion", [&] { processing->ErodeEx(nine, 3, 3); }},
        {"table", [&] { processing->LookUpTable8Bit(edit.Get(), two, four, 0); }},
    };
    for (const Case& c : accepted) EXPECT_EQ(MessageOf(c.run), "(no exception)") << c.name;
}

// The library reports what it chose on this processor: the instruction sets it
// found among those it has loops for, the loops it runs, and the threads that share
// a picture's rows (the processors the process may use, at most 16). The last is
// also checked on one processor, in a child run of this test under taskset.
TEST_F(AdvancedTest, TheLibraryReportsWhatItChose) {
    CQORPtr<IQORAdvancedImgProcSp> object = CQORAdvancedImgProcSp::CreateForImage();
    // This branch is the child run started at the end of the test. It prints what the library
    // reports and returns, which also keeps the child from starting a child of its own.
    if (getenv("TINDRAVEL_AIP_REPORT") != nullptr) {
        printf("details: %s\n", object->GetProcessorDetails().c_str());
        return;
    }
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0, ssse3 = __builtin_cpu_supports("ssse3") != 0;
    // The expected texts are built from the compiler's own query of the processor, so the test
    // holds on any x86-64 machine. SSE2 belongs to that architecture and needs no query.
    EXPECT_EQ(object->GetProcessorDetected(),
              std::string("x86-64: SSE2") + (ssse3 ? ", SSSE3" : "") + (avx2 ? ", AVX2" : ""));
    EXPECT_EQ(object->GetProcessorCodeUsed(), avx2 ? (ssse3 ? "AVX2, SSSE3" : "AVX2") : ssse3 ? "SSSE3" : "SSE2");
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The affinity mask counts the processors this process may use, which can be fewer than the
    // machine has, for instance in a container. Above 16 the library's limit counts.
    const int threads = std::min(CPU_COUNT(&set), 16);
    EXPECT_EQ(object->GetProcessorDetails(),
              "x86-64, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"));

    ScopedEnv path("PATH", "/usr/local/bin:/usr/bin:/bin");
    // The skip ends the test here, but the checks above have already run, and a failure among them
    // still counts.
    if (!HaveTool("taskset")) GTEST_SKIP() << "taskset (util-linux) is not installed";
    // Processor 0 may be outside the allowed set, so the first allowed one is looked for. The loop
    // ends because a running process has at least one.
    int cpu = 0;
    while (!CPU_ISSET(cpu, &set)) ++cpu;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The child is this same program, limited to this one test and to one processor. Its error
    // output is joined to its normal output, so a failed start can be read in the message below.
    const std::string output = OutputOf("TINDRAVEL_AIP_REPORT=1 taskset -c " + std::to_string(cpu) + " '" + self +
                                        "' --gtest_filter=AdvancedTest.TheLibraryReportsWhatItChose 2>&1");
    // The line end is part of the text looked for, so "1 threads" would not pass.
    EXPECT_NE(output.find("details: x86-64, 1 thread\n"), std::string::npos) << output;
}

// Eight threads, each with a picture of its own, turn and resize with advanced
// processing on at the same time: each gets the bytes one thread alone gets.
TEST_F(AdvancedTest, PicturesOfTheirOwnOnSeveralThreadsAtOnce) {
    // The work chains three operations, so each starts from the picture the one before has
    // reshaped and a single wrong byte on the way carries on to the end.
    auto work = [](IQORImageEditSp* edit) {
        edit->SetAdvancedProcessingEnabled(1);
        edit->GetImageProcessing()->Rotate(30);
        edit->GetImageProcessing()->Resize(57, 41, 1);
        edit->GetImageProcessing()->FlipHorizontal();
    };
    constexpr int kThreads = 8;
    std::vector<CQORPtr<IQORImageEditSp>> edits, alone;
    for (int t = 0; t < kThreads; ++t) {
        edits.push_back(NewEdit());
        alone.push_back(NewEdit());
        // The pair for one thread shares a seed, while each thread has a different one, so pixels
        // that strayed from one thread's picture to another's would show. With 90 x 70 pixels the
        // library does not split the rows, and the only threads at work are the callers.
        FillRandom(edits.back(), 90, 70, 24, 100 + t);
        FillRandom(alone.back(), 90, 70, 24, 100 + t);
    }
    // The expected pictures are made one after another before the threads start. The library is
    // therefore loaded by then, and the test is about running operations together, not about
    // loading at the same time.
    for (int t = 0; t < kThreads; ++t) work(alone[t]);
    std::vector<std::string> errors(kThreads);
    // Each thread writes only its own element of a vector whose size is fixed beforehand, so no
    // lock is needed. MessageOf catches the exception on the thread where it is thrown, and the
    // texts are checked afterwards.
    QOR::Testing::OnThreadsAtOnce(kThreads, [&](int t) { errors[t] = MessageOf([&] { work(edits[t]); }); });
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], "(no exception)") << t;
        // The comparison below reads as many bytes as the expected picture has from both, so
        // unequal sizes must end the test first.
        ASSERT_EQ(edits[t]->GetImageSizeInBytes(), alone[t]->GetImageSizeInBytes()) << t;
        EXPECT_EQ(std::memcmp(edits[t]->GetImageMemory(), alone[t]->GetImageMemory(),
                              alone[t]->GetImageSizeInBytes()),
                  0)
            << t;
    }
}
