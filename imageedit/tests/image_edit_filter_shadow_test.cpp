// The Filter and Shadow aspects of the image-editing object: their slots, the
// filters' results and failures (a cancelled filter leaves the picture as it was
// and says so), and the Shadow aspect's settings and engine life: built at the
// first read after a change, kept until the next, never answering from a stale
// engine after a failed build.

#include <cstdint>
#include <cstring>
#include <functional>

#include "imageedit/tests/shadow_test_support.h"
#include "objects/tests/slot_of.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// Lets a filter matrix be written as a braced list in a call; the values become the array type
// that ApplyUserMatrix takes.
CArraySimple<qlong> Values(std::vector<qlong> values) { return CArraySimple<qlong>(values); }

// How many more progress calls are answered with "go on". Each call uses one up, so a test sets it
// again right before each filter run.
int g_AnswersBeforeCancel = 0;
// The old value is tested and the counter then lowered: from 3, calls one to three return 1 and
// the fourth returns 0, which cancels. Below zero it keeps returning 0, so later calls cannot
// revive the filter.
int CancellingProgress(double) { return g_AnswersBeforeCancel-- > 0 ? 1 : 0; }

// An 8-bit width x height picture of one grey level with a single other pixel.
void FlatGrey(IQORImageEditSp* edit, int width, int height, BYTE level, int x, int y, BYTE spot) {
    // The assertion leaves only this helper, not the calling test, which goes on with whatever
    // picture the object then holds.
    ASSERT_EQ(edit->Create(width, height, 8), 1);
    BYTE* p = static_cast<BYTE*>(edit->GetImageMemory());
    memset(p, level, static_cast<size_t>(width) * height);
    // The block is addressed as rows of exactly width bytes. In a 6 x 5 picture the spot (3, 2) is
    // byte 2 * 6 + 3 = 15. The tests put a differing spot in the middle row, so it is the same
    // pixel whichever end the rows are stored from.
    p[y * width + x] = spot;
}

}  // namespace

// Each number is the method's position in its interface. A method inserted, removed or moved ahead
// of a sampled one shifts that number and fails here.
TEST(SlotOrder, FilterAndShadowAspects) {
    EXPECT_EQ(SlotOf(&IQORImageEditSp::GetShadow), 27);
    EXPECT_EQ(SlotOf(&IQORImageEditSp::GetFilter), 36);
    using F = IQORImageEditFilterCpp;
    EXPECT_EQ(SlotOf(&F::Sharpen), 0);
    EXPECT_EQ(SlotOf(&F::SubtractLaplacian), 3);
    EXPECT_EQ(SlotOf(&F::ApplyUserMatrix), 5);
    using S = IQORImageEditShadowCpp;
    EXPECT_EQ(SlotOf(&S::Invalidate), 0);
    EXPECT_EQ(SlotOf(&S::SetMaskImage), 2);
    EXPECT_EQ(SlotOf(&S::GetCompositeKind), 7);
    EXPECT_EQ(SlotOf(&S::SetNoise), 20);
    EXPECT_EQ(SlotOf(&S::GetObjectImage), 21);
    EXPECT_EQ(SlotOf(&S::GetComposite), 26);
}

