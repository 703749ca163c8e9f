#pragma once
// CImgPalette: the palette of an image, entries in the RGBQUAD byte order (blue,
// green, red, fourth byte). Standard sizes: 2 entries for 1-bit, 256 for 8-bit
// and grey images, 65536 for 16-bit images (the table through which 16-bit
// values are looked up).

#include "platform/global_memory.h"
#include "platform/types.h"

namespace QOR {

class CImgPalette {
public:
    CImgPalette() = default;
    CImgPalette(const CImgPalette& other) { Assign(other); }
    CImgPalette& operator=(const CImgPalette& other) {
        Assign(other);
        return *this;
    }
    ~CImgPalette() { Free(); }

    // Copies count and entries of other (assigning a palette to itself keeps it).
    void Assign(const CImgPalette& other);
    void Free();
    void Swap(CImgPalette& other) noexcept;

    int GetCount() const { return count_; }
    RGBQUAD* GetEntries() { return entries_; }
    const RGBQUAD* GetEntries() const { return entries_; }

    // 2, 256 or 65536 zeroed entries for bits 1, 8 or 16 (1); other values 0 and
    // nothing changes.
    int CreateForBitDepth(int bits);
    // The default palette of a depth (1 black/white, 8 grey ramp, 16 the 16-bit
    // table) unless the palette already has that depth's entry count.
    void SetDefaultForBitDepth(int bits);
    // Whether SetDefaultForBitDepth(bits) would change the palette.
    bool NeedsDefaultForBitDepth(int bits) const;
    // Entry 0 black, entry 1 white (SetWhiteBlack: the other way round).
    void SetBlackWhite();
    void SetWhiteBlack();
    // 256 entries, entry i grey level i.
    void SetGrayRamp();
    // 65536 entries, entry i holds the 16-bit value i: red the low byte, green the
    // high byte, blue 0.
    void SetGray16();

    // count entries copied from entries, or zero when entries is null. A negative
    // count, or a failed allocation, gives 0 and changes nothing.
    int SetEntries(const RGBQUAD* entries, int count);
    // count zeroed entries as SetEntries; a count above 256 other than 65536 (the
    // 16-bit table), which no layout can index, raises "Invalid Parameter!" and
    // changes nothing.
    int SetCount(int count);
    // Copies min(count, GetCount()) entries into the existing array.
    void CopyEntries(const RGBQUAD* entries, int count);
    // Takes over an array made with array new (entries is set to null).
    void AttachEntries(RGBQUAD*& entries, int count);

    // out is set to zero first; 0 for an index outside the palette.
    int GetEntry(int index, RGBQUAD& out) const;
    int SetEntry(int index, const RGBQUAD& entry);

    // Index of the entry nearest to the colour by |dR| + |dG| + |dB|; the first of
    // equally near entries wins; 0 for an empty palette.
    int FindNearest(COLORREF color) const;
    // (byte 0 + byte 1 + byte 2) / 3 of an entry read as a 32-bit value.
    static int Brightness(uint32_t entry);
    // At least two entries and entry 1 darker than entry 0.
    int IsMinIsWhite() const;
    // Exactly 256 entries, entry i grey level i.
    int IsGrayRamp() const;
    // Whether the palette is the 16-bit table of SetGray16 (or has no entries, as
    // a 16-bit image's palette may): the values of a 16-bit image are grey levels.
    int IsGray16() const;
    // A new zeroed global block of 4 x count bytes holding the entries; 0 when the
    // block cannot be had.
    int CopyToGlobal(Platform::HGLOBAL& out, int& size) const;

private:
    void SetStandard(int count, void (*fill)(RGBQUAD* entries, int count));

    int count_ = 0;
    RGBQUAD* entries_ = nullptr;
};

}  // namespace QOR
