// The image-editing object through its interfaces: identity, factory links,
// geometry, display settings, data transfer, copies and the placement rectangle.

#include "imageedit/image_edit.h"

#include <dlfcn.h>

#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/threads_at_once.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// The texts are compared whole. They name QORImageEdit, so a test can tell the object's own
// missing link from one reported by the image factory or by the image, whose messages name
// QORImageFactory and QORImgBase.
const char* const kNeedsUtils = "This QORImageEdit object requires the QORUtilsFactory!";
const char* const kNeedsEncoder = "This QORImageEdit object requires the QOREncoderFactory!";

}  // namespace

TEST_F(ImageEditTest, FactoryMakesObjectsThatGiveTheirReferencesBack) {
    // All three counts are taken before the object exists and compared again after the inner block
    // has ended, when the smart pointers in it have given their references back. A leaked
    // reference on either side shows up as a difference.
    const int live = g_LibraryContext.GetLiveObjectCount();
    const int utilsCount = utils->GetRefCount();
    const int encoderCount = encoder->GetRefCount();
    {
        CQORPtr<IQORImageEditSp> edit = NewEdit();
        EXPECT_EQ(edit->GetRefCount(), 1);
        // Only growth is checked, not an exact number, because the object and the parts it builds
        // may each hold references to the factories.
        EXPECT_GT(utils->GetRefCount(), utilsCount);
        EXPECT_GT(encoder->GetRefCount(), encoderCount);
        // Both links are there at once: the object hands out the same factories.
        EXPECT_EQ(edit->GetUtilsFactory().Get(), utils.Get());
        EXPECT_EQ(edit->GetEncoderFactory().Get(), encoder.Get());
        // And its image has its image factory, made once and kept.
        CQORPtr<IQORImageFactorySp> own = edit->GetImageFactory();
        EXPECT_EQ(edit->GetImageEditCpp()->GetImage().GetImageFactory().Get(), own.Get());
        // Changing the utils factory must not rebuild the image factory: the image already points
        // to the first one, and a second would leave object and image with different factories.
        edit->SetUtilsFactory(CQORUtilsFactorySp::Create());
        EXPECT_EQ(edit->GetImageFactory().Get(), own.Get());
    }
    EXPECT_EQ(utils->GetRefCount(), utilsCount);
    EXPECT_EQ(encoder->GetRefCount(), encoderCount);
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST_F(ImageEditTest, FactoryWithoutLinksAsksForTheEncoderFirst) {
    struct Case {
        // Raw pointers, so the table adds no references; the fixture's smart pointers keep both
        // factories alive while the cases run.
        IQORUtilsFactorySp* utils;
        IQOREncoderFactorySp* encoder;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, nullptr, "This QORImageFactory object requires the QOREncoderFactory!"},
        {utils, nullptr, "This QORImageFactory object requires the QOREncoderFactory!"},
        {nullptr, encoder, "This QORImageFactory object requires the QORUtilsFactory!"},
    };
    const int live = g_LibraryContext.GetLiveObjectCount();
    for (const Case& c : cases) {
        CQORPtr<IQORImageFactorySp> partial = CQORImageFactorySp::Create(c.utils, c.encoder);
        // Creating the factory with a link missing succeeds; the error comes only when it is asked
        // for an image object. With both links missing the encoder's message wins, which fixes the
        // order of the two checks.
        EXPECT_EQ(MessageOf([&] { partial->CreateImageEdit(); }), c.message);
    }
    // Each partial factory is released at the end of its pass, so an equal count also shows that a
    // failed CreateImageEdit leaves no half-made object behind.
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST_F(ImageEditTest, AnswersItsInterfacesOnOneCount) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    for (int id : {1, 10, 16, 12, 20, 54, 74}) {
        // Of the ids tried, 1, 10, 12 and 16 are answered, and 20, 54 and 74 are refused. The id
        // is streamed so that a failure names it.
        EXPECT_EQ(edit->Supports(id), id == 1 || id == 10 || id == 12 || id == 16) << id;
    }
    EXPECT_EQ(MessageOf([&] { edit->QueryInterface(20); }), "Interface not available!");
    // The refused query must not have added a reference: edit is still the only holder.
    EXPECT_EQ(edit->GetRefCount(), 1);

    CQORPtr<IQORImageStandardSp> standard = edit->GetImageStandardSp();
    EXPECT_EQ(edit->GetRefCount(), 2);
    // Going to the standard interface and back must give the very same pointer, so that comparing
    // interface pointers can serve as a test of identity.
    CQORPtr<IQORImageEditSp> back = QueryInterfacePtr<IQORImageEditSp>(standard.Get());
    EXPECT_EQ(back.Get(), edit.Get());
    EXPECT_EQ(edit->GetImageEditSp().Get(), edit.Get());
    // The three are edit, standard and back. The pointer returned by GetImageEditSp in the line
    // before was a temporary, and its reference ended with that statement.
    EXPECT_EQ(edit->GetRefCount(), 3);

    CQORPtr<IQORObjectSp> object = edit->GetOwnerObject();
    // Whichever interface one starts from, the same C++ object is behind it.
    EXPECT_EQ(object->GetImplementation(), edit->GetImageEditCpp());
    EXPECT_EQ(standard->GetImageEditCpp(), edit->GetImageEditCpp());
    EXPECT_EQ(edit->GetVersion(), "5.0.5.6");
}