TEST_F(ImageEditTest, FilterAspectResults) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditFilterCpp* filter = edit->GetFilter();
    // The object hands out the same aspect each time, which lets the tests keep one pointer across
    // many new pictures.
    ASSERT_EQ(filter, edit->GetFilter());

    // Flat areas and the identity matrix keep their values.
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case unchanged[] = {
        {"sharpen 0", [&] { filter->Sharpen(0); }},
        {"identity 100", [&] { filter->ApplyUserMatrix(Values({1}), 1, 1, 1, 100, 0, 0); }},
        {"identity 200", [&] { filter->ApplyUserMatrix(Values({1}), 1, 1, 1, 200, 0, 0); }},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh picture, so a change made by one case cannot hide in the
        // next one's "before".
        FillRgb(edit, 7, 5);
        const std::vector<BYTE> before = Pixels(edit);
        c.run();
        EXPECT_EQ(Pixels(edit), before);
    }
    // The spot has the level of the rest, so the picture is wholly flat and sharpening finds no
    // difference to strengthen.
    FlatGrey(edit, 6, 5, 90, 0, 0, 90);
    filter->Sharpen(100);
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(30, 90));
    // The last argument subtracts the filter's result from the picture: the identity yields 90
    // again, and 90 - 90 leaves 0 everywhere.
    filter->ApplyUserMatrix(Values({1}), 1, 1, 1, 100, 0, 1);
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(30, 0));

    // The median removes a single bright pixel.
    FlatGrey(edit, 6, 5, 40, 3, 2, 250);
    // Among neighbours of 40 the lone 250 sorts to the end of the values and is never the middle
    // one, so it vanishes without lifting the pixels around it.
    filter->Median();
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(30, 40));

    // A strength above 100 acts as 100.
    CQORPtr<IQORImageEditSp> other = NewEdit();
    FillRgb(edit, 9, 7);
    FillRgb(other, 9, 7);
    edit->GetFilter()->Soften(150);
    other->GetFilter()->Soften(100);
    EXPECT_EQ(Pixels(edit), Pixels(other));
    // The Laplacian subtraction marks the ring just outside a white square.
    FlatGrey(edit, 7, 7, 0, 3, 3, 255);
    filter->SubtractLaplacian(100);
    // The white pixel itself ends at 0. Its diagonal neighbour (2, 2) rises to 255, so corners
    // count as neighbours, while (0, 0), three pixels away, sees only black.
    EXPECT_EQ(Grey(edit, 3, 3), 0);
    EXPECT_EQ(Grey(edit, 2, 2), 255);
    EXPECT_EQ(Grey(edit, 0, 0), 0);
    // The smooth filter is the image's weighted smooth.
    FillRgb(edit, 9, 7);
    FillRgb(other, 9, 7);
    filter->Smooth();
    // This goes straight to the image, past the aspect, to give the reference result.
    other->GetImageEditCpp()->GetImage().SmoothWeighted();
    EXPECT_EQ(Pixels(edit), Pixels(other));
}

TEST_F(ImageEditTest, FilterAspectFailuresLeaveThePicture) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditFilterCpp* filter = edit->GetFilter();
    // The array's size is checked before the image is looked at.
    EXPECT_EQ(MessageOf([&] { filter->ApplyUserMatrix(Values({1, 2, 3, 4, 5, 6, 7, 8, 9}), 1, 3, 2, 100, 0, 0); }),
              "Array size doesn't match FilterCols and nFilterRows!");
    // Without pixels nothing happens.
    filter->Sharpen(50);
    // A valid call on an object without an image must return quietly; an exception here would end
    // the test as a failure.
    filter->ApplyUserMatrix(Values({1}), 1, 1, 1, 100, 0, 0);
    EXPECT_EQ(edit->HasImage(), 0);

    struct Case {
        const char* name;
        int bits;
        std::function<void()> run;
        const char* message;
    };
    // Each case is wrong in one respect only. The 2 x 2 matrix brings four values, so it passes
    // the size check and is refused for its even sides.
    const Case cases[] = {
        {"even matrix", 24, [&] { filter->ApplyUserMatrix(Values({1, 1, 1, 1}), 1, 2, 2, 100, 0, 0); },
         "Error applying the user defined matrix! Invalid Matrix!"},
        {"divisor 0", 8, [&] { filter->ApplyUserMatrix(Values({1}), 0, 1, 1, 100, 0, 0); },
         "Error applying the user defined matrix! Invalid Matrix!"},
        {"add and subtract", 24, [&] { filter->ApplyUserMatrix(Values({1}), 1, 1, 1, 100, 1, 1); },
         "Error applying the user defined matrix! Invalid Parameter!"},
        {"1 bit", 1, [&] { filter->Median(); },
         "Requires Grayscale or 24bpp Images! Please convert it to 24bpp format."},
        {"16 bits", 16, [&] { filter->Smooth(); },
         "Can't filter 16 BitPerPixel Images! Please convert it to a different format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(edit->Create(5, 4, c.bits), 1);
        BYTE* p = static_cast<BYTE*>(edit->GetImageMemory());
        // 37 is odd, so the byte pattern repeats only after 256 bytes and neighbouring bytes
        // differ; a partly applied filter would show in the comparison.
        for (int i = 0; i < edit->GetImageSizeInBytes(); ++i) p[i] = static_cast<BYTE>(i * 37);
        const std::vector<BYTE> before = Pixels(edit);
        // MessageOf gives "(no exception)" when nothing is thrown, so a filter that wrongly
        // succeeds fails this comparison too.
        EXPECT_EQ(MessageOf(c.run), c.message);
        EXPECT_EQ(Pixels(edit), before);
    }
}

