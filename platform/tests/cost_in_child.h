#pragma once
// Runs a piece of work in a forked child and reports what it cost there: processor
// time, wall time and peak resident memory above what the child held before. A hostile
// input can then neither hang nor swell the test process, and a call that finishes in
// 0.9 s while touching a gigabyte still fails its bound.
//
//   const ChildCost cost = CostInChild([&](ChildReport& report) {
//       report.code = Decode(bytes, image);
//       report.SetText(message);
//       report.values[0] = image.GetWidth();
//   });
//   EXPECT_TRUE(cost.finished) << cost.Describe();
//   EXPECT_CHEAP(cost, 1.0, 100);    // at most about 1 s and 100 MB beyond the start

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/sanitizer.h"

namespace QOR::Testing {

inline constexpr bool kSanitized = Platform::kAddressSanitizer;

// Bounds as the project states them (about a second and 100 MB for a small file),
// widened in the sanitizer build: its code runs several times slower and its allocator
// keeps freed blocks in quarantine (up to 256 MB) before reusing them.
inline double SecondsBound(double seconds) { return kSanitized ? seconds * 8 : seconds; }
inline int64_t MegabytesBound(int64_t megabytes) { return kSanitized ? megabytes * 3 + 300 : megabytes; }

// What the work tells the parent; plain bytes, so it crosses a pipe as it is.
struct ChildReport {
    int code = 0;
    char text[512] = {};
    int64_t values[4] = {};

    void SetText(const std::string& message) { snprintf(text, sizeof text, "%s", message.c_str()); }
};

struct ChildCost {
    bool finished = false;  // the work returned and the child reported
    bool timedOut = false;  // killed at the deadline
    int signal = 0;         // the signal that ended the child, if one did
    ChildReport report;
    double cpuSeconds = 0;   // user and system time of the work
    double wallSeconds = 0;  // as the parent saw it, fork to exit
    int64_t peakGrowthKb = 0;  // peak resident memory above what the child had before the work
    // How much slower than a quiet machine the child's machine ran fixed pieces of
    // work, before and after the measured one (1 unless measured; see Slowdown).
    double slowdown = 1;
    int runs = 1;  // how many times the work ran before this run counted

