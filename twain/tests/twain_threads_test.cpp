// TWAIN objects together: DTWAIN's state is one for the process, so each object
// counts as one user of it (SANE ends with the last) and the objects' calls take
// turns on one lock. Several image TWAIN objects acquire on threads of their own
// from SANE's test backend while others end; an object ended between two
// acquisitions of another leaves it working.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "twain/dtwain_binding.h"
#include "twain/image_twain.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;

namespace {

// 10 x 10 mm at 50 dpi: 19.7 pixels a side, as the device rounds it.
constexpr double kDpi = 50;
constexpr double kSideMm = 10;
constexpr double kSidePixels = kSideMm / 25.4 * kDpi;

struct Factories {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> image = CQORImageFactorySp::Create(utils, encoder);
    Factories() {
        // The image-editing objects register the codecs once, before any thread.
        image->CreateImageEdit();
    }
};

// Pages DTWAIN reported done, to whichever object it notified.
std::atomic<int> g_pagesNotified{0};

// An image TWAIN object with the test device open at 50 dpi over 10 x 10 mm;
// notifying, DTWAIN calls the object from whichever thread scans.
CQORPtr<IQORImageTwainSp> OpenedObject(Factories& factories, const char* device, bool notifying = false) {
    CQORPtr<IQORImageTwainSp> object = factories.image->CreateImageTwain();
    CQORPtr<IQORTwainSp> twain = object->GetTwain();
    twain->Initialize();
    if (notifying) {
        twain->SetNotification1010Callback([](int32_t*) { ++g_pagesNotified; });
        twain->EnableMsgNotify(1);
    }
    twain->StartTwainSession(nullptr, "");
    twain->SelectSourceByName(device);
    if (twain->GetSource() == 0) ThrowTextException("no test device");
    twain->OpenSource();
    twain->SetResolution(kDpi);
    twain->SetSourceUnit(DTWAIN_CENTIMETERS);
    twain->SetAcquireArea(0, 0, 0, kSideMm / 10, kSideMm / 10);
    return object;
}

// One grey page: "" when it has the size asked for, else what went wrong.
std::string AcquireOnePage(IQORImageTwainSp* object) {
    CQORPtr<IQORTwainSp> twain = object->GetTwain();
    twain->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
    if (twain->GetAcquireStatus() != DTWAIN_TN_ACQUIREDONE)
        return "status " + std::to_string(twain->GetAcquireStatus());
    if (twain->GetNumAcquisitions() != 1 || twain->GetNumAcquiredImages(0) != 1) return "no page stored";
    CQORPtr<IQORImageEditSp> page = object->GetAcquiredImage(0, 0);
    if (page->HasImage() == 0) return "an empty picture";
    if (std::abs(page->GetWidth() - kSidePixels) > 1 || std::abs(page->GetHeight() - kSidePixels) > 1 ||
        page->GetBitsPerPixel() != 8)
        return "a picture of " + std::to_string(page->GetWidth()) + " x " + std::to_string(page->GetHeight());
    return "";
}

}  // namespace

// Each thread makes an object, scans with it and drops it, three times over, so
// that objects end (their destructors end their use of DTWAIN) while the others
// scan. The threads share the two test devices; half the objects ask for DTWAIN's
// notifications, which reach the last of them to ask, from any scanning thread,
// while the others come and go.
TEST(TwainThreads, ObjectsOnSeveralThreadsAcquireAtOnce) {
    TwainTest::UseLibrary();
    for (int threads : {2, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        TwainTest::ScanInChild([threads] {
            Factories factories;
            std::vector<std::vector<std::string>> failures(static_cast<size_t>(threads));
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&factories, &failures, t] {
                    std::vector<std::string>& mine = failures[static_cast<size_t>(t)];
                    for (int round = 0; round < 3; ++round) {
                        try {
                            CQORPtr<IQORImageTwainSp> object =
                                OpenedObject(factories, t % 2 == 0 ? "test:0" : "test:1", t % 4 < 2);
                            const std::string wrong = AcquireOnePage(object.Get());
                            if (!wrong.empty()) mine.push_back("round " + std::to_string(round) + ": " + wrong);
                        } catch (const CTextException& e) {
                            mine.push_back("round " + std::to_string(round) + ": " + e.GetText());
                        }
                    }
                });
            }
            for (std::thread& worker : workers) worker.join();
            for (int t = 0; t < threads; ++t)
                for (const std::string& failure : failures[static_cast<size_t>(t)])
                    ADD_FAILURE() << "thread " << t << ", " << failure;
            // The last object ended DTWAIN.
            EXPECT_EQ(CDTwainBinding::IsInitialized(), 0);
        });
    }
}

