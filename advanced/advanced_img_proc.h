#pragma once
// CQORAdvancedImgProc: the front end of the advanced image processing library
// QORAIPAP50.DLL. One object owns one library handle, can attach the pixels of an
// image-edit object to it without copying, and carries the seven operation objects
// of advanced_img_proc_interface.h. All image work is the library's; this object
// moves handles, pixels and arguments, shapes destination images and turns the
// library's errors into CTextException (code 0, the library's text).
//
// The library is loaded on the first object of the process (the library context's
// loader; "Can't load dll 'QORAIPAP50.DLL': <the loader's reason>" without it). The source image-edit
// object is held without a reference: it owns this object (its slot 152), so a
// reference would keep both alive for ever.
//
// Image-edit forms, the steps they share, always in this order: the source is
// required; the images are converted to the depths the operation allows through
// their Color aspects (the own pixels attached again after their conversion); the
// own image is re-created in the result's shape (PrepareTarget); the sources'
// advanced objects are taken and the handle form called. A form that re-shapes
// the own image from its own pixels (MakeTarget) writes the result into a new
// pixel block straight from them, without a copy, and the block replaces the own
// pixels only when the library has succeeded: a refusal leaves the image as it was.
//
// The operation objects use only the interfaces of the image-edit object's
// Color, Palette and Mask aspects (their headers), never its implementation.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "objects/advanced_img_proc_interface.h"
#include "foundation/indexed_vector.h"
#include "foundation/library_context.h"
#include "image/global_memory.h"
#include "objects/interface_object.h"

