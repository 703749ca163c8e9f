#pragma once
// Neighbourhood filters of 8-bit grey and 24-bit rows: five 3 x 3 presets blended
// with the unfiltered pixel by a strength, and a user matrix of any odd size. They
// read the source rows and write a separate output buffer of the same size (never
// in place). Border pixels see replicated neighbours.
//
// Like the CImgUtil kernels they never throw: false with "Invalid Parameter!",
// "Invalid matrix operation!" or "Invalid Matrix!" in the error text, before
// anything is written. Progress: Begin, one fraction per row, End; a sink that
// answers 0 stops after that row with "Operation canceled!" (result still true).

#include <cstdint>

#include "foundation/string.h"
#include "objects/progress_notification.h"
#include "platform/types.h"

namespace QOR {

// Coefficients of a user matrix (owned by the caller) and their normalised
// weights (owned by the matrix, made by PrepareWeights).
class CUserMatrix {
public:
    CUserMatrix(const int32_t* values, int32_t divisor, int32_t columns, int32_t rows)
        : values_(values), divisor_(divisor), columns_(columns), rows_(rows) {}
    CUserMatrix(const CUserMatrix&) = delete;
    CUserMatrix& operator=(const CUserMatrix&) = delete;
    ~CUserMatrix() { delete[] weights_; }

    // columns x rows doubles, values[i] / divisor row-major; null for missing
    // values, a size that is not odd and at least 1 on both axes, a divisor of 0
    // or a matrix too large to hold.
    const double* PrepareWeights();
    int32_t GetColumns() const { return columns_; }
    int32_t GetRows() const { return rows_; }

private:
    const int32_t* values_;
    int32_t divisor_;
    int32_t columns_;
    int32_t rows_;
    double* weights_ = nullptr;
};

class CFilterContext {
public:
    // Presets of Filter3x3_24 / Filter3x3_8.
    enum { kSharpen = 0, kSoften = 1, kMedian = 2, kLaplace = 3, kSmooth = 4 };

    explicit CFilterContext(IProgressNotification* progress = nullptr) : progress_(progress) {}
    CFilterContext(const CFilterContext&) = delete;
    CFilterContext& operator=(const CFilterContext&) = delete;

    const String& GetErrorText() const { return errorText_; }
    bool IsCanceled() const;

    // strength: percent, clamped to 0..100 (k = strength / 100). With c the centre
    // and S8 the sum of its eight neighbours, per channel: 0 sharpen (1 - k) c +
    // k (9c - S8); 1 soften (1 - k) c + k (S8 / 8, integer division); 2 median of
    // nine; 3 Laplace subtraction c - k (9c - S8); 4 weighted smooth 1-2-1 / 2-8-2
    // / 1-2-1 over 20. Results clamped to 0..255 and truncated.
    bool Filter3x3_24(const BYTE* source, int width, int height, BYTE* output, int strength, int preset);
    bool Filter3x3_8(const BYTE* source, int width, int height, BYTE* output, int strength, int preset);
    // sum = the neighbourhood times the weights (coordinates clamped into the
    // image), k = strength / 100 (not clamped): k sum + (1 - k) c; with add
    // c + k sum; with subtract c - k sum; add and subtract together are refused.
    bool UserMatrix24(const BYTE* source, int width, int height, BYTE* output, CUserMatrix& matrix, int strength,
                      int add, int subtract);
    bool UserMatrix8(const BYTE* source, int width, int height, BYTE* output, CUserMatrix& matrix, int strength,
                     int add, int subtract);

private:
    bool Filter3x3(const BYTE* source, int width, int height, BYTE* output, int strength, int preset, int channels);
    bool UserMatrix(const BYTE* source, int width, int height, BYTE* output, CUserMatrix& matrix, int strength,
                    int add, int subtract, int channels);
    bool CheckBuffers(const BYTE* source, int width, int height, const BYTE* output, int channels);
    bool Fail(const char* text);

    String errorText_;
    IProgressNotification* progress_;
};

}  // namespace QOR