TEST_F(ImageEditTest, MissingFactoriesRaiseTheirMessagesAndLinkLater) {
    // Creation accepts a null link. Calls that need the utils factory then raise the message, and
    // they go on doing so until the link is set.
    CQORPtr<IQORImageEditSp> edit = CQORImageEditSp::Create(nullptr, encoder);
    EXPECT_EQ(MessageOf([&] { edit->GetUtilsFactory(); }), kNeedsUtils);
    EXPECT_EQ(MessageOf([&] { edit->GetImageFactory(); }), kNeedsUtils);
    EXPECT_EQ(MessageOf([&] { edit->CreateCopy(); }), kNeedsUtils);
    // The placement rectangle is plain arithmetic on its arguments, yet it is returned as a
    // rectangle object, and the call needs the utils factory even though no image is involved.
    EXPECT_EQ(MessageOf([&] { edit->GetPlacementRect(0, 0, 80, 80, 800, 600, 1, 4, 3); }), kNeedsUtils);
    // This is a reference into the object, so it is valid only while edit is held. The image keeps
    // its own link to the image factory and reports its absence with its own message.
    CQORImg& image = edit->GetImageEditCpp()->GetImage();
    EXPECT_EQ(MessageOf([&] { image.GetImageFactory(); }), "This QORImgBase object requires the QORImageFactory!");
    // The second link hands the image factory to the image.
    edit->SetUtilsFactory(utils);
    EXPECT_EQ(image.GetImageFactory().Get(), edit->GetImageFactory().Get());

    CQORPtr<IQORImageEditSp> noEncoder = CQORImageEditSp::Create(utils, nullptr);
    EXPECT_EQ(MessageOf([&] { noEncoder->GetEncoderFactory(); }), kNeedsEncoder);
    // The image factory needs both links, so with the encoder missing the same call reports the
    // encoder instead of the utils factory.
    EXPECT_EQ(MessageOf([&] { noEncoder->GetImageFactory(); }), kNeedsEncoder);
}

TEST_F(ImageEditTest, AspectGettersHandOutTheSamePointersWithoutReferences) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // These getters return plain pointers to parts of the object. The caller must not release them
    // and must keep edit alive while using them; the count of 1 at the end shows that no reference
    // was added.
    EXPECT_EQ(edit->GetColor(), edit->GetColor());
    EXPECT_EQ(edit->GetImageProcessing(), edit->GetImageProcessing());
    EXPECT_EQ(edit->GetFileFormatSettings(), edit->GetFileFormatSettings());
    EXPECT_EQ(edit->GetPalette(), edit->GetPalette());
    EXPECT_EQ(edit->GetMask(), edit->GetMask());
    // The two types are different, so both pointers go through void* to be compared as addresses:
    // the parts are separate objects.
    EXPECT_NE(static_cast<void*>(edit->GetColor()), static_cast<void*>(edit->GetImageProcessing()));
    EXPECT_EQ(edit->GetRefCount(), 1);
}

