#pragma once
// CColorQuantizer2Pass: median-cut reduction of a 24-bit picture to 2..256 colours
// in two passes (histogram, then mapping through an inverse colour map filled on
// demand), optionally with Floyd-Steinberg error diffusion. A picture with no more
// distinct colours than asked for is not reduced: CImgUtil::QuantizeColors2Pass
// makes its colours the palette and maps each pixel exactly. Errors are thrown as
// CTextException ("Error 2-pass quantizer!" + message); CImgUtil::QuantizeColors2Pass
// drives it and turns them into a result.

#include <cstdint>
#include <memory>

#include "platform/types.h"

namespace QOR {

class CColorQuantizer2Pass {
public:
    // Set by the driver before Init.
    int32_t components = 0;     // 3 for 24-bit input
    int32_t desiredColors = 0;  // requested colours
    int32_t colorSpace = 0;     // 2 for RGB input; not used here
    int32_t width = 0;          // pixels per row
    int32_t ditherMode = 0;     // 0 none, non-zero Floyd-Steinberg

    void Init();
    void StartPass(bool firstPass);
    void AccumulateHistogram(const BYTE* const* rows, int rowCount);
    void FinishFirstPass();
    void QuantizeRows(const BYTE* const* inputRows, BYTE* const* outputRows, int rowCount);

    // After the passes: numColors (= desiredColors) entries in the colour map, of
    // which the first actualColors are the boxes' colours and the rest black.
    int32_t GetNumColors() const { return numColors; }
    int32_t GetActualColors() const { return actualColors; }
    const BYTE* GetColormapRow(int component) const { return colormap[component]; }

private:
    struct Box {
        int32_t c0min, c0max, c1min, c1max, c2min, c2max;
        int32_t volume;
        int32_t colorCount;
    };

    static constexpr int kCells0 = 32, kCells1 = 64, kCells2 = 32;
    uint16_t& Cell(int c0, int c1, int c2) {
        return histogram[(static_cast<size_t>(c0) * kCells1 + c1) * kCells2 + c2];
    }

    void ChoosePalette(int colors);
    void ShrinkBox(Box& box);
    int MedianCut(Box* boxes, int boxCount, int desired);
    void ComputeColor(const Box& box, int index);
    void FillInverseMap(int c0, int c1, int c2);
    int FindNearbyColors(int minR, int minG, int minB, BYTE* candidates) const;
    void FindBestColors(int minR, int minG, int minB, int candidateCount, const BYTE* candidates,
                        BYTE* best) const;
    void MapRowsPlain(const BYTE* const* inputRows, BYTE* const* outputRows, int rowCount);
    void MapRowsDithered(const BYTE* const* inputRows, BYTE* const* outputRows, int rowCount);
    void BuildErrorLimit();
    [[noreturn]] void ThrowError(int code, int param);

    BYTE* savedColormap[3] = {nullptr, nullptr, nullptr};
    int32_t savedColors = 0;
    std::unique_ptr<uint16_t[]> histogram;
    bool needsZeroed = false;
    std::unique_ptr<int16_t[]> fsErrors;  // (width + 2) x 3
    bool onOddRow = false;
    std::unique_ptr<int[]> errorLimitTable;
    const int* errorLimit = nullptr;  // centre of 511 entries
    BYTE rangeLimitTable[1408] = {};
    const BYTE* rangeLimit = nullptr;
    std::unique_ptr<BYTE[]> colormapBlock;
    BYTE* colormap[3] = {nullptr, nullptr, nullptr};
    int32_t numColors = 0;
    int32_t actualColors = 0;
    int32_t messageCode = 0;
    int32_t messageParam = 0;
};

}  // namespace QOR
