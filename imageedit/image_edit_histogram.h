#pragma once
// The Histogram aspect of an image-editing object: the luminance and colour
// histograms of the image (256 entries for 8- and 24-bit images, 65536 for 16- and
// 48-bit ones; "Requires 8bpp or 24bpp Image!" for 1 bit), and bar charts of them
// drawn into the image's top-left corner. A plain interface that lives inside its
// owner.

#include "foundation/array_simple.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;

class IQORImageEditHistogramCpp {
public:
    virtual CArraySimple<qlong> GetLuminanceHistogram() = 0;                             // 0
    // The four arrays receive the luminance, red, green and blue histograms (the
    // colour ones empty for grey images).
    virtual void GetHistograms(CArraySimple<qlong>& luminance, CArraySimple<qlong>& red, CArraySimple<qlong>& green,
                               CArraySimple<qlong>& blue) = 0;                           // 1
    // Charts of 256 x height (100 for 0 or less) overlaid from the top, one below
    // the other a row apart: the luminance, then (allChannels, 24-bit images) red,
    // green and blue. A chart is made only as far down as the picture shows it,
    // so a huge height costs what the picture holds.
    virtual void DrawHistograms(int height, int allChannels) = 0;                        // 2

protected:
    ~IQORImageEditHistogramCpp() = default;
};

class CQORImageEditHistogram : public IQORImageEditHistogramCpp {
public:
    explicit CQORImageEditHistogram(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditHistogram(const CQORImageEditHistogram&) = delete;
    CQORImageEditHistogram& operator=(const CQORImageEditHistogram&) = delete;

    CArraySimple<qlong> GetLuminanceHistogram() override;
    void GetHistograms(CArraySimple<qlong>& luminance, CArraySimple<qlong>& red, CArraySimple<qlong>& green,
                       CArraySimple<qlong>& blue) override;
    void DrawHistograms(int height, int allChannels) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