TEST_F(ImageEditTest, InstanceHandleIsTheLibraryContexts) {
    CQORPtr<IQORImageEditSp> first = NewEdit();
    CQORPtr<IQORImageEditSp> second = NewEdit();
    // The handle belongs to the library context and not to the object, so it is shared by the
    // whole process. It is saved here and put back at the end so that later tests do not run with
    // a null module.
    Platform::HINSTANCE saved = first->GetInstanceHandle();
    first->SetInstanceHandle(nullptr);
    EXPECT_EQ(second->GetInstanceHandle(), nullptr);
    EXPECT_EQ(g_LibraryContext.GetModuleInstance(), nullptr);
    first->SetInstanceHandle(saved);
}

// Pictures on different threads are independent, the library's module included:
// eight objects, one call each at once (the first of the process when the test runs
// alone, as CTest runs it), leave the module and the mouse pointers as one of the
// calls left them.
TEST_F(ImageEditTest, InstanceHandlesSetOnEightThreadsAtOnce) {
    constexpr int kThreads = 8;
    const Platform::HINSTANCE saved = g_LibraryContext.GetModuleInstance();
    // A null file name makes dlopen return a handle for the running program, which gives a valid
    // module that differs from the null one.
    void* program = dlopen(nullptr, RTLD_NOW);
    std::vector<CQORPtr<IQORImageEditSp>> edits;
    // The objects are made one after another beforehand, so that the handle calls are what runs at
    // the same time.
    for (int t = 0; t < kThreads; ++t) edits.push_back(NewEdit());
    for (int round = 0; round < 20; ++round) {
        // Odd threads set the program and even ones set null, four of each, so a round may end
        // with either value. Repeating the round gives the threads more chances to interleave.
        QOR::Testing::OnThreadsAtOnce(kThreads, [&](int t) { edits[t]->SetInstanceHandle(t % 2 ? program : nullptr); });
        const Platform::HINSTANCE module = edits[0]->GetInstanceHandle();
        EXPECT_TRUE(module == program || module == nullptr);
        // The context and the mouse pointers must agree on the winner. One call's module with
        // another call's pointers would mean that two updates were mixed.
        EXPECT_EQ(g_MousePointers->GetModule(), module);
        const auto cursors = g_MousePointers->GetCursors();
        // The table has its 24 entries whichever module won; an entry may be null, which is why
        // the loop checks before asking for a cursor's module.
        EXPECT_EQ(cursors.size(), 24u);
        // The program's module holds no pointers of its own: only the system's are set.
        for (const auto& [key, cursor] : cursors) {
            if (cursor != nullptr) {
                EXPECT_EQ(Platform::GetCursorModule(cursor), nullptr) << key;
            }
        }
    }
    // The old module goes back before dlclose, so the library context never refers to a handle
    // that has been closed.
    edits[0]->SetInstanceHandle(saved);
    dlclose(program);
}

