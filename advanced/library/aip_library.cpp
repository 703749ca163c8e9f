// The advanced image processing library (see aip_library.h).

#include "advanced/library/aip_library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <mutex>
#include <new>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "foundation/aip_exports.h"
#include "platform/file_version.h"
#include "platform/picture_size.h"

// The version the installation check expects of the library's files.
TINDRAVEL_FILE_VERSION(5, 0, 5, 6);

namespace {

using BYTE = unsigned char;

struct Image {
    BYTE* pixels = nullptr;
    int width = 0, height = 0, bits = 0, rowBytes = 0;
    std::vector<BYTE> own;

    bool Valid() const { return pixels != nullptr && width > 0 && height > 0; }
    BYTE* Row(int y) const { return pixels + static_cast<size_t>(y) * rowBytes; }
    // Bytes of one pixel; 0 for packed bits.
    int PixelBytes() const {
        switch (bits) {
            case 8: case 9: return 1;
            case 16: return 2;
            case 24: case 25: return 3;
            case 32: return 4;
            case 48: return 6;
            default: return 0;
        }
    }
    // 8-bit samples per row (bytes of the pixels, without padding).
    int SampleBytes() const { return PixelBytes() * width; }
    bool ByteSamples() const { return bits == 8 || bits == 9 || bits == 24 || bits == 25 || bits == 32; }
    bool WordSamples() const { return bits == 16 || bits == 48; }
    int Channels() const { return bits == 24 || bits == 25 || bits == 48 ? 3 : bits == 32 ? 4 : 1; }
};

struct Object {
    Image image;
    std::string error;
    int scaleFactor = 1;
};

// Codes: 0 success, 1 a refused argument, 2 no memory.
constexpr int32_t kFailed = 1;

std::mutex g_tableLock;
std::vector<std::unique_ptr<Object>> g_objects;  // handle n at n - 1
std::string g_handleError;

Object* Find(int32_t h) {
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (h <= 0 || static_cast<size_t>(h) > g_objects.size()) return nullptr;
    return g_objects[static_cast<size_t>(h) - 1].get();
}

// The one failure of an operation: the text stays for GetError.
struct Failure {
    std::string text;
};

[[noreturn]] void Fail(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    throw Failure{buffer};
}

Object& Need(int32_t h) {
    Object* object = Find(h);
    if (object == nullptr) Fail("Invalid handle %d!", h);
    return *object;
}

// The image of a handle, with pixels.
Image& Img(int32_t h) {
    Image& image = Need(h).image;
    if (!image.Valid()) Fail("No image attached!");
    return image;
}

// Runs an operation: its failure becomes the object's error text and a code.
template <typename F>
int32_t Run(int32_t h, F&& f) {
    try {
        Need(h).error.clear();
        f();
        return 0;
    } catch (const Failure& failure) {
        if (Object* object = Find(h))
            object->error = failure.text;
        else {
            std::lock_guard<std::mutex> lock(g_tableLock);
            g_handleError = failure.text;
        }
        return kFailed;
    } catch (const std::bad_alloc&) {
        if (Object* object = Find(h)) object->error = "Out of memory!";
        return 2;
    } catch (...) {
        if (Object* object = Find(h)) object->error = "Error";
        return kFailed;
    }
}

int RowBytesFor(int width, int bits) {
    int pixelBits = 0;
    switch (bits) {
        case 1: case 8: case 16: case 24: case 32: case 48: pixelBits = bits; break;
        case 9: pixelBits = 8; break;
        case 25: pixelBits = 24; break;
        default: Fail("Unsupported bits per pixel value %d!", bits);
    }
    const int64_t bytes = QOR::Platform::PictureRowBytes(width, pixelBits);
    if (!QOR::Platform::FitsPicture(bytes)) Fail("Invalid image size!");
    return static_cast<int>(bytes);
}

void Attach(Image& image, void* pixels, int64_t size, int width, int height, int bits, int rowBytes) {
    if (pixels == nullptr) Fail("Invalid image memory!");
    if (width <= 0 || height <= 0) Fail("Invalid image size!");
    const int minimum = RowBytesFor(width, bits);
    if (rowBytes == 0) rowBytes = minimum;
    if (rowBytes < minimum) Fail("Invalid row length!");
    if (size < static_cast<int64_t>(rowBytes) * height) Fail("The image size does not fit to the image data!");
    image.own.clear();
    image.pixels = static_cast<BYTE*>(pixels);
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.rowBytes = rowBytes;
}

// ---- Threads ------------------------------------------------------------------------

// Workers that sleep until a row job comes. A job is cut into contiguous bands
// of rows, up to eight per thread that may run it (the caller counts), each band
// at least a minimum size; the caller takes bands too, so a busy machine whose
// workers are slow to wake still sees the job finished by the caller, and a
// worker the system stops in the middle of a job holds back one small band, not
// a share of the picture. Only as many workers are woken as there are bands for
// them.
class CRowPool {
public:
    static CRowPool& Instance() {
        static CRowPool pool;
        return pool;
    }

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // bands: how many pieces the rows are cut into (at least 2).
    template <typename F>
    void Run(int rows, int bands, F& f) {
        Job job;
        job.rows = rows;
        job.chunk = (rows + bands - 1) / bands;
        job.call = [](void* context, int first, int last) { (*static_cast<F*>(context))(first, last); };
        job.context = &f;
        const int helpers = std::min(static_cast<int>(workers_.size()), (rows + job.chunk - 1) / job.chunk - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            generation_.fetch_add(1, std::memory_order_release);
        }
        if (helpers >= static_cast<int>(workers_.size()))
            wake_.notify_all();
        else
            for (int i = 0; i < helpers; ++i) wake_.notify_one();
        Work(job);
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;
        done_.wait(lock, [&] { return job.active == 0; });
    }

    ~CRowPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

private:
    struct Job {
        int rows = 0, chunk = 1;
        std::atomic<int> next{0};
        int active = 0;  // workers inside the job, under the lock
        void (*call)(void*, int, int) = nullptr;
        void* context = nullptr;
    };

    CRowPool() {
        // The processors this process may run on, not all the machine has.
        unsigned count = std::thread::hardware_concurrency();
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
            count = static_cast<unsigned>(CPU_COUNT(&set));
        count = std::min(count == 0 ? 1u : count, 16u);
        for (unsigned i = 1; i < count; ++i) workers_.emplace_back([this] { Loop(); });
    }

    static void Work(Job& job) {
        for (;;) {
            const int first = job.next.fetch_add(job.chunk);
            if (first >= job.rows) return;
            job.call(job.context, first, std::min(job.rows, first + job.chunk));
        }
    }

    void Loop() {
        uint64_t seen = 0;
        for (;;) {
            // Operations come in runs (a pipeline, a caller's loop): a worker that
            // just finished watches for the next job a moment before it sleeps, so
            // that job does not wait for the worker to be woken and scheduled.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (generation_.load(std::memory_order_acquire) == seen && !stop_.load(std::memory_order_relaxed) &&
                   std::chrono::steady_clock::now() < until)
                _mm_pause();
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_.load() || generation_.load() != seen; });
            if (stop_.load()) return;
            seen = generation_.load();
            Job* job = job_;
            if (job == nullptr) continue;
            ++job->active;
            lock.unlock();
            Work(*job);
            lock.lock();
            if (--job->active == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    Job* job_ = nullptr;  // under the lock
    std::atomic<uint64_t> generation_{0};  // changed under the lock, watched without it
    std::atomic<bool> stop_{false};
};

// Calls f(first, last) over row ranges that cover 0..rows; shared with the
// workers for work of a megapixel or more, in bands of at least a quarter
// megapixel and 8 rows.
template <typename F>
void ForRows(int rows, int64_t pixels, F&& f) {
    constexpr int64_t kBandPixels = int64_t{1} << 18;
    CRowPool& pool = CRowPool::Instance();
    const int64_t byPixels = pixels / kBandPixels;
    const int bands = static_cast<int>(std::min<int64_t>({int64_t{8} * pool.Threads(), byPixels, rows / 8}));
    if (pixels < (1 << 20) || bands < 2) {
        f(0, rows);
        return;
    }
    pool.Run(rows, bands, f);
}

template <typename F>
void ForImageRows(const Image& image, F&& f) {
    ForRows(image.height, static_cast<int64_t>(image.width) * image.height, std::forward<F>(f));
}

// ---- Loops built for the processor -------------------------------------------------

// Every byte of n inverted in place (also AVX2 where the processor has it).
__attribute__((target_clones("avx2", "default"))) void InvertBytes(BYTE* __restrict p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(~p[i]);
}

// Grey levels of n 24-bit pixels (3 bytes apart, stride of 3 x n): the products
// are computed as the tables of Grey hold them and summed in the same order, so
// each level is the same double, truncated; in lanes (also AVX2).
__attribute__((target_clones("avx2", "default"))) void GreyRow24(const BYTE* __restrict in, BYTE* __restrict out,
                                                                 int n) {
    for (int x = 0; x < n; ++x) {
        const double v = 0.299 * in[3 * x] + 0.587 * in[3 * x + 1] + 0.114 * in[3 * x + 2] + 0.1;
        out[x] = static_cast<BYTE>(static_cast<int>(v));
    }
}

// Exchanges n bytes of two rows that do not overlap (also AVX2).
__attribute__((target_clones("avx2", "default"))) void SwapBytes(BYTE* __restrict a, BYTE* __restrict b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const BYTE t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

bool HasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// The test the clone-built loops' resolvers make for their AVX2 builds.
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Pixel x of out becomes pixel width - 1 - x of in (3 bytes a pixel, in and out
// apart), five pixels a step through one byte shuffle; returns the first pixel
// not written, which the caller finishes. Each 16-byte store reaches one byte into
// the next pixel, so the steps stop where that byte would leave the row.
__attribute__((target("ssse3"))) int MirrorRow24Ssse3(const BYTE* __restrict in, BYTE* __restrict out, int width) {
    const __m128i order = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 0);
    int x = 0;
    // The load starts one byte before the five source pixels (never before in:
    // at least one pixel lies to their left while the loop runs).
    for (; 3 * static_cast<int64_t>(x) + 16 <= 3 * static_cast<int64_t>(width); x += 5) {
        const BYTE* from = in + 3 * static_cast<size_t>(width - 5 - x) - 1;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<size_t>(x)), _mm_shuffle_epi8(v, order));
    }
    return x;
}

// Red and blue of n pixels of B bytes (3 or 4) exchanged from in to out (apart or
// the same row), one byte shuffle for five pixels of 3 bytes or four of 4;
// returns the first pixel not written, which the caller finishes. A 3-byte step
// loads and stores one byte past its five pixels (that byte unchanged, then
// written by the next step), so the steps stop where it would leave the row.
template <int B>
__attribute__((target("ssse3"))) int SwapRedBlueSsse3(const BYTE* in, BYTE* out, int n) {
    const __m128i order = B == 3 ? _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15)
                                 : _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    constexpr int kPixels = B == 3 ? 5 : 4;
    int x = 0;
    for (; int64_t{B} * x + 16 <= int64_t{B} * n; x += kPixels) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(B) * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(B) * x), _mm_shuffle_epi8(v, order));
    }
    return x;
}

// ---- Checks ---------------------------------------------------------------------------

void NeedSameShape(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) Fail("Image sizes differ!");
    if (a.bits != b.bits && !(a.PixelBytes() == b.PixelBytes() && a.PixelBytes() != 0))
        Fail("Image bit depths differ!");
}

void NeedBits(const Image& image, std::initializer_list<int> allowed) {
    for (int bits : allowed)
        if (image.bits == bits) return;
    Fail("Unsupported bits per pixel value %d!", image.bits);
}

void NeedByteSamples(const Image& image) {
    if (!image.ByteSamples()) Fail("Requires 8, 24 or 32 bits per pixel!");
}

void NeedSize(const Image& image, int width, int height, int bits) {
    if (image.width != width || image.height != height) Fail("Destination size differs! %d x %d expected.", width, height);
    const bool same = bits == 1 ? image.bits == 1 : image.bits != 1 && image.PixelBytes() == RowBytesFor(1, bits);
    if (!same) Fail("Destination bit depth differs! %d expected.", bits);
}

// An array the caller passed with its element count: at least needed elements.
void NeedElements(const int32_t* data, int32_t count, int64_t needed) {
    if (data == nullptr || count < needed) Fail("Invalid Parameter!");
}

