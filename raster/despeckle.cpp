#include "raster/despeckle.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "foundation/text_exception.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// Speckle sizes up to this are walked region by region (no walk passes it); up
// to about this size the walks cost less than building the region graph.
constexpr int kLargestWalkedSpeckle = 1024;

// A pixel's colour: its byte, or blue, green and red from the low byte up.
uint32_t PixelColor(const BYTE* pixels, size_t index, int bytesPerPixel) {
    if (bytesPerPixel == 1) return pixels[index];
    const BYTE* p = pixels + index * 3;
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

void SetPixelColor(BYTE* pixels, size_t index, int bytesPerPixel, uint32_t color) {
    if (bytesPerPixel == 1) {
        pixels[index] = static_cast<BYTE>(color);
        return;
    }
    BYTE* p = pixels + index * 3;
    p[0] = static_cast<BYTE>(color);
    p[1] = static_cast<BYTE>(color >> 8);
    p[2] = static_cast<BYTE>(color >> 16);
}

// The squared distance summed over the channels.
uint64_t ColorDistance(uint32_t a, uint32_t b, int bytesPerPixel) {
    uint64_t sum = 0;
    for (int shift = 0; shift < 8 * bytesPerPixel; shift += 8) {
        const int64_t d = int64_t((a >> shift) & 0xFF) - int64_t((b >> shift) & 0xFF);
        sum += uint64_t(d * d);
    }
    return sum;
}

bool WithinTolerance(uint64_t distance, int bytesPerPixel, int tolerance) {
    // 24 bits: the mean squared distance per channel, in whole numbers.
    const double spread = bytesPerPixel == 3 ? std::sqrt(static_cast<double>(distance / 3))
                                             : std::sqrt(static_cast<double>(distance));
    return !(tolerance < spread);
}

// Visits the 4-connected pixels for which member(i) holds from pixel (x, y), a
// run at a time: take(row, left, right) gets each run and must make member false
// for its pixels. The stack holds runs, not pixels, so a region of any shape and
// size is safe.
template <class Runs, class Member, class Take>
void FillByRuns(int width, int height, int x, int y, Runs& runs, Member member, Take take) {
    auto takeRun = [&](int px, int py) {
        const size_t row = size_t(py) * width;
        int left = px, right = px;
        while (left > 0 && member(row + left - 1)) --left;
        while (right + 1 < width && member(row + right + 1)) ++right;
        take(row, left, right);
        runs.push_back({py, left, right});
    };
    runs.clear();
    takeRun(x, y);
    while (!runs.empty()) {
        const auto run = runs.back();
        runs.pop_back();
        for (int ny : {run.y - 1, run.y + 1}) {
            if (ny < 0 || ny >= height) continue;
            const size_t row = size_t(ny) * width;
            for (int i = run.left; i <= run.right; ++i)
                if (member(row + i)) takeRun(i, ny);
        }
    }
}

// The regions of one colour as a graph, for speckle sizes where walking each
// region could cost more than the picture: every region of the picture as it is
// read is a node with its pixel count, colour and neighbours; a speckle that
// takes a neighbour's colour joins the neighbouring nodes of that colour (a
// union-find tree), so a later seed finds the joined region's size, colour and
// neighbours without walking its pixels. Pixels are written once, at the end.
//
// Each node's neighbour list lies in its own stretch of one table; a joined
// region chains the stretches of its nodes, and when the region is next a seed
// the chain is rewritten in place to its distinct neighbouring regions, so the
// table never grows. Only equally near neighbouring colours need a walk, which
// goes a run at a time and stops at the first of them.
class CRegionGraph {
public:
    CRegionGraph(BYTE* pixels, int width, int height, int bytesPerPixel, int tolerance, int speckleSize)
        : pixels_(pixels), width_(width), height_(height), bytesPerPixel_(bytesPerPixel), tolerance_(tolerance),
          speckleSize_(static_cast<uint32_t>(speckleSize)) {}

    enum class Built { Yes, TooLarge, Canceled };
    // TooLarge, or std::bad_alloc, when the tables do not fit: 13 bytes a pixel,
    // 48 a region as read and 8 a pair of touching regions, in at most a quarter
    // of the machine's memory. Labelling and connecting report each row through
    // canceled(fraction of the build), which stops the build when it answers
    // true. The pixels are untouched whatever the answer.
    Built Build(const std::function<bool(double)>& canceled) {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
        const uint64_t budget = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) / 4 : 1ull << 30;
        const uint64_t pixelBytes = 13 * uint64_t(width_) * uint64_t(height_);
        if (pixelBytes > budget) return Built::TooLarge;
        // Labelling takes about half the build, each of the two passes over the
        // touching regions a quarter.
        if (!Label([&](int y) { return canceled(0.5 * y / height_); })) return Built::Canceled;
        if (pixelBytes + 48 * uint64_t(size_.size()) > budget) return Built::TooLarge;
        const Built connected = Connect(budget - pixelBytes - 48 * uint64_t(size_.size()), canceled);
        if (connected != Built::Yes) return connected;
        searched_.assign(label_.size(), 0);
        runParent_.resize(label_.size());
        runLeft_.resize(label_.size());
        for (uint32_t i = 0; i < label_.size(); ++i) runParent_[i] = runLeft_[i] = i;
        return Built::Yes;
    }

    // The seed at index: the first pixel, in scan order, of a region not met yet.
    void Seed(size_t index) {
        const uint32_t node = label_[index];
        if (visited_[node]) return;
        const uint32_t region = Find(node);
        for (uint32_t m = memberHead_[region]; m != kNone; m = memberNext_[m]) visited_[m] = 1;
        memberHead_[region] = memberTail_[region] = kNone;
        if (size_[region] > speckleSize_) return;
        CollectNeighbours(region);
        if (neighbours_.empty()) return;
        const uint32_t color = color_[region];
        uint64_t nearest = UINT64_MAX;
        uint32_t best = 0;
        bool tie = false;
        for (uint32_t n : neighbours_) {
            const uint64_t d = ColorDistance(color_[n], color, bytesPerPixel_);
            if (d < nearest) {
                nearest = d;
                best = color_[n];
                tie = false;
            } else if (d == nearest && color_[n] != best) {
                tie = true;
            }
        }
        if (!WithinTolerance(nearest, bytesPerPixel_, tolerance_)) return;
        if (tie) best = FirstMet(region, index, nearest);
        uint32_t root = region;
        for (uint32_t n : neighbours_)
            if (color_[n] == best) root = Join(root, n);
        color_[root] = best;
    }

    void WriteBack() {
        for (size_t i = 0; i < label_.size(); ++i) {
            const uint32_t color = color_[Find(label_[i])];
            if (color != PixelColor(pixels_, i, bytesPerPixel_)) SetPixelColor(pixels_, i, bytesPerPixel_, color);
        }
    }

private:
    uint32_t Find(uint32_t node) {
        while (parent_[node] != node) {
            parent_[node] = parent_[parent_[node]];
            node = parent_[node];
        }
        return node;
    }

    // Numbers the regions in scan order of their first pixel; false when
    // canceled(row), asked at the start of each row, answers true.
    bool Label(const std::function<bool(int)>& canceled) {
        const size_t count = size_t(width_) * height_;
        label_.assign(count, kNone);
        struct Run {
            int y, left, right;
        };
        std::vector<Run> runs;
        for (int y = 0; y < height_; ++y) {
            if (canceled(y)) return false;
            for (int x = 0; x < width_; ++x) {
                const size_t start = size_t(y) * width_ + x;
                if (label_[start] != kNone) continue;
                const uint32_t id = static_cast<uint32_t>(size_.size());
                const uint32_t color = PixelColor(pixels_, start, bytesPerPixel_);
                uint32_t pixelsIn = 0;
                FillByRuns(
                    width_, height_, x, y, runs,
                    [&](size_t i) { return label_[i] == kNone && PixelColor(pixels_, i, bytesPerPixel_) == color; },
                    [&](size_t row, int left, int right) {
                        std::fill(label_.begin() + row + left, label_.begin() + row + right + 1, id);
                        pixelsIn += static_cast<uint32_t>(right - left + 1);
                    });
                size_.push_back(pixelsIn);
                color_.push_back(color);
            }
        }
        const size_t nodes = size_.size();
        parent_.resize(nodes);
        memberNext_.assign(nodes, kNone);
        memberHead_.resize(nodes);
        memberTail_.resize(nodes);
        chainTail_.resize(nodes);
        for (uint32_t n = 0; n < nodes; ++n) parent_[n] = memberHead_[n] = memberTail_[n] = chainTail_[n] = n;
        visited_.assign(nodes, 0);
        seen_.assign(nodes, 0);
        return true;
    }

    // Each pair of touching regions once per side; an edge the pixel above (for
    // a right neighbour) or to the left (for the one below) gave already is
    // skipped. False when canceled(row), asked before each row, answers true.
    template <class Edge>
    bool ForEachEdge(Edge edge, const std::function<bool(int)>& canceled) const {
        for (int y = 0; y < height_; ++y) {
            if (canceled(y)) return false;
            for (int x = 0; x < width_; ++x) {
                const size_t i = size_t(y) * width_ + x;
                const uint32_t a = label_[i];
                if (x + 1 < width_) {
                    const uint32_t b = label_[i + 1];
                    if (a != b && !(y > 0 && label_[i - width_] == a && label_[i - width_ + 1] == b)) edge(a, b);
                }
                if (y + 1 < height_) {
                    const uint32_t b = label_[i + width_];
                    if (a != b && !(x > 0 && label_[i - 1] == a && label_[i + width_ - 1] == b)) edge(a, b);
                }
            }
        }
        return true;
    }

    // canceled(fraction of the build) as Build takes it.
    Built Connect(uint64_t budget, const std::function<bool(double)>& canceled) {
        const size_t nodes = size_.size();
        segmentBegin_.assign(nodes + 1, 0);
        const bool counted = ForEachEdge(
            [&](uint32_t a, uint32_t b) {
                ++segmentBegin_[a + 1];
                ++segmentBegin_[b + 1];
            },
            [&](int y) { return canceled(0.5 + 0.25 * y / height_); });
        if (!counted) return Built::Canceled;
        for (size_t n = 0; n < nodes; ++n) segmentBegin_[n + 1] += segmentBegin_[n];
        if (4 * uint64_t(segmentBegin_[nodes]) > budget) return Built::TooLarge;
        entries_.resize(segmentBegin_[nodes]);
        segmentEnd_.assign(segmentBegin_.begin(), segmentBegin_.end() - 1);
        const bool listed = ForEachEdge(
            [&](uint32_t a, uint32_t b) {
                entries_[segmentEnd_[a]++] = b;
                entries_[segmentEnd_[b]++] = a;
            },
            [&](int y) { return canceled(0.75 + 0.25 * y / height_); });
        if (!listed) return Built::Canceled;
        segmentBegin_.pop_back();
        segmentNext_.assign(nodes, kNone);
        // Each list once without repeats.
        for (uint32_t n = 0; n < nodes; ++n) {
            seen_[n] = n + 1;
            uint32_t out = segmentBegin_[n];
            for (uint32_t i = segmentBegin_[n]; i < segmentEnd_[n]; ++i)
                if (seen_[entries_[i]] != n + 1) {
                    seen_[entries_[i]] = n + 1;
                    entries_[out++] = entries_[i];
                }
            segmentEnd_[n] = out;
        }
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 0;
        return Built::Yes;
    }

    // neighbours_: the distinct regions touching region, which is a root. Its
    // chain is rewritten in place to just these, and the stretches left empty
    // at its end leave the chain.
    void CollectNeighbours(uint32_t region) {
        neighbours_.clear();
        ++stamp_;
        seen_[region] = stamp_;
        uint32_t write = region;
        uint32_t at = segmentBegin_[write];
        for (uint32_t s = region; s != kNone; s = segmentNext_[s])
            for (uint32_t i = segmentBegin_[s]; i < segmentEnd_[s]; ++i) {
                const uint32_t n = Find(entries_[i]);
                if (seen_[n] == stamp_) continue;
                seen_[n] = stamp_;
                neighbours_.push_back(n);
                while (at == segmentEnd_[write]) {
                    write = segmentNext_[write];
                    at = segmentBegin_[write];
                }
                entries_[at++] = n;
            }
        segmentEnd_[write] = at;
        segmentNext_[write] = kNone;
        chainTail_[region] = write;
    }

    // Joins two roots; the root of the larger one stays.
    uint32_t Join(uint32_t a, uint32_t b) {
        if (size_[a] < size_[b]) std::swap(a, b);
        parent_[b] = a;
        size_[a] += size_[b];
        if (memberHead_[b] != kNone) {
            if (memberHead_[a] == kNone)
                memberHead_[a] = memberHead_[b];
            else
                memberNext_[memberTail_[a]] = memberHead_[b];
            memberTail_[a] = memberTail_[b];
        }
        segmentNext_[chainTail_[a]] = b;
        chainTail_[a] = chainTail_[b];
        return a;
    }

    uint32_t FindRun(uint32_t pixel) {
        while (runParent_[pixel] != pixel) {
            runParent_[pixel] = runParent_[runParent_[pixel]];
            pixel = runParent_[pixel];
        }
        return pixel;
    }

    // The last pixel of the run of root's pixels through pixel, in the row from
    // rowStart; runLeft_ holds its first. Runs of one root next to each other are
    // joined on the way, for good, as regions only ever join.
    uint32_t RunThrough(uint32_t pixel, uint32_t rowStart, uint32_t root) {
        const uint32_t rowEnd = rowStart + static_cast<uint32_t>(width_);
        uint32_t last = FindRun(pixel);
        for (;;) {
            if (last + 1 < rowEnd && Find(label_[last + 1]) == root) {
                const uint32_t next = FindRun(last + 1);
                runParent_[last] = next;
                runLeft_[next] = runLeft_[last];
                last = next;
                continue;
            }
            const uint32_t first = runLeft_[last];
            if (first > rowStart && Find(label_[first - 1]) == root) {
                runParent_[first - 1] = last;  // the run before ends at first - 1
                runLeft_[last] = runLeft_[first - 1];
                continue;
            }
            return last;
        }
    }

    // Of the neighbouring colours at distance nearest, the one the walk from the
    // seed meets first. The walk is the one of CDespeckle's walking way, taken a
    // run at a time: in the rows above and below a run it goes from one run of
    // the same root to the next, and stops only where it would take a run of the
    // region not taken yet or meet a pixel of one of those colours. Taken runs are
    // marked at their last pixel.
    uint32_t FirstMet(uint32_t region, size_t seed, uint64_t nearest) {
        const uint32_t color = color_[region];
        auto wanted = [&](uint32_t root) {
            return root != region && ColorDistance(color_[root], color, bytesPerPixel_) == nearest;
        };
        uint32_t found = 0;
        bool stop = false;
        // Meets a pixel of another root.
        auto meet = [&](uint32_t root) {
            if (!wanted(root)) return false;
            found = color_[root];
            return stop = true;
        };
        auto take = [&](int x, int y) {
            const uint32_t rowStart = static_cast<uint32_t>(y) * static_cast<uint32_t>(width_);
            const uint32_t last = RunThrough(rowStart + static_cast<uint32_t>(x), rowStart, region);
            const int left = static_cast<int>(runLeft_[last] - rowStart), right = static_cast<int>(last - rowStart);
            if (left > 0 && meet(Find(label_[rowStart + left - 1]))) return;
            if (right + 1 < width_ && meet(Find(label_[rowStart + right + 1]))) return;
            searched_[last] = 1;
            taken_.push_back(last);
            runs_.push_back({y, left, right, left, left});
        };
        // The first x from from to right where row y holds a run of the region not
        // taken yet or a pixel of a wanted colour; right + 1 when there is none.
        auto next = [&](int y, int from, int right) {
            if (y < 0 || y >= height_) return right + 1;
            const uint32_t rowStart = static_cast<uint32_t>(y) * static_cast<uint32_t>(width_);
            for (int x = from; x <= right;) {
                const uint32_t root = Find(label_[rowStart + x]);
                const uint32_t last = RunThrough(rowStart + static_cast<uint32_t>(x), rowStart, root);
                if (root == region ? searched_[last] == 0 : wanted(root)) return x;
                x = static_cast<int>(last - rowStart) + 1;
            }
            return right + 1;
        };
        runs_.clear();
        taken_.clear();
        take(static_cast<int>(seed % width_), static_cast<int>(seed / width_));
        // For each run pixel from left to right, the row above and then the row below.
        while (!runs_.empty() && !stop) {
            RunFrame& top = runs_.back();
            const int y = top.y, right = top.right;
            top.above = next(y - 1, top.above, right);
            top.below = next(y + 1, top.below, right);
            if (top.above > right && top.below > right) {
                runs_.pop_back();
                continue;
            }
            const bool up = top.above <= top.below;
            const int x = up ? top.above++ : top.below++;
            const int ny = up ? y - 1 : y + 1;
            const uint32_t pixel = static_cast<uint32_t>(ny) * static_cast<uint32_t>(width_) + static_cast<uint32_t>(x);
            const uint32_t root = Find(label_[pixel]);
            if (root == region)
                take(x, ny);  // invalidates top
            else
                meet(root);
        }
        for (uint32_t last : taken_) searched_[last] = 0;
        return found;
    }

    BYTE* pixels_;
    int width_, height_, bytesPerPixel_, tolerance_;
    uint32_t speckleSize_;
    std::vector<uint32_t> label_;  // each pixel's region as read
    // Per region as read: the union-find parent, and for roots the pixel count and colour.
    std::vector<uint32_t> parent_, size_, color_;
    // The regions of a root not met by the scan yet, as a list.
    std::vector<uint32_t> memberHead_, memberTail_, memberNext_;
    std::vector<BYTE> visited_;
    // Neighbour stretches of entries_; a root's chain starts at its own stretch.
    std::vector<uint32_t> entries_, segmentBegin_, segmentEnd_, segmentNext_, chainTail_;
    std::vector<uint32_t> seen_, neighbours_;
    uint32_t stamp_ = 0;
    // Rows as runs of one root: each pixel's way to the last pixel of its run, and
    // at that last pixel the first one.
    std::vector<uint32_t> runParent_, runLeft_;
    // A run the walk took, and where it goes on in the rows above and below.
    struct RunFrame {
        int y, left, right, above, below;
    };
    std::vector<RunFrame> runs_;
    std::vector<BYTE> searched_;  // at the last pixel of a taken run
    std::vector<uint32_t> taken_;
};

}  // namespace