TEST_F(ImageEditTest, PlacementFitsTheGeneratorsPictures) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    struct Case {
        int x, y, width, height, imageWidth, imageHeight, proportional, alignment, stretch;
        RECT expected;
    };
    // In the first case 80 * 600 / 800 is 60, the expected height is 59, and (80 - 59) / 2 gives a
    // top of 10 and a bottom of 69. In the 8100 x 50 case 80 * 50 / 8100 is 0, the height becomes
    // -1, and the bottom of 39 lies above the top of 40. The unstretched 10 x 10 picture spans 9:
    // alignment 4 centres it, 10 + (100 - 9) / 2 = 55, and alignment 8 puts it at the far corner,
    // 10 + 100 - 9 = 101.
    const Case cases[] = {
        // The generator's call at 80 and 600: 80 x 59, 59 x 80, 80 x 80, 600 x 449.
        {0, 0, 80, 80, 800, 600, 1, 4, 3, {0, 10, 80, 69}},
        {0, 0, 80, 80, 600, 800, 1, 4, 3, {10, 0, 69, 80}},
        {0, 0, 80, 80, 500, 500, 1, 4, 3, {0, 0, 80, 80}},
        {0, 0, 600, 600, 800, 600, 1, 4, 3, {0, 75, 600, 524}},
        // A picture wider than 81 times its height ends with a height of 0 or -1.
        {0, 0, 80, 80, 8100, 50, 1, 4, 3, {0, 40, 80, 39}},
        // Without stretching the picture keeps its size; the target's origin counts.
        {10, 20, 100, 50, 10, 10, 0, 4, 0, {55, 40, 64, 49}},
        {10, 20, 100, 50, 10, 10, 0, 8, 0, {101, 61, 110, 70}},
        // Stretched without the proportion: the whole target.
        {0, 0, 80, 80, 800, 600, 0, 4, 3, {0, 0, 80, 80}},
    };
    for (const Case& c : cases) {
        CQORPtr<IQORRectSp> r = edit->GetPlacementRect(c.x, c.y, c.width, c.height, c.imageWidth, c.imageHeight,
                                                       c.proportional, c.alignment, c.stretch);
        EXPECT_EQ(r->GetLeft(), c.expected.left) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(r->GetTop(), c.expected.top) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(r->GetRight(), c.expected.right) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(r->GetBottom(), c.expected.bottom) << c.imageWidth << "x" << c.imageHeight;
        // The caller holds the only reference, so the rectangle goes away with r and the object
        // keeps no link to it.
        EXPECT_EQ(r->GetRefCount(), 1);
    }
    CQORPtr<IQORImageStandardSp> standard = edit->GetImageStandardSp();
    // The standard interface gives the same result as the edit interface: 59 is the height from
    // the first case.
    EXPECT_EQ(standard->GetPlacementRect(0, 0, 80, 80, 800, 600, 1, 4, 3)->GetHeight(), 59);
}

TEST_F(ImageEditTest, ClearEmptiesTheImageAndTheWorldRectangle) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORImageEdit* cpp = edit->GetImageEditCpp();
    EXPECT_EQ(edit->HasImage(), 0);
    ASSERT_EQ(edit->Create(640, 480, 24), 1);
    EXPECT_EQ(edit->HasImage(), 1);
    // The world rectangle follows the image until a caller sets one: its top takes the height and
    // its right side the width, and Clear brings both back to 0.
    EXPECT_EQ(cpp->GetWorldRect().top, 480.0);
    EXPECT_EQ(cpp->GetWorldRect().right, 640.0);

    edit->Clear();
    EXPECT_EQ(edit->HasImage(), 0);
    EXPECT_EQ(edit->GetWidth(), 0);
    EXPECT_EQ(edit->GetImageMemory(), nullptr);
    EXPECT_EQ(cpp->GetWorldRect().top, 0.0);
    EXPECT_EQ(cpp->GetWorldRect().right, 0.0);

    // A rectangle the caller chose survives later changes.
    cpp->SetWorldRect(Platform::RECTD{1, 2, 3, 4});
    ASSERT_EQ(edit->Create(10, 10, 8), 1);
    // Had the rectangle followed the new 10 x 10 image, its top would be 10.
    EXPECT_EQ(cpp->GetWorldRect().top, 2.0);
}

TEST_F(ImageEditTest, DisplaySettingsStartAtTheDrawersDefaults) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // The copy tests lean on these values: an alignment or tag of 0 in a copy proves that the
    // setting was not carried over only because 0 is the start value.
    EXPECT_EQ(edit->GetStretchMode(), 0);
    EXPECT_EQ(edit->GetAlignment(), 0);
    EXPECT_EQ(edit->GetProportional(), 0);
    EXPECT_EQ(edit->GetBackColor(), 0xF0F0F0u);
    EXPECT_EQ(edit->GetFillBackground(), 1);
    EXPECT_EQ(edit->GetDrawMode(), 0);
    EXPECT_EQ(edit->GetUseCache(), 1);
    EXPECT_EQ(edit->GetUseDrawDib(), 1);
    EXPECT_EQ(edit->GetTransparentColor(), 0xFFFFFFu);
    EXPECT_EQ(edit->GetIgnoreClipping(), 0);
    EXPECT_EQ(edit->GetOverlayMode(), 0);
    EXPECT_EQ(edit->IsAdvancedProcessingEnabled(), 0);
    EXPECT_EQ(edit->GetTag(), 0);
    EXPECT_EQ(edit->GetLastSaveSize(), 0);
    EXPECT_EQ(edit->GetDetectByExtension(), 1);
}