inline BYTE Clamp8(int v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// ---- Sample loops ----------------------------------------------------------------------

// At 32 bits the fourth byte of a pixel is its alpha: the value operations
// (arithmetic, logic, thresholds, gamma, inversion, filters, morphology) change
// the colours and leave it as it is. f(i) for each colour sample i of a row of n
// bytes of bits per pixel. The depth and count are the caller's copies: bytes
// written may alias anything, and a value read through a reference would stop
// the loop being vectorised.
template <typename F>
inline void ForColourSamples(int bits, int n, F&& f) {
    if (bits == 32) {
        for (int i = 0; i < n; i += 4) {
            f(i);
            f(i + 1);
            f(i + 2);
        }
    } else {
        for (int i = 0; i < n; ++i) f(i);
    }
}

// f(sample, i) for every 8-bit colour sample of the image (i its place in the
// row), in place.
template <typename F>
void MapBytes(Image& image, F&& f) {
    NeedByteSamples(image);
    ForImageRows(image, [&](int first, int last) {
        const int n = image.SampleBytes(), bits = image.bits;
        for (int y = first; y < last; ++y) {
            BYTE* p = image.Row(y);
            ForColourSamples(bits, n, [&](int i) { p[i] = f(p[i], i); });
        }
    });
}

// dst = f(dst, src) for every 8-bit or 16-bit sample.
template <typename F8, typename F16>
void CombineSamples(Image& dst, const Image& src, F8&& f8, F16&& f16) {
    NeedSameShape(dst, src);
    if (dst.ByteSamples()) {
        ForImageRows(dst, [&](int first, int last) {
            const int n = dst.SampleBytes(), bits = dst.bits;
            for (int y = first; y < last; ++y) {
                BYTE* d = dst.Row(y);
                const BYTE* s = src.Row(y);
                ForColourSamples(bits, n, [&](int i) { d[i] = f8(d[i], s[i]); });
            }
        });
    } else if (dst.WordSamples()) {
        ForImageRows(dst, [&](int first, int last) {
            const int n = dst.SampleBytes() / 2;
            for (int y = first; y < last; ++y) {
                uint16_t* d = reinterpret_cast<uint16_t*>(dst.Row(y));
                const uint16_t* s = reinterpret_cast<const uint16_t*>(src.Row(y));
                for (int i = 0; i < n; ++i) d[i] = f16(d[i], s[i]);
            }
        });
    } else {
        Fail("Unsupported bits per pixel value %d!", dst.bits);
    }
}

int Divide8(int a, int b) { return b == 0 ? 255 : std::min(255, a * 255 / b); }

// Byte c of a constant for sample i of a pixel of n bytes.
inline BYTE ConstantByte(uint32_t value, int i, int n) { return static_cast<BYTE>(value >> (8 * (n > 1 ? i % n : 0))); }

// ---- Grey --------------------------------------------------------------------------------

struct GreyTables {
    GreyTables() {
        for (int i = 0; i < 256; ++i) {
            red[i] = 0.299 * i;
            green[i] = 0.587 * i;
            blue[i] = 0.114 * i;
        }
    }
    double red[256], green[256], blue[256];
};
const GreyTables kGrey;

inline BYTE Grey(const BYTE* p) {
    return static_cast<BYTE>(static_cast<int>(kGrey.red[p[0]] + kGrey.green[p[1]] + kGrey.blue[p[2]] + 0.1));
}

inline int Bit(const BYTE* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(BYTE* row, int x, int v) {
    const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
    if (v)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<BYTE>(~mask);
}

// Grey level of pixel x of a row of image.
inline BYTE GreyAt(const Image& image, const BYTE* row, int x) {
    switch (image.bits) {
        case 1: return Bit(row, x) ? 255 : 0;
        case 8: case 9: return row[x];
        case 16: return static_cast<BYTE>(reinterpret_cast<const uint16_t*>(row)[x] >> 8);
        case 24: case 25: return Grey(row + 3 * x);
        case 32: return Grey(row + 4 * x);
        default: {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(row) + 3 * x;
            const BYTE rgb[3] = {static_cast<BYTE>(s[0] >> 8), static_cast<BYTE>(s[1] >> 8),
                                 static_cast<BYTE>(s[2] >> 8)};
            return Grey(rgb);
        }
    }
}

// ---- Neighbourhood filters -----------------------------------------------------------

struct Kernel {
    int width = 3, height = 3, anchorX = 1, anchorY = 1;
    std::vector<int> weights;
    int divisor = 1, bias = 0;
    int rank = -1;  // -1 weighted sum; else the rank-th of the ordered neighbourhood
    bool absolute = false;
};

Kernel MakeKernel(int w, int h, std::vector<int> weights, int divisor, int bias = 0, bool absolute = false) {
    Kernel k;
    k.width = w;
    k.height = h;
    k.anchorX = w / 2;
    k.anchorY = h / 2;
    k.weights = std::move(weights);
    k.divisor = divisor;
    k.bias = bias;
    k.absolute = absolute;
    return k;
}

Kernel RankKernel(int rank) {
    Kernel k = MakeKernel(3, 3, std::vector<int>(9, 1), 1);
    k.rank = rank;
    return k;
}

Kernel NumberedKernel(int number) {
    switch (number) {
        case 0: return MakeKernel(3, 3, std::vector<int>(9, 1), 9);
        case 1: return MakeKernel(5, 5, std::vector<int>(25, 1), 25);
        case 2: return MakeKernel(3, 3, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16);
        case 3:
        case 25:
            return MakeKernel(5, 5, {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1},
                              256);
        case 4: return MakeKernel(3, 3, {-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8);
        case 5: return MakeKernel(3, 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1);
        case 6: return MakeKernel(3, 3, {-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1, 0, true);
        case 7: return MakeKernel(3, 3, {-1, 0, 1, -2, 0, 2, -1, 0, 1}, 1, 0, true);
        case 8: return MakeKernel(3, 3, {-1, -1, -1, 0, 0, 0, 1, 1, 1}, 1, 0, true);
        case 9: return MakeKernel(3, 3, {-1, 0, 1, -1, 0, 1, -1, 0, 1}, 1, 0, true);
        case 10: return MakeKernel(3, 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1);
        case 11: return MakeKernel(3, 3, {-2, -1, 0, -1, 1, 1, 0, 1, 2}, 1, 128);
        case 12: return RankKernel(4);
        case 13: return RankKernel(0);
        case 14: return RankKernel(8);
        case 15: return MakeKernel(3, 3, {1, 2, 1, 2, 8, 2, 1, 2, 1}, 20);
        default: Fail("Unknown filter number %d!", number);
    }
}

// The middle of one output row (samples begin to end) of a 3 x 3 kernel of
// weights none negative whose sums stay below 65536: the sums in 16-bit lanes,
// each divided by the high half of a product with factor and a shift, exact for
// every sum that can occur. a, m and b are the rows above, at and below; c the
// bytes of a pixel. Built once more for AVX2, taken where the processor has it.
__attribute__((target_clones("avx2", "default"))) void Row3x3Narrow(const BYTE* __restrict a, const BYTE* __restrict m,
                                                                    const BYTE* __restrict b, BYTE* __restrict out,
                                                                    int begin, int end, int c, const uint16_t* q,
                                                                    uint16_t factor, int shift) {
    const uint16_t w0 = q[0], w1 = q[1], w2 = q[2], w3 = q[3], w4 = q[4], w5 = q[5], w6 = q[6], w7 = q[7], w8 = q[8];
    for (int o = begin; o < end; ++o) {
        const uint16_t sum = static_cast<uint16_t>(a[o - c] * w0 + a[o] * w1 + a[o + c] * w2 + m[o - c] * w3 +
                                                   m[o] * w4 + m[o + c] * w5 + b[o - c] * w6 + b[o] * w7 +
                                                   b[o + c] * w8);
        const uint16_t high = static_cast<uint16_t>((static_cast<uint32_t>(sum) * factor) >> 16);
        const uint16_t v = static_cast<uint16_t>(high >> shift);
        out[o] = static_cast<BYTE>(v > 255 ? 255 : v);
    }
}

// A factor below 65536 and a shift of at least 16 whose (sum x factor) >> shift
// is sum / divisor for every sum from 0 to high; false when there is none.
bool NarrowDivision(int divisor, int high, uint16_t* factor, int* shift) {
    if (divisor <= 0 || high > 65535) return false;
    for (int s = 16; s < 32; ++s) {
        const uint64_t f = ((uint64_t{1} << s) + static_cast<uint64_t>(divisor) - 1) / static_cast<uint64_t>(divisor);
        if (f > 65535) break;
        bool exact = true;
        for (int sum = 0; sum <= high && exact; ++sum)
            exact = static_cast<int>((static_cast<uint64_t>(sum) * f) >> s) == sum / divisor;
        if (exact) {
            *factor = static_cast<uint16_t>(f);
            *shift = s - 16;
            return true;
        }
    }
    return false;
}

// A weighted 3 x 3 kernel centred on its pixel whose sums fit an int, applied
// row by row straight from the three source rows (above, at and below, the edge
// rows repeated by the caller): the middle of a row in a loop without bounds,
// only its two end pixels clamped. C bytes a pixel, width pixels a row.
template <int C>
class CRows3x3 {
public:
    CRows3x3(const Kernel& k, int width) : width_(width), divisor_(k.divisor), bias_(k.bias), absolute_(k.absolute) {
        const int* q = k.weights.data();
        for (int i = 0; i < 9; ++i) q_[i] = q[i];
        // Each possible sum's result, read from a table instead of divided out.
        int low = 0, high = 0;
        for (int weight : k.weights) (weight < 0 ? low : high) += weight * 255;
        results_.resize(static_cast<size_t>(high - low) + 1);
        for (int sum = low; sum <= high; ++sum) {
            int v = sum / divisor_;
            if (absolute_ && v < 0) v = -v;
            v += bias_;
            results_[static_cast<size_t>(sum - low)] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        result_ = results_.data() - low;
        // With no negative weight and a positive divisor the division is a product
        // and a shift, checked against every possible sum, in a loop the compiler
        // vectorises.
        narrow_ = low == 0 && bias_ == 0 && !absolute_ && NarrowDivision(divisor_, high, &narrowFactor_, &narrowShift_);
        for (int i = 0; i < 9; ++i) narrowWeights_[i] = static_cast<uint16_t>(q[i]);
        if (!narrow_ && low == 0 && divisor_ > 0 && !absolute_) {
            for (int s = 8; s < 32 && factor_ == 0; ++s) {
                const uint64_t f =
                    ((uint64_t{1} << s) + static_cast<uint64_t>(divisor_) - 1) / static_cast<uint64_t>(divisor_);
                if (f * static_cast<uint64_t>(high) >= (uint64_t{1} << 32)) break;
                bool exact = true;
                for (int sum = 0; sum <= high && exact; ++sum)
                    exact = static_cast<int>((static_cast<uint64_t>(sum) * f) >> s) == sum / divisor_;
                if (exact) {
                    factor_ = static_cast<uint32_t>(f);
                    shift_ = s;
                }
            }
        }
    }

    void Row(const BYTE* a, const BYTE* m, const BYTE* b, BYTE* out) const {
        const int* q = q_;
        auto at = [&](int o, int l, int r) {
            const int sum = a[l] * q[0] + a[o] * q[1] + a[r] * q[2] + m[l] * q[3] + m[o] * q[4] + m[r] * q[5] +
                            b[l] * q[6] + b[o] * q[7] + b[r] * q[8];
            return result_[sum];
        };
        const int w = width_;
        const int lastPixel = (w - 1) * C;
        for (int c = 0; c < C; ++c) {
            out[c] = at(c, c, w > 1 ? c + C : c);
            if (w > 1) out[lastPixel + c] = at(lastPixel + c, lastPixel + c - C, lastPixel + c);
        }
        if (narrow_) {
            if (C < lastPixel) Row3x3Narrow(a, m, b, out, C, lastPixel, C, narrowWeights_, narrowFactor_, narrowShift_);
        } else if (factor_ != 0) {
            const uint32_t f = factor_;
            const int s = shift_, add = bias_;
            const uint32_t w0 = static_cast<uint32_t>(q[0]), w1 = static_cast<uint32_t>(q[1]),
                           w2 = static_cast<uint32_t>(q[2]), w3 = static_cast<uint32_t>(q[3]),
                           w4 = static_cast<uint32_t>(q[4]), w5 = static_cast<uint32_t>(q[5]),
                           w6 = static_cast<uint32_t>(q[6]), w7 = static_cast<uint32_t>(q[7]),
                           w8 = static_cast<uint32_t>(q[8]);
            for (int o = C; o < lastPixel; ++o) {
                const uint32_t sum = a[o - C] * w0 + a[o] * w1 + a[o + C] * w2 + m[o - C] * w3 + m[o] * w4 +
                                     m[o + C] * w5 + b[o - C] * w6 + b[o] * w7 + b[o + C] * w8;
                const int v = static_cast<int>((sum * f) >> s) + add;
                out[o] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        } else {
            for (int o = C; o < lastPixel; ++o) out[o] = at(o, o - C, o + C);
        }
    }

private:
    int width_, divisor_, bias_;
    bool absolute_;
    int q_[9];
    std::vector<BYTE> results_;
    const BYTE* result_ = nullptr;
    bool narrow_ = false;
    uint16_t narrowFactor_ = 0;
    int narrowShift_ = 0;
    uint16_t narrowWeights_[9];
    uint32_t factor_ = 0;
    int shift_ = 0;
};

// The kernel over the rows of a source of dst's shape (stride bytes apart).
template <int C>
void Apply3x3Rows(Image& dst, const BYTE* base, int stride, const Kernel& k) {
    const CRows3x3<C> rows(k, dst.width);
    const int h = dst.height;
    ForImageRows(dst, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            rows.Row(base + static_cast<size_t>(y > 0 ? y - 1 : 0) * stride, base + static_cast<size_t>(y) * stride,
                     base + static_cast<size_t>(y + 1 < h ? y + 1 : h - 1) * stride, dst.Row(y));
    });
}

// Whether the 3 x 3 row loop takes the kernel: weighted, centred, sums that fit.
bool Fits3x3Rows(const Kernel& k) {
    if (k.rank >= 0 || k.width != 3 || k.height != 3 || k.anchorX != 1 || k.anchorY != 1) return false;
    int64_t reach = 0;
    for (int weight : k.weights) reach += std::abs(static_cast<int64_t>(weight)) * 255;
    return reach <= (int64_t{1} << 20) && std::abs(static_cast<int64_t>(k.bias)) <= (int64_t{1} << 30);
}

// Returns false for kernels the 3 x 3 row loop does not take.
bool Apply3x3(Image& dst, const BYTE* base, int stride, const Kernel& k) {
    if (!Fits3x3Rows(k)) return false;
    switch (dst.PixelBytes()) {
        case 1: Apply3x3Rows<1>(dst, base, stride, k); return true;
        case 3: Apply3x3Rows<3>(dst, base, stride, k); return true;
        case 4: Apply3x3Rows<4>(dst, base, stride, k); return true;
        default: return false;
    }
}

// dst = kernel applied to src (8-bit samples, same shape, borders repeat the edge).
// dst and src may be the same image.
void ApplyKernel(Image& dst, const Image& srcImage, const Kernel& k) {
    NeedSameShape(dst, srcImage);
    NeedByteSamples(dst);
    if (k.width <= 0 || k.height <= 0 || k.width > 64 || k.height > 64 || k.anchorX < 0 || k.anchorY < 0 ||
        k.anchorX >= k.width || k.anchorY >= k.height || static_cast<int>(k.weights.size()) != k.width * k.height)
        Fail("Invalid filter kernel!");
    if (k.rank < 0 && k.divisor == 0) Fail("Invalid filter divisor!");
    // The source rows are read from a copy when the filter works in place.
    std::vector<BYTE> copy;
    const BYTE* base = srcImage.pixels;
    const int stride = srcImage.rowBytes;
    if (dst.pixels == srcImage.pixels) {
        copy.assign(srcImage.pixels, srcImage.pixels + static_cast<size_t>(stride) * srcImage.height);
        base = copy.data();
    }
    const int channels = dst.PixelBytes();
    const int w = dst.width, h = dst.height;
    // A 32-bit picture's alpha is not filtered: it is the source's.
    struct KeepAlpha {
        Image& dst;
        const BYTE* base;
        int stride;
        ~KeepAlpha() {
            if (dst.bits != 32) return;
            for (int y = 0; y < dst.height; ++y) {
                BYTE* out = dst.Row(y);
                const BYTE* in = base + static_cast<size_t>(y) * stride;
                for (int x = 0; x < dst.width; ++x) out[4 * x + 3] = in[4 * x + 3];
            }
        }
    } keepAlpha{dst, base, stride};
    if (Apply3x3(dst, base, stride, k)) return;
    const int padded = (w + k.width - 1) * channels;
    ForImageRows(dst, [&](int first, int last) {
        // The kernel's source rows with the edge pixels repeated at both ends, so
        // the loops over the taps need no bounds.
        std::vector<BYTE> rows(static_cast<size_t>(k.height) * padded);
        std::vector<int> values(static_cast<size_t>(k.width * k.height));
        for (int y = first; y < last; ++y) {
            for (int j = 0; j < k.height; ++j) {
                const BYTE* in = base + static_cast<size_t>(std::clamp(y + j - k.anchorY, 0, h - 1)) * stride;
                BYTE* pad = rows.data() + static_cast<size_t>(j) * padded;
                for (int i = 0; i < w + k.width - 1; ++i)
                    memcpy(pad + i * channels, in + std::clamp(i - k.anchorX, 0, w - 1) * channels,
                           static_cast<size_t>(channels));
            }
            BYTE* out = dst.Row(y);
            const int n = w * channels;
            for (int o = 0; o < n; ++o) {
                int result;
                if (k.rank >= 0) {
                    int count = 0;
                    for (int j = 0; j < k.height; ++j) {
                        const BYTE* r = rows.data() + static_cast<size_t>(j) * padded + o;
                        for (int i = 0; i < k.width; ++i) values[static_cast<size_t>(count++)] = r[i * channels];
                    }
                    std::nth_element(values.begin(), values.begin() + k.rank, values.begin() + count);
                    result = values[static_cast<size_t>(k.rank)];
                } else {
                    int64_t sum = 0;
                    if (k.width == 3 && k.height == 3) {
                        const BYTE* r0 = rows.data() + o;
                        const BYTE* r1 = r0 + padded;
                        const BYTE* r2 = r1 + padded;
                        const int* q = k.weights.data();
                        const int c = channels;
                        sum = r0[0] * q[0] + r0[c] * q[1] + r0[2 * c] * q[2] + r1[0] * q[3] + r1[c] * q[4] +
                              r1[2 * c] * q[5] + r2[0] * q[6] + r2[c] * q[7] + r2[2 * c] * q[8];
                    } else {
                        const int* weight = k.weights.data();
                        for (int j = 0; j < k.height; ++j) {
                            const BYTE* r = rows.data() + static_cast<size_t>(j) * padded + o;
                            for (int i = 0; i < k.width; ++i) sum += static_cast<int64_t>(r[i * channels]) * *weight++;
                        }
                    }
                    int64_t v = sum / k.divisor;
                    if (k.absolute && v < 0) v = -v;
                    result = static_cast<int>(std::clamp<int64_t>(v + k.bias, 0, 255));
                }
                out[o] = static_cast<BYTE>(result);
            }
        }
    });
}

// ---- Geometry ------------------------------------------------------------------------------

double ClampPosition(double position, unsigned size) {
    return std::max(std::min(position, static_cast<double>(size - 1)), 0.0);
}

// The work a resize reads or writes, for the split between threads: the larger
// of its source and its result (a reduction reads rows all over the source).
int64_t ResizeWork(const Image& dst, const Image& src) {
    return std::max(int64_t{dst.width} * dst.height, int64_t{src.width} * src.height);
}

void ResizeNearest(Image& dst, const Image& src) {
    const int b = src.PixelBytes();
    const double columnScale = static_cast<double>(src.width) / dst.width;
    const double rowScale = static_cast<double>(src.height) / dst.height;
    std::vector<uint32_t> columns(static_cast<size_t>(dst.width));
    for (int x = 0; x < dst.width; ++x)
        columns[static_cast<size_t>(x)] =
            static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(x) * columnScale) * b);
    // 24-bit pixels move as four bytes, the fourth overwritten by the next pixel:
    // every pixel but the row's last, and none read from the source's last column
    // (its fourth byte may lie past the picture).
    int wide = 0;
    if (b == 3) {
        const uint32_t lastColumn = static_cast<uint32_t>(src.width - 1) * 3;
        while (wide < dst.width - 1 && columns[static_cast<size_t>(wide)] < lastColumn) ++wide;
    }
    ForRows(dst.height, ResizeWork(dst, src), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int64_t sy = static_cast<int64_t>(static_cast<double>(y) * rowScale);
            const BYTE* in = src.Row(static_cast<int>(sy));
            BYTE* out = dst.Row(y);
            const uint32_t* column = columns.data();
            if (b == 1) {
                for (int x = 0; x < dst.width; ++x) out[x] = in[column[x]];
            } else if (b == 3) {
                int x = 0;
                for (; x < wide; ++x) {
                    uint32_t pixel;
                    memcpy(&pixel, in + column[x], 4);
                    memcpy(out + 3 * static_cast<size_t>(x), &pixel, 4);
                }
                for (; x < dst.width; ++x) memcpy(out + 3 * static_cast<size_t>(x), in + column[x], 3);
            } else {
                for (int x = 0; x < dst.width; ++x)
                    memcpy(out + static_cast<size_t>(x) * b, in + column[x], static_cast<size_t>(b));
            }
        }
    });
}

void ResizeNearest1Bit(Image& dst, const Image& src) {
    const double columnScale = static_cast<double>(src.width) / dst.width;
    const double rowScale = static_cast<double>(src.height) / dst.height;
    ForImageRows(dst, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const BYTE* in = src.Row(static_cast<int>(static_cast<double>(y) * rowScale));
            BYTE* out = dst.Row(y);
            memset(out, 0, static_cast<size_t>(dst.rowBytes));
            for (int x = 0; x < dst.width; ++x)
                if (Bit(in, static_cast<int>(static_cast<double>(x) * columnScale))) SetBit(out, x, 1);
        }
    });
}

