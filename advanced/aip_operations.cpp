// The seven operation objects of the advanced image processing object.

#include <cmath>
#include <cstring>

#include "advanced/advanced_img_proc.h"
#include "foundation/text_exception.h"
#include "objects/image_edit_interface.h"
#include "objects/image_edit_palette_interface.h"

namespace QOR {

namespace {

using Ptr = CQORPtr<IQORAdvancedImgProcSp>;
using OneBit = CQORAdvancedImgProc::OneBit;

// Throws for null and otherwise returns the same pointer, so the check can stand inside an
// expression, as in Need(a)->GetWidth().
IQORImageEditSp* Need(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Invalid parameter!");
    return image;
}

// The library's exports name an image by a 32-bit handle and not by its object, so each object
// argument below goes through here on its way to Dll().
int32_t H(IQORAdvancedImgProcSp* object) { return CQORAdvancedImgProc::HandleOf(object); }

// The data of an array, null for an empty one.
template <typename T>
const T* DataOf(const CArraySimple<T>& array) {
    // An empty array thus reaches the library as a null pointer beside the count 0, and GetData()
    // is not asked for the storage of an array that has none.
    return array.GetSize() > 0 ? array.GetData() : nullptr;
}

// The conversion from const qlong* to const int32_t* compiles only while both are the same type.
// If qlong changed, the build would stop here instead of handing the library elements of the wrong
// width.
const int32_t* LongData(const CArraySimple<qlong>& array) { return DataOf(array); }

using Values = CQORAdvancedImgProc::Values;

}  // namespace

// ---- Arithmetic ----------------------------------------------------------------------

// The shared image-edit form of the two-image arithmetic and logic operations:
// own image to 8-bit grey or 24 bits, the other to the own depth, then the
// handle form with the other's object.
template <typename F>
static void WithOther(CQORAdvancedImgProc* owner, IQORImageEditSp* other, F&& handleForm) {
    // This comes first because GetSource() can be null, as MakeChannels shows, and it is
    // dereferenced two lines down. The own image is then converted before the other, since its
    // resulting depth is what the other is asked for: an own image that ends at 24 bits gives the
    // list {24}.
    owner->RequireImageEdit();
    owner->ConvertImage(owner->GetSource(), {9, 24});
    owner->ConvertImage(other, {owner->GetSource()->GetBitsPerPixel()});
    // Fetched after both conversions, so the handle belongs to the converted picture. The counted
    // pointer keeps the object alive until handleForm has returned.
    Ptr object = CQORAdvancedImgProc::AdvancedOf(other);
    handleForm(object.Get());
}

// Each use defines three methods. The image-edit form prepares both pictures and then reaches the
// handle form, which overload resolution picks by the type of the lambda's parameter. The Constant
// form needs no second image and changes the own pixels in place. Name is also the name of the
// member called on Dll(), so the two have to stay spelled alike.
#define QOR_AIP_TWO(Class, Name)                                                                   \
    void Class::Name(IQORImageEditSp* other) {                                                     \
        WithOther(owner_, other, [this](IQORAdvancedImgProcSp* o) { Name(o); });                   \
    }                                                                                              \
    void Class::Name(IQORAdvancedImgProcSp* other) {                                               \
        owner_->ChangeOwnValues(Values::Indexes, [&] { return owner_->Dll().Name(owner_->Handle(), H(other)); }); \
    }                                                                                              \
    void Class::Name##Constant(int value) {                                                        \
        owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().Name##Constant(owner_->Handle(), value); }); \
    }

// This line yields Add for an image-edit, Add for an advanced object, and AddConstant for an int.
QOR_AIP_TWO(CQORAIPArithmetic, Add)
QOR_AIP_TWO(CQORAIPArithmetic, Subtract)
QOR_AIP_TWO(CQORAIPArithmetic, Multiply)
QOR_AIP_TWO(CQORAIPArithmetic, Divide)
QOR_AIP_TWO(CQORAIPLogic, And)
QOR_AIP_TWO(CQORAIPLogic, Or)
QOR_AIP_TWO(CQORAIPLogic, Xor)
#undef QOR_AIP_TWO

void CQORAIPArithmetic::Difference(IQORImageEditSp* first, IQORImageEditSp* second) {
    // Three pictures have to agree in depth. The own one settles first, and only then is its depth
    // read into bits and demanded of both operands. Read any earlier, bits could hold a depth,
    // such as 32, that the own image no longer has after the conversion.
    owner_->RequireImageEdit();
    owner_->ConvertImage(owner_->GetSource(), {9, 24});
    const int bits = owner_->GetSource()->GetBitsPerPixel();
    owner_->ConvertImage(first, {bits});
    owner_->ConvertImage(second, {bits});
    Ptr a = CQORAdvancedImgProc::AdvancedOf(first);
    Ptr b = CQORAdvancedImgProc::AdvancedOf(second);
    Difference(a.Get(), b.Get());
}

void CQORAIPArithmetic::Difference(IQORAdvancedImgProcSp* first, IQORAdvancedImgProcSp* second) {
    owner_->ChangeOwnValues(Values::Indexes,
                            [&] { return owner_->Dll().Difference(owner_->Handle(), H(first), H(second)); });
}

// Unlike the Constant forms made by the macro, this one has a separate input: the library reads
// source, applies value and writes to the own image. The own picture and the source are therefore
// brought to one depth first.
void CQORAIPArithmetic::DifferenceConstant(IQORImageEditSp* source, int value) {
    WithOther(owner_, source, [&](IQORAdvancedImgProcSp* o) { DifferenceConstant(o, value); });
}

void CQORAIPArithmetic::DifferenceConstant(IQORAdvancedImgProcSp* source, int value) {
    owner_->ChangeOwnValues(Values::Indexes,
                            [&] { return owner_->Dll().DifferenceConstant(owner_->Handle(), H(source), value); });
}

void CQORAIPLogic::Invert() {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().Invert(owner_->Handle()); });
}

void CQORAIPLogic::Scale(int first, int second, int third, int fourth) {
    owner_->ChangeOwnValues(Values::Colours,
                            [&] { return owner_->Dll().Scale(owner_->Handle(), first, second, third, fourth); });
}