TEST_F(ImageEditTest, CancelledFilterLeavesThePictureAndSaysSo) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditFilterCpp* filter = edit->GetFilter();
    // The callback stays set for the whole test, so the last run below is also governed by the
    // counter.
    edit->SetProgressCallback(CancellingProgress);
    struct Case {
        const char* name;
        int bits;
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {"sharpen", 24, [&] { filter->Sharpen(80); }, "Error applying the matrix! Operation canceled!"},
        {"soften", 8, [&] { filter->Soften(100); }, "Error applying the matrix! Operation canceled!"},
        {"median", 24, [&] { filter->Median(); }, "Error applying the matrix! Operation canceled!"},
        {"laplacian", 8, [&] { filter->SubtractLaplacian(100); }, "Error applying the matrix! Operation canceled!"},
        {"smooth", 24, [&] { filter->Smooth(); }, "Error applying the matrix! Operation canceled!"},
        {"user matrix", 24, [&] { filter->ApplyUserMatrix(Values({1, 2, 1, 2, 4, 2, 1, 2, 1}), 16, 3, 3, 100, 0, 0); },
         "Error applying the user defined matrix! Operation canceled!"},
    };
    for (const Case& c : cases) {
        // With 0 the first progress report cancels; with 3 the fourth does, when work is already
        // under way. Each filter must therefore report at least four times on this 11 x 9 picture,
        // and must not have touched the pixels by then.
        for (int answers : {0, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << " cancelled after " << answers);
            ASSERT_EQ(edit->Create(11, 9, c.bits), 1);
            BYTE* p = static_cast<BYTE*>(edit->GetImageMemory());
            for (int i = 0; i < edit->GetImageSizeInBytes(); ++i) p[i] = static_cast<BYTE>(i * 53 + 7);
            const std::vector<BYTE> before = Pixels(edit);
            g_AnswersBeforeCancel = answers;
            EXPECT_EQ(MessageOf(c.run), c.message);
            EXPECT_EQ(Pixels(edit), before);
        }
    }
    // A sink that lets it finish gets the filtered picture.
    g_AnswersBeforeCancel = 1000;
    FlatGrey(edit, 6, 5, 40, 3, 2, 250);
    filter->Median();
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(30, 40));
}

namespace {

// A green 30 x 20 picture and a mask of the same size whose square covers columns 8 to 13 and rows
// 5 to 8. The shadow pointer is borrowed from edit and holds no reference, so it must not be used
// once edit is let go.
class ShadowAspectTest : public ImageEditTest {
protected:
    void SetUp() override {
        FillColour(edit, 30, 20, 0x00FF00);
        FillMask(mask, 30, 20, square);
        shadow = edit->GetShadow();
    }

    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORImageEditSp> mask = NewEdit();
    IQORImageEditShadowCpp* shadow = nullptr;
    const Box square{8, 5, 6, 4};
};

}  // namespace

