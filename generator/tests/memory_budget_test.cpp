// The memory budget the gallery's workers share: reservations never hold more than
// the budget, one larger than it runs alone, a picture's estimate covers what its
// work takes, and a run of large pictures on several workers peaks as one worker's.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "generator/gallery_job.h"
#include "generator/gallery_pictures.h"
#include "generator/memory_budget.h"
#include "generator/picture_cost.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChild;
namespace fs = std::filesystem;

namespace {

// Threads that each reserve a size for a moment: the most bytes held at once, and
// whether one larger than the budget ran beside another.
struct Held {
    int64_t mostBytes = 0;
    bool largeBesideAnother = false;
};
Held ReserveOnThreads(CMemoryBudget& budget, const std::vector<int64_t>& sizes) {
    std::mutex lock;
    int holders = 0, largeHolders = 0;
    int64_t bytes = 0;
    Held held;
    std::vector<std::thread> threads;
    for (int64_t size : sizes) {
        threads.emplace_back([&, size] {
            const CMemoryReservation reservation(&budget, size);
            const bool large = size > budget.GetBytes();
            {
                std::lock_guard<std::mutex> hold(lock);
                ++holders;
                largeHolders += large ? 1 : 0;
                bytes += std::min(size, budget.GetBytes());
                held.mostBytes = std::max(held.mostBytes, bytes);
                if (largeHolders > 0 && holders > 1) held.largeBesideAnother = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard<std::mutex> hold(lock);
            --holders;
            largeHolders -= large ? 1 : 0;
            bytes -= std::min(size, budget.GetBytes());
        });
    }
    for (std::thread& t : threads) t.join();
    return held;
}

}  // namespace

TEST(MemoryBudget, ReservationsStayWithinItAndALargerOneRunsAlone) {
    CMemoryBudget budget(100);
    const Held small = ReserveOnThreads(budget, std::vector<int64_t>(12, 30));
    EXPECT_LE(small.mostBytes, 100);
    EXPECT_GE(small.mostBytes, 60);  // three fit at once; the threads overlap
    const Held large = ReserveOnThreads(budget, {500, 30, 500, 30, 30, 500, 30});
    EXPECT_LE(large.mostBytes, 100);
    EXPECT_FALSE(large.largeBesideAnother);
    EXPECT_EQ(budget.Reserve(0), 0);
    EXPECT_EQ(budget.Reserve(1000), 100);
    budget.Release(100);
}

TEST(MemoryBudget, TheEnvironmentSetsItInMegabytes) {
    const struct {
        const char* value;
        int64_t megabytes;
    } cases[] = {{nullptr, kDefaultMemoryBudgetMb}, {"64", 64}, {"1", 1}, {"0", kDefaultMemoryBudgetMb},
                 {"-5", kDefaultMemoryBudgetMb}, {"12x", kDefaultMemoryBudgetMb}, {"", kDefaultMemoryBudgetMb}};
    for (const auto& c : cases) {
        if (c.value == nullptr) unsetenv("TINDRAVEL_MEMORY_MB");
        else setenv("TINDRAVEL_MEMORY_MB", c.value, 1);
        EXPECT_EQ(GalleryMemoryBudget(), c.megabytes * 1024 * 1024) << (c.value ? c.value : "unset");
    }
    unsetenv("TINDRAVEL_MEMORY_MB");
}

namespace {

class GalleryBudget : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        utils_ = CQORUtilsFactorySp::Create();
        encoder_ = CQOREncoderFactorySp::Create();
        g_ImageFactory = CQORImageFactorySp::Create(utils_.Get(), encoder_.Get());
        SetProgramFolder(String(std::string(TINDRAVEL_BINARY_DIR) + "/bin"));
    }
    static void TearDownTestSuite() {
        g_ImageFactory = CQORPtr<IQORImageFactorySp>();
        encoder_ = CQORPtr<IQOREncoderFactorySp>();
        utils_ = CQORPtr<IQORUtilsFactorySp>();
    }
    void SetUp() override {
        if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        fs::create_directories(dir_ / "pics");
    }
    std::string Make(const std::string& name, const std::string& arguments) {
        const std::string path = dir_ / ("pics/" + name);
        const std::string command = "MAGICK_THREAD_LIMIT=1 convert " + arguments + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // The gallery of pics/ made in a child with the given workers and budget.
    ChildCost RunGallery(const std::string& out, int workers, const char* budgetMb) {
        return CostInChild(
            [&](ChildReport& report) {
                setenv("TINDRAVEL_WORKERS", std::to_string(workers).c_str(), 1);
                if (budgetMb != nullptr) setenv("TINDRAVEL_MEMORY_MB", budgetMb, 1);
                // The transcript is not what is looked at here.
                if (!freopen("/dev/null", "w", stdout)) return;
                CreateGalleryType1(dir_ / "pics/*.*", dir_ / out, 600, 80);
                report.code = 1;
            },
            std::chrono::seconds(120));
    }

    static CQORPtr<IQORUtilsFactorySp> utils_;
    static CQORPtr<IQOREncoderFactorySp> encoder_;
    ScratchFolder dir_;
};

CQORPtr<IQORUtilsFactorySp> GalleryBudget::utils_;
CQORPtr<IQOREncoderFactorySp> GalleryBudget::encoder_;

}  // namespace