// ---- Colour conversion and thresholds ------------------------------------------------------

#define QOR_AIP_SOURCE_ONLY(Class, Name)                                                 \
    void Class::Name(IQORAdvancedImgProcSp* source) {                                    \
        owner_->ChangeOwnValues(Values::Indexes, [&] { return owner_->Dll().Name(owner_->Handle(), H(source)); }); \
    }
// Each expansion gives the handle form alone, which neither converts nor resizes, so both images
// must be ready when it is called. The image-edit forms of Grayscale, Grayscale8Bit, Antialias and
// Copy further down do that preparation and then call in here.
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, HDRScaleDown)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, RGBtoYUV)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, YUVtoRGB)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, RGBtoXYZ)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, XYZtoRGB)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, RGBtoYCC)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, YCCtoRGB)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, Grayscale)
QOR_AIP_SOURCE_ONLY(CQORAIPColorConversion, Grayscale8Bit)
QOR_AIP_SOURCE_ONLY(CQORAIPFilter, Antialias)
QOR_AIP_SOURCE_ONLY(CQORAIPImageProcessing, Copy)
#undef QOR_AIP_SOURCE_ONLY

void CQORAIPImageProcessing::ApplyAlphaChannel(IQORAdvancedImgProcSp* source) {
    // Written out because it passes Values::Alpha, where the macro above has Values::Indexes built
    // in.
    owner_->ChangeOwnValues(Values::Alpha, [&] { return owner_->Dll().ApplyAlphaChannel(owner_->Handle(), H(source)); });
}

void CQORAIPColorConversion::RGBtoCMY() {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().RGBtoCMY(owner_->Handle()); });
}
void CQORAIPColorConversion::CMYtoRGB() {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().CMYtoRGB(owner_->Handle()); });
}

void CQORAIPColorConversion::Grayscale(IQORImageEditSp* source) {
    // The target takes the source's size and also its depth, so a 24-bit source gives a grey
    // picture that is still 24 bits. Grayscale8Bit is the form whose result has 8 bits.
    owner_->PrepareTarget(source, source->GetWidth(), source->GetHeight(), source->GetBitsPerPixel());
    Ptr object = CQORAdvancedImgProc::AdvancedOf(source);
    Grayscale(object.Get());
}

void CQORAIPColorConversion::Grayscale8Bit(IQORImageEditSp* source) {
    // The library call goes in as a callback because MakeTarget decides which object the pixels
    // are read from. Even when source is the own image-edit, whose image is being replaced, the
    // callback's parameter stands for the old pixels and not for the new empty ones.
    owner_->MakeTarget(Need(source), source->GetWidth(), source->GetHeight(), 8, OneBit::BlackWhite,
                       [&](IQORAdvancedImgProcSp* from) { Grayscale8Bit(from); });
    // The 8-bit pixels are palette indexes, so the result shows as grey only with a matching
    // palette. It is set after MakeTarget because it belongs to the newly made 8-bit image.
    owner_->GetSource()->GetPalette()->SetGrayRamp();
}

void CQORAIPColorConversion::ConvertTo1Bit(IQORImageEditSp* source, int value) {
    // The two values of the result are new and not colours of the source, hence
    // OneBit::BlackWhite. The operations that merely move pixels, such as Resize and Crop, pass
    // OneBit::SourcePalette instead.
    owner_->MakeTarget(Need(source), source->GetWidth(), source->GetHeight(), 1, OneBit::BlackWhite,
                       [&](IQORAdvancedImgProcSp* from) { ConvertTo1Bit(from, value); });
}

void CQORAIPColorConversion::ConvertTo1Bit(IQORAdvancedImgProcSp* source, int value) {
    owner_->ChangeOwnValues(Values::Indexes,
                            [&] { return owner_->Dll().ConvertTo1Bit(owner_->Handle(), H(source), value); });
}

void CQORAIPColorConversion::GammaCorrection(int value) {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().GammaCorrection(owner_->Handle(), value); });
}

void CQORAIPColorConversion::ScaleToGray(IQORImageEditSp* source, int value) {
    // The target has the full width and height of the source at 8 bits. The argument value has no
    // influence on that size; it goes to the library alone.
    owner_->MakeTarget(Need(source), source->GetWidth(), source->GetHeight(), 8, OneBit::BlackWhite,
                       [&](IQORAdvancedImgProcSp* from) { ScaleToGray(from, value); });
}

void CQORAIPColorConversion::ScaleToGray(IQORAdvancedImgProcSp* source, int value) {
    owner_->ChangeOwnValues(Values::Indexes,
                            [&] { return owner_->Dll().ScaleToGray(owner_->Handle(), H(source), value); });
}

void CQORAIPColorConversion::RGBtoBGR(const void* source, int sourceStride, void* destination, int destinationStride,
                                      int width, int height, int flags) {
    // Works on the caller's two buffers and not on the own image, so the result goes to
    // CheckResult without ChangeOwnValues. Each buffer has its own stride, which lets rows of
    // differing padding be used together. The caller must supply memory for height rows at the
    // strides given.
    owner_->CheckResult(owner_->Dll().RGBtoBGR(owner_->Handle(), source, sourceStride, destination, destinationStride,
                                               width, height, flags));
}

void CQORAIPColorConversion::RGBAtoBGRA(const void* source, int sourceStride, void* destination,
                                        int destinationStride, int width, int height, int flags) {
    owner_->CheckResult(owner_->Dll().RGBAtoBGRA(owner_->Handle(), source, sourceStride, destination,
                                                 destinationStride, width, height, flags));
}