TEST_F(ShadowAspectTest, SettingsStartAsDocumented) {
    EXPECT_EQ(shadow, edit->GetShadow());
    EXPECT_EQ(shadow->GetSize(), 10);
    EXPECT_EQ(shadow->GetContour(), 1);
    EXPECT_EQ(shadow->GetBackColor(), 0xFFFFFFu);
    EXPECT_EQ(shadow->GetShadowColor(), 0u);
    EXPECT_EQ(shadow->GetCompositeKind(), 1);
    EXPECT_EQ(shadow->GetAngle(), 0);
    EXPECT_EQ(shadow->GetDistance(), 0);
    EXPECT_EQ(shadow->GetSpread(), 0);
    EXPECT_EQ(shadow->GetNoise(), 0);
    EXPECT_EQ(shadow->GetMaskImage().Get(), nullptr);
    // Every setter is read back.
    shadow->SetShadowColor(0x123456);
    shadow->SetBackColor(0x654321);
    shadow->SetCompositeKind(0);
    shadow->SetAngle(-45);
    shadow->SetDistance(7);
    shadow->SetSpread(30);
    shadow->SetSize(0);
    shadow->SetContour(7);
    shadow->SetNoise(12);
    shadow->SetMaskImage(mask);
    // Each value set differs from the default checked above, so a setter that did nothing would be
    // caught. The angle comes back as -45, not turned into a positive one.
    EXPECT_EQ(shadow->GetShadowColor(), 0x123456u);
    EXPECT_EQ(shadow->GetBackColor(), 0x654321u);
    EXPECT_EQ(shadow->GetCompositeKind(), 0);
    EXPECT_EQ(shadow->GetAngle(), -45);
    EXPECT_EQ(shadow->GetDistance(), 7);
    EXPECT_EQ(shadow->GetSpread(), 30);
    EXPECT_EQ(shadow->GetSize(), 0);
    EXPECT_EQ(shadow->GetContour(), 7);
    EXPECT_EQ(shadow->GetNoise(), 12);
    EXPECT_EQ(shadow->GetMaskImage().Get(), mask.Get());
}

TEST_F(ShadowAspectTest, ReadsNeedAMaskWithAnImage) {
    const char* const noMask = "There is no mask available!";
    EXPECT_EQ(MessageOf([&] { shadow->GetShadowImage(); }), noMask);
    EXPECT_EQ(MessageOf([&] { shadow->GetComposite(); }), noMask);
    // A mask object without pixels counts as no mask. The size is still the default here, so the
    // mask is checked before the library that the default size needs is loaded.
    CQORPtr<IQORImageEditSp> empty = NewEdit();
    shadow->SetMaskImage(empty);
    EXPECT_EQ(MessageOf([&] { shadow->GetObjectImage(); }), noMask);
    EXPECT_EQ(MessageOf([&] { shadow->GetShadowMask2(); }), noMask);
}

