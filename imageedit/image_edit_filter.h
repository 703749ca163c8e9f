#pragma once
// The Filter aspect of an image-editing object: the five fixed 3 x 3 filters and a
// user matrix of any odd size, on 8-bit grey and 24-bit images. A plain interface
// that lives inside its owner; every operation is the owner's image's filter.
// Failures raise the image's texts; a failed or cancelled filter leaves the pixels
// as they were ("... Operation canceled!" when the progress sink stopped it).

#include "foundation/array_simple.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;

class IQORImageEditFilterCpp {
public:
    // strength in percent.
    virtual void Sharpen(double strength) = 0;                                           // 0
    virtual void Soften(double strength) = 0;                                            // 1
    virtual void Median() = 0;                                                           // 2
    virtual void SubtractLaplacian(double strength) = 0;                                 // 3
    virtual void Smooth() = 0;                                                           // 4
    // columns x rows values, row-major, each divided by divisor; strength in
    // percent; add or subtract (not both) the response instead of blending.
    virtual void ApplyUserMatrix(const CArraySimple<qlong>& values, int divisor, int columns, int rows,
                                 double strength, int add, int subtract) = 0;            // 5

protected:
    ~IQORImageEditFilterCpp() = default;
};

class CQORImageEditFilter : public IQORImageEditFilterCpp {
public:
    explicit CQORImageEditFilter(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditFilter(const CQORImageEditFilter&) = delete;
    CQORImageEditFilter& operator=(const CQORImageEditFilter&) = delete;

    void Sharpen(double strength) override;
    void Soften(double strength) override;
    void Median() override;
    void SubtractLaplacian(double strength) override;
    void Smooth() override;
    void ApplyUserMatrix(const CArraySimple<qlong>& values, int divisor, int columns, int rows, double strength,
                         int add, int subtract) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
