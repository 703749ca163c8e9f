// CQORImg's neighbourhood filters, contour images, despeckle and region labelling.

#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "foundation/text_exception.h"
#include "image/img_layout_error.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "raster/despeckle.h"
#include "raster/labeling.h"
#include "raster/matrix_filter.h"

namespace QOR {

namespace {

bool IsByteLayout(int bits) { return bits == qorBpp8 || bits == qorBpp8Gray; }

// The neighbourhood filters mix neighbouring values: grey levels, or 24-bit
// channels. An 8-bit picture under any palette but the grey ramp (indexes, whose
// neighbours are unrelated colours) is refused as 1 bit is.
void RefuseForNeighbourhoods(const CQORImg& image) {
    const int bits = image.GetBitsPerPixel();
    if (bits == qorBpp1 || (bits == qorBpp8 && !image.GetPalette().IsGrayRamp()))
        ThrowTextException("Requires Grayscale or 24bpp Images! Please convert it to 24bpp format.");
}

// A filter's failure or cancel raises message + its text.
void CheckFilter(const CFilterContext& filter, bool result, const char* message) {
    if (!result || filter.IsCanceled())
        ThrowTextExceptionFormat("%s%s", message, filter.GetErrorText().GetText());
}

// A strength in percent as the filters take it, truncated: NaN counts as 0 and
// values beyond the int range (1e20, infinities) as its ends, so no conversion
// leaves that range.
int StrengthPercent(double strength) {
    if (std::isnan(strength)) return 0;
    if (strength >= 2147483647.0) return INT32_MAX;
    if (strength <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(strength);
}

}  // namespace

void CQORImg::ApplyMatrixFilter(double strength, int preset) {
    // The snapshot comes first, so even an image without pixels is announced.
    CImgChangeSnapshot snapshot(*this);
    CFilterContext filter(GetProgressNotification());
    if (!IsValid()) return;
    const char* const message = "Error applying the matrix! ";
    RefuseForNeighbourhoods(*this);
    if (!IsByteLayout(bitsPerPixel_) && bitsPerPixel_ != qorBpp24) ThrowLayoutRefused("filter", bitsPerPixel_);
    CGlobalMemory block;
    AllocPixelBlock(block, width_, height_, bitsPerPixel_ == qorBpp24 ? qorBpp24 : qorBpp8, message);
    BYTE* out = static_cast<BYTE*>(block.GetData());
    const bool result = bitsPerPixel_ == qorBpp24
                            ? filter.Filter3x3_24(GetImageMemory(), width_, height_, out, StrengthPercent(strength),
                                                  preset)
                            : filter.Filter3x3_8(GetImageMemory(), width_, height_, out, StrengthPercent(strength),
                                                 preset);
    CheckFilter(filter, result, message);
    ReplaceValues(block, width_, height_, bitsPerPixel_);
    InvalidateCaches();
}

void CQORImg::ApplyUserMatrix(const std::vector<int>& values, int divisor, int columns, int rows, double strength,
                              int addToPixel, int subtractFromPixel) {
    CFilterContext filter(GetProgressNotification());
    if (columns < 0 || rows < 0 ||
        static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) != static_cast<uint64_t>(values.size()))
        ThrowTextException("Array size doesn't match FilterCols and nFilterRows!");
    CImgChangeSnapshot snapshot(*this);
    CUserMatrix matrix(values.data(), divisor, columns, rows);
    if (!IsValid()) return;
    const char* const message = "Error applying the user defined matrix! ";
    RefuseForNeighbourhoods(*this);
    if (!IsByteLayout(bitsPerPixel_) && bitsPerPixel_ != qorBpp24) ThrowLayoutRefused("filter", bitsPerPixel_);
    CGlobalMemory block;
    AllocPixelBlock(block, width_, height_, bitsPerPixel_ == qorBpp24 ? qorBpp24 : qorBpp8, message);
    BYTE* out = static_cast<BYTE*>(block.GetData());
    const int k = StrengthPercent(strength);
    const bool result = bitsPerPixel_ == qorBpp24
                            ? filter.UserMatrix24(GetImageMemory(), width_, height_, out, matrix, k, addToPixel,
                                                  subtractFromPixel)
                            : filter.UserMatrix8(GetImageMemory(), width_, height_, out, matrix, k, addToPixel,
                                                 subtractFromPixel);
    CheckFilter(filter, result, message);
    ReplaceValues(block, width_, height_, bitsPerPixel_);
    InvalidateCaches();
}

void CQORImg::SmoothBlackWhite() {
    if (!IsValid()) return;
    if (bitsPerPixel_ != qorBpp1) ThrowTextException("Requires 1bpp Images!");
    CBitOptionGuard guard(*this);
    guard.Set(1);
    ConvertToGray8();
    SmoothWeighted();
}

void CQORImg::CreateContour(int size, const CArraySimple<unsigned char>& profile) {
    CImgUtil& util = *GetImgUtil();
    SetErrorText("");
    if (!IsValid()) return;
    if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp24)
        ThrowTextException("Requires 8bpp grayscale Images! Please convert it to grayscale format.");
    if (!IsByteLayout(bitsPerPixel_)) ThrowLayoutRefused("draw a contour on", bitsPerPixel_);
    CImgChangeSnapshot snapshot(*this);
    const char* const message = "Error creating contour Image! ";
    CGlobalMemory block;
    AllocPixelBlock(block, width_, height_, qorBpp8, message);
    // The darken table, fetched while the mode says darken for a moment.
    const int mode = GetOverlayMode();
    SetOverlayMode(2);
    BYTE* table = nullptr;
    try {
        GetBlendTable(&table);
    } catch (...) {
        SetOverlayMode(mode);
        throw;
    }
    SetOverlayMode(mode);
    const BYTE* const darken = table;
    CGlobalMemory levels;
    const BYTE* grey = GetGreyLevels(util, levels, message);
    CheckKernelResult(util,
                      util.Contour8(grey, width_, height_, size, profile.GetData(), profile.GetSize(), darken,
                                    static_cast<BYTE*>(block.GetData())),
                      message);
    ReplaceValues(block, width_, height_, bitsPerPixel_);
    // The grey levels of a colour palette were drawn on: grey levels now.
    palette_.SetGrayRamp();
    InvalidateCaches();
}

