#include "raster/despeckle.h"

#include <cmath>
#include <new>

#include "foundation/text_exception.h"
#include "raster/kernel_support.h"

namespace QOR {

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
    try {
        marks_.assign(size_t(width) * height, kUnvisited);
    } catch (const std::bad_alloc&) {
        ThrowTextException(kOutOfMemory);
    }
    if (progress_ != nullptr) progress_->Begin();
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const size_t index = size_t(y) * width_ + x;
            if (marks_[index] != kUnvisited) continue;
            if (CountRegion(ColorAt(index), x, y) > static_cast<uint64_t>(speckleSize_))
                Remark(x, y, kCounted, kLarge, false, 0);
            else
                ReplaceSpeckle(x, y);
        }
        if (progress_ != nullptr && progress_->Progress(static_cast<double>(y) / height_) == 0) {
            errorText_ = kOperationCanceled;
            break;
        }
    }
    if (progress_ != nullptr) progress_->End();
    std::vector<BYTE>().swap(marks_);
    std::vector<Span>().swap(runs_);
}

uint32_t CDespeckle::ColorAt(size_t index) const {
    if (bytesPerPixel_ == 1) return pixels_[index];
    const BYTE* p = pixels_ + index * 3;
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

void CDespeckle::SetColorAt(size_t index, uint32_t color) {
    if (bytesPerPixel_ == 1) {
        pixels_[index] = static_cast<BYTE>(color);
        return;
    }
    BYTE* p = pixels_ + index * 3;
    p[0] = static_cast<BYTE>(color);
    p[1] = static_cast<BYTE>(color >> 8);
    p[2] = static_cast<BYTE>(color >> 16);
}

uint64_t CDespeckle::Distance(uint32_t a, uint32_t b) const {
    uint64_t sum = 0;
    for (int shift = 0; shift < 8 * bytesPerPixel_; shift += 8) {
        const int64_t d = int64_t((a >> shift) & 0xFF) - int64_t((b >> shift) & 0xFF);
        sum += uint64_t(d * d);
    }
    return sum;
}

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
    auto takeRun = [&](int px, int py) {
        const size_t row = size_t(py) * width_;
        int left = px, right = px;
        while (left > 0 && marks_[row + left - 1] == from) --left;
        while (right + 1 < width_ && marks_[row + right + 1] == from) ++right;
        for (int i = left; i <= right; ++i) {
            marks_[row + i] = to;
            if (recolor) SetColorAt(row + i, color);
        }
        runs_.push_back({py, left, right});
    };
    runs_.clear();
    if (marks_[size_t(y) * width_ + x] != from) return;
    takeRun(x, y);
    while (!runs_.empty()) {
        const Span run = runs_.back();
        runs_.pop_back();
        for (int ny : {run.y - 1, run.y + 1}) {
            if (ny < 0 || ny >= height_) continue;
            const size_t row = size_t(ny) * width_;
            for (int i = run.left; i <= run.right; ++i)
                if (marks_[row + i] == from) takeRun(i, ny);
        }
    }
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
        const uint64_t d = Distance(c, seed);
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
    // 24 bits: the mean squared distance per channel, in whole numbers.
    const double spread = bytesPerPixel_ == 3 ? std::sqrt(static_cast<double>(bestDistance / 3))
                                              : std::sqrt(static_cast<double>(bestDistance));
    if (tolerance_ < spread) {
        Remark(x, y, kSearched, kDone, false, 0);
        return 0;
    }
    Remark(x, y, kSearched, kDone, true, best);
    return 1;
}

}  // namespace QOR
