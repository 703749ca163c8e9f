/*
 * Fetches the image's histograms and draws them as bar charts onto the same image. DrawHistograms
 * takes its data through GetHistograms, then renders each chart in one reused helper image and
 * overlays it on the owner.
 */
#include "imageedit/image_edit_histogram.h"

#include <algorithm>

#include "imageedit/image_edit.h"
#include "imageedit/overlay_mode_scope.h"

namespace QOR {

CArraySimple<qlong> CQORImageEditHistogram::GetLuminanceHistogram() {
    CArraySimple<qlong> luminance, red, green, blue;
    GetHistograms(luminance, red, green, blue);
    return luminance;
}

void CQORImageEditHistogram::GetHistograms(CArraySimple<qlong>& luminance, CArraySimple<qlong>& red,
                                           CArraySimple<qlong>& green, CArraySimple<qlong>& blue) {
    // Filled locally first, so the caller's arrays stay as they were if GetHistogram throws.
    CArraySimple<qlong> l, r, g, b;
    int count = 0;
    owner_->GetImage().GetHistogram(l, r, g, b, &count);
    luminance.Assign(l);
    red.Assign(r);
    green.Assign(g);
    blue.Assign(b);
}

void CQORImageEditHistogram::DrawHistograms(int height, int allChannels) {
    if (height <= 0) height = 100;
    CQORPtr<IQORImageEditSp> chart = owner_->GetImageFactory()->CreateImageEdit();
    CArraySimple<qlong> histograms[4];
    // Read before the first overlay, since the charts change the pixels being counted.
    GetHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    const bool colour = owner_->GetBitsPerPixel() == qorBpp24;
    const int charts = allChannels != 0 && colour ? 4 : 1;
    // The charts are laid in with overlay mode 1, the averaging blend, whatever
    // mode the caller set.
    // Each chart is made only as far down as the picture shows it.
    CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
    COverlayModeScope averaging(self, 1);
    int64_t position = 0;
    for (int i = 0; i < charts && position < owner_->GetHeight(); ++i) {
        // With height 100 on a picture 250 rows high, charts start at 0, 101 and 202; the third
        // gets 48 rows and the fourth is not drawn.
        const int rows = static_cast<int>(std::min<int64_t>(height, owner_->GetHeight() - position));
        chart->GetImageEditCpp()->GetImage().CreateHistogramImage(histograms[i].GetData(), histograms[i].GetSize(),
                                                                  height, rows);
        if (colour) chart->GetColor()->ConvertBitDepth(24, 2, 1);
        owner_->Overlay(chart, 0, static_cast<int>(position), 100, 0);
        // 64-bit, because a height near the int maximum would overflow here; the extra 1 leaves a
        // row between charts.
        position += int64_t{height} + 1;
    }
}

}  // namespace QOR