// Counts the notifications it is given.
class CountingListener : public IQORImageEditListener {
public:
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    int Progress(double) override { return 1; }
    void ImageChanged() override { ++changes; }
    // The counters are public and only ever grow, so a test reads them directly and compares
    // running totals.
    int begins = 0, ends = 0, changes = 0;
};

TEST_F(ImageEditTest, DrawModeFiveOrSixSwitchesTheDrawerOver) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CountingListener listener;
    edit->AddNotificationListener(&listener);
    // Background fill is set to 1 and the cache to 0, the opposite of what mode 5 forces, so that
    // the switch is visible. The draw-DIB setting already starts at 1.
    edit->SetFillBackground(1);
    edit->SetUseCache(0);
    edit->SetDrawMode(5);
    EXPECT_EQ(edit->GetDrawMode(), 5);
    EXPECT_EQ(edit->GetFillBackground(), 0);
    EXPECT_EQ(edit->GetUseCache(), 1);
    EXPECT_EQ(edit->GetUseDrawDib(), 0);
    // The listener was added before the two setters above, so a total of 1 also shows that those
    // setters announce nothing.
    EXPECT_EQ(listener.changes, 1);
    // The same mode again announces nothing; another mode does.
    edit->SetDrawMode(5);
    EXPECT_EQ(listener.changes, 1);
    edit->SetFillBackground(1);
    edit->SetDrawMode(2);
    // Mode 2 leaves the display settings alone: the fill switched on by hand while in mode 5 is
    // still on.
    EXPECT_EQ(edit->GetFillBackground(), 1);
    EXPECT_EQ(listener.changes, 2);
    // The listener is a local declared after edit and is therefore destroyed first. Taking it off
    // the list keeps the object from holding a pointer to a dead listener.
    edit->RemoveNotificationListener(&listener);
}

TEST_F(ImageEditTest, ImageDataMustFitItsGeometry) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    std::vector<BYTE> data(3000, 7);
    // 100 x 10 pixels of 3 bytes need 3000 bytes, so 2999 is one too few. The message continues
    // after the tested part, and rfind with position 0 checks only that it starts with this text.
    const std::string message = MessageOf([&] { edit->SetImageData(data.data(), 2999, 100, 10, 24); });
    EXPECT_EQ(message.rfind("Invalid Image Size! The specified size does not fit to the imagedata.", 0), 0u);
    EXPECT_EQ(edit->HasImage(), 0);
    edit->SetImageData(data.data(), 3000, 100, 10, 24);
    EXPECT_EQ(Pixels(edit), data);

    // A block the image refuses stays the caller's; one it takes is its own.
    const size_t blocks = Platform::GlobalBlockCount();
    // A 4 x 4 picture with 8 bits per pixel needs 16 bytes; the block has 10.
    Platform::HGLOBAL refused = Block(std::vector<BYTE>(10, 1));
    EXPECT_NE(MessageOf([&] { edit->AttachGlobalMemory(refused, 10, 4, 4, 8); }), "(no exception)");
    EXPECT_TRUE(Platform::GlobalIsBlock(refused));
    // The failed attach leaves the earlier picture in place, still 100 wide, and the caller frees
    // the refused block itself.
    EXPECT_EQ(edit->GetWidth(), 100);
    Platform::GlobalFree(refused);
    edit->AttachGlobalMemory(Block(std::vector<BYTE>(16, 9)), 16, 4, 4, 8);
    EXPECT_EQ(edit->GetWidth(), 4);
    edit->Clear();
    // The starting count included the 3000-byte picture. The refused block was freed by hand and
    // the 16-byte block now belonged to the image, so neither is left and the total is one lower.
    EXPECT_EQ(Platform::GlobalBlockCount(), blocks - 1);  // the 3000-byte picture went with Clear
}

