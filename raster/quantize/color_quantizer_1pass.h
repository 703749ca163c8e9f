#pragma once
// CColorQuantizer1Pass: reduction to a fixed colour cube chosen from the requested
// number of colours alone (equally spaced levels per component), in one pass, with
// no dither, a 16 x 16 ordered dither or Floyd-Steinberg error diffusion. Errors are
// thrown as CTextException ("Error 1-pass quantizer!" + message);
// CImgUtil::QuantizeColors1Pass drives it and turns them into a result.

#include <cstdint>
#include <memory>

#include "platform/types.h"

namespace QOR {

class CColorQuantizer1Pass {
public:
    // Set by the driver before Init.
    int32_t components = 0;     // 3 for 24-bit input, 1 for 8-bit input
    int32_t desiredColors = 0;  // at most 256
    int32_t colorSpace = 0;     // 2 for RGB input
    int32_t width = 0;          // pixels per row
    int32_t ditherMode = 0;     // 0 none, 1 ordered, 2 Floyd-Steinberg

    void Init();
    void StartPass();
    void QuantizeRows(const BYTE* const* inputRows, BYTE* const* outputRows, int rowCount);

    // The colour cube: actualColors entries per component row.
    int32_t GetActualColors() const { return actualColors; }
    const BYTE* GetColormapRow(int component) const { return colormap[component]; }
    int32_t GetLevels(int component) const { return levels[component]; }

private:
    static constexpr int kDitherSize = 16;
    using DitherTable = int[kDitherSize][kDitherSize];

    void ChooseLevels();
    void CreateColormap();
    void CreateColorIndex();
    void CreateDitherTables();
    void MapRowsPlain(const BYTE* const* inputRows, BYTE* const* outputRows, int rowCount);
    void MapRowsOrdered(const BYTE* const* inputRows, BYTE* const* outputRows, int rowCount);
    void MapRowsDithered(const BYTE* const* inputRows, BYTE* const* outputRows, int rowCount);
    [[noreturn]] void ThrowError(int code, int param);

    BYTE* savedColormap[4] = {};
    int32_t savedColors = 0;
    std::unique_ptr<int[]> colorIndexBlock;
    const int* colorIndex[4] = {};  // entry of sample value 0 of each component
    bool isPadded = false;
    int32_t levels[4] = {};
    int32_t rowIndex = 0;
    DitherTable* ditherTables[4] = {};
    std::unique_ptr<int16_t[]> fsErrors[4];  // (width + 2) each
    bool onOddRow = false;
    BYTE rangeLimitTable[1408] = {};
    const BYTE* rangeLimit = nullptr;
    std::unique_ptr<BYTE[]> colormapBlock;
    BYTE* colormap[4] = {};
    int32_t actualColors = 0;
    int32_t messageCode = 0;
    int32_t messageParam = 0;
    std::unique_ptr<DitherTable[]> ownedTables[4];
    int32_t ownedTableCount = 0;
};

}  // namespace QOR