// The threshold operations change the own image in place and take no source, so there is no depth
// conversion and no new target: the image is worked on at the depth it has.
void CQORAIPThresholding::ThresholdGT(int value) {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().ThresholdGT(owner_->Handle(), value); });
}
void CQORAIPThresholding::ThresholdLT(int value) {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().ThresholdLT(owner_->Handle(), value); });
}
void CQORAIPThresholding::ThresholdGTVal(int threshold, int value) {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().ThresholdGTVal(owner_->Handle(), threshold, value); });
}
void CQORAIPThresholding::ThresholdLTVal(int threshold, int value) {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().ThresholdLTVal(owner_->Handle(), threshold, value); });
}
// All four arguments are ints in the order in which the library takes them, each limit followed by
// its replacement value. A swapped pair would still compile, so the order deserves care at the
// call.
void CQORAIPThresholding::ThresholdLTValGTVal(int lt, int ltValue, int gt, int gtValue) {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().ThresholdLTValGTVal(owner_->Handle(), lt, ltValue, gt, gtValue); });
}

// ---- Filters ---------------------------------------------------------------------------------

Ptr CQORAIPFilter::PrepareFromSource(IQORImageEditSp* source) {
    // The source is converted before the target is made because the target copies its depth: a
    // source of 200 x 100 that ends at 24 bits gives an own image of 200 x 100 x 24. The source's
    // object is fetched last, and the callers hold the returned pointer until their library call
    // is done.
    owner_->ConvertImage(source, {9, 24});
    owner_->PrepareTarget(source, source->GetWidth(), source->GetHeight(), source->GetBitsPerPixel());
    return CQORAdvancedImgProc::AdvancedOf(source);
}

void CQORAIPFilter::Filter(int number, IQORImageEditSp* source) {
    Ptr object = PrepareFromSource(source);
    Filter(number, object.Get());
}

void CQORAIPFilter::Filter(int number, IQORAdvancedImgProcSp* source) {
    // The filter number stands between the two handles here, whereas FilterUserDefined has the
    // source's handle directly after the own one.
    owner_->ChangeOwnValues(Values::Indexes,
                            [&] { return owner_->Dll().Filter(owner_->Handle(), number, H(source)); });
}

void CQORAIPFilter::FilterUserDefined(IQORImageEditSp* source, const CArraySimple<qlong>& kernel, int a, int b, int c,
                                      int d, int e) {
    Ptr object = PrepareFromSource(source);
    FilterUserDefined(object.Get(), kernel, a, b, c, d, e);
}

void CQORAIPFilter::FilterUserDefined(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& kernel, int a, int b,
                                      int c, int d, int e) {
    owner_->ChangeOwnValues(Values::Indexes, [&] {
        // The kernel travels as a pointer and an element count, so 9 entries arrive with the count
        // 9 and an empty kernel as null and 0. The five numbers follow in parameter order,
        // unchanged.
        return owner_->Dll().FilterUserDefined(owner_->Handle(), H(source), LongData(kernel), kernel.GetSize(), a, b,
                                               c, d, e);
    });
}

void CQORAIPFilter::Antialias(IQORImageEditSp* source) {
    Ptr object = PrepareFromSource(source);
    Antialias(object.Get());
}

// The out values start at 0, so a library that stores nothing gives (0, 0).
std::pair<int, int> CQORAIPFilter::GetRoiForFilter(int a, int b, int c) {
    // The library stores the two results through the pointers passed at the end of the argument
    // list. The return value is only the status, which CheckResult gets before the pair is built.
    int32_t first = 0, second = 0;
    owner_->CheckResult(owner_->Dll().GetRoiForFilter(owner_->Handle(), a, b, c, &first, &second));
    return {first, second};
}

std::pair<int, int> CQORAIPFilter::GetRoiForFilterEx(int a, int b, int c, int d, int e) {
    int32_t first = 0, second = 0;
    owner_->CheckResult(owner_->Dll().GetRoiForFilterEx(owner_->Handle(), a, b, c, d, e, &first, &second));
    return {first, second};
}

std::pair<int, int> CQORAIPFilter::GetFilterBorder(int a, int b) {
    int32_t first = 0, second = 0;
    owner_->CheckResult(owner_->Dll().GetFilterBorder(owner_->Handle(), a, b, &first, &second));
    return {first, second};
}

std::pair<int, int> CQORAIPFilter::GetFilterBorderEx(int a, int b, int c, int d) {
    int32_t first = 0, second = 0;
    owner_->CheckResult(owner_->Dll().GetFilterBorderEx(owner_->Handle(), a, b, c, d, &first, &second));
    return {first, second};
}

// ---- Transformations -------------------------------------------------------------------------

namespace {

// Width or height of a box, truncated toward zero and kept within an int.
int BoxSize(double low, double high) {
    // A box from -0.5 to 99.7 gives trunc(100.2) = 100. One from 0 to 0.9 gives 0, which the
    // callers treat as a picture without pixels.
    const double size = std::trunc(high - low);
    // The test is negated so that NaN, for which every ordered comparison is false, also ends here
    // and comes out as a negative size that the callers turn away. Casting NaN or a double outside
    // int's range would be undefined behaviour, so both limits are tested before the cast.
    if (!(size > -2147483648.0)) return INT32_MIN;
    if (size > 2147483647.0) return INT32_MAX;
    return static_cast<int>(size);
}

}  // namespace

// The resizes and turns move the source's pixels: a 1-bit result keeps its palette,
// and the masks move with the pixels.
void CQORAIPTransformation::Resize(IQORImageEditSp* source, int width, int height, int mode) {
    // Done first because the depth of the source is read twice below, for mixes and for the
    // target, and both need the depth after conversion.
    owner_->ConvertImage(source, {1, 8, 24});
    const auto resize = [&](IQORAdvancedImgProcSp* from) { Resize(from, width, height, mode); };
    // Bilinear mixes neighbours (1 bit is always nearest).
    const bool mixes = mode == 0 && source->GetBitsPerPixel() != 1;
    // The same callback is given twice, first for the picture and then for its masks, so both are
    // scaled to one size in one mode. The flag mixes is true for mode 0 at 8 or 24 bits; at 1 bit,
    // or in another mode, it is false.
    owner_->MakeTarget(source, width, height, source->GetBitsPerPixel(), OneBit::SourcePalette, resize, resize, mixes);
}

void CQORAIPTransformation::Resize(IQORAdvancedImgProcSp* source, int width, int height, int mode) {
    owner_->CheckResult(owner_->Dll().Resize(owner_->Handle(), H(source), width, height, mode));
}

