/*
 * Forwards every filter to the owner's image. The five fixed filters share ApplyMatrixFilter and
 * differ only in the selector, 0 to 4, and in whether the caller sets the strength.
 */
#include "imageedit/image_edit_filter.h"

#include <vector>

#include "imageedit/image_edit.h"

namespace QOR {

void CQORImageEditFilter::Sharpen(double strength) { owner_->GetImage().ApplyMatrixFilter(strength, 0); }
void CQORImageEditFilter::Soften(double strength) { owner_->GetImage().ApplyMatrixFilter(strength, 1); }
// With no strength to choose, the filter runs at 100 percent, as Smooth does.
void CQORImageEditFilter::Median() { owner_->GetImage().ApplyMatrixFilter(100, 2); }
void CQORImageEditFilter::SubtractLaplacian(double strength) { owner_->GetImage().ApplyMatrixFilter(strength, 3); }
void CQORImageEditFilter::Smooth() { owner_->GetImage().ApplyMatrixFilter(100, 4); }

void CQORImageEditFilter::ApplyUserMatrix(const CArraySimple<qlong>& values, int divisor, int columns, int rows,
                                          double strength, int add, int subtract) {
    const qlong* data = values.GetData();
    // The image takes int coefficients, so each qlong is narrowed while copied.
    const std::vector<int> matrix(data, data + values.GetSize());
    owner_->GetImage().ApplyUserMatrix(matrix, divisor, columns, rows, strength, add, subtract);
}

}  // namespace QOR