namespace QOR {

class CQORAdvancedImgProc;

class CQORAIPArithmetic : public IQORAIPArithmeticCpp {
public:
    explicit CQORAIPArithmetic(CQORAdvancedImgProc* owner) : owner_(owner) {}
    void Add(IQORImageEditSp* other) override;
    void Add(IQORAdvancedImgProcSp* other) override;
    void AddConstant(int value) override;
    void Subtract(IQORImageEditSp* other) override;
    void Subtract(IQORAdvancedImgProcSp* other) override;
    void SubtractConstant(int value) override;
    void Multiply(IQORImageEditSp* other) override;
    void Multiply(IQORAdvancedImgProcSp* other) override;
    void MultiplyConstant(int value) override;
    void Divide(IQORImageEditSp* other) override;
    void Divide(IQORAdvancedImgProcSp* other) override;
    void DivideConstant(int value) override;
    void Difference(IQORImageEditSp* first, IQORImageEditSp* second) override;
    void Difference(IQORAdvancedImgProcSp* first, IQORAdvancedImgProcSp* second) override;
    void DifferenceConstant(IQORImageEditSp* source, int value) override;
    void DifferenceConstant(IQORAdvancedImgProcSp* source, int value) override;

private:
    CQORAdvancedImgProc* owner_;
};

class CQORAIPLogic : public IQORAIPLogicCpp {
public:
    explicit CQORAIPLogic(CQORAdvancedImgProc* owner) : owner_(owner) {}
    void And(IQORImageEditSp* other) override;
    void And(IQORAdvancedImgProcSp* other) override;
    void AndConstant(int value) override;
    void Or(IQORImageEditSp* other) override;
    void Or(IQORAdvancedImgProcSp* other) override;
    void OrConstant(int value) override;
    void Xor(IQORImageEditSp* other) override;
    void Xor(IQORAdvancedImgProcSp* other) override;
    void XorConstant(int value) override;
    void Invert() override;
    void Scale(int first, int second, int third, int fourth) override;

private:
    CQORAdvancedImgProc* owner_;
};

class CQORAIPColorConversion : public IQORAIPColorConversionCpp {
public:
    explicit CQORAIPColorConversion(CQORAdvancedImgProc* owner) : owner_(owner) {}
    void HDRScaleDown(IQORAdvancedImgProcSp* source) override;
    void RGBtoCMY() override;
    void CMYtoRGB() override;
    void RGBtoYUV(IQORAdvancedImgProcSp* source) override;
    void YUVtoRGB(IQORAdvancedImgProcSp* source) override;
    void RGBtoXYZ(IQORAdvancedImgProcSp* source) override;
    void XYZtoRGB(IQORAdvancedImgProcSp* source) override;
    void RGBtoYCC(IQORAdvancedImgProcSp* source) override;
    void YCCtoRGB(IQORAdvancedImgProcSp* source) override;
    void Grayscale(IQORImageEditSp* source) override;
    void Grayscale(IQORAdvancedImgProcSp* source) override;
    void Grayscale8Bit(IQORImageEditSp* source) override;
    void Grayscale8Bit(IQORAdvancedImgProcSp* source) override;
    void ConvertTo1Bit(IQORImageEditSp* source, int value) override;
    void ConvertTo1Bit(IQORAdvancedImgProcSp* source, int value) override;
    void GammaCorrection(int value) override;
    void ScaleToGray(IQORImageEditSp* source, int value) override;
    void ScaleToGray(IQORAdvancedImgProcSp* source, int value) override;
    void RGBtoBGR(const void* source, int sourceStride, void* destination, int destinationStride, int width,
                  int height, int flags) override;
    void RGBAtoBGRA(const void* source, int sourceStride, void* destination, int destinationStride, int width,
                    int height, int flags) override;

private:
    CQORAdvancedImgProc* owner_;
};

class CQORAIPThresholding : public IQORAIPThresholdingCpp {
public:
    explicit CQORAIPThresholding(CQORAdvancedImgProc* owner) : owner_(owner) {}
    void ThresholdGT(int value) override;
    void ThresholdLT(int value) override;
    void ThresholdGTVal(int threshold, int value) override;
    void ThresholdLTVal(int threshold, int value) override;
    void ThresholdLTValGTVal(int lt, int ltValue, int gt, int gtValue) override;

private:
    CQORAdvancedImgProc* owner_;
};

class CQORAIPFilter : public IQORAIPFilterCpp {
public:
    explicit CQORAIPFilter(CQORAdvancedImgProc* owner) : owner_(owner) {}
    void Filter(int number, IQORImageEditSp* source) override;
    void Filter(int number, IQORAdvancedImgProcSp* source) override;
    void FilterUserDefined(IQORImageEditSp* source, const CArraySimple<qlong>& kernel, int a, int b, int c, int d,
                           int e) override;
    void FilterUserDefined(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& kernel, int a, int b, int c,
                           int d, int e) override;
    void Antialias(IQORImageEditSp* source) override;
    void Antialias(IQORAdvancedImgProcSp* source) override;
    std::pair<int, int> GetRoiForFilter(int a, int b, int c) override;
    std::pair<int, int> GetRoiForFilterEx(int a, int b, int c, int d, int e) override;
    std::pair<int, int> GetFilterBorder(int a, int b) override;
    std::pair<int, int> GetFilterBorderEx(int a, int b, int c, int d) override;

private:
    // The image-edit forms: the source at 8-bit grey or 24 bits, the own image in
    // its shape.
    CQORPtr<IQORAdvancedImgProcSp> PrepareFromSource(IQORImageEditSp* source);
    CQORAdvancedImgProc* owner_;
};

class CQORAIPTransformation : public IQORAIPTransformationCpp {
public:
    explicit CQORAIPTransformation(CQORAdvancedImgProc* owner) : owner_(owner) {}
    void Resize(IQORImageEditSp* source, int width, int height, int mode) override;
    void Resize(IQORAdvancedImgProcSp* source, int width, int height, int mode) override;
    void MirrorHorizontal() override;
    void MirrorVertical() override;
    CAipBox RotateBox(IQORAdvancedImgProcSp* source, double angle) override;
    CAipBox ShearBox(IQORAdvancedImgProcSp* source, double x, double y) override;
    CAipBox WarpPerspectiveBox(IQORAdvancedImgProcSp* source, const CArraySimple<double>& coefficients) override;
    CArraySimple<double> WarpPerspectiveCoefficients(IQORAdvancedImgProcSp* source,
                                                     const CArraySimple<double>& corners) override;
    void Rotate(IQORImageEditSp* source, double angle, int mode) override;
    void Rotate(IQORAdvancedImgProcSp* source, double angle, int mode) override;
    void RotateCenter(IQORImageEditSp* source, double angle, int a, int b, int c) override;
    void RotateCenter(IQORAdvancedImgProcSp* source, double angle, int a, int b, int c) override;
    void Shear(IQORImageEditSp* source, double x, double y, int mode) override;
    void Shear(IQORAdvancedImgProcSp* source, double x, double y, int mode) override;
    void WarpPerspective(IQORImageEditSp* source, const CArraySimple<double>& coefficients, int mode) override;
    void WarpPerspective(IQORAdvancedImgProcSp* source, const CArraySimple<double>& coefficients, int mode) override;

private:
    CQORAdvancedImgProc* owner_;
};

class CQORAIPImageProcessing : public IQORAIPImageProcessingCpp {
public:
    explicit CQORAIPImageProcessing(CQORAdvancedImgProc* owner) : owner_(owner) {}
    void Fill(int value) override;
    void Copy(IQORImageEditSp* source) override;
    void Copy(IQORAdvancedImgProcSp* source) override;
    void CopyWithMask(IQORImageEditSp* source, IQORAdvancedImgProcSp* mask) override;
    void CopyWithMask(IQORAdvancedImgProcSp* source, IQORAdvancedImgProcSp* mask) override;
    void Crop(IQORImageEditSp* source, int left, int top, int right, int bottom) override;
    void Crop(IQORAdvancedImgProcSp* source, int left, int top, int right, int bottom) override;
    void CropTo(IQORAdvancedImgProcSp* source, int a, int b, int c, int d, int e, int f) override;
    void CopyWithConstBorder(IQORImageEditSp* source, int width, int height, int value) override;
    void CopyWithConstBorder(IQORAdvancedImgProcSp* source, int width, int height, int value) override;
    void CopyWithReplicateBorder(IQORImageEditSp* source, int width, int height) override;
    void CopyWithReplicateBorder(IQORAdvancedImgProcSp* source, int width, int height) override;
    void SplitChannels(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c) override;
    void SplitChannels(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c) override;
    void FromChannels(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c) override;
    void FromChannels(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c) override;
    void SplitChannelsRGBA(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c,
                           IQORAdvancedImgProcSp* d) override;
    void SplitChannelsRGBA(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c, IQORImageEditSp* d) override;
    void FromChannelsRGBA(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c,
                          IQORAdvancedImgProcSp* d) override;
    void FromChannelsRGBA(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c, IQORImageEditSp* d) override;
    void FloodFill(int a, int b, int c, int d, int e, int f) override;
    void LookUpTable8Bit(IQORImageEditSp* source, const CArraySimple<qlong>& levels, const CArraySimple<qlong>& values,
                         int mode) override;
    void LookUpTable8Bit(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& levels,
                         const CArraySimple<qlong>& values, int mode) override;
    void LookUpTable(IQORImageEditSp* source, const CArraySimple<qlong>& levels1, const CArraySimple<qlong>& values1,
                     const CArraySimple<qlong>& levels2, const CArraySimple<qlong>& values2,
                     const CArraySimple<qlong>& levels3, const CArraySimple<qlong>& values3, int mode) override;
    void LookUpTable(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& levels1,
                     const CArraySimple<qlong>& values1, const CArraySimple<qlong>& levels2,
                     const CArraySimple<qlong>& values2, const CArraySimple<qlong>& levels3,
                     const CArraySimple<qlong>& values3, int mode) override;
    void Erode() override;
    void Dilate() override;
    void ErodeEx(const CArraySimple<qlong>& mask, int width, int height) override;
    void DilateEx(const CArraySimple<qlong>& mask, int width, int height) override;
    void AlphaPremultiply() override;
    void AlphaPremultiplyWithConstant(int value) override;
    void ApplyAlphaChannelConstant(int value) override;
    void ApplyAlphaChannel(IQORAdvancedImgProcSp* source) override;
    void AlphaOverlay(IQORAdvancedImgProcSp* first, IQORAdvancedImgProcSp* second, int mode) override;
    void AlphaOverlay(IQORImageEditSp* first, IQORImageEditSp* second, int mode) override;
    void AlphaOverlayWithConstant(IQORAdvancedImgProcSp* first, int firstAlpha, IQORAdvancedImgProcSp* second,
                                  int secondAlpha, int mode) override;
    void AlphaOverlayWithConstant(IQORImageEditSp* first, int firstAlpha, IQORImageEditSp* second, int secondAlpha,
                                  int mode) override;
    void SwapChannels(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& order) override;
    void SwapChannels(IQORImageEditSp* source, const CArraySimple<qlong>& order) override;

private:
    // The one-source image-edit forms of the source's shape: source converted to
    // {8, 24} when asked, the own image prepared in its shape.
    CQORPtr<IQORAdvancedImgProcSp> PrepareOneSource(IQORImageEditSp* source, bool convert);
    void MakeChannels(std::initializer_list<IQORImageEditSp*> channels);
    CQORAdvancedImgProc* owner_;
};

class CQORAdvancedImgProc {
public:
    // Without a source. The argument of the second form is kept for the callers
    // that pass one; it does not change the object.
    CQORAdvancedImgProc();
    explicit CQORAdvancedImgProc(int argument);
    // For an image-edit object (no reference taken); its pixels are attached.
    CQORAdvancedImgProc(IQORImageEditSp* source, int argument);
    CQORAdvancedImgProc(const CQORAdvancedImgProc&) = delete;
    CQORAdvancedImgProc& operator=(const CQORAdvancedImgProc&) = delete;
    virtual ~CQORAdvancedImgProc();