void CDespeckle::Run(BYTE* pixels, int width, int height, int bitsPerPixel, int tolerance, int speckleSize) {
    if (speckleSize <= 0) ThrowTextException("Invalid speckle size!");
    if (tolerance <= 0 || tolerance > 256) ThrowTextException("Tolerance value ranges from 1 to 256!");
    if (bitsPerPixel != 8 && bitsPerPixel != 24) ThrowTextException("Invalid colordepth!");
    if (pixels == nullptr || width <= 0 || height <= 0) ThrowTextException(kInvalidParameter);
    bytesPerPixel_ = bitsPerPixel / 8;
    if (!FitsImageBuffer(uint64_t(width) * bytesPerPixel_, height)) ThrowTextException(kInvalidParameter);
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    tolerance_ = tolerance;
    speckleSize_ = speckleSize;
    errorText_ = "";
    if (progress_ != nullptr) progress_->Begin();
    try {
        // Small speckles: walking a region costs at most the speckle size. Larger
        // ones: the region graph, unless its tables do not fit in memory.
        if (speckleSize_ <= kLargestWalkedSpeckle || !RunMerging()) RunWalking();
    } catch (...) {
        if (progress_ != nullptr) progress_->End();
        throw;
    }
    if (progress_ != nullptr) progress_->End();
}

