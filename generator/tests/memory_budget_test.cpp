// The memory budget the gallery's workers share: reservations never hold more than
// the budget, one larger than it runs alone, a picture's estimate covers what its
// work takes, and a run of large pictures on several workers peaks as one worker's.

#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/icc_session.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/tests/png_test_support.h"
#include "codecs/tests/tiff_test_support.h"
#include "generator/gallery_job.h"
#include "generator/gallery_pictures.h"
#include "generator/memory_budget.h"
#include "generator/picture_cost.h"
#include "foundation/text_exception.h"
#include "generator/tests/generator_program.h"
#include "imageedit/image_edit.h"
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
using QOR::Testing::CostInChildWithin;
namespace fs = std::filesystem;

namespace {

// The probe of the picture at path for outputs of 600 and 80 pixels, as the
// gallery makes it before it reserves and decodes.
CPictureProbe ProbeForGallery(CPictureEdits& edits, const std::string& path) {
    const int maxSizes[2] = {80, 600};
    return ProbePicture(edits, String(path), maxSizes);
}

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

// TINDRAVEL_MEMORY_MB and TINDRAVEL_WORKERS bind when they read as whole numbers;
// anything else is the default with one note naming the value and what is used.
TEST(MemoryBudget, TheEnvironmentSetsTheBudgetAndTheWorkers) {
    const int64_t defaultMb = DefaultMemoryBudgetMb(UsableMemory().bytes);
    const struct {
        const char* value;
        int64_t megabytes;
        bool note;
    } budgets[] = {{nullptr, defaultMb, false}, {"", defaultMb, false},  {"64", 64, false},
                   {"1", 1, false},             {"0", defaultMb, true},  {"-5", defaultMb, true},
                   {"abc", defaultMb, true},    {"1e9", defaultMb, true}, {"2G", defaultMb, true},
                   {"12x", defaultMb, true},    {"99999999999999999999", 1LL << 30, true}};
    for (const auto& c : budgets) {
        if (c.value == nullptr) unsetenv("TINDRAVEL_MEMORY_MB");
        else setenv("TINDRAVEL_MEMORY_MB", c.value, 1);
        const CGalleryResources resources = ReadGalleryResources();
        EXPECT_EQ(resources.budgetBytes, c.megabytes * 1024 * 1024) << (c.value ? c.value : "unset");
        ASSERT_EQ(resources.notes.size(), c.note ? 1u : 0u) << (c.value ? c.value : "unset");
        if (c.note) {
            EXPECT_NE(resources.notes[0].find(std::string("TINDRAVEL_MEMORY_MB='") + c.value + "'"), std::string::npos)
                << resources.notes[0];
            EXPECT_NE(resources.notes[0].find("using " + std::to_string(c.megabytes)), std::string::npos)
                << resources.notes[0];
        }
    }
    unsetenv("TINDRAVEL_MEMORY_MB");
    const int processors = ReadGalleryResources().workers;
    const struct {
        const char* value;
        int workers;
        bool note;
    } workers[] = {{"3", 3, false},          {"0", processors, true},  {"-5", processors, true},
                   {"abc", processors, true}, {"1e9", processors, true}, {"2G", processors, true},
                   {"100000", 256, true}};
    for (const auto& c : workers) {
        setenv("TINDRAVEL_WORKERS", c.value, 1);
        const CGalleryResources resources = ReadGalleryResources();
        EXPECT_EQ(resources.workers, c.workers) << c.value;
        ASSERT_EQ(resources.notes.size(), c.note ? 1u : 0u) << c.value;
        if (c.note) {
            EXPECT_NE(resources.notes[0].find(std::string("TINDRAVEL_WORKERS='") + c.value + "'"), std::string::npos)
                << resources.notes[0];
            EXPECT_NE(resources.notes[0].find("using " + std::to_string(c.workers)), std::string::npos)
                << resources.notes[0];
        }
    }
    unsetenv("TINDRAVEL_WORKERS");
}

// The default budget is an eighth of what the process may use, between the floor
// and the ceiling.
TEST(MemoryBudget, TheDefaultIsAnEighthOfWhatTheProcessMayUse) {
    const int64_t gb = int64_t{1} << 30;
    const struct {
        int64_t usable;
        int64_t megabytes;
    } cases[] = {{0, 256}, {gb, 256}, {2 * gb, 256}, {4 * gb, 512}, {24 * gb, 3072}, {32 * gb, 4096}, {512 * gb, 4096}};
    for (const auto& c : cases) EXPECT_EQ(DefaultMemoryBudgetMb(c.usable), c.megabytes) << c.usable;
    const int64_t here = DefaultMemoryBudgetMb(UsableMemory().bytes);
    EXPECT_GE(here, kMemoryBudgetFloorMb);
    EXPECT_LE(here, kMemoryBudgetCeilingMb);
}

// What the process may use is the smaller of the physical memory and its control
// group's limit (cgroup v2 or v1, the groups above it included); "max", v1's
// "no limit", a missing or unreadable file and text that is no number set none.
// On a 64 GB machine a run limited to 8 GB plans with 1 GB, not 4.
TEST(MemoryBudget, TheDefaultFollowsTheControlGroupsLimit) {
    const int64_t gb = int64_t{1} << 30, physical = 64 * gb;
    const struct {
        const char* name;
        const char* self;  // /proc/self/cgroup; null: none
        std::vector<std::pair<std::string, std::string>> files;
        int64_t usable;
        int64_t megabytes;
    } cases[] = {
        {"v2 limit", "0::/box\n", {{"box/memory.max", "8589934592\n"}}, 8 * gb, 1024},
        {"v2 of one gigabyte", "0::/box\n", {{"box/memory.max", "1073741824\n"}}, gb, 256},
        {"v2 max", "0::/box\n", {{"box/memory.max", "max\n"}}, physical, 4096},
        {"v2 above the group", "0::/box/job\n",
         {{"box/memory.max", "4294967296\n"}, {"box/job/memory.max", "max\n"}}, 4 * gb, 512},
        {"v2 at the namespace's root", "0::/\n", {{"memory.max", "8589934592\n"}}, 8 * gb, 1024},
        {"v2 above the physical memory", "0::/box\n", {{"box/memory.max", "137438953472\n"}}, physical, 4096},
        {"v1 limit", "4:memory:/docker/abc\n0::/\n", {{"memory/docker/abc/memory.limit_in_bytes", "4294967296\n"}},
         4 * gb, 512},
        {"v1 with other controllers", "3:cpu,memory:/job\n", {{"memory/job/memory.limit_in_bytes", "8589934592"}},
         8 * gb, 1024},
        {"v1 no limit", "4:memory:/docker/abc\n0::/\n",
         {{"memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n"}}, physical, 4096},
        {"v1 own group at the root", "4:memory:/docker/abc\n",
         {{"memory/memory.limit_in_bytes", "2147483648\n"}}, 2 * gb, 256},
        {"v1 beside a v2 limit", "4:memory:/job\n0::/box\n",
         {{"memory/job/memory.limit_in_bytes", "9223372036854771712\n"}, {"box/memory.max", "1073741824\n"}},
         physical, 4096},
        {"no control group", nullptr, {{"memory.max", "1073741824\n"}}, physical, 4096},
        {"no limit file", "0::/box\n", {}, physical, 4096},
        {"unreadable", "0::/box\n", {{"box/memory.max/inside", "1073741824\n"}}, physical, 4096},
        {"garbage", "0::/box\n", {{"box/memory.max", "lots\n"}}, physical, 4096},
        {"negative", "0::/box\n", {{"box/memory.max", "-1\n"}}, physical, 4096},
        {"empty", "0::/box\n", {{"box/memory.max", ""}}, physical, 4096},
        {"too large", "0::/box\n", {{"box/memory.max", "99999999999999999999\n"}}, physical, 4096},
        {"garbled lines", "garbage\n0:/box\n", {{"box/memory.max", "1073741824\n"}}, physical, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        CMemoryLimitFiles files{dir / "self-cgroup", dir / "cgroup"};
        if (c.self != nullptr) dir.Write("self-cgroup", c.self);
        for (const auto& [path, text] : c.files) {
            const fs::path file = fs::path(files.cgroupRoot) / path;
            fs::create_directories(file.parent_path());
            dir.Write("cgroup/" + path, text);
        }
        const CUsableMemory usable = UsableMemory(physical, files);
        EXPECT_EQ(usable.bytes, c.usable);
        EXPECT_EQ(usable.cgroupLimit, c.usable != physical);
        EXPECT_EQ(DefaultMemoryBudgetMb(usable.bytes), c.megabytes);
    }
}

// The note of a budget the environment sets wrongly names the default it uses and
// what that is an eighth of.
TEST(MemoryBudget, TheNoteSaysWhatTheDefaultFollows) {
    ScratchFolder dir;
    const CMemoryLimitFiles files{dir.Write("self-cgroup", "0::/box\n"), dir / "cgroup"};
    fs::create_directories(dir / "cgroup/box");
    dir.Write("cgroup/box/memory.max", "1073741824\n");
    const ScopedEnv budget("TINDRAVEL_MEMORY_MB", "abc");
    CGalleryResources resources = ReadGalleryResources(files);
    EXPECT_EQ(resources.budgetBytes, int64_t{256} << 20);
    ASSERT_EQ(resources.notes.size(), 1u);
    EXPECT_NE(resources.notes[0].find("using 256 MB, an eighth of the memory limit of this run's cgroup"),
              std::string::npos)
        << resources.notes[0];
    dir.Write("cgroup/box/memory.max", "max\n");
    resources = ReadGalleryResources(files);
    ASSERT_EQ(resources.notes.size(), 1u);
    EXPECT_NE(resources.notes[0].find("an eighth of the physical memory"), std::string::npos) << resources.notes[0];
}

// The default worker count is what the process's affinity mask lets it use, not
// the machine's processors.
TEST(MemoryBudget, TheDefaultWorkersFollowTheAffinityMask) {
    const ScopedEnv workers("TINDRAVEL_WORKERS", nullptr);
    int counted = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return;
        counted = ReadGalleryResources().workers;
    });
    pinned.join();
    EXPECT_EQ(counted, 1);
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
    // A copy of the JPEG at from whose second scan header asks for coefficients past
    // the end of a block: libjpeg refuses it once the picture is made, not at the header.
    std::string BreakSecondScan(const std::string& from, const std::string& name) {
        std::string bytes = ScratchFolder::Read(from);
        size_t scan = bytes.find("\xFF\xDA");
        if (scan != std::string::npos) scan = bytes.find("\xFF\xDA", scan + 2);
        EXPECT_NE(scan, std::string::npos) << from << " has one scan";
        if (scan == std::string::npos) return from;
        const size_t components = static_cast<unsigned char>(bytes[scan + 4]);
        bytes[scan + 5 + 2 * components + 1] = static_cast<char>(200);  // Se
        return dir_.Write("pics/" + name, bytes);
    }
    // A copy of the PNG at from carrying profile in an iCCP chunk after its header,
    // deflated at level (0: stored, as large as the profile).
    std::string WithProfile(const std::string& from, const std::string& profile, const std::string& name,
                            int level = 9) {
        const std::string png = ScratchFolder::Read(from);
        uLongf size = compressBound(profile.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(profile.data()),
                  profile.size(), level);
        packed.resize(size);
        const size_t afterHeader = 8 + 12 + 13;
        return dir_.Write("pics/" + name, png.substr(0, afterHeader) +
                                              CodecTest::MakePngChunk("iCCP", std::string("icc\0\0", 5) + packed) +
                                              png.substr(afterHeader));
    }
    // A 1600 x 1200 PNG whose tRNS names black transparent (RGB of 8 bits or grey
    // of 16), the left quarter black: it loads as 24 bits and a mask.
    std::string MakeKeyedPng(const std::string& name, int colorType, int bitDepth) {
        CodecTest::PngPicture picture;
        picture.width = 1600;
        picture.height = 1200;
        picture.colorType = colorType;
        picture.bitDepth = bitDepth;
        picture.transparentColour = true;  // the first pixel's colour
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (colorType == PNG_COLOR_TYPE_GRAY) {
                    picture.samples.push_back(x < 400 ? 0 : 1 + (x * 40 + y) % 65535);
                } else {
                    picture.samples.insert(picture.samples.end(), {x < 400 ? 0 : x / 7, x < 400 ? 0 : y / 5, x < 400 ? 0 : 100});
                }
            }
        }
        return dir_.Write("pics/" + name, CodecTest::WritePng(picture));
    }
    // An icon file of one entry, the PNG at png.
    std::string MakeIcon(const std::string& png, const std::string& name) {
        const std::string data = ScratchFolder::Read(png);
        std::string file("\0\0\1\0\1\0", 6);
        const uint32_t size = static_cast<uint32_t>(data.size()), offset = 22;
        const unsigned char entry[16] = {0, 0, 0, 0, 1, 0, 32, 0,
                                         static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                         static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24),
                                         offset, 0, 0, 0};
        file.append(reinterpret_cast<const char*>(entry), sizeof entry);
        return dir_.Write("pics/" + name, file + data);
    }
    // The generator program run in a fresh process on pics/ (nothing inherited from
    // this one's heap) with the environment given: its exit code, stderr and peak
    // resident size.
    struct ProgramRun {
        int code = -1;
        int64_t peakKb = 0;
        std::string err;
    };
    ProgramRun RunProgram(const std::string& out, const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::string& mask = "*.*") {
        const std::string errPath = dir_ / (out + ".err");
        const std::string input = dir_ / ("pics/" + mask), output = dir_ / out;
        const std::vector<std::string> args = {GeneratorTest::kProgram, "-t", "1", "-v", "80", "-u", "600",
                                               "-i", input, "-o", output};
        ProgramRun run;
        const pid_t child = fork();
        if (child == 0) {
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            if (!freopen("/dev/null", "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(126);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child > 0 && wait4(child, &status, 0, &usage) == child) {
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.peakKb = usage.ru_maxrss;
        }
        run.err = ScratchFolder::Read(errPath);
        return run;
    }

    // The gallery of pics/ made in a child with the given workers and budget.
    ChildCost RunGallery(const std::string& out, int workers, const char* budgetMb) {
        return CostInChild(
            [&](ChildReport& report) {
                setenv("TINDRAVEL_WORKERS", std::to_string(workers).c_str(), 1);
                if (budgetMb != nullptr) setenv("TINDRAVEL_MEMORY_MB", budgetMb, 1);
                // The transcript is not what is looked at here.
                if (!freopen("/dev/null", "w", stdout)) return;
                CreateGalleryType1(dir_ / "pics/*.*", dir_ / out, 600, 80, ReadGalleryResources());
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
        // What decoders hold beside the picture: a progressive photo's coefficients
        // (the whole picture's, though it is decoded at half size), an icon's PNG
        // entry decoded apart, a tiled TIFF's raster.
        Make("progressive.jpg", "-size 4000x3000 gradient:red-blue -quality 92 -interlace Plane"),
        MakeIcon(Make("entry.png", "-size 2000x2000 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel"),
                 "entry.ico"),
        Make("tiled.tif", "-size 3000x2000 gradient:red-blue -define tiff:tile-geometry=256x256 -compress lzw"),
        Make("tiled-jpeg.tif", "-size 3000x2000 gradient:red-blue -define tiff:tile-geometry=256x256 -compress jpeg"),
        Make("tiled-alpha.tif", "-size 3000x2000 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel "
                                "-define tiff:tile-geometry=256x256 -compress lzw"),
        // A colour key loads as a mask.
        MakeKeyedPng("key.png", PNG_COLOR_TYPE_RGB, 8),
        MakeKeyedPng("greykey16.png", PNG_COLOR_TYPE_GRAY, 16),
    };
    std::vector<std::string> all(std::begin(pictures), std::end(pictures));
    // A multi-scan file whose components come in scans of their own keeps its
    // coefficients as a progressive one does.
    if (HaveTool("jpegtran")) {
        const std::string script = dir_.Write("scans.txt", "0;\n1;\n2;\n");
        const std::string separate = dir_ / "pics/separate.jpg";
        const std::string command = "jpegtran -scans '" + script + "' '" + all[10] + "' > '" + separate + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        all.push_back(separate);
    }
    // A small PNG whose profile inflates to 7.5 MB of table, which LittleCMS reads,
    // copies and builds a transform from.
    all.push_back(WithProfile(Make("small.png", "-size 64x64 gradient:red-blue"),
                              CodecTest::Lut16Profile("RGB ", 3, 3, 108, -1), "profiled.png"));
    // One that inflates past 8 MB, stored in a file as large, which keeps it whole.
    all.push_back(WithProfile(dir_ / "pics/small.png", CodecTest::Lut16Profile("RGB ", 3, 3, 112, -1),
                              "stored-profile.png", 0));
    // A photo whose decode fails once the picture is made costs what that decode took.
    all.push_back(BreakSecondScan(all[10], "broken.jpg"));
    CPictureEdits edits = MakePictureEdits(1).front();
    for (const std::string& path : all) {
        const CPictureProbe probe = ProbeForGallery(edits, path);
        const int64_t estimate = PictureWorkCost(probe);
        ASSERT_LT(estimate, kUnknownPictureCost) << path;
        const ChildCost cost = CostInChild([&](ChildReport& report) {
            const CPictureWork work = MakePictureWork(edits, String(path), probe, 600, 80);
            report.code = work.reached == CPictureWork::kDone ? 1 : 0;
            if (work.failure) {
                try {
                    std::rethrow_exception(work.failure);
                } catch (const CTextException& e) {
                    report.SetText(e.GetText());
                }
            }
        });
        ASSERT_TRUE(cost.finished) << path << ": " << cost.Describe();
        const bool broken = path.find("broken") != std::string::npos;
        EXPECT_EQ(cost.report.code, broken ? 0 : 1) << path << ": " << cost.Describe();
        if (broken) {
            // Refused with the text a plain load gives.
            IQORImageEditSp* edit = edits.picture.Get();
            std::string plain;
            try {
                edit->LoadFromFile(path, 255);
            } catch (const CTextException& e) {
                plain = e.GetText();
            }
            edit->Clear();
            EXPECT_FALSE(plain.empty());
            EXPECT_EQ(std::string(cost.report.text), plain);
        }
        // A few megabytes of the libraries' own tables come on top of any picture.
        // The sanitizers' allocator keeps freed blocks: there the peaks say nothing.
        if (!Testing::kSanitized)
            EXPECT_LE(cost.peakGrowthKb * 1024, estimate + (4 << 20))
            << path << ": estimated " << estimate / 1048576.0 << " MB, " << cost.Describe();
    }
}

// The header read and the load keep the same embedded profile, so the estimate
// counts exactly what the load holds: a PNG's profile is kept up to what its
// chunk's compressed bytes can inflate to, so one that inflates past 8 MB is
// counted and kept both where the file stores it whole and where it is deflated
// into a few kilobytes.
TEST_F(GalleryBudget, TheEstimateCountsTheProfileTheLoadKeeps) {
    const std::string small = Make("small.png", "-size 64x64 gradient:red-blue");
    const std::string profile = CodecTest::Lut16Profile("RGB ", 3, 3, 112, -1);
    ASSERT_GT(profile.size(), 8u << 20);
    const struct {
        const char* name;
        int level;
        bool kept;
    } cases[] = {{"stored.png", 0, true}, {"deflated.png", 9, true}};
    CPictureEdits edits = MakePictureEdits(1).front();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WithProfile(small, profile, c.name, c.level);
        const CPictureProbe probe = ProbeForGallery(edits, path);
        EXPECT_EQ(probe.profileBytes, c.kept ? static_cast<int64_t>(profile.size()) : 0);
        const CPictureProbe plain = ProbeForGallery(edits, small);
        // Beside the file's bytes: the decoder's copy, the image's, and LittleCMS's bound.
        EXPECT_EQ(PictureWorkCost(probe) - PictureWorkCost(plain) - (probe.fileBytes - plain.fileBytes),
                  c.kept ? 2 * probe.profileBytes + IccConversionBytes(profile.size()) : 0);
        IQORImageEditSp* edit = edits.picture.Get();
        edit->LoadFromFile(path, 255);
        const CNameVariantPairs& loaded = edit->GetImageEditCpp()->GetImage().GetProperties();
        EXPECT_EQ(loaded.Contains("ICCPROFILE") ? loaded.Get("ICCPROFILE").GetBytes().GetSize() : 0,
                  probe.profileBytes);
        edit->Clear();
    }
}

namespace {

// Headers only, with no tool: the fixture's set-up without ImageMagick.
class GalleryBudgetHeaders : public GalleryBudget {
protected:
    void SetUp() override { fs::create_directories(dir_ / "pics"); }
};

std::string Le16(uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be32Of(uint32_t v) { return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                                                    static_cast<char>(v >> 8), static_cast<char>(v)}; }

constexpr uint32_t kHugeSide = 0x7FFFFFFF;

// A 74-byte BMP of 2^31 - 1 x 2^31 - 1 pixels of 24 bits.
std::string HugeBmp() {
    std::string info = Le32(40) + Le32(kHugeSide) + Le32(kHugeSide) + Le16(1) + Le16(24) + std::string(24, '\0');
    return "BM" + Le32(74) + Le32(0) + Le32(54) + info + std::string(20, '\0');
}

// A 70-byte icon whose one entry is a PNG header of 2^31 - 1 x 2^31 - 1 RGBA pixels.
std::string HugeIcon() {
    std::string png = "\x89PNG\r\n\x1A\n" + Be32Of(13) + "IHDR" + Be32Of(kHugeSide) + Be32Of(kHugeSide) +
                      std::string("\x08\x06\x00\x00\x00", 5) + Be32Of(0);
    png += std::string(48 - png.size(), '\0');
    const std::string entry = std::string(4, '\0') + Le16(1) + Le16(32) + Le32(static_cast<uint32_t>(png.size())) + Le32(22);
    return std::string("\0\0\1\0\1\0", 6) + entry + png;
}

// A 220-byte grey TIFF of 2^31 - 1 x 2^31 - 1 pixels in one strip.
std::string HugeTiff() {
    const std::vector<std::pair<uint16_t, uint32_t>> tags = {
        {256, kHugeSide}, {257, kHugeSide}, {258, 8}, {259, 1}, {262, 1}, {273, 200}, {277, 1}, {278, kHugeSide}, {279, 20}};
    std::string tiff = std::string("II*\0", 4) + Le32(8) + Le16(static_cast<uint32_t>(tags.size()));
    for (const auto& [tag, value] : tags) {
        const bool shortValue = tag == 258 || tag == 259 || tag == 262 || tag == 277;
        tiff += Le16(tag) + Le16(shortValue ? 3 : 4) + Le32(1) + (shortValue ? Le16(value) + Le16(0) : Le32(value));
    }
    tiff += Le32(0);
    return tiff + std::string(220 - tiff.size(), '\0');
}

}  // namespace

// Headers that claim 2^31 x 2^31 pixels: what their pictures would take passes
// what 64 bits count. The estimate says so without overflowing (the sanitizers
// watch it), nothing is reserved, and the picture fails at once with a message
// that says why.
TEST_F(GalleryBudgetHeaders, PicturesTooLargeToCountFailWithAClearMessage) {
    CPictureEdits edits = MakePictureEdits(1).front();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"huge.bmp", HugeBmp()}, {"huge.ico", HugeIcon()}, {"huge.tif", HugeTiff()}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name + ", " + std::to_string(bytes.size()) + " bytes");
        const std::string path = dir_.Write("pics/" + name, bytes);
        const int maxSizes[2] = {80, 600};
        const CPictureProbe probe = ProbePicture(edits, String(path), maxSizes);
        EXPECT_EQ(PictureWorkCost(probe), 0);
        const CPictureWork work = MakePictureWork(edits, String(path), probe, 600, 80);
        ASSERT_TRUE(work.failure != nullptr);
        std::string text;
        try {
            std::rethrow_exception(work.failure);
        } catch (const CTextException& e) {
            text = e.GetText();
        }
        // The icon's decoder refuses the entry itself.
        const std::string expected = name == "huge.ico" ? "too large" : "The picture is too large: 2147483647 x 2147483647";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

// A file no decoder takes (a sidecar, a text file, a header its decoder refuses)
// fails at once and reserves nothing, so photos beside their sidecars under "*.*"
// keep every worker busy; only a format whose size cannot be told asks for all.
TEST_F(GalleryBudget, AFileNoDecoderTakesReservesNothing) {
    CPictureEdits edits = MakePictureEdits(1).front();
    const std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const std::string none[] = {
        dir_.Write("pics/photo0.xmp", xmp),
        dir_.Write("pics/notes.txt", "not a picture"),
        dir_.Write("pics/notes.png", "not a picture"),
        dir_.Write("pics/damaged.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x02garbage", 13)),
    };
    for (const std::string& path : none) EXPECT_EQ(PictureWorkCost(ProbeForGallery(edits, path)), 0) << path;
    const std::string photo = Make("photo0.jpg", "-size 1600x1200 gradient:red-blue");
    for (int i = 1; i < 6; ++i) {
        fs::copy_file(photo, dir_ / ("pics/photo" + std::to_string(i) + ".jpg"));
        dir_.Write("pics/photo" + std::to_string(i) + ".xmp", xmp);
    }
    EXPECT_GT(PictureWorkCost(ProbeForGallery(edits, photo)), 0);
    const ChildCost run = RunGallery("out", 4, "64");
    ASSERT_TRUE(run.finished && run.report.code == 1) << run.Describe();
    int made = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "out/images")) ++made;
    EXPECT_EQ(made, 6);
}