// The masks of the own image-edit are mirrored with its pixels.
void CQORAIPTransformation::MirrorHorizontal() {
    // The own pixels are turned first and the masks after them, each through this same method on
    // the mask's own advanced object. Without the second step transparency would stay on the wrong
    // side: a transparent pixel at x = 0 in a picture 100 wide has to end at x = 99.
    owner_->CheckResult(owner_->Dll().MirrorHorizontal(owner_->Handle()));
    owner_->ForEachOwnMask([](IQORAdvancedImgProcSp* mask) { mask->GetTransformation()->MirrorHorizontal(); });
}

void CQORAIPTransformation::MirrorVertical() {
    // The same scheme with rows: row 0 of a picture 50 high ends as row 49, and the masks have to
    // follow it.
    owner_->CheckResult(owner_->Dll().MirrorVertical(owner_->Handle()));
    owner_->ForEachOwnMask([](IQORAdvancedImgProcSp* mask) { mask->GetTransformation()->MirrorVertical(); });
}

CAipBox CQORAIPTransformation::RotateBox(IQORAdvancedImgProcSp* source, double angle) {
    // The library fills in the four edges and no pixel is drawn. Callers take the differences
    // right - left and bottom - top through BoxSize to get whole pixels, and use that as the size
    // of the target.
    CAipBox box;
    owner_->CheckResult(
        owner_->Dll().RotateBox(owner_->Handle(), H(source), angle, &box.left, &box.top, &box.right, &box.bottom));
    return box;
}

CAipBox CQORAIPTransformation::ShearBox(IQORAdvancedImgProcSp* source, double x, double y) {
    CAipBox box;
    owner_->CheckResult(
        owner_->Dll().ShearBox(owner_->Handle(), H(source), x, y, &box.left, &box.top, &box.right, &box.bottom));
    return box;
}

CAipBox CQORAIPTransformation::WarpPerspectiveBox(IQORAdvancedImgProcSp* source,
                                                  const CArraySimple<double>& coefficients) {
    CAipBox box;
    // The number of coefficients is passed beside the pointer, as it is in WarpPerspective, which
    // has to be given the same array if its pixels are to fit this box.
    owner_->CheckResult(owner_->Dll().WarpPerspectiveBox(owner_->Handle(), H(source), DataOf(coefficients),
                                                         coefficients.GetSize(), &box.left, &box.top, &box.right,
                                                         &box.bottom));
    return box;
}

CArraySimple<double> CQORAIPTransformation::WarpPerspectiveCoefficients(IQORAdvancedImgProcSp* source,
                                                                        const CArraySimple<double>& corners) {
    // The array is made at its full length before the call because the library writes through the
    // raw pointer and is told the same count, 9. Setting the entries to 0 first means that any the
    // library does not store read as 0. The nines here, in the loop and in the call belong
    // together.
    CArraySimple<double> result(9, 1);
    for (int i = 0; i < 9; ++i) result.GetData()[i] = 0;
    owner_->CheckResult(owner_->Dll().WarpPerspectiveCoefficients(owner_->Handle(), H(source), DataOf(corners),
                                                                  corners.GetSize(), result.GetData(), 9));
    return CArraySimple<double>(result);
}

// Measures the turned picture, converts the source, then has MakeTarget turn the picture and its
// masks with different fill values. The last argument to MakeTarget is false for multiples of a
// quarter turn, where no corners are uncovered: fmod(180, 90) is 0, while fmod(45, 90) is 45 and
// gives true.
void CQORAIPTransformation::Rotate(IQORImageEditSp* source, double angle, int mode) {
    // The box depends on the size alone: a turn that leaves no pixel changes
    // nothing, not even the depth.
    const CAipBox box = RotateBox(CQORAdvancedImgProc::AdvancedOf(Need(source)).Get(), angle);
    const int width = BoxSize(box.left, box.right);
    const int height = BoxSize(box.top, box.bottom);
    // A box 0.8 wide truncates to width 0 and ends here, before any conversion and before a target
    // is made. BoxForm throws for the same case.
    if (width <= 0 || height <= 0) return;
    // Follows the size test, so a refused turn leaves the source's depth alone, and precedes the
    // reading of bits, which must be the depth the library will work on.
    owner_->ConvertImage(source, {1, 8, 24});
    const int bits = source->GetBitsPerPixel();
    // A 1-bit background is the entry of the source's palette nearest the colour.
    const COLORREF back = source->GetBackColor();
    // The meaning of fill depends on the depth. At 1 bit it is a palette index, so white with a
    // palette of black and white in that order gives 1; at 8 and 24 bits it is the COLORREF
    // itself, which for white is 0x00FFFFFF.
    const int fill = bits == 1 ? source->GetPalette()->FindNearest(back) : static_cast<int>(back);
    // The library gives the pixels outside the source the background as it
    // turns: each pixel of the result is written once.
    // The corners are transparent in the masks.
    owner_->MakeTarget(
        source, width, height, bits, OneBit::SourcePalette,
        [&](IQORAdvancedImgProcSp* from) {
            owner_->CheckResult(owner_->Dll().RotateFilled(owner_->Handle(), H(from), angle, mode, fill));
        },
        [&](IQORAdvancedImgProcSp* from) {
            // The masks get the same angle and mode as the picture, so both line up pixel for
            // pixel. The fill is 0 and not the background, because fill holds a colour or a
            // palette index, neither of which means anything as a mask value.
            owner_->CheckResult(owner_->Dll().RotateFilled(owner_->Handle(), H(from), angle, mode, 0));
        },
        std::fmod(angle, 90.0) != 0);
}

void CQORAIPTransformation::Rotate(IQORAdvancedImgProcSp* source, double angle, int mode) {
    // Takes no fill value. The image-edit form of Rotate does not pass through here; it calls
    // RotateFilled directly.
    owner_->CheckResult(owner_->Dll().Rotate(owner_->Handle(), H(source), angle, mode));
}