bool CDespeckle::Canceled(double fraction) {
    if (progress_ == nullptr || progress_->Progress(fraction) != 0) return false;
    errorText_ = kOperationCanceled;
    return true;
}

bool CDespeckle::RunMerging() {
    CRegionGraph graph(pixels_, width_, height_, bytesPerPixel_, tolerance_, speckleSize_);
    // Building the graph is most of the work: its first 80% of the progress, read
    // row by row so a cancel is heard there too (the pixels then stay as they were).
    using Built = CRegionGraph::Built;
    try {
        const Built built = graph.Build([&](double fraction) { return Canceled(0.8 * fraction); });
        if (built == Built::TooLarge) return false;
        if (built == Built::Canceled) return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
    try {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) graph.Seed(size_t(y) * width_ + x);
            if (Canceled(0.8 + 0.2 * y / height_)) break;
        }
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
    graph.WriteBack();
    return true;
}

void CDespeckle::RunWalking() {
    try {
        marks_.assign(size_t(width_) * height_, kUnvisited);
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const size_t index = size_t(y) * width_ + x;
            if (marks_[index] != kUnvisited) continue;
            if (CountRegion(ColorAt(index), x, y) > static_cast<uint64_t>(speckleSize_))
                Remark(x, y, kCounted, kLarge, false, 0);
            else
                ReplaceSpeckle(x, y);
        }
        if (Canceled(static_cast<double>(y) / height_)) break;
    }
    std::vector<BYTE>().swap(marks_);
    std::vector<Span>().swap(runs_);
}