// The program says once on stderr which settings it could not take as written,
// and makes the gallery with what it uses instead.
TEST_F(GalleryBudget, TheProgramSaysWhichSettingsItCouldNotRead) {
    Make("photo.jpg", "-size 160x120 gradient:red-blue");
    const ProgramRun run = RunProgram("out", {{"TINDRAVEL_WORKERS", "abc"}, {"TINDRAVEL_MEMORY_MB", "2G"}});
    EXPECT_EQ(run.code, 0) << run.err;
    const size_t newline = run.err.find('\n');
    ASSERT_NE(newline, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find(": using")), "TINDRAVEL_WORKERS='abc' is not a whole number from 1 to 256");
    EXPECT_EQ(run.err.substr(newline + 1, run.err.find(": using", newline) - newline - 1),
              "TINDRAVEL_MEMORY_MB='2G' is not a whole number from 1 to 1073741824");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_TRUE(fs::exists(dir_ / "out/images/photo.jpg"));
}

// libjpeg is told the budget: a progressive photo whose coefficients pass it ends
// with a message that says so, before it takes the memory.
TEST_F(GalleryBudget, AJpegBeyondTheBudgetEndsWithAMessage) {
    const std::string path = Make("progressive.jpg", "-size 4000x3000 gradient:red-blue -quality 92 -interlace Plane");
    CPictureEdits edits = MakePictureEdits(1).front();
    edits.memoryLimit = 16 << 20;
    const ChildCost cost = CostInChildWithin([&](ChildReport& report) {
        const CPictureWork work = MakePictureWork(edits, String(path), ProbeForGallery(edits, path), 600, 80);
        report.code = work.reached;
        try {
            if (work.failure) std::rethrow_exception(work.failure);
        } catch (const CTextException& e) {
            report.SetText(e.GetText());
        }
    }, 2.0, 12);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, CPictureWork::kLoading);
    EXPECT_NE(std::string(cost.report.text).find("MB of decoder memory, more than the 16 MB allowed"),
              std::string::npos)
        << cost.report.text;
    EXPECT_CHEAP(cost, 2.0, 12);
}