// The vertical step of the bilinear resize: two interpolated rows mixed by their
// weights and truncated (also AVX2).
__attribute__((target_clones("avx2", "default"))) void MixRows(const double* __restrict row0,
                                                               const double* __restrict row1, double wy0, double wy1,
                                                               BYTE* __restrict out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<BYTE>(static_cast<int>(row0[k] * wy0 + row1[k] * wy1));
}

// The columns of a bilinear resize: per destination column the byte offsets of
// its two source pixels and their weights, as the image container's kernel
// computes them.
struct BilinearColumns {
    std::vector<uint32_t> offsets0, offsets1;
    std::vector<double> weights0, weights1;

    BilinearColumns(unsigned sourceWidth, unsigned width, unsigned bytes)
        : offsets0(width), offsets1(width), weights0(width), weights1(width) {
        const double scale = static_cast<double>(sourceWidth) / static_cast<double>(width);
        for (unsigned j = 0; j < width; ++j) {
            const double x = ClampPosition(static_cast<double>(j) * scale, sourceWidth);
            const unsigned x0 = static_cast<unsigned>(x);
            const unsigned x1 = std::min(x0 + 1, sourceWidth - 1);
            offsets0[j] = x0 * bytes;
            offsets1[j] = x1 * bytes;
            weights0[j] = (x0 + 1) - x;
            weights1[j] = x - x0;
        }
    }
};

// The two source rows of output row i of a bilinear resize and their weights:
// the columns' rule, down the rows.
struct BilinearRow {
    unsigned y0, y1;
    double weight0, weight1;

    BilinearRow(int i, double rowScale, unsigned sourceHeight) {
        const double y = ClampPosition(static_cast<double>(i) * rowScale, sourceHeight);
        y0 = static_cast<unsigned>(y);
        y1 = std::min(y0 + 1, sourceHeight - 1);
        weight0 = (y0 + 1) - y;
        weight1 = y - y0;
    }
};

// Columns begin .. end - 1 of an output row of a reduction, straight from its two
// source rows: each value is the row mixes of the two passes (the same doubles:
// products and sums in the same order, no fused multiply-add), mixed by the row
// weights and truncated. Grey levels take each row's mix as a whole level first,
// as the container's grey-ramp kernel does.
template <unsigned B>
void MixColumns(const BYTE* __restrict in0, const BYTE* __restrict in1, BYTE* __restrict out,
                const BilinearColumns& columns, unsigned begin, unsigned end, double wy0, double wy1) {
    const uint32_t* o0 = columns.offsets0.data();
    const uint32_t* o1 = columns.offsets1.data();
    const double* w0 = columns.weights0.data();
    const double* w1 = columns.weights1.data();
    for (unsigned j = begin; j < end; ++j) {
        const BYTE* a0 = in0 + o0[j];
        const BYTE* a1 = in0 + o1[j];
        const BYTE* b0 = in1 + o0[j];
        const BYTE* b1 = in1 + o1[j];
        for (unsigned c = 0; c < B; ++c) {
            double r0 = a0[c] * w0[j] + a1[c] * w1[j];
            double r1 = b0[c] * w0[j] + b1[c] * w1[j];
            if constexpr (B == 1) {
                r0 = static_cast<int>(r0);
                r1 = static_cast<int>(r1);
            }
            out[B * j + c] = static_cast<BYTE>(static_cast<int>(r0 * wy0 + r1 * wy1));
        }
    }
}

// Four bytes from p as four doubles.
__attribute__((target("avx2"))) inline __m256d FourSamples(const BYTE* p) {
    int32_t four;
    memcpy(&four, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
}

// MixColumns<3> in lanes for columns 0 .. end - 1: the three samples of a pixel
// (and the byte after them, in a lane whose result the next pixel overwrites) as
// four doubles, each lane with the scalar loop's products and sums, so the same
// bytes. The caller keeps end before the last column and before any column that
// reads the source's last pixel, whose byte after lies past the row.
__attribute__((target("avx2"))) void MixColumns24Avx2(const BYTE* in0, const BYTE* in1, BYTE* out,
                                                      const BilinearColumns& columns, unsigned end, double wy0,
                                                      double wy1) {
    const uint32_t* o0 = columns.offsets0.data();
    const uint32_t* o1 = columns.offsets1.data();
    const double* w0 = columns.weights0.data();
    const double* w1 = columns.weights1.data();
    const __m256d y0 = _mm256_set1_pd(wy0), y1 = _mm256_set1_pd(wy1);
    const __m128i low = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (unsigned j = 0; j < end; ++j) {
        const __m256d a = _mm256_set1_pd(w0[j]), b = _mm256_set1_pd(w1[j]);
        const __m256d r0 =
            _mm256_add_pd(_mm256_mul_pd(FourSamples(in0 + o0[j]), a), _mm256_mul_pd(FourSamples(in0 + o1[j]), b));
        const __m256d r1 =
            _mm256_add_pd(_mm256_mul_pd(FourSamples(in1 + o0[j]), a), _mm256_mul_pd(FourSamples(in1 + o1[j]), b));
        const __m128i levels = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(r0, y0), _mm256_mul_pd(r1, y1)));
        const int32_t pixel = _mm_cvtsi128_si32(_mm_shuffle_epi8(levels, low));
        memcpy(out + 3 * static_cast<size_t>(j), &pixel, 4);
    }
}

// Bilinear interpolation of 16-bit samples (16 and 48 bits) with the arithmetic of
// the 24-bit road: each row's horizontal mix in doubles, then the vertical mix
// truncated.
void ResizeBilinearWide(Image& dst, const Image& src) {
    const unsigned n = static_cast<unsigned>(src.PixelBytes() / 2);
    const unsigned sw = static_cast<unsigned>(src.width), sh = static_cast<unsigned>(src.height);
    const unsigned dw = static_cast<unsigned>(dst.width);
    const BilinearColumns columns(sw, dw, n);
    const double rowScale = static_cast<double>(sh) / static_cast<double>(dst.height);
    ForRows(dst.height, ResizeWork(dst, src), [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            const BilinearRow rows(i, rowScale, sh);
            const double wy0 = rows.weight0, wy1 = rows.weight1;
            const BYTE* in0 = src.Row(static_cast<int>(rows.y0));
            const BYTE* in1 = src.Row(static_cast<int>(rows.y1));
            BYTE* out = dst.Row(i);
            for (unsigned j = 0; j < dw; ++j) {
                const double w0 = columns.weights0[j], w1 = columns.weights1[j];
                for (unsigned c = 0; c < n; ++c) {
                    auto sample = [&](const BYTE* row, uint32_t offset) {
                        uint16_t v;
                        memcpy(&v, row + 2 * (offset + c), 2);
                        return static_cast<double>(v);
                    };
                    const double r0 = sample(in0, columns.offsets0[j]) * w0 + sample(in0, columns.offsets1[j]) * w1;
                    const double r1 = sample(in1, columns.offsets0[j]) * w0 + sample(in1, columns.offsets1[j]) * w1;
                    const uint16_t v = static_cast<uint16_t>(static_cast<int>(r0 * wy0 + r1 * wy1));
                    memcpy(out + 2 * (static_cast<size_t>(j) * n + c), &v, 2);
                }
            }
        }
    });
}

// Bilinear interpolation with the arithmetic of the image container's kernel, so
// both give the same bytes: a horizontal pass into doubles per source row, then
// the vertical mix truncated. An enlargement keeps each thread's last two
// interpolated rows for the next output row; a reduction to half the rows or
// fewer, whose output rows share no source row, mixes each output row straight
// from its two source rows.
void ResizeBilinear(Image& dst, const Image& src) {
    const unsigned b = static_cast<unsigned>(src.PixelBytes());
    const unsigned sw = static_cast<unsigned>(src.width), sh = static_cast<unsigned>(src.height);
    const unsigned dw = static_cast<unsigned>(dst.width);
    const size_t rowValues = static_cast<size_t>(dw) * b;
    const BilinearColumns columns(sw, dw, b);
    const std::vector<uint32_t>& offsets0 = columns.offsets0;
    const std::vector<uint32_t>& offsets1 = columns.offsets1;
    const std::vector<double>& weights0 = columns.weights0;
    const std::vector<double>& weights1 = columns.weights1;
    const double rowScale = static_cast<double>(sh) / static_cast<double>(dst.height);
    if (rowScale >= 2 && (b == 1 || b == 3)) {
        // The columns the lanes take (see MixColumns24Avx2).
        unsigned lanes = 0;
        if (b == 3 && HasAvx2())
            while (lanes + 1 < dw && offsets1[lanes] < 3 * (sw - 1)) ++lanes;
        ForRows(dst.height, ResizeWork(dst, src), [&](int first, int last) {
            for (int i = first; i < last; ++i) {
                const BilinearRow rows(i, rowScale, sh);
                const double wy0 = rows.weight0, wy1 = rows.weight1;
                const BYTE* in0 = src.Row(static_cast<int>(rows.y0));
                const BYTE* in1 = src.Row(static_cast<int>(rows.y1));
                if (b == 3 && lanes > 0) {
                    MixColumns24Avx2(in0, in1, dst.Row(i), columns, lanes, wy0, wy1);
                    MixColumns<3>(in0, in1, dst.Row(i), columns, lanes, dw, wy0, wy1);
                } else if (b == 3)
                    MixColumns<3>(in0, in1, dst.Row(i), columns, 0, dw, wy0, wy1);
                else
                    MixColumns<1>(in0, in1, dst.Row(i), columns, 0, dw, wy0, wy1);
            }
        });
        return;
    }
    ForRows(dst.height, ResizeWork(dst, src), [&](int first, int last) {
        std::vector<double> buffer(2 * rowValues);
        double* slots[2] = {buffer.data(), buffer.data() + rowValues};
        int64_t slotRows[2] = {-1, -1};
        auto interpolate = [&](int slot, unsigned row) {
            const BYTE* in = src.Row(static_cast<int>(row));
            double* out = slots[slot];
            if (b == 3) {
                for (unsigned j = 0; j < dw; ++j, out += 3) {
                    const BYTE* p0 = in + offsets0[j];
                    const BYTE* p1 = in + offsets1[j];
                    const double w0 = weights0[j], w1 = weights1[j];
                    out[0] = p0[0] * w0 + p1[0] * w1;
                    out[1] = p0[1] * w0 + p1[1] * w1;
                    out[2] = p0[2] * w0 + p1[2] * w1;
                }
            } else if (b == 1) {
                // Grey levels: the container's kernel takes each row's mix to the
                // entry of its grey ramp, a whole level (truncated), before it
                // mixes the rows.
                for (unsigned j = 0; j < dw; ++j)
                    out[j] = static_cast<int>(in[offsets0[j]] * weights0[j] + in[offsets1[j]] * weights1[j]);
            } else {
                for (unsigned j = 0; j < dw; ++j, out += b) {
                    const BYTE* p0 = in + offsets0[j];
                    const BYTE* p1 = in + offsets1[j];
                    for (unsigned c = 0; c < b; ++c) out[c] = p0[c] * weights0[j] + p1[c] * weights1[j];
                }
            }
            slotRows[slot] = row;
        };
        for (int i = first; i < last; ++i) {
            const BilinearRow rows(i, rowScale, sh);
            const unsigned y0 = rows.y0, y1 = rows.y1;
            if (slotRows[0] != y0) {
                if (slotRows[1] == y0 || slotRows[0] == y1) {
                    std::swap(slots[0], slots[1]);
                    std::swap(slotRows[0], slotRows[1]);
                }
                if (slotRows[0] != y0) interpolate(0, y0);
            }
            if (y1 != y0 && slotRows[1] != y1) interpolate(1, y1);
            const double* row0 = slots[0];
            const double* row1 = y1 == y0 ? slots[0] : slots[1];
            MixRows(row0, row1, rows.weight0, rows.weight1, dst.Row(i), rowValues);
        }
    });
}