uint32_t CDespeckle::ColorAt(size_t index) const { return PixelColor(pixels_, index, bytesPerPixel_); }

// Scanline walk: each run is marked when found, so it is pushed once, and the
// stack holds runs, not pixels. Only "larger" matters past the speckle size, so
// the count stops there, and at a pixel of a region found larger before: such a
// region keeps its colour and so its size, as only speckles change colour.
uint64_t CDespeckle::CountRegion(uint32_t color, int x, int y) {
    const uint64_t limit = static_cast<uint64_t>(speckleSize_);
    bool large = false;
    auto takeRun = [&](int px, int py) {
        const size_t row = size_t(py) * width_;
        int left = px, right = px;
        while (left > 0 && ColorAt(row + left - 1) == color) --left;
        while (right + 1 < width_ && ColorAt(row + right + 1) == color) ++right;
        for (int i = left; i <= right; ++i) {
            if (marks_[row + i] == kLarge) large = true;
            marks_[row + i] = kCounted;
        }
        runs_.push_back({py, left, right});
        return uint64_t(right - left + 1);
    };
    runs_.clear();
    uint64_t count = takeRun(x, y);
    auto decided = [&] { return large || count > limit; };
    while (!runs_.empty() && !decided()) {
        const Span run = runs_.back();
        runs_.pop_back();
        for (int ny : {run.y - 1, run.y + 1}) {
            if (ny < 0 || ny >= height_) continue;
            const size_t row = size_t(ny) * width_;
            for (int i = run.left; i <= run.right && !decided(); ++i)
                if (marks_[row + i] != kCounted && ColorAt(row + i) == color) count += takeRun(i, ny);
        }
    }
    return large ? limit + 1 : count;
}