// The box-based forms without the background fill: the box's size becomes the
// own image's; a size the image cannot have raises the image's error.
template <typename BoxOf, typename Call>
static void BoxForm(CQORAdvancedImgProc* owner, IQORImageEditSp* source, std::initializer_list<int> depths,
                    BoxOf&& boxOf, Call&& call) {
    // The box depends on the size alone; a size no image can have is refused
    // before the source is converted.
    const CAipBox box = boxOf(CQORAdvancedImgProc::AdvancedOf(Need(source)).Get());
    // Only the extent of the box counts, not its position: one from 10 to 210 gives the width 200,
    // the same as one from 0 to 200.
    const int width = BoxSize(box.left, box.right), height = BoxSize(box.top, box.bottom);
    // Here an empty box is an error, while Rotate returns quietly.
    if (width <= 0 || height <= 0) ThrowTextException("Invalid Size!");
    // RotateCenter allows 1, 8 and 24 bits, Shear and WarpPerspective just 8 and 24. So a 1-bit
    // source can stay at 1 bit in RotateCenter but is converted for the other two.
    owner->ConvertImage(source, depths);
    // The corners the box uncovers are new.
    owner->MakeTarget(source, width, height, source->GetBitsPerPixel(), OneBit::SourcePalette, call, call, true);
}

void CQORAIPTransformation::RotateCenter(IQORImageEditSp* source, double angle, int a, int b, int c) {
    // The size comes from RotateBox, which is given the angle alone. The numbers a, b and c have
    // no part in it and go to the library with the turn itself.
    BoxForm(
        owner_, source, {1, 8, 24}, [&](IQORAdvancedImgProcSp* o) { return RotateBox(o, angle); },
        [&](IQORAdvancedImgProcSp* o) { RotateCenter(o, angle, a, b, c); });
}

void CQORAIPTransformation::RotateCenter(IQORAdvancedImgProcSp* source, double angle, int a, int b, int c) {
    owner_->CheckResult(owner_->Dll().RotateCenter(owner_->Handle(), H(source), angle, a, b, c));
}

void CQORAIPTransformation::Shear(IQORImageEditSp* source, double x, double y, int mode) {
    // Both callbacks must use the same x and y: the first determines how large the target becomes,
    // the second draws into it. With differing values the sheared picture would not fit the image
    // made for it.
    BoxForm(
        owner_, source, {8, 24}, [&](IQORAdvancedImgProcSp* o) { return ShearBox(o, x, y); },
        [&](IQORAdvancedImgProcSp* o) { Shear(o, x, y, mode); });
}

void CQORAIPTransformation::Shear(IQORAdvancedImgProcSp* source, double x, double y, int mode) {
    owner_->CheckResult(owner_->Dll().Shear(owner_->Handle(), H(source), x, y, mode));
}

void CQORAIPTransformation::WarpPerspective(IQORImageEditSp* source, const CArraySimple<double>& coefficients,
                                           int mode) {
    // As with Shear, one set of coefficients serves both the measuring and the drawing. The mode
    // affects only the drawing, as WarpPerspectiveBox does not take it.
    BoxForm(
        owner_, source, {8, 24}, [&](IQORAdvancedImgProcSp* o) { return WarpPerspectiveBox(o, coefficients); },
        [&](IQORAdvancedImgProcSp* o) { WarpPerspective(o, coefficients, mode); });
}

void CQORAIPTransformation::WarpPerspective(IQORAdvancedImgProcSp* source, const CArraySimple<double>& coefficients,
                                            int mode) {
    owner_->CheckResult(owner_->Dll().WarpPerspective(owner_->Handle(), H(source), DataOf(coefficients),
                                                      coefficients.GetSize(), mode));
}

// ---- Image processing --------------------------------------------------------------------------

void CQORAIPImageProcessing::Fill(int value) {
    owner_->ChangeOwnValues(Values::Indexes, [&] { return owner_->Dll().Fill(owner_->Handle(), value); });
}

// Gives the own image the size and depth of the source and returns the source's object. With
// convert set, the source is first brought to 8 or 24 bits. The look-up tables and SwapChannels
// pass false, so their source keeps the depth it has, 32 bits included; CopyWithMask passes false
// because it has converted already.
Ptr CQORAIPImageProcessing::PrepareOneSource(IQORImageEditSp* source, bool convert) {
    if (convert) owner_->ConvertImage(source, {8, 24});
    owner_->PrepareTarget(Need(source), source->GetWidth(), source->GetHeight(), source->GetBitsPerPixel());
    return CQORAdvancedImgProc::AdvancedOf(source);
}

void CQORAIPImageProcessing::Copy(IQORImageEditSp* source) {
    Ptr object = PrepareOneSource(source, true);
    Copy(object.Get());
}

void CQORAIPImageProcessing::CopyWithMask(IQORImageEditSp* source, IQORAdvancedImgProcSp* mask) {
    // The own pixels stay where the mask does not take the source's: the own
    // picture takes the source's depth (its transparency as the conversion keeps it).
    owner_->RequireImageEdit();
    owner_->ConvertImage(Need(source), {8, 24});
    // The own pixels can survive only at equal size. For a 32-bit own picture and a 24-bit source,
    // both 100 x 80, the own one becomes 24 bits here, so that it already has the size and depth
    // that PrepareOneSource then asks for. At another size there is nothing to keep and this step
    // is left out.
    if (owner_->GetSource()->GetWidth() == source->GetWidth() && owner_->GetSource()->GetHeight() == source->GetHeight())
        owner_->ConvertImage(owner_->GetSource(), {source->GetBitsPerPixel()});
    Ptr object = PrepareOneSource(source, false);
    CopyWithMask(object.Get(), mask);
}

void CQORAIPImageProcessing::CopyWithMask(IQORAdvancedImgProcSp* source, IQORAdvancedImgProcSp* mask) {
    owner_->ChangeOwnValues(Values::Indexes,
                            [&] { return owner_->Dll().CopyWithMask(owner_->Handle(), H(source), H(mask)); });
}