    std::string Describe() const {
        char line[800];
        snprintf(line, sizeof line, "%s, code %d \"%s\", %.2f s processor, %.2f s wall, %.1f MB peak",
                 finished ? "finished" : timedOut ? "timed out" : signal ? strsignal(signal) : "no report",
                 report.code, report.text, cpuSeconds, wallSeconds, peakGrowthKb / 1024.0);
        std::string text = line;
        if (slowdown > 1) {
            snprintf(line, sizeof line, ", on a machine %.1f times slower than a quiet one", slowdown);
            text += line;
        }
        if (runs > 1) text += ", the least of " + std::to_string(runs) + " runs";
        return text;
    }
    // The time bound stretches by the slowdown measured beside the work.
    bool Within(double seconds, int64_t megabytes) const {
        return finished && cpuSeconds <= SecondsBound(seconds) * slowdown &&
               peakGrowthKb <= MegabytesBound(megabytes) * 1024;
    }
};

namespace Detail {
inline int64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::stoll(line.substr(length));
    return 0;
}

inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Two fixed pieces of work whose processor time tells how busy the machine is.
// Fresh pages taken from the system, written and read once, then given back: beside
// a full parallel test run, or on a virtual machine whose processors are shared,
// page faults cost several times as much, and work that touches much memory with
// them. Arithmetic over a buffer that fits a core's cache: a neighbour's cache and
// memory traffic, a shared core or a lower clock slow computation that touches
// little memory, which the fresh pages do not show. Not instrumented, so the
// sanitizer build (whose bounds are widened apart) times the same work.
inline constexpr size_t kReferenceBytes = size_t{8} << 20;
inline constexpr size_t kComputationWords = size_t{32} << 10;  // 128 KB
inline constexpr int kComputationPasses = 512;
// Their processor times on a quiet machine (an 8-core virtual one, where the pages
// took 22 to 26 ms and the computation 24 to 26 ms), and the most a machine's
// slowness may stretch a bound.
inline constexpr double kReferenceSeconds = 0.025;
inline constexpr double kComputationSeconds = 0.025;
inline constexpr double kMostSlowdown = 4;

__attribute__((no_sanitize("address", "undefined"))) inline double ReferenceWorkSeconds() {
    const double start = ProcessCpuSeconds();
    void* block = mmap(nullptr, kReferenceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return kReferenceSeconds;
    volatile unsigned char* bytes = static_cast<unsigned char*>(block);
    for (size_t at = 0; at < kReferenceBytes; at += 4096) bytes[at] = static_cast<unsigned char>(at >> 12);
    for (size_t at = 0; at < kReferenceBytes; at += 64) (void)bytes[at];
    munmap(block, kReferenceBytes);
    return ProcessCpuSeconds() - start;
}

__attribute__((no_sanitize("address", "undefined"))) inline double ComputationWorkSeconds() {
    static uint32_t words[kComputationWords];
    const double start = ProcessCpuSeconds();
    uint32_t x = 1;
    for (int pass = 0; pass < kComputationPasses; ++pass) {
        for (size_t i = 0; i < kComputationWords; ++i) {
            x = x * 1664525u + 1013904223u + words[(i * 97) % kComputationWords];
            words[i] = x ^ (x >> 13);
        }
    }
    volatile uint32_t sink = x;
    (void)sink;
    return ProcessCpuSeconds() - start;
}

// The two references' processor times, before or after a run.
struct ReferenceTimes {
    double pages = kReferenceSeconds;
    double computation = kComputationSeconds;
};
inline ReferenceTimes TimeReferences() { return {ReferenceWorkSeconds(), ComputationWorkSeconds()}; }

// The slowdown of a machine that took these times for the references, the larger
// of the two kinds: at least 1 (a faster machine keeps the bound as stated), at
// most kMostSlowdown.
inline double Slowdown(const ReferenceTimes& before, const ReferenceTimes& after) {
    const double pages = (before.pages + after.pages) / 2 / kReferenceSeconds;
    const double computation = (before.computation + after.computation) / 2 / kComputationSeconds;
    return std::clamp(std::max(pages, computation), 1.0, kMostSlowdown);
}

// One measured child at a time in the whole test run: a child holds an exclusive
// lock on a file shared by every test program while it runs, so that the suite's
// own measured work (much of it touching tens of megabytes of fresh memory) is
// never measured beside another of its kind. Waiting for the lock costs no
// processor time and comes before the wall clock starts. A child measuring work
// of its own runs under its parent's lock. Without a lock file (a read-only
// temporary folder) children run as they come.
class CostLock {
public:
    CostLock() {
        if (Held()) return;
        const char* folder = std::getenv("TMPDIR");
        const std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                                 "/tindravel-cost-" + std::to_string(getuid()) + ".lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
        Held() = true;
    }
    ~CostLock() {
        if (fd_ < 0) return;
        Held() = false;
        flock(fd_, LOCK_UN);
        close(fd_);
    }
    CostLock(const CostLock&) = delete;
    CostLock& operator=(const CostLock&) = delete;

private:
    static bool& Held() {
        static bool held = false;
        return held;
    }
    int fd_ = -1;
};
}  // namespace Detail

// Runs work in a child process killed after deadline (wall time). With ceilingMb set
// (and outside the sanitizer build, whose shadow memory needs the address space), the
// child's address space is limited to that much above what it has, so an allocation
// past it fails there instead of swapping the machine.
// With calibrate, the child times both references before and after the work and
// reports the slowdown.
inline ChildCost CostInChild(const std::function<void(ChildReport&)>& work,
                             std::chrono::milliseconds deadline = std::chrono::seconds(60), int64_t ceilingMb = 0,
                             bool calibrate = false) {
    ChildCost cost;
    const Detail::CostLock lock;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return cost;
    fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return cost;
    }
    if (child == 0) {
        close(ends[0]);
        const Detail::ReferenceTimes referenceBefore = calibrate ? Detail::TimeReferences() : Detail::ReferenceTimes{};
        if (ceilingMb > 0 && !kSanitized) {
            const rlim_t have = static_cast<rlim_t>(Detail::StatusKb("VmSize:")) * 1024;
            rlimit space{have + static_cast<rlim_t>(ceilingMb) * 1024 * 1024,
                         have + static_cast<rlim_t>(ceilingMb) * 1024 * 1024};
            setrlimit(RLIMIT_AS, &space);
        }
        // Memory the test process freed stays resident in its heap, and the child
        // inherits it: work that took it again would grow no resident size. It is
        // given back first, so that what the work takes is taken fresh and counted.
        malloc_trim(0);
        // Resets the peak resident size to the present one.
        std::ofstream("/proc/self/clear_refs") << "5";
        const int64_t before = Detail::StatusKb("VmRSS:");
        const double cpuStart = Detail::ProcessCpuSeconds();
        ChildCost report;
        work(report.report);
        report.cpuSeconds = Detail::ProcessCpuSeconds() - cpuStart;
        report.peakGrowthKb = Detail::StatusKb("VmHWM:") - before;
        if (calibrate) report.slowdown = Detail::Slowdown(referenceBefore, Detail::TimeReferences());
        report.finished = true;
        const ssize_t written = write(ends[1], &report, sizeof report);
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(ends[1]);
    // Waits for the child with a deadline: poll its exit, kill it when time is up.
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) break;
        if (std::chrono::steady_clock::now() - start > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            cost.timedOut = true;
            break;
        }
        usleep(2000);
    }
    cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ChildCost report;
    size_t got = 0;
    if (!cost.timedOut) {
        for (ssize_t n; got < sizeof report &&
                        (n = read(ends[0], reinterpret_cast<char*>(&report) + got, sizeof report - got)) > 0;)
            got += static_cast<size_t>(n);
    }
    close(ends[0]);
    if (WIFSIGNALED(status) && !cost.timedOut) cost.signal = WTERMSIG(status);
    if (got == sizeof report && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        report.wallSeconds = cost.wallSeconds;
        return report;
    }
    return cost;
}