struct Box {
    double left, top, right, bottom;
};

// The box of the turned source as the image container computes it: the corners
// truncated toward zero, (0, 0) one of them.
Box TurnBox(int width, int height, double degrees, int64_t* minX, int64_t* minY) {
    const double a = degrees * M_PI / 180.0;
    const double c = cos(a), s = sin(a), w = width, h = height;
    const int64_t xs[4] = {0, static_cast<int64_t>(-h * s), static_cast<int64_t>(c * w - s * h),
                           static_cast<int64_t>(c * w)};
    const int64_t ys[4] = {0, static_cast<int64_t>(h * c), static_cast<int64_t>(h * c + s * w),
                           static_cast<int64_t>(s * w)};
    *minX = *std::min_element(xs, xs + 4);
    *minY = *std::min_element(ys, ys + 4);
    return Box{static_cast<double>(*minX), static_cast<double>(*minY),
               static_cast<double>(*std::max_element(xs, xs + 4)), static_cast<double>(*std::max_element(ys, ys + 4))};
}

// The quarter a normalised angle is, or -1.
int Quarter(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360;
    return a == 90 ? 0 : a == 180 ? 1 : a == 270 ? 2 : a == 0 ? 3 : -1;
}

// Turns and resamplings copy pixels between images of one layout: the same bytes
// a pixel, or both of packed bits.
void NeedSameLayout(const Image& dst, const Image& src) {
    const bool bits = dst.bits == 1 && src.bits == 1;
    if (!bits && (dst.PixelBytes() != src.PixelBytes() || src.PixelBytes() == 0))
        Fail("Unsupported bits per pixel value %d!", src.bits);
}

// Pixel x of row out becomes pixel u of row in (B bytes a pixel; 0: packed bits).
template <int B>
inline void CopyPixel(BYTE* out, int x, const BYTE* in, size_t u) {
    if constexpr (B == 0)
        SetBit(out, x, Bit(in, static_cast<int>(u)));
    else
        memcpy(out + static_cast<size_t>(x) * B, in + u * B, B);
}

// Source pixel (column j, row i) of a w x h picture goes to mode 0: column h-1-i,
// row j; mode 1: column w-1-j, row h-1-i; mode 2: column i, row w-1-j. The
// destination is written in tiles of 32 x 32 pixels, so the source rows a tile
// reads stay in the cache while it is written. B bytes a pixel (0: packed bits).
template <int B>
void TurnQuarterPixels(Image& dst, const Image& src, int mode) {
    constexpr int kTile = 32;
    const int w = src.width, h = src.height;
    const ptrdiff_t rowBytes = src.rowBytes;
    ForImageRows(dst, [&](int first, int last) {
        for (int y0 = first; y0 < last; y0 += kTile) {
            const int y1 = std::min(last, y0 + kTile);
            for (int x0 = 0; x0 < dst.width; x0 += kTile) {
                const int x1 = std::min(dst.width, x0 + kTile);
                for (int y = y0; y < y1; ++y) {
                    BYTE* out = dst.Row(y);
                    if constexpr (B == 0) {
                        for (int x = x0; x < x1; ++x) {
                            const int i = mode == 0 ? h - 1 - x : mode == 1 ? h - 1 - y : x;
                            const int j = mode == 0 ? y : mode == 1 ? w - 1 - x : w - 1 - y;
                            CopyPixel<0>(out, x, src.Row(i), static_cast<size_t>(j));
                        }
                    } else {
                        // The source pixel of (x0, y) and the step to that of the next column.
                        const BYTE* in;
                        ptrdiff_t step;
                        if (mode == 0) {
                            in = src.Row(h - 1 - x0) + static_cast<ptrdiff_t>(y) * B;
                            step = -rowBytes;
                        } else if (mode == 1) {
                            in = src.Row(h - 1 - y) + static_cast<ptrdiff_t>(w - 1 - x0) * B;
                            step = -B;
                        } else {
                            in = src.Row(x0) + static_cast<ptrdiff_t>(w - 1 - y) * B;
                            step = rowBytes;
                        }
                        for (int x = x0; x < x1; ++x, in += step) memcpy(out + static_cast<ptrdiff_t>(x) * B, in, B);
                    }
                }
            }
        }
    });
}

void TurnQuarter(Image& dst, const Image& src, int mode) {
    switch (src.bits == 1 ? 0 : src.PixelBytes()) {
        case 0: TurnQuarterPixels<0>(dst, src, mode); break;
        case 1: TurnQuarterPixels<1>(dst, src, mode); break;
        case 2: TurnQuarterPixels<2>(dst, src, mode); break;
        case 3: TurnQuarterPixels<3>(dst, src, mode); break;
        case 4: TurnQuarterPixels<4>(dst, src, mode); break;
        default: TurnQuarterPixels<6>(dst, src, mode); break;
    }
}

// Destination pixel (x, y) reads the source where map (x, y) -> (u, v) lands,
// truncated; pixels mapped outside the source keep what they hold.
// B bytes a pixel, known to the compiler so each pixel is a few moves, not a call.
template <int B, typename Map>
void ResamplePixels(Image& dst, const Image& src, Map& map) {
    const double width = src.width, height = src.height;
    ForImageRows(dst, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            BYTE* out = dst.Row(y);
            for (int x = 0; x < dst.width; ++x) {
                double u, v;
                if (!map(x, y, &u, &v)) continue;
                if (!(u >= 0 && v >= 0 && u < width && v < height)) continue;
                const int64_t sx = static_cast<int64_t>(u), sy = static_cast<int64_t>(v);
                CopyPixel<B>(out, x, src.Row(static_cast<int>(sy)), static_cast<size_t>(sx));
            }
        }
    });
}

template <typename Map>
void Resample(Image& dst, const Image& src, Map&& map) {
    NeedSameLayout(dst, src);
    if (src.bits == 1) {
        ResamplePixels<0>(dst, src, map);
        return;
    }
    switch (src.PixelBytes()) {
        case 1: ResamplePixels<1>(dst, src, map); break;
        case 2: ResamplePixels<2>(dst, src, map); break;
        case 3: ResamplePixels<3>(dst, src, map); break;
        case 4: ResamplePixels<4>(dst, src, map); break;
        case 6: ResamplePixels<6>(dst, src, map); break;
        default: Fail("Unsupported bits per pixel value %d!", src.bits);
    }
}

std::vector<BYTE> FillRow(const Image& own, uint32_t value);
void FillImage(Image& own, uint32_t value);

// The source column and row of each pixel of a turned row, truncated toward
// zero as the image container's kernel truncates them: u = px c + py s and
// v = py c - px s for px = x + minX, with py s and py c the row's own products
// (the same doubles as per pixel). In lanes (also AVX2); the values stay inside
// the 32-bit range (TurnRows sends larger reaches elsewhere).
__attribute__((target_clones("avx2", "default"))) void TurnCoordinates(int32_t* __restrict us, int32_t* __restrict vs,
                                                                       int width, double firstX, double c, double s,
                                                                       double rowS, double rowC) {
    for (int x = 0; x < width; ++x) {
        const double px = firstX + x;
        us[x] = static_cast<int32_t>(px * c + rowS);
        vs[x] = static_cast<int32_t>(rowC - px * s);
    }
}

// Turns src into dst, in tiles of 64 rows by 256 columns: the source pixels a tile reads lie in a
// turned rectangle of about its size, which stays in the cache while the tile is
// written, and a tile whose corners all land beyond one edge of the source is
// skipped. Per row of a tile the coordinates in lanes, then the pixels copied B
// bytes at a time (0: packed bits). Pixels that land outside the source get the
// background row's (a FillRow of dst) or, without one, keep what they hold; so
// each pixel of dst is written once.
template <int B>
void TurnPixels(Image& dst, const Image& src, double c, double s, int64_t minX, int64_t minY,
                const BYTE* background) {
    constexpr int kTileRows = 64, kTileColumns = 256;
    const double width = src.width, height = src.height;
    // Whether every pixel of the tile lands outside the source: the map is
    // affine, so its corners bound it (a coordinate above -1 truncates to 0; one
    // more pixel of margin covers the rounding of the products).
    auto outside = [&](int x0, int y0, int x1, int y1) {
        bool left = true, right = true, above = true, below = true;
        for (const int x : {x0, x1})
            for (const int y : {y0, y1}) {
                const double px = static_cast<double>(x + minX), py = static_cast<double>(y + minY);
                const double u = px * c + py * s, v = py * c - px * s;
                left = left && u <= -2;
                right = right && u >= width + 1;
                above = above && v <= -2;
                below = below && v >= height + 1;
            }
        return left || right || above || below;
    };
    // The end of the source's pixels.
    const BYTE* last = src.Row(src.height - 1) + static_cast<ptrdiff_t>(src.width) * B;
    ForImageRows(dst, [&](int firstRow, int lastRow) {
        int32_t us[kTileColumns], vs[kTileColumns];
        const uint32_t w = static_cast<uint32_t>(src.width), h = static_cast<uint32_t>(src.height);
        for (int y0 = firstRow; y0 < lastRow; y0 += kTileRows) {
            const int y1 = std::min(lastRow, y0 + kTileRows);
            for (int x0 = 0; x0 < dst.width; x0 += kTileColumns) {
                const int n = std::min(kTileColumns, dst.width - x0);
                // Background for columns [from, to) of row y of the tile.
                auto fillSpan = [&](int y, int from, int to) {
                    if constexpr (B > 0)
                        if (background && from < to)
                            memcpy(dst.Row(y) + static_cast<ptrdiff_t>(x0 + from) * B, background,
                                   static_cast<size_t>(to - from) * B);
                };
                if (outside(x0, y0, x0 + n - 1, y1 - 1)) {
                    for (int y = y0; y < y1; ++y) fillSpan(y, 0, n);
                    continue;
                }
                for (int y = y0; y < y1; ++y) {
                    const double py = static_cast<double>(y + minY);
                    TurnCoordinates(us, vs, n, static_cast<double>(minX + x0), c, s, py * s, py * c);
                    // Along a row both coordinates move one way, so the pixels that
                    // land inside the source are one run.
                    auto inside = [&](int i) {
                        return static_cast<uint32_t>(us[i]) < w && static_cast<uint32_t>(vs[i]) < h;
                    };
                    int begin = 0, end = n;
                    while (begin < end && !inside(begin)) ++begin;
                    while (end > begin && !inside(end - 1)) --end;
                    fillSpan(y, 0, begin);
                    fillSpan(y, end, n);
                    BYTE* out = dst.Row(y);
                    int i = begin;
                    if constexpr (B == 3) {
                        // Four bytes a pixel, the fourth overwritten by the next one:
                        // all but the run's last pixel and the source's very last.
                        for (; i + 1 < end; ++i) {
                            const BYTE* from = src.Row(vs[i]) + 3 * static_cast<ptrdiff_t>(us[i]);
                            if (from + 4 > last) break;
                            uint32_t pixel;
                            memcpy(&pixel, from, 4);
                            memcpy(out + 3 * static_cast<ptrdiff_t>(x0 + i), &pixel, 4);
                        }
                    }
                    for (; i < end; ++i) CopyPixel<B>(out, x0 + i, src.Row(vs[i]), static_cast<size_t>(us[i]));
                }
            }
        }
    });
}

// Pixels that land outside the source keep what they hold or, given a
// background value, get it (written once where the tiled loop serves).
void TurnRows(Image& dst, const Image& src, double c, double s, int64_t minX, int64_t minY,
              const uint32_t* background = nullptr) {
    // Coordinates that could leave the 32-bit range take the general loop.
    const int64_t reach = std::abs(minX) + dst.width + std::abs(minY) + dst.height;
    // Packed bits (where a fill also sets the rows' padding) and the general
    // loop fill first.
    if (background && (reach >= (int64_t{1} << 30) || src.bits == 1)) {
        FillImage(dst, *background);
        background = nullptr;
    }
    if (reach >= (int64_t{1} << 30)) {
        Resample(dst, src, [&](int x, int y, double* u, double* v) {
            const double px = static_cast<double>(x + minX), py = static_cast<double>(y + minY);
            *u = static_cast<double>(static_cast<int64_t>(px * c + py * s));
            *v = static_cast<double>(static_cast<int64_t>(py * c - px * s));
            return true;
        });
        return;
    }
    NeedSameLayout(dst, src);
    if (src.bits == 1) {
        TurnPixels<0>(dst, src, c, s, minX, minY, nullptr);
        return;
    }
    const std::vector<BYTE> row = background ? FillRow(dst, *background) : std::vector<BYTE>();
    const BYTE* back = background ? row.data() : nullptr;
    switch (src.PixelBytes()) {
        case 1: TurnPixels<1>(dst, src, c, s, minX, minY, back); break;
        case 2: TurnPixels<2>(dst, src, c, s, minX, minY, back); break;
        case 3: TurnPixels<3>(dst, src, c, s, minX, minY, back); break;
        case 4: TurnPixels<4>(dst, src, c, s, minX, minY, back); break;
        case 6: TurnPixels<6>(dst, src, c, s, minX, minY, back); break;
        default: Fail("Unsupported bits per pixel value %d!", src.bits);
    }
}

void NeedMode(int mode) {
    if (mode != 0 && mode != 1) Fail("Invalid interpolation mode %d!", mode);
}

// The 3x3 matrix of a projective map from its nine coefficients.
struct Matrix3 {
    double m[9];
    bool Apply(double x, double y, double* u, double* v) const {
        const double w = m[6] * x + m[7] * y + m[8];
        if (w == 0) return false;
        *u = (m[0] * x + m[1] * y + m[2]) / w;
        *v = (m[3] * x + m[4] * y + m[5]) / w;
        return true;
    }
    bool Inverse(Matrix3* out) const {
        const double* a = m;
        const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                           a[2] * (a[3] * a[7] - a[4] * a[6]);
        if (det == 0 || !std::isfinite(det)) return false;
        const double r[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                             a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                             a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
        for (int i = 0; i < 9; ++i) out->m[i] = r[i] / det;
        return true;
    }
};

Matrix3 NeedMatrix(const double* data, int count) {
    if (data == nullptr || count != 9) Fail("Nine perspective coefficients expected!");
    Matrix3 matrix;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(data[i])) Fail("Invalid perspective coefficients!");
        matrix.m[i] = data[i];
    }
    return matrix;
}