// Large pictures with alpha, each costing more than the budget, on four workers:
// they are made one after the other, so the run peaks as one worker's does, beside
// what the workers keep for their next picture (at most a quarter of the budget
// together), and the files are those of one worker. At 12 megapixels a worker's
// heap holds blocks of tens of megabytes between pictures.
TEST_F(GalleryBudget, SeveralWorkersOnLargePicturesPeakAsOne) {
    struct Case {
        const char* size;
        int budgetMb;
    };
    for (const Case c : {Case{"2400x2000", 32}, Case{"4000x3000", 64}}) {
        SCOPED_TRACE(c.size);
        fs::remove_all(dir_ / "pics");
        fs::create_directories(dir_ / "pics");
        const std::string out1 = std::string("out1-") + c.size, out4 = std::string("out4-") + c.size;
        // One picture under four names: each is decoded and made on its own.
        const std::string first = Make("large0.png", std::string("-size ") + c.size +
                                                         " gradient:red-blue -alpha set -channel A -evaluate set 40%"
                                                         " +channel");
        for (int i = 1; i < 4; ++i) fs::copy_file(first, dir_ / ("pics/large" + std::to_string(i) + ".png"));
        // Each side in a fresh program: a child forked from this process would find
        // the heap this process freed already resident, and grow less.
        const ProgramRun one = RunProgram(out1, {{"TINDRAVEL_WORKERS", "1"}});
        const ProgramRun four = RunProgram(
            out4, {{"TINDRAVEL_WORKERS", "4"}, {"TINDRAVEL_MEMORY_MB", std::to_string(c.budgetMb)}});
        ASSERT_EQ(one.code, 0) << one.err;
        ASSERT_EQ(four.code, 0) << four.err;
        EXPECT_EQ(four.err, "");
        // The sanitizers' allocator keeps freed blocks, so there only the files count.
        if (!Testing::kSanitized)
            EXPECT_LE(four.peakKb, one.peakKb + c.budgetMb * 1024 / 4 + 8 * 1024)
                << "one worker: " << one.peakKb / 1024 << " MB; four: " << four.peakKb / 1024 << " MB";
        for (const char* folder : {"images", "thumbnails"}) {
            for (const auto& entry : fs::directory_iterator(dir_ / (out1 + "/" + folder))) {
                const std::string name = std::string(folder) + "/" + entry.path().filename().string();
                EXPECT_EQ(ScratchFolder::Read(dir_ / (out4 + "/" + name)), ScratchFolder::Read(entry.path().string()))
                    << name;
            }
        }
    }
}