// The forms that re-create the own image at another size read the own pixels
// where they are when the source is the own image-edit (MakeTarget), so the
// library never reads the new empty image in their place.
void CQORAIPImageProcessing::Crop(IQORImageEditSp* source, int left, int top, int right, int bottom) {
    owner_->ConvertImage(source, {8, 24});
    // Both edges belong to the cut, hence the + 1: left 10 and right 19 give 10 columns, and left
    // equal to right gives one. The sum is done in 64 bits because right = 2147483647 with left =
    // -1 gives 2147483649, which would overflow an int; the next line refuses it.
    const int64_t width = int64_t{right} - left + 1, height = int64_t{bottom} - top + 1;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) ThrowTextException("Invalid Size!");
    const auto crop = [&](IQORAdvancedImgProcSp* from) { Crop(from, left, top, right, bottom); };
    // The casts are in range thanks to the check above. The callback is passed for the picture and
    // again for the masks, so both are cut at the same edges.
    owner_->MakeTarget(source, static_cast<int>(width), static_cast<int>(height), source->GetBitsPerPixel(),
                       OneBit::SourcePalette, crop, crop);
}

void CQORAIPImageProcessing::Crop(IQORAdvancedImgProcSp* source, int left, int top, int right, int bottom) {
    owner_->CheckResult(owner_->Dll().Crop(owner_->Handle(), H(source), left, top, right, bottom));
}

void CQORAIPImageProcessing::CropTo(IQORAdvancedImgProcSp* source, int a, int b, int c, int d, int e, int f) {
    owner_->CheckResult(owner_->Dll().CropTo(owner_->Handle(), H(source), a, b, c, d, e, f));
}

namespace {
int BorderedSize(int size, int extra) {
    // The argument extra is the whole growth of one side and not the amount per edge: 100 with 20
    // more gives 120. Adding in 64 bits lets a total above INT32_MAX be noticed instead of
    // wrapping round. An extra of 0 is accepted, a negative one is refused.
    const int64_t total = int64_t{size} + extra;
    if (extra < 0 || total > INT32_MAX) ThrowTextException("Invalid Size!");
    return static_cast<int>(total);
}
}  // namespace

// A source of 100 x 80 with width 20 and height 10 gives a target of 120 x 90. The copy runs with
// value for the picture and with 255 for the masks, so the frame is opaque whatever its colour.
// The final true is given because the frame holds pixels the source did not have.
void CQORAIPImageProcessing::CopyWithConstBorder(IQORImageEditSp* source, int width, int height, int value) {
    owner_->ConvertImage(source, {8, 24});
    // The border is new: opaque in the masks.
    owner_->MakeTarget(source, BorderedSize(source->GetWidth(), width), BorderedSize(source->GetHeight(), height),
                       source->GetBitsPerPixel(), OneBit::SourcePalette,
                       [&](IQORAdvancedImgProcSp* from) { CopyWithConstBorder(from, width, height, value); },
                       [&](IQORAdvancedImgProcSp* from) { CopyWithConstBorder(from, width, height, 255); }, true);
}

void CQORAIPImageProcessing::CopyWithConstBorder(IQORAdvancedImgProcSp* source, int width, int height, int value) {
    owner_->CheckResult(owner_->Dll().CopyWithConstBorder(owner_->Handle(), H(source), width, height, value));
}

void CQORAIPImageProcessing::CopyWithReplicateBorder(IQORImageEditSp* source, int width, int height) {
    owner_->ConvertImage(source, {8, 24});
    const auto border = [&](IQORAdvancedImgProcSp* from) { CopyWithReplicateBorder(from, width, height); };
    // The border repeats pixels already at the edge, so one callback serves picture and masks
    // alike: the frame takes over the edge's transparency together with its colour. For the same
    // reason the final true of the constant border is absent.
    owner_->MakeTarget(source, BorderedSize(source->GetWidth(), width), BorderedSize(source->GetHeight(), height),
                       source->GetBitsPerPixel(), OneBit::SourcePalette, border, border);
}

void CQORAIPImageProcessing::CopyWithReplicateBorder(IQORAdvancedImgProcSp* source, int width, int height) {
    owner_->CheckResult(owner_->Dll().CopyWithReplicateBorder(owner_->Handle(), H(source), width, height));
}

// Channel images of another size become width x height x 8 bits.
void CQORAIPImageProcessing::MakeChannels(std::initializer_list<IQORImageEditSp*> channels) {
    // The size is asked of the advanced object and not of its image-edit, so this also works for
    // an object that has no image-edit behind it.
    const int width = owner_->GetWidth();
    const int height = owner_->GetHeight();
    for (IQORImageEditSp* channel : channels) {
        if (channel == nullptr) ThrowTextException("Invalid parameter!");
        // Size alone is compared. A channel that already fits keeps its image and the depth it
        // has.
        if (channel->GetWidth() == width && channel->GetHeight() == height) continue;
        // With an image-edit behind the own object, the channel is made after its model; without
        // one there is no model, and a plain 8-bit image is created.
        if (owner_->GetSource() != nullptr)
            channel->CreateLike(owner_->GetSource(), width, height, 8);
        else
            channel->Create(width, height, 8);
    }
}

void CQORAIPImageProcessing::SplitChannels(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b,
                                           IQORAdvancedImgProcSp* c) {
    // The direction is the reverse of most forms here: the own image is read and the arguments are
    // written. The own values do not change, so CheckResult is enough.
    owner_->CheckResult(owner_->Dll().SplitChannels(owner_->Handle(), H(a), H(b), H(c)));
}

void CQORAIPImageProcessing::SplitChannels(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c) {
    // Has to run before the objects are fetched, since it may replace a channel's image and the
    // handles must belong to the final ones.
    MakeChannels({a, b, c});
    Ptr pa = CQORAdvancedImgProc::AdvancedOf(a), pb = CQORAdvancedImgProc::AdvancedOf(b),
        pc = CQORAdvancedImgProc::AdvancedOf(c);
    SplitChannels(pa.Get(), pb.Get(), pc.Get());
}

void CQORAIPImageProcessing::FromChannels(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b,
                                          IQORAdvancedImgProcSp* c) {
    // The counterpart of SplitChannels: the three channels are read and the own image is written,
    // so the call goes through ChangeOwnValues.
    owner_->ChangeOwnValues(Values::Indexes, [&] { return owner_->Dll().FromChannels(owner_->Handle(), H(a), H(b), H(c)); });
}

