/*
 * Owns one heap array of colour entries with its count, and builds, copies, searches and
 * classifies it. Copying and sizing by depth both end in SetEntries, while the standard tables go
 * through SetStandard; each of these fills a new array before the old one is deleted, so a failed
 * allocation leaves the palette as it was. The tests for grey and inverted palettes look at the
 * entries themselves, so edits made through SetEntry or GetEntries count at once.
 */
#include "image/palette.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/text_exception.h"

namespace QOR {

namespace {

// Takes red first although RGBQUAD stores blue first; the fourth byte is 255, unlike the zeroed
// entries SetEntries makes.
constexpr RGBQUAD Entry(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 255}; }

uint32_t EntryValue(const RGBQUAD& entry) {
    uint32_t value;
    memcpy(&value, &entry, sizeof(value));
    return value;
}

}  // namespace

void CImgPalette::Assign(const CImgPalette& other) {
    if (&other == this) return;
    SetEntries(other.entries_, other.count_);
}

void CImgPalette::Free() {
    delete[] entries_;
    entries_ = nullptr;
    count_ = 0;
}

void CImgPalette::Swap(CImgPalette& other) noexcept {
    std::swap(count_, other.count_);
    std::swap(entries_, other.entries_);
}

int CImgPalette::CreateForBitDepth(int bits) {
    switch (bits) {
        case 1: return SetCount(2);
        case 8: return SetCount(256);
        case 16: return SetCount(65536);
        default: return 0;
    }
}

bool CImgPalette::NeedsDefaultForBitDepth(int bits) const {
    switch (bits) {
        case 1: return count_ != 2;
        case 8: return count_ != 256;
        case 16: return count_ != 65536;
        default: return false;
    }
}

void CImgPalette::SetDefaultForBitDepth(int bits) {
    // Only the count is compared, so a 256-entry colour palette survives a call with 8; depths
    // without a default also stop here.
    if (!NeedsDefaultForBitDepth(bits)) return;
    if (bits == 1) SetBlackWhite();
    if (bits == 8) SetGrayRamp();
    if (bits == 16) SetGray16();
}

void CImgPalette::SetStandard(int count, void (*fill)(RGBQUAD* entries, int count)) {
    RGBQUAD* entries = new RGBQUAD[static_cast<size_t>(count)];
    fill(entries, count);
    delete[] entries_;
    entries_ = entries;
    count_ = count;
}

void CImgPalette::SetBlackWhite() {
    SetStandard(2, [](RGBQUAD* e, int) {
        e[0] = Entry(0, 0, 0);
        e[1] = Entry(255, 255, 255);
    });
}

void CImgPalette::SetWhiteBlack() {
    SetStandard(2, [](RGBQUAD* e, int) {
        e[0] = Entry(255, 255, 255);
        e[1] = Entry(0, 0, 0);
    });
}

void CImgPalette::SetGrayRamp() {
    SetStandard(256, [](RGBQUAD* e, int n) {
        for (int i = 0; i < n; ++i) e[i] = Entry(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i));
    });
}

void CImgPalette::SetGray16() {
    SetStandard(65536, [](RGBQUAD* e, int n) {
        // Value 0x1234 gives red 0x34 and green 0x12; IsGray16 tests for exactly this split.
        for (int i = 0; i < n; ++i) e[i] = Entry(static_cast<BYTE>(i & 0xFF), static_cast<BYTE>(i >> 8), 0);
    });
}

int CImgPalette::SetEntries(const RGBQUAD* entries, int count) {
    if (count < 0) return 0;
    RGBQUAD* copy = nullptr;
    if (count > 0) {
        copy = new (std::nothrow) RGBQUAD[static_cast<size_t>(count)];
        if (copy == nullptr) return 0;
        if (entries != nullptr) {
            memcpy(copy, entries, sizeof(RGBQUAD) * static_cast<size_t>(count));
        } else {
            memset(copy, 0, sizeof(RGBQUAD) * static_cast<size_t>(count));
        }
    }
    // Deleted only after the copy, so entries may point into this palette's own array. A count of
    // 0 leaves a null array.
    delete[] entries_;
    entries_ = copy;
    count_ = count;
    return 1;
}