// Small TIFFs each carrying a large colour profile, on four workers with a budget
// smaller than one of them: looking at a file holds its profile too, so the looks
// wait for the budget as the pictures do, and the run stays within what the docs
// promise: its largest picture and a quarter of the budget, the program's code and
// libraries on top.
TEST_F(GalleryBudgetHeaders, LargeProfilesOnSeveralWorkersStayWithinThePromise) {
    const std::string profile = CodecTest::Lut16Profile("RGB ", 3, 3, 126, -1);  // 12 MB
    std::string pixels(48 * 32 * 3, '\0');
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 7);
    const std::string tiff = CodecTest::SimpleTiff(48, 32, 8, 3, 2, 1, pixels,
                                                   {{34675, 7, static_cast<uint32_t>(profile.size()), profile}});
    for (int i = 0; i < 4; ++i) dir_.Write("pics/profiled" + std::to_string(i) + ".tif", tiff);
    CPictureEdits edits = MakePictureEdits(1).front();
    const CPictureProbe probe = ProbeForGallery(edits, dir_ / "pics/profiled0.tif");
    ASSERT_EQ(probe.profileBytes, static_cast<int64_t>(profile.size()));
    const int64_t budgetMb = 64, largestKb = PictureWorkCost(probe) / 1024;
    ASSERT_GT(largestKb, budgetMb * 1024);
    const ProgramRun one = RunProgram("out1", {{"TINDRAVEL_WORKERS", "1"}, {"TINDRAVEL_MEMORY_MB", "64"}});
    const ProgramRun four = RunProgram("out4", {{"TINDRAVEL_WORKERS", "4"}, {"TINDRAVEL_MEMORY_MB", "64"}});
    ASSERT_EQ(one.code, 0) << one.err;
    ASSERT_EQ(four.code, 0) << four.err;
    // The sanitizers' allocator keeps freed blocks: there the peaks say nothing.
    if (Testing::kSanitized) return;
    // The program's code and libraries, beside the pictures.
    const int64_t codeKb = 16 * 1024;
    const int64_t promiseKb = std::max(budgetMb * 1024 * 5 / 4, largestKb + budgetMb * 1024 / 4);
    EXPECT_LE(one.peakKb, largestKb + codeKb) << "one worker: " << one.peakKb / 1024 << " MB";
    EXPECT_LE(four.peakKb, promiseKb + codeKb)
        << "one worker: " << one.peakKb / 1024 << " MB; four: " << four.peakKb / 1024 << " MB; largest estimate "
        << largestKb / 1024 << " MB";
}