// The channels become the own picture's colours; at its own size it keeps its
// alpha (made a mask by the conversion).
void CQORAIPImageProcessing::FromChannels(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c) {
    owner_->RequireImageEdit();
    if (Need(a)->GetWidth() == owner_->GetSource()->GetWidth() && a->GetHeight() == owner_->GetSource()->GetHeight())
        owner_->ConvertImage(owner_->GetSource(), {24});
    // The first channel alone sets the size of the target, so b and c are expected to match it.
    // Three channels of 64 x 64 give an own image of 64 x 64 at 24 bits.
    owner_->PrepareTarget(a, a->GetWidth(), a->GetHeight(), 24);
    Ptr pa = CQORAdvancedImgProc::AdvancedOf(a), pb = CQORAdvancedImgProc::AdvancedOf(b),
        pc = CQORAdvancedImgProc::AdvancedOf(c);
    FromChannels(pa.Get(), pb.Get(), pc.Get());
}

void CQORAIPImageProcessing::SplitChannelsRGBA(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b,
                                               IQORAdvancedImgProcSp* c, IQORAdvancedImgProcSp* d) {
    owner_->CheckResult(owner_->Dll().SplitChannelsRGBA(owner_->Handle(), H(a), H(b), H(c), H(d)));
}

void CQORAIPImageProcessing::SplitChannelsRGBA(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c,
                                               IQORImageEditSp* d) {
    MakeChannels({a, b, c, d});
    Ptr pa = CQORAdvancedImgProc::AdvancedOf(a), pb = CQORAdvancedImgProc::AdvancedOf(b),
        pc = CQORAdvancedImgProc::AdvancedOf(c), pd = CQORAdvancedImgProc::AdvancedOf(d);
    SplitChannelsRGBA(pa.Get(), pb.Get(), pc.Get(), pd.Get());
}

void CQORAIPImageProcessing::FromChannelsRGBA(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b,
                                              IQORAdvancedImgProcSp* c, IQORAdvancedImgProcSp* d) {
    // The fourth channel brings alpha into the own pixels, so the change is announced as
    // Values::Alpha, where the three-channel form has Values::Indexes.
    owner_->ChangeOwnValues(Values::Alpha,
                            [&] { return owner_->Dll().FromChannelsRGBA(owner_->Handle(), H(a), H(b), H(c), H(d)); });
}

void CQORAIPImageProcessing::FromChannelsRGBA(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c,
                                              IQORImageEditSp* d) {
    owner_->RequireImageEdit();
    // The depth is 32 here and in the target below, because four channels of 8 bits need that much
    // room in a pixel.
    if (Need(a)->GetWidth() == owner_->GetSource()->GetWidth() && a->GetHeight() == owner_->GetSource()->GetHeight())
        owner_->ConvertImage(owner_->GetSource(), {32});
    owner_->PrepareTarget(a, a->GetWidth(), a->GetHeight(), 32);
    Ptr pa = CQORAdvancedImgProc::AdvancedOf(a), pb = CQORAdvancedImgProc::AdvancedOf(b),
        pc = CQORAdvancedImgProc::AdvancedOf(c), pd = CQORAdvancedImgProc::AdvancedOf(d);
    FromChannelsRGBA(pa.Get(), pb.Get(), pc.Get(), pd.Get());
}

void CQORAIPImageProcessing::FloodFill(int a, int b, int c, int d, int e, int f) {
    owner_->ChangeOwnValues(Values::Indexes, [&] { return owner_->Dll().FloodFill(owner_->Handle(), a, b, c, d, e, f); });
}

void CQORAIPImageProcessing::LookUpTable8Bit(IQORImageEditSp* source, const CArraySimple<qlong>& levels,
                                             const CArraySimple<qlong>& values, int mode) {
    Ptr object = PrepareOneSource(source, false);
    LookUpTable8Bit(object.Get(), levels, values, mode);
}

void CQORAIPImageProcessing::LookUpTable8Bit(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& levels,
                                             const CArraySimple<qlong>& values, int mode) {
    owner_->ChangeOwnValues(Values::Indexes, [&] {
        // Levels and values each go with their own count, so the library learns both lengths; an
        // empty array arrives as null and 0.
        return owner_->Dll().LookUpTable8Bit(owner_->Handle(), H(source), LongData(levels), levels.GetSize(),
                                             LongData(values), values.GetSize(), mode);
    });
}

void CQORAIPImageProcessing::LookUpTable(IQORImageEditSp* source, const CArraySimple<qlong>& levels1,
                                         const CArraySimple<qlong>& values1, const CArraySimple<qlong>& levels2,
                                         const CArraySimple<qlong>& values2, const CArraySimple<qlong>& levels3,
                                         const CArraySimple<qlong>& values3, int mode) {
    Ptr object = PrepareOneSource(source, false);
    LookUpTable(object.Get(), levels1, values1, levels2, values2, levels3, values3, mode);
}

// The one export with fifteen arguments, bound here by the binding rule.
void CQORAIPImageProcessing::LookUpTable(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& levels1,
                                         const CArraySimple<qlong>& values1, const CArraySimple<qlong>& levels2,
                                         const CArraySimple<qlong>& values2, const CArraySimple<qlong>& levels3,
                                         const CArraySimple<qlong>& values3, int mode) {
    // GetExport gives an address without a signature, and the cast supplies it. The compiler
    // cannot compare the two, so the function type must agree with the export in the order, types
    // and number of arguments.
    auto function = reinterpret_cast<QORAIP_LookUpTableFunction>(owner_->Dll().GetExport("LookUpTable"));
    owner_->ChangeOwnValues(Values::Indexes, [&] {
        // Two handles, six arrays as pointer and count, and the mode make the fifteen: 2 + 6 x 2 +
        // 1.
        return function(owner_->Handle(), H(source), LongData(levels1), levels1.GetSize(), LongData(values1),
                        values1.GetSize(), LongData(levels2), levels2.GetSize(), LongData(values2), values2.GetSize(),
                        LongData(levels3), levels3.GetSize(), LongData(values3), values3.GetSize(), mode);
    });
}