int CImgPalette::SetCount(int count) {
    // Negative counts pass this test and are refused by SetEntries with 0.
    if (count > 256 && count != 65536) ThrowTextException("Invalid Parameter!");
    return SetEntries(nullptr, count);
}

void CImgPalette::CopyEntries(const RGBQUAD* entries, int count) {
    if (entries == nullptr || count <= 0) return;
    int n = count < count_ ? count : count_;
    if (n > 0) memcpy(entries_, entries, sizeof(RGBQUAD) * static_cast<size_t>(n));
}

void CImgPalette::AttachEntries(RGBQUAD*& entries, int count) {
    // The old array goes first, so entries must not be the array this palette already holds.
    delete[] entries_;
    entries_ = entries;
    count_ = entries != nullptr && count > 0 ? count : 0;
    entries = nullptr;
}

int CImgPalette::GetEntry(int index, RGBQUAD& out) const {
    out = RGBQUAD{0, 0, 0, 0};
    if (index < 0 || index >= count_ || entries_ == nullptr) return 0;
    out = entries_[index];
    return 1;
}

int CImgPalette::SetEntry(int index, const RGBQUAD& entry) {
    if (index < 0 || index >= count_ || entries_ == nullptr) return 0;
    entries_[index] = entry;
    return 1;
}

int CImgPalette::FindNearest(COLORREF color) const {
    int red = static_cast<int>(color & 0xFF);
    int green = static_cast<int>((color >> 8) & 0xFF);
    int blue = static_cast<int>((color >> 16) & 0xFF);
    // Above the largest possible distance, 3 x 255 = 765, so entry 0 always replaces it; the
    // strict comparison below then keeps the first of equals.
    int best = 1000;
    int index = 0;
    for (int i = 0; i < count_; ++i) {
        const RGBQUAD& e = entries_[i];
        int distance = abs(e.rgbRed - red) + abs(e.rgbGreen - green) + abs(e.rgbBlue - blue);
        if (distance < best) {
            best = distance;
            index = i;
        }
    }
    return index;
}

int CImgPalette::Brightness(uint32_t entry) {
    // The fourth byte is left out. The division truncates: bytes 10, 10 and 12 give 32 / 3 = 10,
    // equal to a plain grey 10.
    return static_cast<int>(((entry & 0xFF) + ((entry >> 8) & 0xFF) + ((entry >> 16) & 0xFF)) / 3);
}

int CImgPalette::IsMinIsWhite() const {
    return count_ >= 2 && Brightness(EntryValue(entries_[1])) < Brightness(EntryValue(entries_[0]));
}

int CImgPalette::IsGrayRamp() const {
    if (count_ != 256) return 0;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& e = entries_[i];
        // The fourth byte is not compared, so a ramp with any value there still passes.
        if (e.rgbRed != i || e.rgbGreen != i || e.rgbBlue != i) return 0;
    }
    return 1;
}

int CImgPalette::IsGray16() const {
    if (count_ == 0) return 1;
    if (count_ != 65536) return 0;
    for (int i = 0; i < 65536; ++i) {
        const RGBQUAD& e = entries_[i];
        if (e.rgbRed != (i & 0xFF) || e.rgbGreen != (i >> 8) || e.rgbBlue != 0) return 0;
    }
    return 1;
}

int CImgPalette::CopyToGlobal(Platform::HGLOBAL& out, int& size) const {
    size = 4 * count_;
    // GPTR memory is fixed, so the handle serves directly as the copy's address. The caller owns
    // the block; for 256 entries size is 1024.
    out = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(size));
    if (out == nullptr) return 0;
    if (size > 0) memcpy(out, entries_, static_cast<size_t>(size));
    return 1;
}

}  // namespace QOR