TEST_F(ImageEditTest, CreateReportsBadSizesThroughItsResult) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // Unlike SetImageData, Create does not throw for bad arguments: it returns 0, and the reason
    // is read from the image's error text.
    EXPECT_EQ(edit->Create(0, 10, 24), 0);
    EXPECT_EQ(edit->Create(-5, -5, 24), 0);
    EXPECT_STREQ(edit->GetImageEditCpp()->GetImage().GetErrorText(), "Invalid Size!");
    EXPECT_EQ(edit->Create(10, 10, 7), 0);
    EXPECT_STREQ(edit->GetImageEditCpp()->GetImage().GetErrorText(), "Invalid bits per pixel value!");
    EXPECT_EQ(edit->HasImage(), 0);
}

TEST_F(ImageEditTest, CopyCarriesPixelsMasksAndDisplaySettingsButNotSaveSettings) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    FillPalette(source, 6, 4);
    // One mask byte per pixel, 6 x 4 = 24. The largest value is 10 * 23 = 230, so every byte is
    // different and a shifted or shortened copy would be noticed.
    std::vector<BYTE> mask(24);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<BYTE>(10 * i);
    ASSERT_EQ(source->GetMask()->AttachMask(Block(mask), 24), 1);
    // The second mask has its own size, 3 x 2 = 6 bytes, independent of the picture's.
    source->GetMask()->SetMask2Width(3);
    source->GetMask()->SetMask2Height(2);
    ASSERT_EQ(source->GetMask()->AttachMask2(Block({1, 2, 3, 4, 5, 6}), 6), 1);
    // Each value set from here on differs from the object's start value; otherwise a setting that
    // was not copied would look the same as one that was.
    source->SetBackColor(0x123456);
    source->SetFillBackground(0);
    source->SetOverlayMode(3);
    source->SetDrawMode(2);
    source->SetTransparentColor(0x00FF00);
    source->SetDpiX(300);
    source->SetDpiY(150);
    source->SetAdvancedProcessingEnabled(1);
    source->SetAlignment(4);
    source->SetTag(9);
    source->GetFileFormatSettings()->SetJpegQuality(90);
    source->GetFileFormatSettings()->SetApplyFormatDefaults(0);

    CQORPtr<IQORImageEditSp> copy = source->CreateCopy();
    ASSERT_NE(copy.Get(), source.Get());
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(Pixels(copy), Pixels(source));
    // Equal pixels at different addresses: the copy owns its own memory, and the first mask is
    // checked in the same way below.
    EXPECT_NE(copy->GetImageMemory(), source->GetImageMemory());
    EXPECT_EQ(copy->GetBitsPerPixel(), 8);
    ASSERT_EQ(copy->GetMask()->GetMaskSize(), 24);
    EXPECT_EQ(std::vector<BYTE>(copy->GetMask()->GetMask(), copy->GetMask()->GetMask() + 24), mask);
    EXPECT_NE(copy->GetMask()->GetMask(), source->GetMask()->GetMask());
    EXPECT_EQ(copy->GetMask()->GetMask2Width(), 3);
    ASSERT_EQ(copy->GetMask()->GetMask2Size(), 6);
    EXPECT_EQ(copy->GetMask()->GetMask2()[5], 6);
    EXPECT_EQ(copy->GetBackColor(), 0x123456u);
    EXPECT_EQ(copy->GetFillBackground(), 0);
    EXPECT_EQ(copy->GetOverlayMode(), 3);
    EXPECT_EQ(copy->GetDrawMode(), 2);
    EXPECT_EQ(copy->GetTransparentColor(), 0x00FF00u);
    EXPECT_EQ(copy->GetDpiX(), 300);
    EXPECT_EQ(copy->GetDpiY(), 150);
    EXPECT_EQ(copy->IsAdvancedProcessingEnabled(), 1);
    ASSERT_EQ(copy->GetPalette()->GetCount(), 4);
    // Colours have red in the lowest byte, as in a Windows COLORREF, so 0xFF0000 is blue.
    EXPECT_EQ(copy->GetPalette()->GetEntry(2), 0xFF0000u);
    // Neither the drawer's placement, the tag nor the save settings travel.
    EXPECT_EQ(copy->GetAlignment(), 0);
    EXPECT_EQ(copy->GetTag(), 0);
    // The source was set to 90; 60 is what a new object starts with.
    EXPECT_EQ(copy->GetFileFormatSettings()->GetJpegQuality(), 60);
    EXPECT_EQ(copy->GetFileFormatSettings()->GetApplyFormatDefaults(), 1);

    // The copy is independent.
    static_cast<BYTE*>(copy->GetImageMemory())[0] = 3;
    // The copy's first pixel has just been changed to 3; with shared memory the source would show
    // it too.
    EXPECT_EQ(static_cast<BYTE*>(source->GetImageMemory())[0], 0);
}