void CQORImg::Despeckle(int tolerance, int speckleSize) {
    CDespeckle despeckle(GetProgressNotification());
    if (bitsPerPixel_ == qorBpp1) ThrowTextException("Requires 8bpp grayscale or 24bpp Image!");
    if (!IsByteLayout(bitsPerPixel_) && bitsPerPixel_ != qorBpp24) ThrowTextException("Unsupported color format!");
    if (!IsValid()) ThrowTextException("No imagedata available");
    CImgChangeSnapshot snapshot(*this);
    if (bitsPerPixel_ == qorBpp8 && !palette_.IsGrayRamp()) {
        DespeckleColours(despeckle, tolerance, speckleSize);
        InvalidateCaches();
        return;
    }
    const int bits = bitsPerPixel_ == qorBpp24 ? 24 : 8;
    if (GetProgressNotification() == nullptr) {
        // Nothing can cancel: the regions change in place.
        CValuesChange values(*this);
        despeckle.Run(GetImageMemory(), width_, height_, bits, tolerance, speckleSize);
        values.Done();
    } else {
        // A sink may cancel half-way: the work happens on a copy that replaces the
        // pixels only when the scan finished.
        CGlobalMemory copy;
        copy.Alloc(Platform::GMEM_FIXED, imageSize_);
        memcpy(copy.GetData(), GetImageMemory(), static_cast<size_t>(imageSize_));
        despeckle.Run(static_cast<BYTE*>(copy.GetData()), width_, height_, bits, tolerance, speckleSize);
        if (strcmp(despeckle.GetErrorText().GetText(), "Operation canceled!") == 0)
            ThrowTextException("Operation canceled!");
        ReplaceValues(copy, width_, height_, bitsPerPixel_);
    }
    InvalidateCaches();
}

// A colour palette's neighbours are its colours, not its indexes: the colours
// are despeckled as 24-bit pixels, and each pixel that took a neighbour's colour
// takes the index the picture first shows that colour with (so its palette
// transparency too). The indexes change only when the whole scan finished.
void CQORImg::DespeckleColours(CDespeckle& despeckle, int tolerance, int speckleSize) {
    CImgUtil& util = *GetImgUtil();
    CGlobalMemory rgb;
    GetRgbPixels(util, rgb, "Error despeckling Image! ");
    BYTE* colours = static_cast<BYTE*>(rgb.GetData());
    const size_t pixels = static_cast<size_t>(width_) * height_;
    const BYTE* indexes = GetImageMemory();
    auto colourAt = [&](size_t i) {
        const BYTE* p = colours + 3 * i;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    };
    std::unordered_map<uint32_t, BYTE> indexOf;
    std::vector<uint32_t> before(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        before[i] = colourAt(i);
        indexOf.emplace(before[i], indexes[i]);
    }
    despeckle.Run(colours, width_, height_, 24, tolerance, speckleSize);
    if (strcmp(despeckle.GetErrorText().GetText(), "Operation canceled!") == 0)
        ThrowTextException("Operation canceled!");
    CGlobalMemory result;
    result.Alloc(Platform::GMEM_FIXED, imageSize_);
    BYTE* out = static_cast<BYTE*>(result.GetData());
    memcpy(out, indexes, static_cast<size_t>(imageSize_));
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t colour = colourAt(i);
        if (colour != before[i]) out[i] = indexOf.at(colour);
    }
    ReplaceValues(result, width_, height_, bitsPerPixel_);
}

void CQORImg::LabelRegions(int, int tolerance, std::vector<double>& features) {
    CLabeling labeling(GetProgressNotification());
    features.clear();
    if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp24) ThrowTextException("Requires 8bpp grayscale Image!");
    if (!IsByteLayout(bitsPerPixel_)) ThrowTextException("Unsupported color format!");
    if (!IsValid()) ThrowTextException("No imagedata available");
    CImgChangeSnapshot snapshot(*this);
    labeling.Run(GetImageMemory(), width_, height_, 8, tolerance);
    labeling.ComputeFeatures();
    CFeature** list = nullptr;
    int count = 0;
    labeling.GetFeatures(&list, &count);
    features.reserve(size_t(count) * 8);
    for (int i = 0; i < count; ++i) {
        const CFeature& f = *list[i];
        features.insert(features.end(), {double(f.label), double(f.area), double(f.borderPixels), double(f.value),
                                         f.box[0], f.box[1], f.box[2], f.box[3]});
    }
    InvalidateCaches();
}

}  // namespace QOR