    void SetOwner(IQORObjectSp* owner) { owner_ = owner; }
    virtual CQORPtr<IQORObjectSp> GetOwnerObject();
    CQORAdvancedImgProc* GetAdvancedImgProcCpp() { return this; }
    intptr_t GetHandle() const { return handle_; }
    Platform::HINSTANCE GetInstanceHandle() const { return g_LibraryContext.GetModuleInstance(); }
    void SetInstanceHandle(Platform::HINSTANCE instance) { g_LibraryContext.SetModuleInstance(instance); }
    // The table of objects recorded for this one, keyed by the "%p" text.
    void AddObject(void* object);
    void RemoveObject(void* object);
    int GetObjectCount() const { return objects_.GetCount(); }

    void Create(int width, int height, int bitsPerPixel);
    void AttachNoFree(void* pixels, int size, int width, int height, int bitsPerPixel);
    void AttachNoFreeEx(void* pixels, int size, int width, int height, int bitsPerPixel, int rowBytes);
    void Clear();
    // Attaches the source image-edit's current pixels; nothing without a source.
    void AttachImage();
    std::string GetVersion();
    std::string GetProcessorDetected();
    std::string GetProcessorCodeUsed();
    std::string GetProcessorDetails();
    IQORAIPArithmeticCpp* GetArithmetic() { return &arithmetic_; }
    IQORAIPLogicCpp* GetLogic() { return &logic_; }
    IQORAIPColorConversionCpp* GetColorConversion() { return &colorConversion_; }
    IQORAIPTransformationCpp* GetTransformation() { return &transformation_; }
    IQORAIPFilterCpp* GetFilter() { return &filter_; }
    IQORAIPImageProcessingCpp* GetImageProcessing() { return &imageProcessing_; }
    IQORAIPThresholdingCpp* GetThresholding() { return &thresholding_; }
    int GetScaleFactor();
    void SetScaleFactor(int factor);
    int GetWidth();
    int GetHeight();
    int GetBitsPerPixel();
    int GetWidthBytes();
    int GetImageSizeInBytes();
    intptr_t GetImageMemory();

