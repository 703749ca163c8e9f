#pragma once
// CHistogramSet: a copy of an image's four histograms (luminance, red, green,
// blue) of one common length, and the range of values the luminance uses.

#include <cstdint>
#include <vector>

namespace QOR {

class CHistogramSet {
public:
    // Copies count entries of each array; a null array gives an empty copy.
    CHistogramSet(const int32_t* lum, const int32_t* red, const int32_t* green, const int32_t* blue, int count)
        : count_(count > 0 ? count : 0) {
        Copy(lum_, lum);
        Copy(red_, red);
        Copy(green_, green);
        Copy(blue_, blue);
    }

    // The first and the last level whose luminance count is not 0; 99,999,999 and
    // -1 when every count is 0, -1 and -1 without a luminance histogram.
    void GetLevels(int* low, int* high) const {
        FindUsedRange(lum_.empty() ? nullptr : lum_.data(), count_, low, high);
    }

    static void FindUsedRange(const int32_t* counts, int n, int* low, int* high) {
        if (counts == nullptr) {
            *low = *high = -1;
            return;
        }
        *low = 99999999;
        *high = -1;
        for (int i = 0; i < n; ++i) {
            if (counts[i] == 0) continue;
            if (i < *low) *low = i;
            if (i > *high) *high = i;
        }
    }

    int GetCount() const { return count_; }

private:
    void Copy(std::vector<int32_t>& to, const int32_t* from) {
        if (from != nullptr) to.assign(from, from + count_);
    }

    std::vector<int32_t> lum_, red_, green_, blue_;
    int count_;
};

}  // namespace QOR