// The cost of work, measured again (up to five runs in all, each after a longer
// pause) while a run finished within megabytes but took more than seconds of
// processor time: beside a full parallel test run, or on a shared virtual machine
// whose processors are lent out, a child's processor time grows too (shared caches
// and memory, clock, stolen time, page faults), by as much as five times for work
// that touches much memory. The runs again time both references beside the work,
// so a bound stretches by the machine's slowness while it ran (up to
// Detail::kMostSlowdown), and the run that took least for its machine counts. Work
// that really costs too much costs it every time, on any machine.
inline ChildCost CostInChildWithin(const std::function<void(ChildReport&)>& work, double seconds,
                                   int64_t megabytes, std::chrono::milliseconds deadline = std::chrono::seconds(60),
                                   int64_t ceilingMb = 0) {
    ChildCost cost = CostInChild(work, deadline, ceilingMb);
    useconds_t pause = 250000;
    int run = 1;
    for (; run < 5 && cost.finished && !cost.Within(seconds, megabytes) && cost.Within(1e9, megabytes);
         ++run, pause *= 2) {
        usleep(pause);
        const ChildCost again = CostInChild(work, deadline, ceilingMb, true);
        if (!again.finished) break;
        if (again.cpuSeconds / again.slowdown < cost.cpuSeconds / cost.slowdown && again.Within(1e9, megabytes)) {
            cost = again;
        }
    }
    cost.runs = run;
    return cost;
}

// Inputs checked one after another in one child process, each measured on its own
// (processor time and peak memory growth), the batch timed beside the references:
// check(i) answers "" when the i-th input ended as it should, else what went
// wrong.
struct BatchCost {
    ChildCost cost;
    int failures = 0;
    std::string firstFailure;
    double worstSeconds = 0;  // processor time of the dearest input
    int64_t worstKb = 0;      // peak memory growth of the hungriest input
    int64_t peakKb = 0;       // peak memory growth of the whole batch
    int worstIndex = -1;

    std::string Describe() const {
        return cost.Describe() + "; worst input " + std::to_string(worstIndex) + ": " + std::to_string(worstSeconds) +
               " s, " + std::to_string(worstKb / 1024) + " MB";
    }
    // The bound of the dearest input, stretched by the machine's slowness.
    double SecondsAllowed(double seconds) const { return SecondsBound(seconds) * cost.slowdown; }
};