// The estimate read from a picture's header covers what making its outputs takes,
// for every kind of pixels the road treats apart; a file no built-in decoder reads
// asks for the whole budget.
TEST_F(GalleryBudget, TheEstimateCoversWhatAPictureTakes) {
    if (Testing::kSanitized) GTEST_SKIP() << "the sanitizers' allocator keeps freed blocks: peaks say nothing here";
    const std::string base = "-size 1600x1200 gradient:red-blue";
    const std::string pictures[] = {
        Make("rgba.png", base + " -alpha set -channel A -evaluate set 50% +channel"),
        Make("rgb.png", base),
        Make("deep.png", base + " -depth 16"),
        Make("grey.png", base + " -colorspace gray"),
        Make("page.png", "-size 1600x1200 pattern:checkerboard -monochrome"),
        Make("palette.gif", base + " -colors 200"),
        Make("photo.jpg", base + " -quality 92"),
        Make("grey.jpg", base + " -colorspace gray"),
        Make("photo.bmp", base),
        Make("rgba.tif", base + " -alpha set -channel A -evaluate set 50% +channel"),
    };
    CPictureEdits edits = MakePictureEdits(1).front();
    for (const std::string& path : pictures) {
        const int64_t estimate = PictureWorkCost(edits, String(path), 600, 80);
        ASSERT_LT(estimate, kUnknownPictureCost) << path;
        const ChildCost cost = CostInChild([&](ChildReport& report) {
            const CPictureWork work = MakePictureWork(edits, String(path), 600, 80);
            report.code = work.reached == CPictureWork::kDone ? 1 : 0;
        });
        ASSERT_TRUE(cost.finished) << path << ": " << cost.Describe();
        EXPECT_EQ(cost.report.code, 1) << path;
        // A few megabytes of the libraries' own tables come on top of any picture.
        EXPECT_LE(cost.peakGrowthKb * 1024, estimate + (4 << 20))
            << path << ": estimated " << estimate / 1048576.0 << " MB, " << cost.Describe();
    }
    const std::string text = dir_.Write("pics/notes.png", "not a picture");
    EXPECT_EQ(PictureWorkCost(edits, String(text), 600, 80), kUnknownPictureCost);
}

// Large pictures with alpha, each costing more than the budget, on four workers:
// they are made one after the other, so the run peaks as one worker's does, and the
// files are those of one worker.
TEST_F(GalleryBudget, SeveralWorkersOnLargePicturesPeakAsOne) {
    for (int i = 0; i < 4; ++i)
        Make("large" + std::to_string(i) + ".png",
             "-size 2400x2000 gradient:red-blue -alpha set -channel A -evaluate set " + std::to_string(40 + i) +
                 "% +channel");
    const ChildCost one = RunGallery("out1", 1, nullptr);
    const ChildCost four = RunGallery("out4", 4, "32");
    ASSERT_TRUE(one.finished && one.report.code == 1) << one.Describe();
    ASSERT_TRUE(four.finished && four.report.code == 1) << four.Describe();
    // The sanitizers' allocator keeps freed blocks, so there only the files count.
    if (!Testing::kSanitized)
        EXPECT_LE(four.peakGrowthKb, one.peakGrowthKb * 5 / 4 + 8 * 1024)
            << "one worker: " << one.Describe() << "; four: " << four.Describe();
    for (const char* folder : {"images", "thumbnails"}) {
        for (const auto& entry : fs::directory_iterator(dir_ / ("out1/" + std::string(folder)))) {
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            EXPECT_EQ(ScratchFolder::Read(dir_ / ("out4/" + name)), ScratchFolder::Read(entry.path().string()))
                << name;
        }
    }
}
