// The hostile-input tables' measuring helper: time, memory and deadline of work done
// in a child process.

#include "platform/tests/cost_in_child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace QOR::Testing;

TEST(CostInChild, ReportsWhatTheWorkReturnedAndTouched) {
    const ChildCost small = CostInChild([](ChildReport& report) {
        report.code = 7;
        report.SetText("seven");
        report.values[2] = 42;
    });
    ASSERT_TRUE(small.finished) << small.Describe();
    EXPECT_EQ(small.report.code, 7);
    EXPECT_STREQ(small.report.text, "seven");
    EXPECT_EQ(small.report.values[2], 42);
    EXPECT_LT(small.peakGrowthKb, 20 * 1024);

    // 200 MB touched, then freed: the peak still counts it.
    const ChildCost large = CostInChild([](ChildReport&) {
        std::vector<char> block(200u << 20);
        for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
        volatile char sink = block[block.size() / 2];
        (void)sink;
    });
    ASSERT_TRUE(large.finished) << large.Describe();
    EXPECT_GE(large.peakGrowthKb, 190 * 1024) << large.Describe();
    // The sanitizer build widens the bound past this block.
    if (!kSanitized) EXPECT_FALSE(large.Within(1.0, 100));
}

TEST(CostInChild, EndsWorkThatRunsPastItsDeadlineOrDies) {
    const ChildCost endless = CostInChild([](ChildReport&) { volatile unsigned spin = 0; for (;;) spin = spin + 1u; },
                                          std::chrono::milliseconds(300));
    EXPECT_FALSE(endless.finished);
    EXPECT_TRUE(endless.timedOut);
    EXPECT_LT(endless.wallSeconds, 10);

    // A signal nothing can catch (the sanitizers catch SIGSEGV and exit instead).
    const ChildCost killed = CostInChild([](ChildReport&) { kill(getpid(), SIGKILL); });
    EXPECT_FALSE(killed.finished);
    EXPECT_EQ(killed.signal, SIGKILL);
}

TEST(CostInChild, ACeilingMakesAnAllocationPastItFail) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer build needs its whole address space";
    const ChildCost cost = CostInChild(
        [](ChildReport& report) {
            void* block = malloc(size_t(1) << 30);
            report.code = block == nullptr;
            free(block);
        },
        std::chrono::seconds(10), 256);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, 1);
}

// Work slow only on its first run (as beside a busy test run) counts its second
// time; work slow every time stays over the bound, however busy the machine.
TEST(CostInChild, WithinMeasuresASlowRunAgain) {
    const std::string flag = testing::TempDir() + "cost_in_child_first_run";
    std::remove(flag.c_str());
    // Processor time past the bound stretched as far as a busy machine may stretch
    // it (the sanitizer build widens bounds).
    const double slow = (Detail::kMostSlowdown + 1) * SecondsBound(0.1);
    const auto spin = [](double seconds) {
        const double end = Detail::ProcessCpuSeconds() + seconds;
        volatile unsigned n = 0;
        while (Detail::ProcessCpuSeconds() < end) n = n + 1u;
    };
    const ChildCost once = CostInChildWithin(
        [&](ChildReport&) {
            const bool first = !std::ifstream(flag).good();
            std::ofstream(flag) << "1";
            spin(first ? slow : 0.0);
        },
        0.1, 100);
    EXPECT_TRUE(once.Within(0.1, 100)) << once.Describe();
    const ChildCost always = CostInChildWithin([&](ChildReport&) { spin(slow); }, 0.1, 100);
    EXPECT_FALSE(always.Within(0.1, 100)) << always.Describe();
    std::remove(flag.c_str());
}

// A run timed beside the references is held to its bound stretched by the larger
// slowdown of the two kinds, from none on a machine faster than a quiet one to at
// most Detail::kMostSlowdown: a machine slow at computation alone (a neighbour's
// cache traffic, a shared core) stretches it as one slow at fresh pages does, and a
// run past its stretched bound fails, however busy the machine.
TEST(CostInChild, ABoundStretchesByTheMachinesSlownessUpToALimit) {
    const Detail::ReferenceTimes quiet;
    const double pages = quiet.pages, computation = quiet.computation;
    const struct Case {
        const char* machine;
        Detail::ReferenceTimes before, after;
        double slowdown;
    } cases[] = {
        {"faster than a quiet one", {pages / 4, computation / 2}, {pages / 2, computation / 4}, 1},
        {"quiet", quiet, quiet, 1},
        {"slow at fresh pages", {pages, computation}, {3 * pages, computation}, 2},
        {"slow at computation", {pages, 2 * computation}, {pages, 4 * computation}, 3},
        {"slow at both, computation more", {2 * pages, 3 * computation}, {2 * pages, 3 * computation}, 3},
        {"crowded past the limit", {20 * pages, 30 * computation}, {40 * pages, 10 * computation},
         Detail::kMostSlowdown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        ChildCost cost;
        cost.finished = true;
        cost.slowdown = Detail::Slowdown(c.before, c.after);
        EXPECT_DOUBLE_EQ(cost.slowdown, c.slowdown);
        cost.cpuSeconds = 0.95 * c.slowdown * SecondsBound(0.1);
        EXPECT_TRUE(cost.Within(0.1, 100)) << cost.Describe();
        cost.cpuSeconds = 1.05 * c.slowdown * SecondsBound(0.1);
        EXPECT_FALSE(cost.Within(0.1, 100)) << cost.Describe();
    }
    ChildCost cost;
    cost.finished = true;
    cost.cpuSeconds = 1.5 * SecondsBound(0.1);
    cost.slowdown = 2;
    EXPECT_NE(cost.Describe().find("2.0 times slower"), std::string::npos) << cost.Describe();
}

// Measured children of several test programs run one at a time, so that a run of
// the suite never measures its own hostile inputs beside each other; a child that
// measures work of its own runs under its parent's turn. Three programs (forked
// here, sharing a lock folder of their own) each measure two children that spin
// for 40 ms, one of them measuring a child inside; the six times never overlap.
TEST(CostInChild, MeasuredChildrenOfManyProgramsRunOneAtATime) {
    const std::string folder = testing::TempDir() + "cost_lock_" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    std::vector<pid_t> programs;
    for (int program = 0; program < 3; ++program) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            programs.push_back(pid);
            continue;
        }
        setenv("TMPDIR", folder.c_str(), 1);
        std::ofstream times(folder + "/times" + std::to_string(program));
        for (int child = 0; child < 2; ++child) {
            const ChildCost cost = CostInChild([&](ChildReport& report) {
                const double start = now();
                while (now() < start + 0.04) {
                }
                if (child == 1) report.code = CostInChild([](ChildReport&) {}, std::chrono::seconds(5)).finished ? 1 : 2;
                report.values[0] = static_cast<int64_t>(start * 1e6);
                report.values[1] = static_cast<int64_t>(now() * 1e6);
            }, std::chrono::seconds(20));
            times << cost.finished << ' ' << cost.report.code << ' ' << cost.report.values[0] << ' '
                  << cost.report.values[1] << '\n';
        }
        times.close();
        _exit(0);
    }
    for (pid_t pid : programs) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int program = 0; program < 3; ++program) {
        std::ifstream times(folder + "/times" + std::to_string(program));
        for (int child = 0; child < 2; ++child) {
            int finished = 0, code = -1;
            int64_t start = 0, end = 0;
            ASSERT_TRUE(times >> finished >> code >> start >> end);
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(code, child == 1 ? 1 : 0);
            spans.emplace_back(start, end);
        }
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first) << "child " << i;
    EXPECT_EQ(system(("rm -rf " + folder).c_str()), 0);
}