TEST_F(ImageEditTest, CopyOfAnObjectInDrawModeFiveEndsWithoutBackgroundFill) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    FillRgb(source, 2, 2);
    source->SetDrawMode(5);
    // These three settings are changed after the mode, so the source contradicts what mode 5
    // forces. In the copy the mode's values win: fill 0, draw-DIB 0 and cache 1.
    source->SetFillBackground(1);
    source->SetUseCache(0);
    source->SetUseDrawDib(1);
    CQORPtr<IQORImageEditSp> copy = source->CreateCopy();
    EXPECT_EQ(copy->GetDrawMode(), 5);
    EXPECT_EQ(copy->GetFillBackground(), 0);
    EXPECT_EQ(copy->GetUseDrawDib(), 0);
    EXPECT_EQ(copy->GetUseCache(), 1);
}

TEST_F(ImageEditTest, CopyWithoutImageKeepsPaletteAndSettingsOnly) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    FillPalette(source, 3, 3);
    source->SetBackColor(0xABCDEF);
    // The argument 0 leaves the pixels out, while the palette, which also belongs to the image,
    // still comes along.
    CQORPtr<IQORImageEditSp> copy = source->CreateCopyEx(0);
    EXPECT_EQ(copy->HasImage(), 0);
    EXPECT_EQ(copy->GetBackColor(), 0xABCDEFu);
    ASSERT_EQ(copy->GetPalette()->GetCount(), 4);
    EXPECT_EQ(copy->GetPalette()->GetEntry(0), 0x0000FFu);
}

TEST_F(ImageEditTest, CopyOfAnEmptyImageFailsWithoutLeavingBlocks) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    // Both counts are taken with the empty source in place. When the copy fails, the new object
    // and its memory must be released on the way out, or one of the counts would stay higher.
    const size_t blocks = Platform::GlobalBlockCount();
    const int live = g_LibraryContext.GetLiveObjectCount();
    EXPECT_EQ(MessageOf([&] { source->CreateCopy(); })
                  .rfind("Invalid Image Size! The specified size does not fit to the imagedata.", 0),
              0u);
    EXPECT_EQ(Platform::GlobalBlockCount(), blocks);
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST_F(ImageEditTest, CreateLikeTakesTheOthersSettingsNotItsPixels) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    FillPalette(source, 3, 3);
    source->SetTransparentColor(0x010203);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // Size and depth come from the arguments, so the 3 x 3 source becomes a 5 x 2 picture here: 10
    // bytes, all 0, with the source's four palette entries.
    edit->CreateLike(source, 5, 2, 8);
    EXPECT_EQ(edit->GetWidth(), 5);
    EXPECT_EQ(edit->GetHeight(), 2);
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(10, 0));
    EXPECT_EQ(edit->GetTransparentColor(), 0x010203u);
    EXPECT_EQ(edit->GetPalette()->GetCount(), 4);
}

TEST_F(ImageEditTest, AttachImageOfCopiesPixelsAndPalette) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORImageStandardSp> standard = source->GetImageStandardSp();
    // An empty source is an ordinary result of 0, whereas a null source, further down, raises an
    // exception and leaves the picture already held unchanged.
    EXPECT_EQ(edit->AttachImageOf(standard), 0);
    FillPalette(source, 4, 2);
    EXPECT_EQ(edit->AttachImageOf(standard), 1);
    EXPECT_EQ(Pixels(edit), Pixels(source));
    EXPECT_EQ(edit->GetPalette()->GetEntry(1), 0x00FF00u);
    EXPECT_EQ(MessageOf([&] { edit->AttachImageOf(nullptr); }), "Invalid Parameter!");
    EXPECT_EQ(Pixels(edit), Pixels(source));
}