// Box of the four mapped corners of a width x height source.
template <typename Map>
Box CornerBox(int width, int height, Map&& map) {
    const double xs[4] = {0, static_cast<double>(width), static_cast<double>(width), 0};
    const double ys[4] = {0, 0, static_cast<double>(height), static_cast<double>(height)};
    Box box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < 4; ++i) {
        double u, v;
        if (!map(xs[i], ys[i], &u, &v) || !std::isfinite(u) || !std::isfinite(v)) Fail("Invalid perspective coefficients!");
        box.left = std::min(box.left, u);
        box.top = std::min(box.top, v);
        box.right = std::max(box.right, u);
        box.bottom = std::max(box.bottom, v);
    }
    return box;
}

void StoreBox(const Box& box, double* left, double* top, double* right, double* bottom) {
    if (left == nullptr || top == nullptr || right == nullptr || bottom == nullptr) Fail("Invalid parameter!");
    *left = box.left;
    *top = box.top;
    *right = box.right;
    *bottom = box.bottom;
}

// Solves the 8x8 system of a projective map through four point pairs.
bool SolveHomography(const double* from, const double* to, double* h) {
    double a[8][9];
    for (int i = 0; i < 4; ++i) {
        const double x = from[2 * i], y = from[2 * i + 1], u = to[2 * i], v = to[2 * i + 1];
        double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        memcpy(a[2 * i], r0, sizeof(r0));
        memcpy(a[2 * i + 1], r1, sizeof(r1));
    }
    for (int c = 0; c < 8; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-12) return false;
        for (int k = 0; k < 9; ++k) std::swap(a[c][k], a[pivot][k]);
        for (int r = 0; r < 8; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
    h[8] = 1;
    return true;
}

// ---- Colour models ---------------------------------------------------------------------

template <typename F>
void ConvertPixels(Image& dst, const Image& src, F&& f) {
    NeedBits(src, {24, 25, 32});
    NeedSameShape(dst, src);
    const int b = src.PixelBytes();
    ForImageRows(dst, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const BYTE* in = src.Row(y);
            BYTE* out = dst.Row(y);
            for (int x = 0; x < src.width; ++x) f(in + x * b, out + x * b);
        }
    });
}

inline BYTE Round8(double v) { return Clamp8(static_cast<int>(std::lround(v))); }

// ---- Channels -------------------------------------------------------------------------------

std::vector<Image*> ChannelImages(std::initializer_list<int32_t> handles, const Image& like) {
    std::vector<Image*> images;
    for (int32_t h : handles) {
        Image& image = Img(h);
        if (image.width != like.width || image.height != like.height) Fail("Image sizes differ!");
        if (image.bits != 8 && image.bits != 9) Fail("Channel images must have 8 bits per pixel!");
        images.push_back(&image);
    }
    return images;
}

void Split(Image& own, std::initializer_list<int32_t> handles, int channels) {
    NeedBits(own, channels == 3 ? std::initializer_list<int>{24, 25, 32} : std::initializer_list<int>{32});
    std::vector<Image*> parts = ChannelImages(handles, own);
    const int b = own.PixelBytes();
    ForImageRows(own, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const BYTE* in = own.Row(y);
            for (int c = 0; c < channels; ++c) {
                BYTE* out = parts[static_cast<size_t>(c)]->Row(y);
                for (int x = 0; x < own.width; ++x) out[x] = in[x * b + c];
            }
        }
    });
}

void Join(Image& own, std::initializer_list<int32_t> handles, int channels) {
    NeedBits(own, channels == 3 ? std::initializer_list<int>{24, 25, 32} : std::initializer_list<int>{32});
    std::vector<Image*> parts = ChannelImages(handles, own);
    const int b = own.PixelBytes();
    ForImageRows(own, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            BYTE* out = own.Row(y);
            for (int c = 0; c < channels; ++c) {
                const BYTE* in = parts[static_cast<size_t>(c)]->Row(y);
                for (int x = 0; x < own.width; ++x) out[x * b + c] = in[x];
            }
        }
    });
}

// ---- Morphology ---------------------------------------------------------------------------

void Morphology(Image& own, const std::vector<int>& mask, int mw, int mh, bool erode) {
    NeedByteSamples(own);
    if (mw <= 0 || mh <= 0 || mw > 64 || mh > 64) Fail("Invalid structuring element size!");
    Kernel k = MakeKernel(mw, mh, std::vector<int>(static_cast<size_t>(mw * mh), 1), 1);
    std::vector<BYTE> copy(own.pixels, own.pixels + static_cast<size_t>(own.rowBytes) * own.height);
    const int b = own.PixelBytes(), w = own.width, h = own.height;
    const int colours = own.bits == 32 ? 3 : b;
    ForImageRows(own, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            BYTE* out = own.Row(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < colours; ++c) {
                    int best = erode ? 255 : 0;
                    for (int j = 0; j < mh; ++j)
                        for (int i = 0; i < mw; ++i) {
                            if (mask[static_cast<size_t>(j * mw + i)] == 0) continue;
                            const int sy = std::clamp(y + j - k.anchorY, 0, h - 1);
                            const int sx = std::clamp(x + i - k.anchorX, 0, w - 1);
                            const int v = copy[static_cast<size_t>(sy) * own.rowBytes + static_cast<size_t>(sx) * b + c];
                            best = erode ? std::min(best, v) : std::max(best, v);
                        }
                    out[x * b + c] = static_cast<BYTE>(best);
                }
        }
    });
}

std::vector<int> MaskOf(const int32_t* data, int count, int w, int h) {
    if (w <= 0 || h <= 0 || w > 64 || h > 64) Fail("Invalid structuring element!");
    NeedElements(data, count, w * h);
    return std::vector<int>(data, data + static_cast<size_t>(w) * h);
}

// ---- Look-up tables -------------------------------------------------------------------

// A table of as many steps as there are levels; each level needs its value.
void BuildTable(BYTE* table, const int32_t* levels, int count, const int32_t* values, int valueCount, int mode) {
    if (count < 1 || count > 65536) Fail("Invalid look-up table!");
    NeedElements(levels, count, count);
    NeedElements(values, valueCount, count);
    if (mode != 0 && mode != 1) Fail("Invalid look-up table mode %d!", mode);
    for (int i = 1; i < count; ++i)
        if (levels[i] <= levels[i - 1]) Fail("Look-up table levels must ascend!");
    for (int s = 0; s < 256; ++s) {
        int i = -1;
        while (i + 1 < count && levels[i + 1] <= s) ++i;
        if (i < 0) {
            table[s] = static_cast<BYTE>(s);
        } else if (mode == 1 && i + 1 < count) {
            const double t = static_cast<double>(s - levels[i]) / (levels[i + 1] - levels[i]);
            table[s] = Round8(values[i] + t * (values[i + 1] - values[i]));
        } else {
            table[s] = Clamp8(values[i]);
        }
    }
}

// ---- Flood fill -----------------------------------------------------------------------

void Flood(Image& own, int x0, int y0, uint32_t value, int tolerance, bool eight) {
    NeedByteSamples(own);
    if (x0 < 0 || y0 < 0 || x0 >= own.width || y0 >= own.height) Fail("Seed point outside the image!");
    if (tolerance < 0) Fail("Invalid tolerance!");
    const int b = own.PixelBytes();
    // A 32-bit picture's alpha is not a colour: matched and filled are its colours.
    const int colours = own.bits == 32 ? 3 : b;
    BYTE seed[4], fill[4];
    memcpy(seed, own.Row(y0) + x0 * b, static_cast<size_t>(b));
    for (int c = 0; c < b; ++c) fill[c] = ConstantByte(value, c, b);
    std::vector<BYTE> done(static_cast<size_t>(own.width) * own.height, 0);
    auto matches = [&](int x, int y) {
        const BYTE* p = own.Row(y) + x * b;
        for (int c = 0; c < colours; ++c)
            if (std::abs(p[c] - seed[c]) > tolerance) return false;
        return true;
    };
    std::vector<std::pair<int, int>> stack{{x0, y0}};
    done[static_cast<size_t>(y0) * own.width + x0] = 1;
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        memcpy(own.Row(y) + x * b, fill, static_cast<size_t>(colours));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= own.width || ny >= own.height) continue;
                BYTE& mark = done[static_cast<size_t>(ny) * own.width + nx];
                if (mark || !matches(nx, ny)) continue;
                mark = 1;
                stack.emplace_back(nx, ny);
            }
    }
}

void CopyRect(Image& dst, const Image& src, int sx, int sy, int w, int h, int dx, int dy) {
    // Packed bits are not copied by the rectangle: said as such, not as a depth
    // mismatch between two 1-bit pictures.
    if (src.bits == 1 || dst.bits == 1) Fail("Unsupported bits per pixel value 1!");
    if (dst.PixelBytes() != src.PixelBytes() || src.PixelBytes() == 0) Fail("Image bit depths differ!");
    const int b = src.PixelBytes();
    // Clip against both images.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, src.width - sx, dst.width - dx});
    h = std::min({h, src.height - sy, dst.height - dy});
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y)
        memcpy(dst.Row(dy + y) + static_cast<size_t>(dx) * b, src.Row(sy + y) + static_cast<size_t>(sx) * b,
               static_cast<size_t>(w) * b);
}

// One row of the value for a picture of 8 bits or more (width x pixel bytes;
// any pixel-aligned part of it is a run of the value).
std::vector<BYTE> FillRow(const Image& own, uint32_t value) {
    const int b = own.PixelBytes();
    BYTE pixel[6];
    if (own.bits == 16) {
        const uint16_t v = static_cast<uint16_t>(value);
        memcpy(pixel, &v, 2);
    } else if (own.bits == 48) {
        for (int c = 0; c < 3; ++c) {
            const uint16_t v = static_cast<uint16_t>(((value >> (8 * c)) & 0xFF) * 257);
            memcpy(pixel + 2 * c, &v, 2);
        }
    } else {
        for (int c = 0; c < b; ++c) pixel[c] = ConstantByte(value, c, b);
    }
    const size_t rowBytes = static_cast<size_t>(own.width) * static_cast<size_t>(b);
    std::vector<BYTE> pattern(rowBytes);
    memcpy(pattern.data(), pixel, static_cast<size_t>(b));
    for (size_t done = static_cast<size_t>(b); done < rowBytes; done *= 2)
        memcpy(pattern.data() + done, pattern.data(), std::min(done, rowBytes - done));
    return pattern;
}

void FillImage(Image& own, uint32_t value) {
    if (own.bits == 1) {
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) memset(own.Row(y), (value & 1) ? 0xFF : 0, static_cast<size_t>(own.rowBytes));
        });
        return;
    }
    // One row of the value, made once and copied into every row.
    const std::vector<BYTE> pattern = FillRow(own, value);
    ForImageRows(own, [&](int first, int last) {
        for (int y = first; y < last; ++y) memcpy(own.Row(y), pattern.data(), pattern.size());
    });
}

const char* const kVersion = "5.0.5.6";

// The instruction sets the processor offers of those the library has loops for
// (SSE2 is every x86-64 processor's).
std::string ProcessorDetected() {
    std::string text = "x86-64: SSE2";
    if (HasSsse3()) text += ", SSSE3";
    if (HasAvx2()) text += ", AVX2";
    return text;
}

// The loops the library runs on this processor: the AVX2 builds of its
// clone-built loops and the SSSE3 mirror where the processor has them, the plain
// x86-64 (SSE2) code otherwise.
std::string ProcessorCodeUsed() {
    std::string text;
    if (HasAvx2()) text = "AVX2";
    if (HasSsse3()) text += text.empty() ? "SSSE3" : ", SSSE3";
    return text.empty() ? "SSE2" : text;
}

// The threads that share a picture's rows: the caller and the pool's workers.
std::string ProcessorDetails() {
    const int threads = CRowPool::Instance().Threads();
    return "x86-64, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

}  // namespace

#define QOR_AIP_EXPORT extern "C" __attribute__((visibility("default")))

QOR_AIP_EXPORT int32_t QORAIP_CreateCQORAdvancedImgProc() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    for (size_t i = 0; i < g_objects.size(); ++i)
        if (!g_objects[i]) {
            g_objects[i] = std::make_unique<Object>();
            return static_cast<int32_t>(i + 1);
        }
    g_objects.push_back(std::make_unique<Object>());
    return static_cast<int32_t>(g_objects.size());
}

QOR_AIP_EXPORT void QORAIP_FreeCQORAdvancedImgProc(int32_t h) {
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (h > 0 && static_cast<size_t>(h) <= g_objects.size()) g_objects[static_cast<size_t>(h) - 1].reset();
}

QOR_AIP_EXPORT int32_t QORAIP_GetError(int32_t h, char* buffer) {
    if (buffer == nullptr) return kFailed;
    std::string text;
    if (Object* object = Find(h)) {
        text = object->error;
    } else {
        std::lock_guard<std::mutex> lock(g_tableLock);
        text = g_handleError.empty() ? "Invalid handle!" : g_handleError;
    }
    const size_t n = std::min<size_t>(text.size(), 2047);
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return 0;
}

namespace {
int32_t GiveText(int32_t h, const char** text, const char* value) {
    if (text == nullptr || Find(h) == nullptr) return kFailed;
    *text = value;
    return 0;
}
}  // namespace

QOR_AIP_EXPORT int32_t QORAIP_GetVersion(int32_t h, const char** text) { return GiveText(h, text, kVersion); }
QOR_AIP_EXPORT int32_t QORAIP_GetProcessorDetected(int32_t h, const char** text) {
    static const std::string detected = ProcessorDetected();
    return GiveText(h, text, detected.c_str());
}
QOR_AIP_EXPORT int32_t QORAIP_GetProcessorCodeUsed(int32_t h, const char** text) {
    static const std::string used = ProcessorCodeUsed();
    return GiveText(h, text, used.c_str());
}
QOR_AIP_EXPORT int32_t QORAIP_GetProcessorDetails(int32_t h, const char** text) {
    static const std::string details = ProcessorDetails();
    return GiveText(h, text, details.c_str());
}

namespace {
template <typename T, typename F>
int32_t Getter(int32_t h, T* out, F&& f) {
    return Run(h, [&] {
        if (out == nullptr) Fail("Invalid parameter!");
        *out = f(Need(h));
    });
}
}  // namespace

QOR_AIP_EXPORT int32_t QORAIP_GetScaleFactor(int32_t h, int32_t* v) {
    return Getter(h, v, [](Object& o) { return o.scaleFactor; });
}
QOR_AIP_EXPORT int32_t QORAIP_SetScaleFactor(int32_t h, int32_t v) {
    return Run(h, [&] {
        if (v <= 0) Fail("Invalid scale factor %d!", v);
        Need(h).scaleFactor = v;
    });
}
QOR_AIP_EXPORT int32_t QORAIP_GetWidth(int32_t h, int32_t* v) {
    return Getter(h, v, [](Object& o) { return o.image.width; });
}
QOR_AIP_EXPORT int32_t QORAIP_GetHeight(int32_t h, int32_t* v) {
    return Getter(h, v, [](Object& o) { return o.image.height; });
}
QOR_AIP_EXPORT int32_t QORAIP_GetBitsPerPixel(int32_t h, int32_t* v) {
    return Getter(h, v, [](Object& o) { return o.image.bits; });
}
QOR_AIP_EXPORT int32_t QORAIP_GetWidthBytes(int32_t h, int32_t* v) {
    return Getter(h, v, [](Object& o) { return o.image.rowBytes; });
}
QOR_AIP_EXPORT int32_t QORAIP_GetImageSizeInBytes(int32_t h, int32_t* v) {
    return Getter(h, v, [](Object& o) {
        return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(o.image.rowBytes) * o.image.height));
    });
}
QOR_AIP_EXPORT int32_t QORAIP_GetImageMemory(int32_t h, intptr_t* v) {
    return Getter(h, v, [](Object& o) { return reinterpret_cast<intptr_t>(o.image.pixels); });
}

