// Acquisition through the TWAIN object from SANE's test backend: the store of the
// last acquisition, its DIBs freed once by the next acquire call, and the message
// hook of modeless acquisitions.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "platform/message_hooks.h"
#include "twain/dtwain_binding.h"
#include "twain/tests/twain_test_support.h"
#include "twain/twain.h"

using namespace QOR;

namespace {

class TwainAcquire : public ::testing::Test {
protected:
    void SetUp() override {
        TwainTest::UseLibrary();
        twain_.Initialize();
        twain_.StartTwainSession(nullptr, "");
    }
    // test:0 at 100 dpi over a 10 x 20 mm area.
    void OpenTestSource() {
        ASSERT_NE(twain_.SelectSourceByName("test:0"), nullptr);
        twain_.OpenSource();
        twain_.SetResolution(100);
        twain_.SetSourceUnit(DTWAIN_CENTIMETERS);
        twain_.SetAcquireArea(0, 0, 1, 2);
    }
    CQORTwain twain_;
};

}  // namespace

TEST_F(TwainAcquire, AcquireCallsNeedASourceAndCheckTheFileType) {
    CQORTwain& t = twain_;
    const std::vector<std::function<void()>> calls = {
        [&] { t.AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0); }, [&] { t.AcquireBuffered(DTWAIN_PT_GRAY, 1, 0, 0, 0); },
        [&] { t.AcquireFile("x.bmp", DTWAIN_FF_BMP, 0, DTWAIN_PT_GRAY, 1, 0, 0); },
        [&] { t.AcquireFileEx(CArrayString(std::vector<std::string>{"x.bmp"}), DTWAIN_FF_BMP, 0, 1, 1, 0, 0); },
        [&] { t.GetMaxAcquisitions(); }, [&] { t.SetMaxAcquisitions(1); }, [&] { t.GetNumAcquisitions(); },
        [&] { t.GetNumAcquiredImages(0); }, [&] { t.GetCurrentAcquiredImageDib(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(MessageOf(calls[i]), "Source not available!") << i;
    // The store needs no source: nothing in it.
    EXPECT_EQ(t.GetAcquiredImageDib(0, 0), nullptr);
    EXPECT_EQ(t.GetAcquiredImageDibs(0).GetSize(), 0);
    EXPECT_EQ(t.GetAcquireStatus(), 0);

    OpenTestSource();
    const std::string sourceMode = "You can just use the source file formats when using the source mode!";
    EXPECT_EQ(MessageOf([&] { t.AcquireFile("x.tif", 11, 0x20, DTWAIN_PT_GRAY, 1, 0, 0); }), sourceMode);
    EXPECT_EQ(MessageOf([&] { t.AcquireFileEx(CArrayString(std::vector<std::string>{"x"}), 11, 0x21, 1, 1, 0, 0); }),
              sourceMode);
    EXPECT_EQ(t.GetAcquireStatus(), 0);
}

TEST_F(TwainAcquire, StoreHoldsTheLastAcquisitionAndFreesItOnce) {
    TwainTest::ScanInChild([&] {
        OpenTestSource();
        CQORTwain& t = twain_;
        t.EnableFeeder(1);
        t.AcquireNative(DTWAIN_PT_GRAY, 2, 0, 0);
        EXPECT_EQ(t.GetAcquireStatus(), DTWAIN_TN_ACQUIREDONE);
        ASSERT_EQ(t.GetNumAcquisitions(), 1);
        ASSERT_EQ(t.GetNumAcquiredImages(0), 2);
        EXPECT_EQ(MessageOf([&] { t.GetNumAcquiredImages(1); }), "Acquisition index out of bounds!");
        EXPECT_EQ(MessageOf([&] { t.GetNumAcquiredImages(-1); }), "Acquisition index out of bounds!");
        CArraySimple<qlong> dibs = t.GetAcquiredImageDibs(0);
        ASSERT_EQ(dibs.GetSize(), 2);
        EXPECT_EQ(Platform::GlobalHandleFromUInt32(static_cast<uint32_t>(dibs.GetData()[1])), t.GetAcquiredImageDib(0, 1));
        // 10 x 20 mm at 100 dpi, grey.
        TwainTest::Dib dib = TwainTest::ReadDib(t.GetAcquiredImageDib(0, 0));
        EXPECT_NEAR(dib.width, 1000 / 25.4, 1);
        EXPECT_NEAR(dib.height, 2000 / 25.4, 1);
        EXPECT_EQ(dib.bits, 8);
        // Block counts from here: the two DIBs are the store's.
        const size_t withTwo = Platform::GlobalBlockCount();

        // The next call frees them first, also when it fails.
        t.AcquireNative(DTWAIN_PT_RGB, 1, 0, 0);
        EXPECT_EQ(Platform::GlobalBlockCount(), withTwo - 1);
        ASSERT_EQ(t.GetNumAcquiredImages(0), 1) << t.GetAcquireStatus();
        Platform::HGLOBAL second = t.GetAcquiredImageDib(0, 0);
        EXPECT_EQ(TwainTest::ReadDib(second).bits, 24);
        EXPECT_NE(MessageOf([&] { t.AcquireFile("/nonexistent/dir/x.bmp", DTWAIN_FF_BMP, 0, 1, 1, 0, 0); }), "");
        EXPECT_EQ(Platform::GlobalBlockCount(), withTwo - 2);
        EXPECT_EQ(t.GetNumAcquisitions(), 0);
        EXPECT_EQ(t.GetNumAcquiredImages(5), 0);
        EXPECT_EQ(t.GetAcquiredImageDibs(0).GetSize(), 0);
        // A buffered acquisition is stored the same way; the destructor frees it.
        t.AcquireBuffered(DTWAIN_PT_BW, 1, 0, 0, 0);
        EXPECT_EQ(t.GetNumAcquiredImages(0), 1);
        EXPECT_EQ(Platform::GlobalBlockCount(), withTwo - 1);
        t.SetMaxAcquisitions(7);
        EXPECT_EQ(t.GetMaxAcquisitions(), 7);
    });
}

// SysDestroy frees the stored pages before DTWAIN's arrays end, as destruction
// does: no DIB is left behind and the store is empty.
TEST_F(TwainAcquire, SysDestroyFreesTheStoredPages) {
    TwainTest::ScanInChild([&] {
        OpenTestSource();
        const size_t before = Platform::GlobalBlockCount();
        twain_.AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
        ASSERT_EQ(twain_.GetNumAcquiredImages(0), 1);
        // The store's DIB and the library's copy of the last page.
        EXPECT_EQ(Platform::GlobalBlockCount(), before + 2);
        twain_.SysDestroy();
        EXPECT_EQ(Platform::GlobalBlockCount(), before);
        EXPECT_EQ(twain_.GetAcquisitions().GetCount(), 0);
        EXPECT_EQ(twain_.GetAcquiredImageDibs(0).GetSize(), 0);
        // The source went with DTWAIN's use: the counts that need one say so.
        EXPECT_EQ(MessageOf([&] { twain_.GetNumAcquisitions(); }), "Source not available!");
        EXPECT_EQ(MessageOf([&] { twain_.GetNumAcquiredImages(0); }), "Source not available!");
    });
}

TEST_F(TwainAcquire, ModelessAcquisitionsInstallTheMessageHook) {
    TwainTest::ScanInChild([&] {
        OpenTestSource();
        CQORTwain& t = twain_;
        int hooks = Platform::GetHookCount();
        t.AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
        EXPECT_EQ(Platform::GetHookCount(), hooks);
        t.SetTwainMode(0);  // DTWAIN's modeless mode
        t.AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
        EXPECT_EQ(Platform::GetHookCount(), hooks + 1);
        // Modeless acquisitions stay with DTWAIN, not in the store; the hook is replaced, not added.
        EXPECT_EQ(t.GetAcquiredImageDib(0, 0), nullptr);
        t.AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
        EXPECT_EQ(Platform::GetHookCount(), hooks + 1);
        // Messages of this thread pass through the hook to DTWAIN and on.
        Platform::PostMessage(nullptr, 0x400, 1, 2);
        Platform::MSG message{};
        EXPECT_TRUE(Platform::PeekMessage(&message, true));
        EXPECT_EQ(message.message, 0x400u);
        t.CloseSource();
        EXPECT_EQ(Platform::GetHookCount(), hooks);
    });
}