TEST_F(ImageEditTest, DataTransferHandsBlocksToTheCaller) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // Without an image there is nothing to copy, and the call answers null instead of raising an
    // error.
    EXPECT_EQ(edit->GetImageDataCopy(), nullptr);
    FillRgb(edit, 3, 2);
    CGlobalHandle copy(edit->GetImageDataCopy());
    // 3 x 2 pixels of 3 bytes give 18 bytes, with each row of 9 bytes following the last without
    // padding.
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(copy.Get()), static_cast<BYTE*>(copy.Get()) + 18), Pixels(edit));

    CGlobalHandle dib(edit->CreateDib());
    ASSERT_NE(dib.Get(), nullptr);
    // A DIB begins with its header's 32-bit size, low byte first, so the first byte alone shows
    // 40.
    EXPECT_EQ(static_cast<const BYTE*>(dib.Get())[0], 40);  // the header's size

    CGlobalHandle detached(edit->DetachImageMemory());
    EXPECT_NE(detached.Get(), nullptr);
    EXPECT_EQ(edit->GetImageMemory(), nullptr);
    // Detaching gives the memory to the caller but keeps the geometry, so a width other than 0
    // does not prove that there are pixels.
    EXPECT_EQ(edit->GetWidth(), 3);
}

TEST_F(ImageEditTest, EncodeBufferSizeIsComputedWithoutOverflow) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // 66560 is the fixed part, returned even without an image; a picture adds 3 bytes per pixel,
    // so 10 x 10 adds 300.
    EXPECT_EQ(edit->GetEncodeBufferSize(), 66560);
    FillRgb(edit, 10, 10);
    EXPECT_EQ(edit->GetEncodeBufferSize(), 300 + 66560);
    // 40000 x 20000 pixels would need 2.4 GB as RGB: refused before any allocation.
    ASSERT_EQ(edit->Create(40000, 20000, 1), 1);
    // 40000 * 20000 * 3 is 2,400,000,000, above the 2,147,483,647 a signed 32-bit int can hold. At
    // 1 bit per pixel the picture itself needs only about 100 MB, so it can be created.
    EXPECT_EQ(MessageOf([&] { edit->GetEncodeBufferSize(); }), "Error saving to memory!");
    // The array save needs no such size: it fails where the save itself does (the
    // picture as 24 bits for JPEG), and leaves the array empty.
    CArraySimple<unsigned char> bytes(std::vector<unsigned char>{1, 2});
    EXPECT_EQ(MessageOf([&] { edit->SaveToArray(bytes, 4); }), "Error converting Image! Out of memory!");
    // The array started with two bytes, so a size of 0 shows that the failed save emptied it and
    // left no old content to be taken for a result.
    EXPECT_EQ(bytes.GetSize(), 0);
}

TEST_F(ImageEditTest, CastObjectReachesTheImageInterfaces) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORCastSp> cast = utils->CreateCast();
    CQORPtr<IQORObjectSp> object = edit->GetOwnerObject();
    EXPECT_TRUE(cast->IsImageEdit(object.Get()));
    EXPECT_TRUE(cast->IsImageStandard(object.Get()));
    // The baseline is taken while object is already held, so the test need not know what that
    // reference costs. The two casts then add exactly one each, and the end of the block gives
    // both back.
    int count = edit->GetRefCount();
    {
        CQORPtr<IQORImageStandardSp> standard = cast->ToImageStandard(object.Get());
        CQORPtr<IQORImageEditSp> same = cast->ToImageEdit(object.Get());
        EXPECT_EQ(same.Get(), edit.Get());
        EXPECT_EQ(standard->GetImageEditCpp(), edit->GetImageEditCpp());
        EXPECT_EQ(edit->GetRefCount(), count + 2);
    }
    EXPECT_EQ(edit->GetRefCount(), count);
}