void CDespeckle::Remark(int x, int y, BYTE from, BYTE to, bool recolor, uint32_t color) {
    if (marks_[size_t(y) * width_ + x] != from) return;
    FillByRuns(
        width_, height_, x, y, runs_, [&](size_t i) { return marks_[i] == from; },
        [&](size_t row, int left, int right) {
            for (int i = left; i <= right; ++i) {
                marks_[row + i] = to;
                if (recolor) SetPixelColor(pixels_, row + i, bytesPerPixel_, color);
            }
        });
}

// The neighbour search visits the region exactly as a recursive walk would: at a
// run, the pixels left and right of it are candidates, then for each run pixel
// from left to right the row above and then the row below is searched to the
// end. The order decides between equally near candidates, so the stack keeps it.
int CDespeckle::ReplaceSpeckle(int x, int y) {
    const uint32_t seed = ColorAt(size_t(y) * width_ + x);
    bool haveBest = false;
    uint32_t best = 0;
    uint64_t bestDistance = 0;
    auto candidate = [&](size_t index) {
        const uint32_t c = ColorAt(index);
        const uint64_t d = ColorDistance(c, seed, bytesPerPixel_);
        if (!haveBest || d < bestDistance) {
            haveBest = true;
            best = c;
            bestDistance = d;
        }
    };
    struct Frame {
        int y, right, next;
        bool below;
    };
    std::vector<Frame> stack;
    auto visit = [&](int px, int py) {
        if (py < 0 || py >= height_) return;
        const size_t row = size_t(py) * width_;
        if (marks_[row + px] == kSearched) return;
        if (ColorAt(row + px) != seed) {
            candidate(row + px);
            return;
        }
        int left = px, right = px;
        while (left > 0 && ColorAt(row + left - 1) == seed) --left;
        while (right + 1 < width_ && ColorAt(row + right + 1) == seed) ++right;
        if (left > 0) candidate(row + left - 1);
        if (right + 1 < width_) candidate(row + right + 1);
        for (int i = left; i <= right; ++i) marks_[row + i] = kSearched;
        stack.push_back({py, right, left, false});
    };
    visit(x, y);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next > top.right) {
            stack.pop_back();
            continue;
        }
        const int px = top.next, py = top.y;
        if (!top.below) {
            top.below = true;
            visit(px, py - 1);
        } else {
            top.below = false;
            ++top.next;
            visit(px, py + 1);
        }
    }
    if (!haveBest) return 0;
    if (!WithinTolerance(bestDistance, bytesPerPixel_, tolerance_)) {
        Remark(x, y, kSearched, kDone, false, 0);
        return 0;
    }
    Remark(x, y, kSearched, kDone, true, best);
    return 1;
}

}  // namespace QOR
