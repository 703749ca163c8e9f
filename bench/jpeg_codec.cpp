// The first step of the gallery road: decoding a 12-megapixel photo-like JPEG (4000 x
// 3000, quality 90, 2 x 2 chroma subsampling) through the image container, and
// encoding the picture again at the gallery's quality 75, against the JPEG library's
// own command-line tools on the same files: djpeg writing the pixels to /dev/null and
// cjpeg reading them from a PPM file. The tools run as child processes (their start
// is part of their time); our decoder and encoder use the floating-point DCT, so the
// tools are timed with their default DCT and with -dct float. At the end the ratios
// of our times to theirs are printed, by wall time and by processor time (a loaded
// machine stretches both sides' wall time differently). Without djpeg and cjpeg
// only ours run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "codecs/builtin_codecs.h"
#include "image/qor_img.h"

extern char** environ;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// The folder of the benchmark's files, made once and removed at exit.
struct Files {
    Files() {
        char pattern[] = "/tmp/jpeg_codec_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) folder = pattern;
    }
    ~Files() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string File(const char* name) const { return folder + "/" + name; }
    std::string folder;
};

const Files& TheFiles() {
    static Files files;
    return files;
}

// A picture like a landscape photo: a sky and ground gradient, soft hills, a sun and
// sensor grain.
void MakePhoto(QOR::CQORImg& image) {
    image.Create(kWidth, kHeight, 24);
    std::mt19937 rng(7);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    for (int y = 0; y < kHeight; ++y) {
        QOR::BYTE* row = image.GetLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const float horizon = 1400 + 180 * std::sin(x * 0.0021f) + 60 * std::sin(x * 0.013f + 1);
            float r, g, b;
            if (y < horizon) {
                const float t = y / horizon;
                r = 76 + 167 * t, g = 127 + 104 * t, b = 192 + 15 * t;
                const float dx = x - 2900.0f, dy = y - 500.0f, sun = std::exp(-(dx * dx + dy * dy) / 30000.0f);
                r += (255 - r) * sun, g += (244 - g) * sun, b += (214 - b) * sun;
            } else {
                const float t = (y - horizon) / (kHeight - horizon);
                const float texture = 20 * std::sin(x * 0.05f) * std::sin(y * 0.07f);
                r = 120 - 90 * t + texture, g = 140 - 80 * t + texture, b = 60 - 30 * t;
            }
            const float n = grain(rng);
            row[3 * x] = static_cast<QOR::BYTE>(std::clamp(r + n, 0.0f, 255.0f));
            row[3 * x + 1] = static_cast<QOR::BYTE>(std::clamp(g + n, 0.0f, 255.0f));
            row[3 * x + 2] = static_cast<QOR::BYTE>(std::clamp(b + n, 0.0f, 255.0f));
        }
    }
}

// photo.jpg and photo.ppm, made on first use.
const std::string& PhotoJpeg() {
    static const std::string path = [] {
        QOR::RegisterBuiltInCodecs();
        QOR::CQORImg photo;
        MakePhoto(photo);
        photo.SetApplyFormatDefaults(0);
        photo.SetJpegQuality(90);
        const std::string jpeg = TheFiles().File("photo.jpg");
        photo.SaveToFile(jpeg.c_str(), QOR::qorImgFormatJpeg, nullptr);
        std::ofstream ppm(TheFiles().File("photo.ppm"), std::ios::binary);
        ppm << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(photo.GetImageMemory()), photo.GetImageSizeInBytes());
        return jpeg;
    }();
    return path;
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

// Runs a program with its output on /dev/null; false when it failed.
bool Run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Rate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Processor seconds (user and system) that the finished child processes used so far.
double ChildSeconds() {
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a tool once per iteration; its processor time per run becomes the counter
// "child_cpu" (seconds), since a loaded machine stretches the wall time of both sides.
void TimeTool(benchmark::State& state, const std::vector<std::string>& arguments) {
    const double before = ChildSeconds();
    for (auto _ : state) {
        if (!Run(arguments)) state.SkipWithError("the tool failed");
    }
    state.counters["child_cpu"] = benchmark::Counter((ChildSeconds() - before) / static_cast<double>(state.iterations()));
    Rate(state);
}

void DecodeOurs(benchmark::State& state) {
    const std::string& jpeg = PhotoJpeg();
    for (auto _ : state) {
        QOR::CQORImg image;
        image.LoadFromFile(jpeg.c_str(), QOR::qorImgFormatJpeg);
        benchmark::DoNotOptimize(image.GetImageMemory());
    }
    Rate(state);
}

void DecodeDjpeg(benchmark::State& state, const char* dct) {
    const std::string& jpeg = PhotoJpeg();
    if (!HaveTool("djpeg")) return state.SkipWithError("djpeg is not installed");
    TimeTool(state, {"djpeg", "-dct", dct, "-outfile", "/dev/null", jpeg});
}

void EncodeOurs(benchmark::State& state) {
    QOR::CQORImg image;
    image.LoadFromFile(PhotoJpeg().c_str(), QOR::qorImgFormatJpeg);
    const std::string out = TheFiles().File("ours.jpg");
    for (auto _ : state) image.SaveToFile(out.c_str(), QOR::qorImgFormatJpeg, nullptr);
    Rate(state);
}

void EncodeCjpeg(benchmark::State& state, const char* dct) {
    PhotoJpeg();
    if (!HaveTool("cjpeg")) return state.SkipWithError("cjpeg is not installed");
    const std::string ppm = TheFiles().File("photo.ppm"), out = TheFiles().File("cjpeg.jpg");
    TimeTool(state, {"cjpeg", "-quality", "75", "-dct", dct, "-outfile", out, ppm});
}

BENCHMARK(DecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeDjpeg, int, "int")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeDjpeg, float, "float")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodeCjpeg, int, "int")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodeCjpeg, float, "float")->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, and the ratios of our times to the tools' afterwards: wall
// time, and processor time (ours against the child's). With repetitions the
// medians count.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration)) continue;
            Times& times = times_[run.run_name.str()];
            if (times.fromMedian && !median) continue;
            times.fromMedian = median;
            times.wall = run.GetAdjustedRealTime();
            const auto child = run.counters.find("child_cpu");
            times.cpu = child != run.counters.end() ? child->second.value * 1e3 : run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("decode", "DecodeOurs/real_time", "DecodeDjpeg/int/real_time", "djpeg");
        Ratio("decode", "DecodeOurs/real_time", "DecodeDjpeg/float/real_time", "djpeg -dct float");
        Ratio("encode", "EncodeOurs/real_time", "EncodeCjpeg/int/real_time", "cjpeg");
        Ratio("encode", "EncodeOurs/real_time", "EncodeCjpeg/float/real_time", "cjpeg -dct float");
    }

private:
    struct Times {
        double wall = 0, cpu = 0;  // milliseconds
        bool fromMedian = false;
    };

    void Ratio(const char* what, const std::string& ours, const std::string& theirs, const char* tool) {
        if (times_.count(ours) == 0 || times_.count(theirs) == 0) return;
        const Times& a = times_[ours];
        const Times& b = times_[theirs];
        printf("%s: ours / %s = %.2f (wall), %.2f (processor)\n", what, tool, a.wall / b.wall, a.cpu / b.cpu);
    }

    std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