TEST_F(ShadowAspectTest, EngineIsBuiltOnceAfterEachChange) {
    // The build count is not part of the interface, so the test reaches for the implementing
    // class.
    auto* aspect = static_cast<CQORImageEditShadow*>(shadow);
    shadow->SetMaskImage(mask);
    // Size 0 lets the engine be built without the external library, which is absent in these
    // tests; the default of 10 would raise an error at the first read.
    shadow->SetSize(0);
    shadow->SetAngle(90);
    shadow->SetDistance(3);
    shadow->SetShadowColor(0x000080);
    CQORPtr<IQORImageEditSp> composite = shadow->GetComposite();
    const std::vector<BYTE> first = Pixels(composite);
    EXPECT_EQ(Pixels(shadow->GetComposite()), first);
    EXPECT_EQ(aspect->GetBuildCount(), 1);
    // The shadow lies 3 pixels below the object.
    EXPECT_EQ(Colour(composite, square.left, square.top), 0x00FF00u);
    // At angle 90 the shadow moves straight down, from rows 5 to 8 to rows 8 to 11. Row 5 + 4 + 2
    // = 11 is its last row and row 12 is background again.
    EXPECT_EQ(Colour(composite, square.left, square.top + square.height + 2), 0x000080u);
    EXPECT_EQ(Colour(composite, square.left, square.top + square.height + 3), 0xFFFFFFu);
    EXPECT_EQ(Colour(composite, square.left - 1, square.top + 3), 0xFFFFFFu);
    // These two reads return the very objects that were given, not copies.
    EXPECT_EQ(shadow->GetObjectImage().Get(), edit.Get());
    EXPECT_EQ(shadow->GetObjectMask().Get(), mask.Get());
    EXPECT_EQ(Bounds(shadow->GetShadowMask()), (Box{square.left, square.top + 3, square.width, square.height}));
    EXPECT_EQ(aspect->GetBuildCount(), 1);
    // A change builds once more at the next read; Invalidate drops the engine.
    shadow->SetDistance(5);
    // The setter only marks the engine as out of date; the next read does the building.
    EXPECT_EQ(aspect->GetBuildCount(), 1);
    EXPECT_EQ(Bounds(shadow->GetShadowMask()), (Box{square.left, square.top + 5, square.width, square.height}));
    shadow->GetShadowMask2();
    EXPECT_EQ(aspect->GetBuildCount(), 2);
    shadow->Invalidate();
    shadow->GetShadowImage();
    EXPECT_EQ(aspect->GetBuildCount(), 3);
    // The composite kind 0 gives the composite with the shadow inside the object.
    shadow->SetCompositeKind(0);
    CQORPtr<IQORImageEditSp> inner = shadow->GetComposite();
    // With distance 5 the shadow covers rows 10 to 13, so row 11 would be shadow in the other
    // kind. Here it stays background.
    EXPECT_EQ(Colour(inner, square.left, square.top + square.height + 2), 0xFFFFFFu);
}

TEST_F(ShadowAspectTest, AFailedBuildNeverAnswersFromTheOldEngine) {
    shadow->SetMaskImage(mask);
    shadow->SetSize(0);
    shadow->SetDistance(2);
    const std::vector<BYTE> good = Pixels(shadow->GetComposite());
    CQORPtr<IQORImageEditSp> other = NewEdit();
    // One column wider than the picture is enough to make the build fail.
    FillMask(other, 31, 20, square);
    shadow->SetMaskImage(other);
    // Repeated reads matter: if a failed build cleared the mark for rebuilding, the second read
    // would return the earlier composite instead of raising.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MessageOf([&] { shadow->GetComposite(); }), "Mask size differs from object size!") << i;
    EXPECT_EQ(MessageOf([&] { shadow->GetShadowMask(); }), "Mask size differs from object size!");
    // With the cause removed the reads work again.
    shadow->SetMaskImage(mask);
    EXPECT_EQ(Pixels(shadow->GetComposite()), good);
}

// The size is left at 10, which needs the library. The expected text includes the system loader's
// own words, so it holds only where the library cannot be found.
TEST_F(ShadowAspectTest, TheBandWithoutTheLibraryRaisesAtEveryRead) {
    shadow->SetMaskImage(mask);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(MessageOf([&] { shadow->GetComposite(); }),
                  "Can't load dll 'QORAIPAP50.DLL': QORAIPAP50.DLL: cannot open shared object file: No such file or directory")
            << i;
    // The failed builds left the source picture alone, in depth and in colour.
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
    EXPECT_EQ(Colour(edit, 0, 0), 0x00FF00u);
}

TEST_F(ShadowAspectTest, ObjectWithTheAspectInUseIsReleased) {
    // The engine keeps its owner without a reference: the owner goes with its
    // last holder even while an engine exists.
    shadow->SetMaskImage(mask);
    shadow->SetSize(0);
    CQORPtr<IQORImageEditSp> composite = shadow->GetComposite();
    const int before = g_LibraryContext.GetLiveObjectCount();
    // Dropping the test's handle must free the object; a reference held by the engine would keep
    // the live count from falling.
    edit = CQORPtr<IQORImageEditSp>();
    EXPECT_LT(g_LibraryContext.GetLiveObjectCount(), before);
    // The composite is an object of its own and outlives the picture it was made from.
    EXPECT_EQ(composite->GetWidth(), 30);
}