QOR_AIP_EXPORT int32_t QORAIP_Create(int32_t h, int32_t width, int32_t height, int32_t bits) {
    return Run(h, [&] {
        if (width <= 0 || height <= 0) Fail("Invalid image size!");
        const int64_t rowBytes = RowBytesFor(width, bits);
        const int64_t bytes = QOR::Platform::PictureBytes(rowBytes, height);
        if (!QOR::Platform::FitsPicture(bytes)) Fail("Invalid image size!");
        Image& image = Need(h).image;
        std::vector<BYTE> pixels(static_cast<size_t>(bytes), 0);
        image.own.swap(pixels);
        image.pixels = image.own.data();
        image.width = width;
        image.height = height;
        image.bits = bits;
        image.rowBytes = static_cast<int>(rowBytes);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_AttachNoFree(int32_t h, void* pixels, int32_t size, int32_t width, int32_t height,
                                           int32_t bits) {
    return Run(h, [&] {
        if (bits == 25) Fail("Bits per pixel 25 needs the row length!");
        Attach(Need(h).image, pixels, size, width, height, bits, 0);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_AttachNoFreeEx(int32_t h, void* pixels, int32_t size, int32_t width, int32_t height,
                                             int32_t bits, int32_t rowBytes) {
    return Run(h, [&] {
        if (rowBytes <= 0) Fail("Invalid row length!");
        Attach(Need(h).image, pixels, size, width, height, bits, rowBytes);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Clear(int32_t h) {
    return Run(h, [&] { Need(h).image = Image(); });
}

// ---- Arithmetic and logic ---------------------------------------------------------------

#define QOR_AIP_COMBINE(name, f8, f16)                                                                   \
    QOR_AIP_EXPORT int32_t QORAIP_##name(int32_t h, int32_t other) {                                    \
        return Run(h, [&] {                                                                              \
            CombineSamples(Img(h), Img(other), [](int a, int b) { return static_cast<BYTE>(f8); },       \
                           [](int64_t a, int64_t b) { return static_cast<uint16_t>(f16); });            \
        });                                                                                              \
    }
QOR_AIP_COMBINE(Add, Clamp8(a + b), Clamp16(a + b))
QOR_AIP_COMBINE(Subtract, Clamp8(a - b), Clamp16(a - b))
QOR_AIP_COMBINE(Multiply, a * b / 255, a * b / 65535)
QOR_AIP_COMBINE(Divide, Divide8(a, b), b == 0 ? 65535 : Clamp16(a * 65535 / b))
QOR_AIP_COMBINE(And, a & b, a & b)
QOR_AIP_COMBINE(Or, a | b, a | b)
QOR_AIP_COMBINE(Xor, a ^ b, a ^ b)
#undef QOR_AIP_COMBINE

#define QOR_AIP_CONSTANT(name, expression)                                                                  \
    QOR_AIP_EXPORT int32_t QORAIP_##name(int32_t h, int32_t value) {                                       \
        return Run(h, [&] {                                                                                 \
            Image& own = Img(h);                                                                            \
            const int n = own.PixelBytes();                                                                 \
            const uint32_t u = static_cast<uint32_t>(value);                                                \
            (void)u;                                                                                        \
            (void)n;                                                                                        \
            MapBytes(own, [&](int a, int i) { return static_cast<BYTE>(expression); });                     \
        });                                                                                                 \
    }
QOR_AIP_CONSTANT(AddConstant, Clamp8(a + value))
QOR_AIP_CONSTANT(SubtractConstant, Clamp8(a - value))
QOR_AIP_CONSTANT(MultiplyConstant, Clamp8(static_cast<int>(std::min<int64_t>(int64_t{a} * value, 255))))
QOR_AIP_CONSTANT(DivideConstant, value == 0 ? 255 : Clamp8(a / value))
QOR_AIP_CONSTANT(AndConstant, a & ConstantByte(u, i, n))
QOR_AIP_CONSTANT(OrConstant, a | ConstantByte(u, i, n))
QOR_AIP_CONSTANT(XorConstant, a ^ ConstantByte(u, i, n))
QOR_AIP_CONSTANT(ThresholdGT, a > value ? value : a)
QOR_AIP_CONSTANT(ThresholdLT, a < value ? value : a)
#undef QOR_AIP_CONSTANT

QOR_AIP_EXPORT int32_t QORAIP_ThresholdGTVal(int32_t h, int32_t threshold, int32_t value) {
    return Run(h, [&] { MapBytes(Img(h), [&](int a, int) { return a > threshold ? Clamp8(value) : static_cast<BYTE>(a); }); });
}
QOR_AIP_EXPORT int32_t QORAIP_ThresholdLTVal(int32_t h, int32_t threshold, int32_t value) {
    return Run(h, [&] { MapBytes(Img(h), [&](int a, int) { return a < threshold ? Clamp8(value) : static_cast<BYTE>(a); }); });
}
QOR_AIP_EXPORT int32_t QORAIP_ThresholdLTValGTVal(int32_t h, int32_t lt, int32_t ltValue, int32_t gt, int32_t gtValue) {
    return Run(h, [&] {
        if (lt > gt) Fail("The lower threshold exceeds the upper one!");
        MapBytes(Img(h), [&](int a, int) {
            return a < lt ? Clamp8(ltValue) : a > gt ? Clamp8(gtValue) : static_cast<BYTE>(a);
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Difference(int32_t h, int32_t first, int32_t second) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& a = Img(first);
        const Image& b = Img(second);
        NeedSameShape(own, a);
        NeedSameShape(own, b);
        if (own.pixels != a.pixels) CopyRect(own, a, 0, 0, a.width, a.height, 0, 0);
        CombineSamples(own, b, [](int x, int y) { return static_cast<BYTE>(std::abs(x - y)); },
                       [](int64_t x, int64_t y) { return static_cast<uint16_t>(x > y ? x - y : y - x); });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_DifferenceConstant(int32_t h, int32_t source, int32_t value) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSameShape(own, src);
        NeedByteSamples(own);
        if (own.pixels != src.pixels) CopyRect(own, src, 0, 0, src.width, src.height, 0, 0);
        MapBytes(own, [&](int a, int) { return Clamp8(std::abs(a - value)); });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Invert(int32_t h) {
    return Run(h, [&] {
        Image& own = Img(h);
        if (own.bits == 32) {
            // The colours only; the alpha stays.
            ForImageRows(own, [&](int first, int last) {
                for (int y = first; y < last; ++y) {
                    BYTE* p = own.Row(y);
                    for (int x = 0; x < own.width; ++x) {
                        uint32_t v;
                        memcpy(&v, p + 4 * x, 4);
                        v ^= 0x00FFFFFFu;
                        memcpy(p + 4 * x, &v, 4);
                    }
                }
            });
        } else if (own.bits == 1 || own.ByteSamples()) {
            // The counts are the band's own copies: written bytes may alias
            // anything, and a count read through a reference would stop the
            // loop being vectorised.
            const int count = own.bits == 1 ? own.rowBytes : own.SampleBytes();
            const bool packed = count == own.rowBytes;
            ForImageRows(own, [&](int first, int last) {
                // Rows without padding are one run of bytes.
                if (packed) {
                    InvertBytes(own.Row(first), static_cast<size_t>(last - first) * static_cast<size_t>(count));
                    return;
                }
                for (int y = first; y < last; ++y) InvertBytes(own.Row(y), static_cast<size_t>(count));
            });
        } else if (own.WordSamples()) {
            ForImageRows(own, [&](int first, int last) {
                const int n = own.SampleBytes() / 2;
                for (int y = first; y < last; ++y) {
                    uint16_t* p = reinterpret_cast<uint16_t*>(own.Row(y));
                    for (int i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(~p[i]);
                }
            });
        } else {
            Fail("Unsupported bits per pixel value %d!", own.bits);
        }
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Scale(int32_t h, int32_t r, int32_t g, int32_t b, int32_t saturate) {
    return Run(h, [&] {
        Image& own = Img(h);
        NeedBits(own, {16, 48});
        const int shifts[3] = {r, g, b};
        for (int s : shifts)
            if (s < -16 || s > 16) Fail("Invalid scale shift %d!", s);
        const int channels = own.Channels();
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                uint16_t* p = reinterpret_cast<uint16_t*>(own.Row(y));
                for (int x = 0; x < own.width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        const int s = shifts[c];
                        int64_t v = p[x * channels + c];
                        v = s >= 0 ? v << s : v >> -s;
                        p[x * channels + c] = saturate ? Clamp16(v) : static_cast<uint16_t>(v & 0xFFFF);
                    }
            }
        });
    });
}

// ---- Colour conversion ----------------------------------------------------------------------

QOR_AIP_EXPORT int32_t QORAIP_HDRScaleDown(int32_t h, int32_t source) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedBits(src, {16, 48});
        NeedSize(own, src.width, src.height, src.bits == 16 ? 8 : 24);
        const int n = src.SampleBytes() / 2;
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const uint16_t* in = reinterpret_cast<const uint16_t*>(src.Row(y));
                BYTE* out = own.Row(y);
                for (int i = 0; i < n; ++i) out[i] = static_cast<BYTE>(in[i] >> 8);
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_RGBtoCMY(int32_t h) {
    return Run(h, [&] {
        Image& own = Img(h);
        NeedBits(own, {24, 25, 32});
        MapBytes(own, [&](int a, int) { return static_cast<BYTE>(255 - a); });
    });
}
QOR_AIP_EXPORT int32_t QORAIP_CMYtoRGB(int32_t h) { return QORAIP_RGBtoCMY(h); }

#define QOR_AIP_MODEL(name, ...)                                                                               \
    QOR_AIP_EXPORT int32_t QORAIP_##name(int32_t h, int32_t source) {                                         \
        return Run(h, [&] { ConvertPixels(Img(h), Img(source), [](const BYTE* in, BYTE* out) __VA_ARGS__); }); \
    }
QOR_AIP_MODEL(RGBtoYUV, {
    const double r = in[0], g = in[1], b = in[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    out[0] = Round8(y);
    out[1] = Round8(0.492 * (b - y) + 128);
    out[2] = Round8(0.877 * (r - y) + 128);
})
QOR_AIP_MODEL(YUVtoRGB, {
    const double y = in[0], u = in[1] - 128.0, v = in[2] - 128.0;
    const double r = y + v / 0.877, b = y + u / 0.492;
    out[0] = Round8(r);
    out[1] = Round8((y - 0.299 * r - 0.114 * b) / 0.587);
    out[2] = Round8(b);
})
QOR_AIP_MODEL(RGBtoYCC, {
    const double r = in[0], g = in[1], b = in[2];
    out[0] = Round8(0.299 * r + 0.587 * g + 0.114 * b);
    out[1] = Round8(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
    out[2] = Round8(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
})
QOR_AIP_MODEL(YCCtoRGB, {
    const double y = in[0], cb = in[1] - 128.0, cr = in[2] - 128.0;
    out[0] = Round8(y + 1.402 * cr);
    out[1] = Round8(y - 0.344136 * cb - 0.714136 * cr);
    out[2] = Round8(y + 1.772 * cb);
})
// XYZ of linear values, each scaled so that white is 255.
QOR_AIP_MODEL(RGBtoXYZ, {
    const double r = in[0], g = in[1], b = in[2];
    out[0] = Round8((0.412453 * r + 0.357580 * g + 0.180423 * b) / 0.950456);
    out[1] = Round8(0.212671 * r + 0.715160 * g + 0.072169 * b);
    out[2] = Round8((0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088754);
})
QOR_AIP_MODEL(XYZtoRGB, {
    const double x = in[0] * 0.950456, y = in[1], z = in[2] * 1.088754;
    out[0] = Round8(3.240479 * x - 1.537150 * y - 0.498535 * z);
    out[1] = Round8(-0.969256 * x + 1.875992 * y + 0.041556 * z);
    out[2] = Round8(0.055648 * x - 0.204043 * y + 1.057311 * z);
})
#undef QOR_AIP_MODEL

QOR_AIP_EXPORT int32_t QORAIP_Grayscale(int32_t h, int32_t source) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSameShape(own, src);
        if (src.bits == 8 || src.bits == 9) {
            if (own.pixels != src.pixels) CopyRect(own, src, 0, 0, src.width, src.height, 0, 0);
            return;
        }
        // A 32-bit picture keeps its alpha.
        const bool alpha = src.bits == 32;
        ConvertPixels(own, src, [alpha](const BYTE* in, BYTE* out) {
            out[0] = out[1] = out[2] = Grey(in);
            if (alpha) out[3] = in[3];
        });
    });
}

namespace {

// The grey levels of a row of n pixels of image (1 bit: 0 and 255, eight a byte).
void GreyRow(const Image& image, const BYTE* in, BYTE* out, int n) {
    if (image.bits == 1) {
        static const std::vector<uint64_t> kBytes = [] {
            std::vector<uint64_t> table(256);
            for (int v = 0; v < 256; ++v)
                for (int bit = 0; bit < 8; ++bit)
                    if (v & (0x80 >> bit)) table[static_cast<size_t>(v)] |= uint64_t{0xFF} << (8 * bit);
            return table;
        }();
        int x = 0;
        for (; x + 8 <= n; x += 8) memcpy(out + x, &kBytes[in[x >> 3]], 8);
        for (; x < n; ++x) out[x] = Bit(in, x) ? 255 : 0;
    } else if (image.bits == 24 || image.bits == 25) {
        GreyRow24(in, out, n);
    } else {
        for (int x = 0; x < n; ++x) out[x] = GreyAt(image, in, x);
    }
}

}  // namespace

QOR_AIP_EXPORT int32_t QORAIP_Grayscale8Bit(int32_t h, int32_t source) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSize(own, src.width, src.height, 8);
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) GreyRow(src, src.Row(y), own.Row(y), own.width);
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_ConvertTo1Bit(int32_t h, int32_t source, int32_t value) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSize(own, src.width, src.height, 1);
        if (src.bits == 1) {
            for (int y = 0; y < src.height; ++y) memcpy(own.Row(y), src.Row(y), static_cast<size_t>(own.rowBytes));
            return;
        }
        const int w = src.width;
        // Two rows of accumulated error (with a guard column each side).
        std::vector<int> errors(2 * static_cast<size_t>(w + 2), 0);
        for (int y = 0; y < src.height; ++y) {
            int* current = errors.data() + (y & 1) * (w + 2) + 1;
            int* next = errors.data() + ((y + 1) & 1) * (w + 2) + 1;
            std::fill(next - 1, next + w + 1, 0);
            const BYTE* in = src.Row(y);
            BYTE* out = own.Row(y);
            memset(out, 0, static_cast<size_t>(own.rowBytes));
            for (int x = 0; x < w; ++x) {
                const int grey = GreyAt(src, in, x);
                if (value == 0) {
                    if (grey >= 128) SetBit(out, x, 1);
                    continue;
                }
                const int level = grey + current[x] / 16;
                const int white = level >= 128 ? 255 : 0;
                if (white) SetBit(out, x, 1);
                const int e = level - white;
                current[x + 1] += 7 * e;
                next[x - 1] += 3 * e;
                next[x] += 5 * e;
                next[x + 1] += e;
            }
        }
    });
}

// The grey levels, smoothed with the weights 1 2 1 / 2 8 2 / 1 2 1 over 20 (the
// image container's preset, filter 15). Each band of rows keeps the levels of
// three source rows, the one below made as the output moves down.
QOR_AIP_EXPORT int32_t QORAIP_ScaleToGray(int32_t h, int32_t source, int32_t value) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSize(own, src.width, src.height, 8);
        const int w = src.width, height = src.height;
        const CRows3x3<1> smooth(NumberedKernel(15), w);
        ForImageRows(own, [&](int first, int last) {
            std::vector<BYTE> window(3 * static_cast<size_t>(w));
            BYTE* rows[3] = {window.data(), window.data() + w, window.data() + 2 * w};
            GreyRow(src, src.Row(first > 0 ? first - 1 : 0), rows[0], w);
            GreyRow(src, src.Row(first), rows[1], w);
            for (int y = first; y < last; ++y) {
                GreyRow(src, src.Row(y + 1 < height ? y + 1 : height - 1), rows[2], w);
                smooth.Row(rows[0], rows[1], rows[2], own.Row(y));
                std::rotate(rows, rows + 1, rows + 3);
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_GammaCorrection(int32_t h, int32_t value) {
    return Run(h, [&] {
        if (value <= 0 || value > 1000) Fail("Invalid gamma value %d!", value);
        BYTE table[256];
        for (int i = 0; i < 256; ++i) table[i] = Round8(255.0 * std::pow(i / 255.0, 100.0 / value));
        MapBytes(Img(h), [&](int a, int) { return table[a]; });
    });
}

namespace {
// flags bit 0: the destination rows are bottom-up (source row y goes to row
// height - 1 - y), as the rows of a DIB are.
int32_t SwapRedBlue(int32_t h, const void* source, int32_t sourceStride, void* destination, int32_t destinationStride,
                    int32_t width, int32_t height, int32_t flags, int b) {
    return Run(h, [&] {
        if (source == nullptr || destination == nullptr) Fail("Invalid image memory!");
        if (width <= 0 || height <= 0) Fail("Invalid image size!");
        if (int64_t{sourceStride} < int64_t{width} * b || int64_t{destinationStride} < int64_t{width} * b)
            Fail("Invalid row length!");
        const bool bottomUp = (flags & 1) != 0;
        const bool ssse3 = HasSsse3();
        ForRows(height, int64_t{width} * height, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const BYTE* in = static_cast<const BYTE*>(source) + static_cast<size_t>(y) * sourceStride;
                BYTE* out = static_cast<BYTE*>(destination) +
                            static_cast<size_t>(bottomUp ? height - 1 - y : y) * destinationStride;
                int x = 0;
                if (ssse3) x = b == 3 ? SwapRedBlueSsse3<3>(in, out, width) : SwapRedBlueSsse3<4>(in, out, width);
                for (; x < width; ++x) {
                    const BYTE r = in[x * b], g = in[x * b + 1], bl = in[x * b + 2];
                    out[x * b] = bl;
                    out[x * b + 1] = g;
                    out[x * b + 2] = r;
                    if (b == 4) out[x * b + 3] = in[x * b + 3];
                }
            }
        });
    });
}
}  // namespace

QOR_AIP_EXPORT int32_t QORAIP_RGBtoBGR(int32_t h, const void* s, int32_t ss, void* d, int32_t ds, int32_t w,
                                       int32_t ht, int32_t flags) {
    return SwapRedBlue(h, s, ss, d, ds, w, ht, flags, 3);
}
QOR_AIP_EXPORT int32_t QORAIP_RGBAtoBGRA(int32_t h, const void* s, int32_t ss, void* d, int32_t ds, int32_t w,
                                         int32_t ht, int32_t flags) {
    return SwapRedBlue(h, s, ss, d, ds, w, ht, flags, 4);
}

// ---- Filters ---------------------------------------------------------------------------------

QOR_AIP_EXPORT int32_t QORAIP_Filter(int32_t h, int32_t number, int32_t source) {
    return Run(h, [&] { ApplyKernel(Img(h), Img(source), NumberedKernel(number)); });
}

QOR_AIP_EXPORT int32_t QORAIP_FilterUserDefined(int32_t h, int32_t source, const int32_t* kernel, int32_t count,
                                                int32_t width, int32_t height, int32_t anchorX, int32_t anchorY,
                                                int32_t divisor) {
    return Run(h, [&] {
        if (width <= 0 || height <= 0 || width > 64 || height > 64) Fail("Invalid filter kernel!");
        NeedElements(kernel, count, width * height);
        Kernel k = MakeKernel(width, height, std::vector<int>(kernel, kernel + width * height), divisor);
        k.anchorX = anchorX;
        k.anchorY = anchorY;
        ApplyKernel(Img(h), Img(source), k);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Antialias(int32_t h, int32_t source) {
    return Run(h, [&] { ApplyKernel(Img(h), Img(source), NumberedKernel(2)); });
}

namespace {
void Border(const Kernel& k, int32_t* x, int32_t* y) {
    *x = std::max(k.anchorX, k.width - 1 - k.anchorX);
    *y = std::max(k.anchorY, k.height - 1 - k.anchorY);
}
Kernel SizedKernel(int width, int height, int anchorX, int anchorY) {
    if (width <= 0 || height <= 0 || anchorX < 0 || anchorY < 0 || anchorX >= width || anchorY >= height)
        Fail("Invalid filter kernel!");
    Kernel k;
    k.width = width;
    k.height = height;
    k.anchorX = anchorX;
    k.anchorY = anchorY;
    return k;
}
void NeedOut(int32_t* a, int32_t* b) {
    if (a == nullptr || b == nullptr) Fail("Invalid parameter!");
}
}  // namespace

QOR_AIP_EXPORT int32_t QORAIP_GetFilterBorder(int32_t h, int32_t number, int32_t, int32_t* x, int32_t* y) {
    return Run(h, [&] {
        NeedOut(x, y);
        Border(NumberedKernel(number), x, y);
    });
}
QOR_AIP_EXPORT int32_t QORAIP_GetFilterBorderEx(int32_t h, int32_t w, int32_t ht, int32_t ax, int32_t ay, int32_t* x,
                                                int32_t* y) {
    return Run(h, [&] {
        NeedOut(x, y);
        Border(SizedKernel(w, ht, ax, ay), x, y);
    });
}
QOR_AIP_EXPORT int32_t QORAIP_GetRoiForFilter(int32_t h, int32_t number, int32_t width, int32_t height, int32_t* rw,
                                              int32_t* rh) {
    return Run(h, [&] {
        NeedOut(rw, rh);
        int32_t bx, by;
        Border(NumberedKernel(number), &bx, &by);
        *rw = std::max(0, width - 2 * bx);
        *rh = std::max(0, height - 2 * by);
    });
}
QOR_AIP_EXPORT int32_t QORAIP_GetRoiForFilterEx(int32_t h, int32_t kw, int32_t kh, int32_t ax, int32_t ay,
                                                int32_t size, int32_t* rw, int32_t* rh) {
    return Run(h, [&] {
        NeedOut(rw, rh);
        const Kernel k = SizedKernel(kw, kh, ax, ay);
        // size: the image's width in the low and height in the high 16 bits.
        const int width = size & 0xFFFF, height = (size >> 16) & 0xFFFF;
        *rw = std::max(0, width - (k.width - 1));
        *rh = std::max(0, height - (k.height - 1));
    });
}

// ---- Transformations -------------------------------------------------------------------------

QOR_AIP_EXPORT int32_t QORAIP_Resize(int32_t h, int32_t source, int32_t width, int32_t height, int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        if (own.pixels == src.pixels) Fail("Source and destination must differ!");
        NeedSize(own, width, height, src.bits);
        if (mode != 0 && mode != 4) Fail("Invalid resize mode %d!", mode);
        if (src.bits == 1)
            ResizeNearest1Bit(own, src);
        else if (src.PixelBytes() == 0)
            Fail("Unsupported bits per pixel value %d!", src.bits);
        else if (mode == 4)
            ResizeNearest(own, src);
        else if (src.WordSamples())
            ResizeBilinearWide(own, src);
        else
            ResizeBilinear(own, src);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_MirrorHorizontal(int32_t h) {
    return Run(h, [&] {
        Image& own = Img(h);
        const bool ssse3 = HasSsse3();
        ForImageRows(own, [&](int first, int last) {
            const int b = own.PixelBytes(), w = own.width;
            std::vector<BYTE> row(static_cast<size_t>(own.rowBytes));
            for (int y = first; y < last; ++y) {
                BYTE* p = own.Row(y);
                if (own.bits == 1) {
                    memcpy(row.data(), p, row.size());
                    memset(p, 0, row.size());
                    for (int x = 0; x < w; ++x) SetBit(p, x, Bit(row.data(), w - 1 - x));
                } else if (b == 3 && ssse3) {
                    memcpy(row.data(), p, static_cast<size_t>(3) * w);
                    for (int x = MirrorRow24Ssse3(row.data(), p, w); x < w; ++x)
                        memcpy(p + 3 * static_cast<size_t>(x), row.data() + 3 * static_cast<size_t>(w - 1 - x), 3);
                } else if (b == 3) {
                    // Pixels swapped from both ends in place.
                    BYTE* l = p;
                    BYTE* r = p + static_cast<size_t>(w - 1) * 3;
                    for (; l < r; l += 3, r -= 3) {
                        const BYTE l0 = l[0], l1 = l[1], l2 = l[2];
                        l[0] = r[0];
                        l[1] = r[1];
                        l[2] = r[2];
                        r[0] = l0;
                        r[1] = l1;
                        r[2] = l2;
                    }
                } else if (b == 4) {
                    BYTE* l = p;
                    BYTE* r = p + static_cast<size_t>(w - 1) * 4;
                    for (; l < r; l += 4, r -= 4) {
                        uint32_t a, z;
                        memcpy(&a, l, 4);
                        memcpy(&z, r, 4);
                        memcpy(l, &z, 4);
                        memcpy(r, &a, 4);
                    }
                } else if (b == 1) {
                    std::reverse(p, p + w);
                } else {
                    memcpy(row.data(), p, row.size());
                    for (int x = 0; x < w; ++x)
                        memcpy(p + static_cast<size_t>(x) * b, row.data() + static_cast<size_t>(w - 1 - x) * b,
                               static_cast<size_t>(b));
                }
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_MirrorVertical(int32_t h) {
    return Run(h, [&] {
        Image& own = Img(h);
        ForRows(own.height / 2, int64_t{own.width} * own.height, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                SwapBytes(own.Row(y), own.Row(own.height - 1 - y), static_cast<size_t>(own.rowBytes));
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_RotateBox(int32_t h, int32_t source, double angle, double* l, double* t, double* r,
                                        double* b) {
    return Run(h, [&] {
        const Image& src = Img(source);
        if (!std::isfinite(angle)) Fail("Invalid angle!");
        int64_t minX, minY;
        Box box = TurnBox(src.width, src.height, angle, &minX, &minY);
        const int quarter = Quarter(angle);
        if (quarter == 0 || quarter == 2) box = Box{0, 0, static_cast<double>(src.height), static_cast<double>(src.width)};
        if (quarter == 1 || quarter == 3) box = Box{0, 0, static_cast<double>(src.width), static_cast<double>(src.height)};
        StoreBox(box, l, t, r, b);
    });
}

// The checks every turn makes before it touches a pixel.
static void NeedTurnArguments(const Image& own, const Image& src, double angle, int32_t mode) {
    if (own.pixels == src.pixels) Fail("Source and destination must differ!");
    NeedSameLayout(own, src);
    if (!std::isfinite(angle)) Fail("Invalid angle!");
    NeedMode(mode);
}

// Turns source into the own image; outside pixels keep what they hold or, given
// a background value, get it (each pixel written once: quarter turns cover the
// whole image, free turns fill the outside spans as they go).
static void RotateInto(int32_t h, int32_t source, double angle, int32_t mode, const uint32_t* background) {
    Image& own = Img(h);
    const Image& src = Img(source);
    NeedTurnArguments(own, src, angle, mode);
    // Packed bits take the fill first (it sets the rows' padding bits too).
    if (background && src.bits == 1) {
        FillImage(own, *background);
        background = nullptr;
    }
    const int quarter = Quarter(angle);
    if (quarter >= 0) {
        const bool swapped = quarter == 0 || quarter == 2;
        NeedSize(own, swapped ? src.height : src.width, swapped ? src.width : src.height, src.bits);
        if (quarter != 3)
            TurnQuarter(own, src, quarter);
        else if (src.bits == 1)
            for (int y = 0; y < src.height; ++y)
                memcpy(own.Row(y), src.Row(y), static_cast<size_t>(RowBytesFor(src.width, 1)));
        else
            CopyRect(own, src, 0, 0, src.width, src.height, 0, 0);
        return;
    }
    int64_t minX, minY;
    TurnBox(src.width, src.height, angle, &minX, &minY);
    const double a = angle * M_PI / 180.0;
    TurnRows(own, src, cos(a), sin(a), minX, minY, background);
}

QOR_AIP_EXPORT int32_t QORAIP_Rotate(int32_t h, int32_t source, double angle, int32_t mode) {
    return Run(h, [&] { RotateInto(h, source, angle, mode, nullptr); });
}

QOR_AIP_EXPORT int32_t QORAIP_RotateFilled(int32_t h, int32_t source, double angle, int32_t mode, int32_t background) {
    const uint32_t value = static_cast<uint32_t>(background);
    return Run(h, [&] { RotateInto(h, source, angle, mode, &value); });
}

QOR_AIP_EXPORT int32_t QORAIP_RotateCenter(int32_t h, int32_t source, double angle, int32_t cx, int32_t cy,
                                           int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedTurnArguments(own, src, angle, mode);
        const double a = angle * M_PI / 180.0, c = cos(a), s = sin(a);
        const double ox = own.width / 2.0, oy = own.height / 2.0;
        Resample(own, src, [&](int x, int y, double* u, double* v) {
            const double px = x + 0.5 - ox, py = y + 0.5 - oy;
            *u = px * c + py * s + cx;
            *v = py * c - px * s + cy;
            return true;
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_ShearBox(int32_t h, int32_t source, double sx, double sy, double* l, double* t, double* r,
                                       double* b) {
    return Run(h, [&] {
        const Image& src = Img(source);
        if (!std::isfinite(sx) || !std::isfinite(sy)) Fail("Invalid shear values!");
        const Box box = CornerBox(src.width, src.height, [&](double x, double y, double* u, double* v) {
            *u = x + sx * y;
            *v = y + sy * x;
            return true;
        });
        StoreBox(box, l, t, r, b);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Shear(int32_t h, int32_t source, double sx, double sy, int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        if (own.pixels == src.pixels) Fail("Source and destination must differ!");
        NeedSameLayout(own, src);
        NeedMode(mode);
        const double det = 1 - sx * sy;
        if (!std::isfinite(sx) || !std::isfinite(sy) || det == 0) Fail("Invalid shear values!");
        const Box box = CornerBox(src.width, src.height, [&](double x, double y, double* u, double* v) {
            *u = x + sx * y;
            *v = y + sy * x;
            return true;
        });
        Resample(own, src, [&](int x, int y, double* u, double* v) {
            const double px = x + 0.5 + box.left, py = y + 0.5 + box.top;
            *u = (px - sx * py) / det;
            *v = (py - sy * px) / det;
            return true;
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_WarpPerspectiveBox(int32_t h, int32_t source, const double* data, int32_t count,
                                                 double* l, double* t, double* r, double* b) {
    return Run(h, [&] {
        const Image& src = Img(source);
        const Matrix3 m = NeedMatrix(data, count);
        StoreBox(CornerBox(src.width, src.height, [&](double x, double y, double* u, double* v) { return m.Apply(x, y, u, v); }),
                 l, t, r, b);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_WarpPerspectiveCoefficients(int32_t h, int32_t source, const double* data, int32_t count,
                                                          double* result, int32_t resultCount) {
    return Run(h, [&] {
        const Image& src = Img(source);
        if (data == nullptr || count != 8) Fail("Eight corner values expected!");
        if (result == nullptr || resultCount != 9) Fail("Nine result values expected!");
        const double w = src.width, ht = src.height;
        const double from[8] = {0, 0, w, 0, w, ht, 0, ht};
        if (!SolveHomography(from, data, result)) Fail("The corners give no perspective map!");
    });
}

QOR_AIP_EXPORT int32_t QORAIP_WarpPerspective(int32_t h, int32_t source, const double* data, int32_t count,
                                              int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        if (own.pixels == src.pixels) Fail("Source and destination must differ!");
        NeedSameLayout(own, src);
        NeedMode(mode);
        const Matrix3 m = NeedMatrix(data, count);
        Matrix3 inverse;
        if (!m.Inverse(&inverse)) Fail("Invalid perspective coefficients!");
        const Box box = CornerBox(src.width, src.height, [&](double x, double y, double* u, double* v) { return m.Apply(x, y, u, v); });
        Resample(own, src, [&](int x, int y, double* u, double* v) {
            return inverse.Apply(x + 0.5 + box.left, y + 0.5 + box.top, u, v);
        });
    });
}

// ---- Image processing -------------------------------------------------------------------------

QOR_AIP_EXPORT int32_t QORAIP_Fill(int32_t h, int32_t value) {
    return Run(h, [&] {
        Image& own = Img(h);
        if (own.bits != 32) {
            FillImage(own, static_cast<uint32_t>(value));
            return;
        }
        // The colours; a 32-bit picture's alpha stays.
        MapBytes(own, [&](int, int i) { return ConstantByte(static_cast<uint32_t>(value), i, 4); });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Copy(int32_t h, int32_t source) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSameShape(own, src);
        if (own.pixels == src.pixels) return;
        const size_t n = static_cast<size_t>(RowBytesFor(src.width, src.bits));
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) memcpy(own.Row(y), src.Row(y), n);
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_CopyWithMask(int32_t h, int32_t source, int32_t mask) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        const Image& m = Img(mask);
        NeedSameShape(own, src);
        NeedByteSamples(own);
        if (m.width != own.width || m.height != own.height || (m.bits != 8 && m.bits != 9))
            Fail("The mask must be an 8-bit image of the same size!");
        const int b = own.PixelBytes();
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                for (int x = 0; x < own.width; ++x)
                    if (m.Row(y)[x] != 0) memcpy(own.Row(y) + x * b, src.Row(y) + x * b, static_cast<size_t>(b));
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Crop(int32_t h, int32_t source, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        if (own.pixels == src.pixels) Fail("Source and destination must differ!");
        const int64_t w = int64_t{right} - left + 1, ht = int64_t{bottom} - top + 1;
        if (w <= 0 || ht <= 0 || w > INT32_MAX || ht > INT32_MAX) Fail("Invalid crop rectangle!");
        NeedSize(own, static_cast<int>(w), static_cast<int>(ht), src.bits);
        // Refused before the own pixels are cleared: the rectangle copy takes no
        // packed bits.
        if (src.bits == 1) Fail("Unsupported bits per pixel value 1!");
        FillImage(own, 0);
        CopyRect(own, src, left, top, static_cast<int>(w), static_cast<int>(ht), 0, 0);
    });
}

QOR_AIP_EXPORT int32_t QORAIP_CropTo(int32_t h, int32_t source, int32_t x, int32_t y, int32_t w, int32_t ht, int32_t dx,
                                     int32_t dy) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        if (own.pixels == src.pixels) Fail("Source and destination must differ!");
        if (w < 0 || ht < 0) Fail("Invalid crop rectangle!");
        CopyRect(own, src, x, y, w, ht, dx, dy);
    });
}

namespace {
void BorderCopy(int32_t h, int32_t source, int32_t extraWidth, int32_t extraHeight, const uint32_t* value) {
    Image& own = Img(h);
    const Image& src = Img(source);
    if (own.pixels == src.pixels) Fail("Source and destination must differ!");
    if (extraWidth < 0 || extraHeight < 0) Fail("Invalid border size!");
    NeedSize(own, static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{src.width} + extraWidth)),
             static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{src.height} + extraHeight)), src.bits);
    if (src.PixelBytes() == 0) Fail("Unsupported bits per pixel value %d!", src.bits);
    const int ox = extraWidth / 2, oy = extraHeight / 2, b = src.PixelBytes();
    if (value != nullptr) {
        FillImage(own, *value);
        CopyRect(own, src, 0, 0, src.width, src.height, ox, oy);
        return;
    }
    ForImageRows(own, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const BYTE* in = src.Row(std::clamp(y - oy, 0, src.height - 1));
            BYTE* out = own.Row(y);
            for (int x = 0; x < own.width; ++x)
                memcpy(out + static_cast<size_t>(x) * b, in + static_cast<size_t>(std::clamp(x - ox, 0, src.width - 1)) * b,
                       static_cast<size_t>(b));
        }
    });
}
}  // namespace

QOR_AIP_EXPORT int32_t QORAIP_CopyWithConstBorder(int32_t h, int32_t source, int32_t w, int32_t ht, int32_t value) {
    return Run(h, [&] {
        const uint32_t v = static_cast<uint32_t>(value);
        BorderCopy(h, source, w, ht, &v);
    });
}
QOR_AIP_EXPORT int32_t QORAIP_CopyWithReplicateBorder(int32_t h, int32_t source, int32_t w, int32_t ht) {
    return Run(h, [&] { BorderCopy(h, source, w, ht, nullptr); });
}

QOR_AIP_EXPORT int32_t QORAIP_SplitChannels(int32_t h, int32_t a, int32_t b, int32_t c) {
    return Run(h, [&] { Split(Img(h), {a, b, c}, 3); });
}
QOR_AIP_EXPORT int32_t QORAIP_FromChannels(int32_t h, int32_t a, int32_t b, int32_t c) {
    return Run(h, [&] { Join(Img(h), {a, b, c}, 3); });
}
QOR_AIP_EXPORT int32_t QORAIP_SplitChannelsRGBA(int32_t h, int32_t a, int32_t b, int32_t c, int32_t d) {
    return Run(h, [&] { Split(Img(h), {a, b, c, d}, 4); });
}
QOR_AIP_EXPORT int32_t QORAIP_FromChannelsRGBA(int32_t h, int32_t a, int32_t b, int32_t c, int32_t d) {
    return Run(h, [&] { Join(Img(h), {a, b, c, d}, 4); });
}

QOR_AIP_EXPORT int32_t QORAIP_FloodFill(int32_t h, int32_t x, int32_t y, int32_t value, int32_t tolerance, int32_t eight,
                                        int32_t) {
    return Run(h, [&] { Flood(Img(h), x, y, static_cast<uint32_t>(value), tolerance, eight != 0); });
}

QOR_AIP_EXPORT int32_t QORAIP_LookUpTable8Bit(int32_t h, int32_t source, const int32_t* levels, int32_t levelCount,
                                              const int32_t* values, int32_t count, int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSameShape(own, src);
        NeedByteSamples(own);
        BYTE table[256];
        BuildTable(table, levels, levelCount, values, count, mode);
        const int n = own.SampleBytes(), bits = own.bits;
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const BYTE* in = src.Row(y);
                BYTE* out = own.Row(y);
                // A 32-bit picture's alpha is the source's.
                if (bits == 32)
                    for (int i = 3; i < n; i += 4) out[i] = in[i];
                ForColourSamples(bits, n, [&](int i) { out[i] = table[in[i]]; });
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_LookUpTable(int32_t h, int32_t source, const int32_t* l1, int32_t n1, const int32_t* v1,
                                          int32_t c1, const int32_t* l2, int32_t n2, const int32_t* v2, int32_t c2,
                                          const int32_t* l3, int32_t n3, const int32_t* v3, int32_t c3, int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSameShape(own, src);
        NeedBits(own, {24, 25, 32});
        BYTE tables[3][256];
        BuildTable(tables[0], l1, n1, v1, c1, mode);
        BuildTable(tables[1], l2, n2, v2, c2, mode);
        BuildTable(tables[2], l3, n3, v3, c3, mode);
        const int b = own.PixelBytes();
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const BYTE* in = src.Row(y);
                BYTE* out = own.Row(y);
                for (int x = 0; x < own.width; ++x)
                    for (int c = 0; c < b; ++c) out[x * b + c] = c < 3 ? tables[c][in[x * b + c]] : in[x * b + c];
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_Erode(int32_t h) {
    return Run(h, [&] { Morphology(Img(h), std::vector<int>(9, 1), 3, 3, true); });
}
QOR_AIP_EXPORT int32_t QORAIP_Dilate(int32_t h) {
    return Run(h, [&] { Morphology(Img(h), std::vector<int>(9, 1), 3, 3, false); });
}
QOR_AIP_EXPORT int32_t QORAIP_ErodeEx(int32_t h, const int32_t* mask, int32_t count, int32_t w, int32_t ht) {
    return Run(h, [&] { Morphology(Img(h), MaskOf(mask, count, w, ht), w, ht, true); });
}
QOR_AIP_EXPORT int32_t QORAIP_DilateEx(int32_t h, const int32_t* mask, int32_t count, int32_t w, int32_t ht) {
    return Run(h, [&] { Morphology(Img(h), MaskOf(mask, count, w, ht), w, ht, false); });
}

QOR_AIP_EXPORT int32_t QORAIP_AlphaPremultiply(int32_t h) {
    return Run(h, [&] {
        Image& own = Img(h);
        NeedBits(own, {32});
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                BYTE* p = own.Row(y);
                for (int x = 0; x < own.width; ++x, p += 4)
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>((p[c] * p[3] + 127) / 255);
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_AlphaPremultiplyWithConstant(int32_t h, uint32_t value) {
    return Run(h, [&] {
        Image& own = Img(h);
        NeedBits(own, {8, 9, 24, 25, 32});
        const int alpha = static_cast<int>(value & 0xFF);
        MapBytes(own, [&](int a, int) { return static_cast<BYTE>((a * alpha + 127) / 255); });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_ApplyAlphaChannelConstant(int32_t h, uint32_t value) {
    return Run(h, [&] {
        Image& own = Img(h);
        NeedBits(own, {32});
        ForImageRows(own, [&](int first, int last) {
            const int width = own.width;
            for (int y = first; y < last; ++y) {
                BYTE* p = own.Row(y);
                for (int x = 0; x < width; ++x) p[4 * x + 3] = static_cast<BYTE>(value);
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_ApplyAlphaChannel(int32_t h, int32_t source) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedBits(own, {32});
        if (src.width != own.width || src.height != own.height || (src.bits != 8 && src.bits != 9))
            Fail("The alpha channel must be an 8-bit image of the same size!");
        ForImageRows(own, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                for (int x = 0; x < own.width; ++x) own.Row(y)[4 * x + 3] = src.Row(y)[x];
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_AlphaOverlay(int32_t h, int32_t first, int32_t second, int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& a = Img(first);
        const Image& b = Img(second);
        NeedBits(own, {32});
        NeedSameShape(own, a);
        NeedSameShape(own, b);
        if (mode != 0) Fail("Invalid overlay mode %d!", mode);
        ForImageRows(own, [&](int f, int l) {
            for (int y = f; y < l; ++y) {
                const BYTE* pa = a.Row(y);
                const BYTE* pb = b.Row(y);
                BYTE* out = own.Row(y);
                for (int x = 0; x < own.width; ++x) {
                    const int aa = pa[4 * x + 3], ab = pb[4 * x + 3];
                    const int outAlpha = aa + ab * (255 - aa) / 255;
                    for (int c = 0; c < 3; ++c) {
                        const int v = pa[4 * x + c] * aa + pb[4 * x + c] * ab * (255 - aa) / 255;
                        out[4 * x + c] = outAlpha == 0 ? 0 : Clamp8(v / outAlpha);
                    }
                    out[4 * x + 3] = static_cast<BYTE>(outAlpha);
                }
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_AlphaOverlayWithConstant(int32_t h, int32_t first, uint32_t firstAlpha, int32_t second,
                                                       uint32_t secondAlpha, int32_t mode) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& a = Img(first);
        const Image& b = Img(second);
        NeedByteSamples(own);
        NeedSameShape(own, a);
        NeedSameShape(own, b);
        if (mode != 0) Fail("Invalid overlay mode %d!", mode);
        const int a1 = static_cast<int>(firstAlpha & 0xFF), a2 = static_cast<int>(secondAlpha & 0xFF);
        const int n = own.SampleBytes();
        ForImageRows(own, [&](int f, int l) {
            for (int y = f; y < l; ++y) {
                const BYTE* pa = a.Row(y);
                const BYTE* pb = b.Row(y);
                BYTE* out = own.Row(y);
                for (int i = 0; i < n; ++i) out[i] = Clamp8((pa[i] * a1 + pb[i] * a2 * (255 - a1) / 255) / 255);
            }
        });
    });
}

QOR_AIP_EXPORT int32_t QORAIP_SwapChannels(int32_t h, int32_t source, const int32_t* order, int32_t count) {
    return Run(h, [&] {
        Image& own = Img(h);
        const Image& src = Img(source);
        NeedSameShape(own, src);
        NeedBits(own, {24, 25, 32});
        const int b = own.PixelBytes();
        if (order == nullptr || count != b) Fail("One channel index per channel expected!");
        for (int c = 0; c < count; ++c)
            if (order[c] < 0 || order[c] >= b) Fail("Invalid channel index %d!", order[c]);
        const int map[4] = {order[0], order[1], order[2], b == 4 ? order[3] : 0};
        ForImageRows(own, [&](int first, int last) {
            BYTE pixel[4];
            for (int y = first; y < last; ++y) {
                const BYTE* in = src.Row(y);
                BYTE* out = own.Row(y);
                for (int x = 0; x < own.width; ++x) {
                    for (int c = 0; c < b; ++c) pixel[c] = in[x * b + map[c]];
                    memcpy(out + x * b, pixel, static_cast<size_t>(b));
                }
            }
        });
    });
}

// Every export of the table has its definition above: a name of the table without
// one fails to compile here.
#define QOR_AIP_CHECK(name, result, params, args) [[maybe_unused]] static result(*const kCheck##name) params = &QORAIP_##name;
QOR_AIP_EXPORTS(QOR_AIP_CHECK)
#undef QOR_AIP_CHECK
