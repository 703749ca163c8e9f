/*
 * Computes the byte tables of the contour profiles. The base constructor makes a zeroed table, and
 * each derived constructor then writes its curve into it. The loops run to the table's size, so a
 * length of 0 or less writes nothing.
 */
#include "raster/shadow_contour.h"

#include <algorithm>
#include <cstring>

namespace QOR {

namespace {

BYTE Limit(double value) {
    const int v = static_cast<int>(value);
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

}  // namespace

CBaseContour::CBaseContour(const String& name, int length)
    : name_(name), table_(length > 0 ? static_cast<size_t>(length) : 0, 0), length_(length) {}

// After SetTable puts 20 bytes into a contour of length 100, this gives 20.
int CBaseContour::GetUsableLength() const { return std::clamp(length_, 0, GetTableSize()); }

void CBaseContour::SetTable(const BYTE* bytes, int n) {
    if (bytes == nullptr || n <= 0) {
        table_.clear();
        return;
    }
    table_.assign(bytes, bytes + n);
}

CLineContour::CLineContour(const String& name, int length) : CBaseContour(name, length) {
    BYTE* t = MutableTable();
    const double n = length;
    // Length 4 gives 255, 191, 127, 63; the last entry stays above 0.
    for (int i = 0; i < GetTableSize(); ++i) t[i] = static_cast<BYTE>(static_cast<int>(255 - i * 255 / n));
}

CSawtoothContour::CSawtoothContour(const String& name, int length) : CBaseContour(name, length) {
    BYTE* t = MutableTable();
    const int q1 = length / 4, h = length / 2, q3 = (3 * length) / 4;
    const double n = length;
    for (int i = 0; i < GetTableSize(); ++i) {
        double v;
        if (i < q1)
            v = 512 * i / n;
        else if (i < h)
            v = 256 - 512 * i / n;
        else if (i < q3)
            v = 512 * i / n - 256;
        else
            v = 512 - 512 * i / n;
        // With length 2 both values are 256, which is stored as 0.
        t[i] = static_cast<BYTE>(static_cast<int>(v) & 0xFF);
    }
}

CInvertedConeContour::CInvertedConeContour(const String& name, int length) : CBaseContour(name, length) {
    BYTE* t = MutableTable();
    const int n = GetTableSize();
    for (int i = 0; i < n; ++i) {
        const double d = i / static_cast<double>(length) - 0.5;
        t[i] = Limit(1020 * d * d);
    }
    // The last index falls short of the curve's end, so it is set by hand: with length 4 it would
    // be 63.
    if (n > 0) t[0] = t[n - 1] = 255;
}

CConeContour::CConeContour(const String& name, int length) : CBaseContour(name, length) {
    BYTE* t = MutableTable();
    const int n = GetTableSize();
    for (int i = 0; i < n; ++i) {
        const double d = i / static_cast<double>(length) - 0.5;
        t[i] = Limit(255 - 1020 * d * d);
    }
    // Without this the last entry at length 4 would be 191.
    if (n > 0) t[0] = t[n - 1] = 0;
}

}  // namespace QOR