namespace {

// A 48 x 32 RGB TIFF carrying profile.
std::string ProfiledTiff(const std::string& profile) {
    std::string pixels(48 * 32 * 3, '\0');
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 7);
    return CodecTest::SimpleTiff(48, 32, 8, 3, 2, 1, pixels,
                                 {{34675, 7, static_cast<uint32_t>(profile.size()), profile}});
}

}  // namespace

// Both steps of a look at a file hold what they reserve: a TIFF's profile is read
// by the detection and again by the header read (the mapping and four copies), a
// PNG's deflated profile inflates past the file's own size (past the PNG decoder's
// floor of 8 MB too).
TEST_F(GalleryBudgetHeaders, ALookAtAFileHoldsNoMoreThanItReserves) {
    const std::string profile = CodecTest::Lut16Profile("RGB ", 3, 3, 108, -1);  // 7.5 MB
    const std::string larger = CodecTest::Lut16Profile("RGB ", 3, 3, 128, -1);   // 12 MB
    const std::string tiff = dir_.Write("pics/profiled.tif", ProfiledTiff(profile));
    const std::string png = CodecTest::WritePng(CodecTest::RandomPngPicture(64, 64, PNG_COLOR_TYPE_RGB, 8, 1));
    auto withProfile = [&](const std::string& name, const std::string& bytes) {
        uLongf size = compressBound(bytes.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  bytes.size(), 9);
        packed.resize(size);
        return dir_.Write("pics/" + name,
                          png.substr(0, 33) + CodecTest::MakePngChunk("iCCP", std::string("icc\0\0", 5) + packed) +
                              png.substr(33));
    };
    const std::string deflated = withProfile("deflated.png", profile);
    // Past the PNG decoder's floor of 8 MB, in a file of a few kilobytes.
    const std::string deflatedLarger = withProfile("larger.png", larger);
    CPictureEdits edits = MakePictureEdits(1).front();
    for (const auto& [path, kept] : {std::pair{tiff, &profile}, std::pair{deflated, &profile},
                                     std::pair{deflatedLarger, &larger}}) {
        SCOPED_TRACE(path);
        const CPictureProbe detected = DetectPicture(edits, String(path));
        ASSERT_EQ(detected.reader, CPictureProbe::kBuiltIn);
        const ChildCost detecting = CostInChild([&](ChildReport& report) {
            report.code = DetectPicture(edits, String(path)).format == detected.format ? 1 : 0;
        });
        const ChildCost reading = CostInChild([&](ChildReport& report) {
            const int maxSizes[2] = {80, 600};
            CPictureProbe probe = detected;
            ReadPictureHeader(edits, String(path), maxSizes, &probe);
            report.code = probe.profileBytes == static_cast<int64_t>(kept->size()) ? 1 : 0;
        });
        ASSERT_TRUE(detecting.finished && detecting.report.code == 1) << detecting.Describe();
        ASSERT_TRUE(reading.finished && reading.report.code == 1) << reading.Describe();
        if (Testing::kSanitized) continue;
        // A few megabytes of the libraries' own tables come on top.
        EXPECT_LE(detecting.peakGrowthKb * 1024, PictureProbeCost(detected.fileBytes, 0) + (4 << 20))
            << detecting.Describe();
        EXPECT_LE(reading.peakGrowthKb * 1024, PictureProbeCost(detected.fileBytes, detected.format, detected.pngProfileBytes) + (4 << 20))
            << reading.Describe();
    }
}