inline BatchCost CheckEachInChild(int count, const std::function<std::string(int)>& check,
                                  std::chrono::milliseconds deadline) {
    BatchCost batch;
    batch.cost = CostInChild(
        [&](ChildReport& report) {
            const int64_t start = Detail::StatusKb("VmRSS:");
            int64_t worstMicroseconds = 0, worstKb = 0, peakKb = 0;
            for (int i = 0; i < count; ++i) {
                malloc_trim(0);  // what the inputs before freed is taken fresh, as above
                std::ofstream("/proc/self/clear_refs") << "5";
                const int64_t before = Detail::StatusKb("VmRSS:");
                const double cpuStart = Detail::ProcessCpuSeconds();
                const std::string failure = check(i);
                const auto microseconds = static_cast<int64_t>((Detail::ProcessCpuSeconds() - cpuStart) * 1e6);
                const int64_t peak = Detail::StatusKb("VmHWM:");
                if (!failure.empty() && report.code++ == 0) report.SetText(std::to_string(i) + ": " + failure);
                if (microseconds > worstMicroseconds || peak - before > worstKb) report.values[2] = i;
                worstMicroseconds = std::max(worstMicroseconds, microseconds);
                worstKb = std::max(worstKb, peak - before);
                peakKb = std::max(peakKb, peak - start);
            }
            report.values[0] = worstMicroseconds;
            report.values[1] = worstKb;
            report.values[3] = peakKb;
        },
        deadline, 0, true);
    batch.failures = batch.cost.report.code;
    batch.firstFailure = batch.cost.report.text;
    batch.worstSeconds = static_cast<double>(batch.cost.report.values[0]) / 1e6;
    batch.worstKb = batch.cost.report.values[1];
    batch.worstIndex = static_cast<int>(batch.cost.report.values[2]);
    batch.peakKb = batch.cost.report.values[3];
    return batch;
}

namespace Detail {
// With TINDRAVEL_COST_LOG naming a file, each time bound checked appends a line to
// it: the test and the check's number in it, the processor seconds and peak MB
// counted, the bound in seconds (before any stretch), the slowdown it stretched by
// and the runs it took.
inline void LogCost(const ChildCost& cost, double seconds, int64_t kb, double bound) {
    const char* path = getenv("TINDRAVEL_COST_LOG");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (path == nullptr || *path == 0 || test == nullptr) return;
    static std::string lastTest;
    static int check = 0;
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    check = name == lastTest ? check + 1 : 1;
    lastTest = name;
    char line[600];
    const int length = snprintf(line, sizeof line, "%s#%d\t%.3f\t%.1f\t%g\t%.2f\t%d\n", name.c_str(), check, seconds,
                                kb / 1024.0, SecondsBound(bound), cost.slowdown, cost.runs);
    const int log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) return;
    (void)!write(log, line, static_cast<size_t>(std::min<int>(length, sizeof line - 1)));
    close(log);
}
inline bool WithinLogged(const ChildCost& cost, double seconds, int64_t megabytes) {
    LogCost(cost, cost.cpuSeconds, cost.peakGrowthKb, seconds);
    return cost.Within(seconds, megabytes);
}
inline double WorstSecondsLogged(const BatchCost& batch, double seconds) {
    LogCost(batch.cost, batch.worstSeconds, batch.worstKb, seconds);
    return batch.worstSeconds;
}
}  // namespace Detail

}  // namespace QOR::Testing

// Fails (without stopping the test) when the work did not finish within about seconds
// of processor time and megabytes of peak memory growth.
#define EXPECT_CHEAP(cost, seconds, megabytes)                                                        \
    EXPECT_TRUE(::QOR::Testing::Detail::WithinLogged((cost), (seconds), (megabytes)))                \
        << "bound " << (seconds) << " s, " << (megabytes) << " MB: " << (cost).Describe()

// Fails when the dearest input of a batch took more than about seconds of
// processor time, stretched by the machine's slowness timed beside the batch.
#define EXPECT_EACH_QUICK(batch, seconds)                                                                    \
    EXPECT_LE(::QOR::Testing::Detail::WorstSecondsLogged((batch), (seconds)), (batch).SecondsAllowed(seconds)) \
        << (batch).Describe()