    // ---- For the operation objects ---------------------------------------------
    CAipDynDll& Dll() { return *loader_; }
    int32_t Handle() const { return handle_; }
    // 0 does nothing; another code raises the library's text.
    void CheckResult(int32_t code);
    // "This QORAdvancedImgProc object is not based on a QORImageEdit object!"
    void RequireImageEdit() const;
    IQORImageEditSp* GetSource() const { return source_; }
    // The own image re-created as width x height at depth when its shape differs
    // (taking source's settings), black/white for depth 1, and attached.
    void PrepareTarget(IQORImageEditSp* source, int width, int height, int bitsPerPixel);
    // How MakeTarget colours a 1-bit result: black and white (a reduction), or the
    // source's palette (the operation moves the source's bits).
    enum class OneBit { BlackWhite, SourcePalette };
    // The forms whose result of width x height at depth is made from source: call
    // gets the source's pixels as an advanced object and writes them into the own
    // handle. Another image-edit object as the source: the own image is prepared
    // (PrepareTarget) and called into. The own image-edit as the source: the
    // result is made in a new pixel block of the own image's settings, written from
    // the own pixels where they are, and takes their place (the masks go with a
    // change of shape, as PrepareTarget's re-creation drops them) once call has
    // returned; when call throws, the own image stays as it was.
    //
    // maskCall, given by the forms that move pixels (resizes, turns, shears,
    // warps), moves the source's masks the same way: each mask that covers the
    // source's picture (the second mask too when it has the picture's size) is
    // given to it as an 8-bit picture, and it writes the own handle, attached to
    // a new width x height plane; the planes become the result's masks. A failure
    // there too leaves the own image as it was.
    //
    // Transparency: a call without maskCall that keeps the size changes values,
    // and each pixel keeps its alpha (the source's, when it is another image-edit);
    // transparency stored in the own picture's values becomes its mask first (the
    // one guard of value changes, CValuesChange), as does a 32-bit picture's alpha
    // for a result without a fourth byte. newValues (a call that mixes pixels or
    // fills an uncovered or new area) makes the source's transparency stored in
    // values a mask first too, so the new pixels' alpha is what the masks' moves
    // give them; a call that only moves pixels keeps the palette transparency with
    // the indexes.
    void MakeTarget(IQORImageEditSp* source, int width, int height, int bitsPerPixel, OneBit oneBit,
                    const std::function<void(IQORAdvancedImgProcSp*)>& call,
                    const std::function<void(IQORAdvancedImgProcSp*)>& maskCall = nullptr, bool newValues = false);
    // The one road of every library call that changes the own pixels' values in
    // place (arithmetic, logic, thresholds, gamma, colour models, filters, fills,
    // morphology, look-up tables, channel and alpha operations): call (the library
    // call, its code returned) is checked as CheckResult does. When the own handle
    // holds the own image-editing object's pixels, the picture's transparency
    // stays: the one guard of value changes (CValuesChange, image/img_transparency.h)
    // makes transparency stored in values its mask first, and a 32-bit picture's
    // alpha the library leaves alone itself. With Values::Colours a palette
    // picture of colours (8 bits under another palette than the grey ramp) is
    // worked on as its 24-bit colours, as the image-edit forms convert it, and
    // becomes them; without, its indexes are the values (a fill's value is an
    // index). Values::Alpha: the call writes a 32-bit picture's alpha (its fourth
    // byte), which then is the picture's: a mask, which would be read before it,
    // goes. A failure leaves the picture as it was.
    enum class Values { Indexes, Colours, Alpha };
    void ChangeOwnValues(Values values, const std::function<int32_t()>& call);
    // For operations on the own pixels in place (the mirrors): mirror runs on each
    // mask that covers the own image-edit's picture, as an 8-bit picture in an
    // object of its own. Nothing without a source, or when the own handle holds
    // other pixels than the source's.
    void ForEachOwnMask(const std::function<void(IQORAdvancedImgProcSp*)>& mirror);
    // Converts image to one of the depths through its Color aspect; when image is
    // the own image-edit, its pixels are attached again.
    void ConvertImage(IQORImageEditSp* image, std::initializer_list<int> depths);
    // For the alpha operations: image at 32 bits, its fourth byte its alpha (its
    // masks or palette transparency, as the conversion makes it; a picture without
    // any is opaque, 255, where the conversion leaves 0 for "no alpha").
    void ConvertForAlpha(IQORImageEditSp* image);
    // The image-edit's advanced object (made or re-attached by it).
    static CQORPtr<IQORAdvancedImgProcSp> AdvancedOf(IQORImageEditSp* image);
    static int32_t HandleOf(IQORAdvancedImgProcSp* object);

private:
    void Init();
    void AttachImageEdit(IQORImageEditSp* image);
    // The own image-edit takes over the pixels and palette of result (of the own
    // image's settings otherwise); the own handle is attached to them.
    void TakeOverImage(IQORImageEditSp* result);
    // The own image-edit's picture takes block (size bytes of width x height pixels
    // of bits) over by the container's attach, which keeps the masks (the
    // image-editing object's drops them, for pixels of a new picture), and keeps
    // its resolution. A refusal attaches the own handle again and raises, the
    // picture as it was and the block still block's.
    void AttachOwnPixels(CGlobalMemory& block, int size, int width, int height, int bits);
    // The masks of source that cover its picture (null for one that does not).
    static void CoveringMasks(IQORImageEditSp* source, BYTE* (&planes)[2]);
    // MakeTarget's mask step: each covering mask of source moved by maskCall into a
    // new width x height plane (made[i]; the own handle is left on the last one).
    void MoveMasks(IQORImageEditSp* source, int width, int height,
                   const std::function<void(IQORAdvancedImgProcSp*)>& maskCall, CGlobalHandle (&made)[2]);
    // The own image-edit's masks replaced by the made planes of width x height.
    void InstallMasks(CGlobalHandle (&made)[2], int width, int height);
    template <typename F>
    int GetInteger(F getter);
    template <typename F>
    std::string GetText(F getter);

    int32_t handle_ = 0;
    IQORImageEditSp* source_ = nullptr;
    CQORAIPArithmetic arithmetic_;
    CQORAIPLogic logic_;
    CQORAIPColorConversion colorConversion_;
    CQORAIPTransformation transformation_;
    CQORAIPFilter filter_;
    CQORAIPImageProcessing imageProcessing_;
    CQORAIPThresholding thresholding_;
    CAipDynDll* loader_ = nullptr;
    CIndexedVector<void*> objects_;
    IQORObjectSp* owner_ = nullptr;
};

}  // namespace QOR