// Small TIFFs each carrying a 16 MB profile, on four workers with a budget smaller
// than one of them: each runs alone, and the worker that made one keeps nothing of
// it (its properties held the profile), so the run peaks as one such picture made
// alone, beside at most a quarter of the budget that the workers keep.
TEST_F(GalleryBudgetHeaders, LargeProfilesOnSeveralWorkersPeakAsOnePictureAlone) {
    const std::string tiff = ProfiledTiff(CodecTest::Lut16Profile("RGB ", 3, 3, 138, -1));
    for (int i = 0; i < 4; ++i) dir_.Write("pics/profiled" + std::to_string(i) + ".tif", tiff);
    const int64_t budgetMb = 64;
    const ProgramRun alone = RunProgram("alone", {{"TINDRAVEL_WORKERS", "1"}}, "profiled0.tif");
    const ProgramRun four =
        RunProgram("four", {{"TINDRAVEL_WORKERS", "4"}, {"TINDRAVEL_MEMORY_MB", std::to_string(budgetMb)}});
    ASSERT_EQ(alone.code, 0) << alone.err;
    ASSERT_EQ(four.code, 0) << four.err;
    int made = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "four/images")) ++made;
    EXPECT_EQ(made, 4);
    // The sanitizers' allocator keeps freed blocks: there the peaks say nothing.
    if (Testing::kSanitized) return;
    // Each worker's threads and objects, beside the pictures.
    const int64_t workersKb = 8 * 1024;
    EXPECT_LE(four.peakKb, alone.peakKb + budgetMb * 1024 / 4 + workersKb)
        << "one picture alone: " << alone.peakKb / 1024 << " MB; four workers: " << four.peakKb / 1024 << " MB";
}