// On one thread: a second object made and dropped between two acquisitions of
// the first leaves the first working, and DTWAIN ends with the first.
TEST(TwainThreads, ASecondObjectEndingLeavesTheFirstWorking) {
    TwainTest::UseLibrary();
    TwainTest::ScanInChild([] {
        Factories factories;
        {
            CQORPtr<IQORImageTwainSp> first = OpenedObject(factories, "test:0");
            EXPECT_EQ(AcquireOnePage(first.Get()), "");
            {
                CQORPtr<IQORImageTwainSp> second = OpenedObject(factories, "test:1");
                EXPECT_EQ(AcquireOnePage(second.Get()), "");
            }
            EXPECT_EQ(CDTwainBinding::IsInitialized(), 1);
            EXPECT_EQ(AcquireOnePage(first.Get()), "");
            // An object that never initialised ends nothing.
            { CQORPtr<IQORImageTwainSp> bare = factories.image->CreateImageTwain(); }
            EXPECT_EQ(AcquireOnePage(first.Get()), "");
            // One that ends its use twice counts once.
            CQORPtr<IQORImageTwainSp> third = OpenedObject(factories, "test:1");
            third->GetTwain()->SysDestroy();
            third->GetTwain()->SysDestroy();
            EXPECT_EQ(AcquireOnePage(first.Get()), "");
            // Initialised again, the first still counts once.
            first->GetTwain()->Initialize();
        }
        EXPECT_EQ(CDTwainBinding::IsInitialized(), 0);
    });
}

// An object's source ends with its own SysDestroy: DTWAIN may hand the freed
// source's address to the next object that selects one, and a source kept over
// SysDestroy would then scan that object's device. It is refused instead, also
// after the object initialises again, until the object selects one of its own.
TEST(TwainThreads, ASourceKeptOverItsObjectsSysDestroyIsRefused) {
    TwainTest::UseLibrary();
    TwainTest::ScanInChild([] {
        Factories factories;
        CQORPtr<IQORImageTwainSp> first = OpenedObject(factories, "test:0");
        CQORPtr<IQORTwainSp> twain = first->GetTwain();
        twain->SysDestroy();
        CQORPtr<IQORImageTwainSp> second = OpenedObject(factories, "test:1");
        EXPECT_EQ(twain->GetSource(), 0);
        EXPECT_EQ(MessageOf([&] { twain->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0); }), "Source not available!");
        twain->Initialize();
        EXPECT_EQ(MessageOf([&] { twain->OpenSource(); }), "Source not available!");
        EXPECT_EQ(AcquireOnePage(second.Get()), "");
        twain->SelectSourceByName("test:0");
        EXPECT_NE(twain->GetSource(), 0);
        EXPECT_NE(twain->GetSource(), second->GetTwain()->GetSource());
    });
}

// What an object takes from DTWAIN belongs to the state that handed it out. An
// object that never initialised may select a source and acquire while another
// object keeps DTWAIN initialised; once that one ends DTWAIN, the selection and
// the stored acquisition are gone too (DTWAIN may give their addresses to the next
// source or array it makes, another object's device or pages), until the object
// selects again in the state that follows.
TEST(TwainThreads, WhatAnObjectTookFromAnEndedStateIsGone) {
    TwainTest::UseLibrary();
    TwainTest::ScanInChild([] {
        Factories factories;
        CQORPtr<IQORImageTwainSp> bare = factories.image->CreateImageTwain();
        CQORPtr<IQORTwainSp> twain = bare->GetTwain();
        {
            CQORPtr<IQORImageTwainSp> first = OpenedObject(factories, "test:0");
            twain->SelectSourceByName("test:0");
            ASSERT_NE(twain->GetSource(), 0);
            twain->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
            ASSERT_EQ(twain->GetNumAcquisitions(), 1);
        }
        ASSERT_EQ(CDTwainBinding::IsInitialized(), 0);
        CQORPtr<IQORImageTwainSp> second = OpenedObject(factories, "test:1");
        EXPECT_EQ(twain->GetSource(), 0);
        EXPECT_EQ(twain->IsSourceOpen(), 0);
        EXPECT_EQ(MessageOf([&] { twain->OpenSource(); }), "Source not available!");
        EXPECT_EQ(MessageOf([&] { twain->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0); }), "Source not available!");
        EXPECT_EQ(twain->GetAcquiredImageDibs(0).GetSize(), 0);
        EXPECT_EQ(bare->GetAcquiredImage(0, 0)->HasImage(), 0);
        EXPECT_EQ(AcquireOnePage(second.Get()), "");
        // A selection in the new state serves again; the second object's pages
        // outlive the bare one.
        twain->SelectSourceByName("test:0");
        EXPECT_NE(twain->GetSource(), 0);
        EXPECT_NE(twain->GetSource(), second->GetTwain()->GetSource());
        bare = nullptr;
        twain = nullptr;
        CQORPtr<IQORImageEditSp> page = second->GetAcquiredImage(0, 0);
        EXPECT_EQ(page->HasImage(), 1);
    });
}
