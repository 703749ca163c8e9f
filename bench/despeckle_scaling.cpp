// How despeckle's cost grows with the picture: the same kind of picture at 250 x 250
// and at 1000 x 1000 (16 times the pixels). Pictures: two-level noise (8 bits,
// tolerance 256, speckle size the whole picture), a grey gradient with noise (8
// bits, tolerance 256, the whole picture) and colour noise over a gradient (24
// bits, tolerance 64, speckle size 10000). A cost that grows with the pixels takes
// about 16 times as long at 1000 x 1000; compare the two rows of each kind (use
// --benchmark_repetitions on a busy machine).

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "raster/despeckle.h"

namespace {

std::vector<QOR::BYTE> Picture(int kind, int side) {
    std::mt19937 rng(93);
    const int bytes = kind == 2 ? 3 : 1;
    std::vector<QOR::BYTE> pixels(size_t(side) * side * bytes);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            QOR::BYTE* p = &pixels[(size_t(y) * side + x) * bytes];
            switch (kind) {
                case 0: p[0] = rng() & 1 ? 255 : 0; break;
                case 1: p[0] = QOR::BYTE(std::min(255, int(200.0 * x / side) + int(rng() % 24))); break;
                default:
                    for (int c = 0; c < 3; ++c) p[c] = QOR::BYTE(std::min(255, int(160.0 * (x + c * y) / (3 * side)) + int(rng() % 8)));
                    break;
            }
        }
    return pixels;
}

// Arguments: kind, side. Each run happens in a child process of its own, as a
// user's call would in a fresh program: in one process the heap that earlier
// cases left warm makes the small pictures look cheaper than they are.
void Despeckle(benchmark::State& state) {
    const int kind = int(state.range(0)), side = int(state.range(1));
    const std::vector<QOR::BYTE> picture = Picture(kind, side);
    const int tolerance = kind == 2 ? 64 : 256;
    const int speckleSize = kind == 2 ? 10000 : side * side;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            std::vector<QOR::BYTE> pixels = picture;
            const auto start = std::chrono::steady_clock::now();
            QOR::CDespeckle despeckle;
            despeckle.Run(pixels.data(), side, side, kind == 2 ? 24 : 8, tolerance, speckleSize);
            benchmark::DoNotOptimize(pixels.data());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            _exit(write(pipeEnds[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 1);
        }
        close(pipeEnds[1]);
        double seconds = -1;
        const bool got = child > 0 && read(pipeEnds[0], &seconds, sizeof seconds) == sizeof seconds;
        close(pipeEnds[0]);
        int status = 0;
        if (child > 0) waitpid(child, &status, 0);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child run failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(Despeckle)
    ->Args({0, 250})
    ->Args({0, 1000})
    ->Args({1, 250})
    ->Args({1, 1000})
    ->Args({2, 250})
    ->Args({2, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