void CQORAIPImageProcessing::Erode() {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().Erode(owner_->Handle()); });
}
void CQORAIPImageProcessing::Dilate() {
    owner_->ChangeOwnValues(Values::Colours, [&] { return owner_->Dll().Dilate(owner_->Handle()); });
}

void CQORAIPImageProcessing::ErodeEx(const CArraySimple<qlong>& mask, int width, int height) {
    owner_->ChangeOwnValues(Values::Colours, [&] {
        // The mask is a flat array whose shape is given by width and height, so a full 3 x 3 mask
        // is 9 entries with the sizes 3 and 3. Its true length goes along as well.
        return owner_->Dll().ErodeEx(owner_->Handle(), LongData(mask), mask.GetSize(), width, height);
    });
}

void CQORAIPImageProcessing::DilateEx(const CArraySimple<qlong>& mask, int width, int height) {
    owner_->ChangeOwnValues(Values::Colours, [&] {
        return owner_->Dll().DilateEx(owner_->Handle(), LongData(mask), mask.GetSize(), width, height);
    });
}

void CQORAIPImageProcessing::AlphaPremultiply() {
    owner_->RequireImageEdit();
    // Premultiplying scales each colour by the alpha of its own pixel, so alpha has to be in the
    // pixels before the call. A colour of 200 at alpha 128 becomes about 200 x 128 / 255 = 100.
    owner_->ConvertForAlpha(owner_->GetSource());
    owner_->ChangeOwnValues(Values::Indexes, [&] { return owner_->Dll().AlphaPremultiply(owner_->Handle()); });
}

void CQORAIPImageProcessing::AlphaPremultiplyWithConstant(int value) {
    owner_->RequireImageEdit();
    // Here alpha is an argument and need not be in the pixels, so 8 and 24 bits are accepted
    // beside 32.
    owner_->ConvertImage(owner_->GetSource(), {8, 24, 32});
    owner_->ChangeOwnValues(Values::Indexes, [&] {
        // Keeps the low 8 bits: 300 becomes 44 and -1 becomes 255. The cast to unsigned comes
        // first, so a negative value is masked on a well-defined bit pattern.
        return owner_->Dll().AlphaPremultiplyWithConstant(owner_->Handle(), static_cast<uint32_t>(value) & 0xFF);
    });
}

void CQORAIPImageProcessing::ApplyAlphaChannelConstant(int value) {
    owner_->ChangeOwnValues(Values::Alpha, [&] {
        // The value wraps and is not clamped: 256 becomes 0 and not 255, so callers should stay
        // within 0 to 255.
        return owner_->Dll().ApplyAlphaChannelConstant(owner_->Handle(), static_cast<uint32_t>(value) & 0xFF);
    });
}

void CQORAIPImageProcessing::AlphaOverlay(IQORAdvancedImgProcSp* first, IQORAdvancedImgProcSp* second, int mode) {
    owner_->ChangeOwnValues(Values::Alpha,
                            [&] { return owner_->Dll().AlphaOverlay(owner_->Handle(), H(first), H(second), mode); });
}

// The own image and both sources as 32-bit RGBA (the one depth with alpha).
void CQORAIPImageProcessing::AlphaOverlay(IQORImageEditSp* first, IQORImageEditSp* second, int mode) {
    // No target is made here, in contrast to Copy: the own image keeps its size and changes at
    // most its depth. The objects of both sources are fetched after all three conversions, so
    // their handles belong to the converted pictures.
    owner_->RequireImageEdit();
    owner_->ConvertForAlpha(owner_->GetSource());
    owner_->ConvertForAlpha(first);
    owner_->ConvertForAlpha(second);
    Ptr a = CQORAdvancedImgProc::AdvancedOf(first), b = CQORAdvancedImgProc::AdvancedOf(second);
    AlphaOverlay(a.Get(), b.Get(), mode);
}

void CQORAIPImageProcessing::AlphaOverlayWithConstant(IQORAdvancedImgProcSp* first, int firstAlpha,
                                                      IQORAdvancedImgProcSp* second, int secondAlpha, int mode) {
    owner_->ChangeOwnValues(Values::Alpha, [&] {
        // The two alphas are masked separately to 8 bits, and each stands directly after the
        // handle of the image it applies to.
        return owner_->Dll().AlphaOverlayWithConstant(owner_->Handle(), H(first), static_cast<uint32_t>(firstAlpha) & 0xFF,
                                                      H(second), static_cast<uint32_t>(secondAlpha) & 0xFF, mode);
    });
}

void CQORAIPImageProcessing::AlphaOverlayWithConstant(IQORImageEditSp* first, int firstAlpha, IQORImageEditSp* second,
                                                      int secondAlpha, int mode) {
    owner_->RequireImageEdit();
    // As the alphas come as arguments, 32 bits are not demanded the way AlphaOverlay demands them;
    // 8-bit grey and 24-bit pictures are accepted too.
    owner_->ConvertImage(owner_->GetSource(), {9, 24, 32});
    owner_->ConvertImage(first, {9, 24, 32});
    owner_->ConvertImage(second, {9, 24, 32});
    Ptr a = CQORAdvancedImgProc::AdvancedOf(first), b = CQORAdvancedImgProc::AdvancedOf(second);
    AlphaOverlayWithConstant(a.Get(), firstAlpha, b.Get(), secondAlpha, mode);
}

void CQORAIPImageProcessing::SwapChannels(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& order) {
    owner_->ChangeOwnValues(Values::Indexes, [&] {
        return owner_->Dll().SwapChannels(owner_->Handle(), H(source), LongData(order), order.GetSize());
    });
}

void CQORAIPImageProcessing::SwapChannels(IQORImageEditSp* source, const CArraySimple<qlong>& order) {
    // Without conversion a 32-bit source keeps its fourth channel, so that channel can take part
    // in the reordering.
    Ptr object = PrepareOneSource(source, false);
    SwapChannels(object.Get(), order);
}

}  // namespace QOR
