/*
 * Lets callers process pictures through abstract classes alone, without seeing the object that
 * does the work. A caller gives the main interface an image by creating one or attaching memory,
 * asks it for one of the operation groups, calls an operation there, and reads the result back
 * through the size and memory getters. The operation groups therefore share one state, the image
 * of the object that handed them out. Calls go through virtual tables laid out by declaration
 * order, and the number after a method is its place, so moving or inserting one breaks callers
 * that are not rebuilt.
 */
#pragma once
// IQORAdvancedImgProcSp (id 62): the interface of the advanced image processing
// object, the front end of the run-time library QORAIPAP50.DLL, and the seven
// plain interfaces of its operation objects (no reference count; they live as
// long as the object). Every operation forwards to the library; a non-zero
// answer of the library raises CTextException (code 0) with the library's text.
//
// Two forms of an operation: the handle form takes IQORAdvancedImgProcSp images
// and calls the library at once; the image-edit form takes IQORImageEditSp images,
// converts and shapes them as the operation needs (see advanced_img_proc.h) and
// then calls the handle form with their advanced objects. The destination is
// always the object's own image. Arrays pass their data (and count where named).
//
// Transparency. At 32 bits the fourth byte of a pixel is its alpha: the value
// operations (arithmetic, logic, thresholds, gamma, colour models, filters,
// morphology, fill, flood fill, look-up tables) change the colours and leave it;
// the channel and alpha operations write it. Where the own image is an
// image-editing object's, its transparency stays: the value operations keep each
// pixel's alpha (transparency stored in values becomes the mask first; the
// operations without a source work on a palette of colours as its 24-bit colours,
// which the picture becomes), the image-edit forms move the masks with the pixels
// or keep them, and the handle forms write pixels only. See docs/api.md,
// "Transparency, call by call".
//
// Header only: the image container and the image-editing interface name it.

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/array_simple.h"
#include "objects/query_interface.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace QOR {

// Names are enough here because only pointers to these types appear. Including their headers
// instead would make a circle, as the image-editing interface itself names this one.
class CQORAdvancedImgProc;
class IQORImageEditSp;
class IQORAdvancedImgProcSp;

// left, top, right, bottom.
struct CAipBox {
    // Doubles, because the bounds of a turned or sheared picture rarely fall on whole pixels: 100
    // by 50 turned by 45 degrees spans about 106.07 both ways.
    double left = 0, top = 0, right = 0, bottom = 0;
};

// With a single operand the object's own image is both the other operand and the destination, so
// its old pixels are lost. Difference takes its inputs as arguments instead.
class IQORAIPArithmeticCpp {
public:
    // The static type of the pointer picks the form. A bare nullptr fits both overloads equally
    // and does not compile.
    virtual void Add(IQORImageEditSp* other) = 0;                                            // 0
    virtual void Add(IQORAdvancedImgProcSp* other) = 0;                                      // 1
    virtual void AddConstant(int value) = 0;                                                 // 2
    virtual void Subtract(IQORImageEditSp* other) = 0;                                       // 3
    virtual void Subtract(IQORAdvancedImgProcSp* other) = 0;                                 // 4
    virtual void SubtractConstant(int value) = 0;                                            // 5
    virtual void Multiply(IQORImageEditSp* other) = 0;                                       // 6
    virtual void Multiply(IQORAdvancedImgProcSp* other) = 0;                                 // 7
    virtual void MultiplyConstant(int value) = 0;                                            // 8
    virtual void Divide(IQORImageEditSp* other) = 0;                                         // 9
    virtual void Divide(IQORAdvancedImgProcSp* other) = 0;                                   // 10
    // Each sample a / value; value 0 gives 255 in every sample, as Divide gives 255
    // where the divisor sample is 0.
    virtual void DivideConstant(int value) = 0;                                              // 11
    // Two inputs are named here, so the own image only receives the result and need not hold a
    // picture worth keeping.
    virtual void Difference(IQORImageEditSp* first, IQORImageEditSp* second) = 0;            // 12
    virtual void Difference(IQORAdvancedImgProcSp* first, IQORAdvancedImgProcSp* second) = 0;  // 13
    virtual void DifferenceConstant(IQORImageEditSp* source, int value) = 0;                 // 14
    virtual void DifferenceConstant(IQORAdvancedImgProcSp* source, int value) = 0;           // 15

protected:
    // Protected and not virtual: delete through this pointer does not compile, which keeps the
    // object that handed it out in charge of its lifetime. The other operation groups follow the
    // same rule.
    ~IQORAIPArithmeticCpp() = default;
};

// The bitwise operations come in threes, two image forms and a constant. Like the arithmetic ones
// they overwrite the own image.
class IQORAIPLogicCpp {
public:
    virtual void And(IQORImageEditSp* other) = 0;                 // 0
    virtual void And(IQORAdvancedImgProcSp* other) = 0;           // 1
    virtual void AndConstant(int value) = 0;                      // 2
    virtual void Or(IQORImageEditSp* other) = 0;                  // 3
    virtual void Or(IQORAdvancedImgProcSp* other) = 0;            // 4
    virtual void OrConstant(int value) = 0;                       // 5
    virtual void Xor(IQORImageEditSp* other) = 0;                 // 6
    virtual void Xor(IQORAdvancedImgProcSp* other) = 0;           // 7
    virtual void XorConstant(int value) = 0;                      // 8
    // Needs no operand. At 32 bits a pixel 10, 20, 30 with alpha 128 becomes 245, 235, 225 and its
    // alpha is still 128.
    virtual void Invert() = 0;                                    // 9
    virtual void Scale(int first, int second, int third, int fourth) = 0;  // 10

protected:
    ~IQORAIPLogicCpp() = default;
};

// Some conversions change the own image in place and take no source; the others read a source and
// write the result here. The YUV, XYZ and YCC conversions exist in the handle form only, so a
// caller with an image-editing object has to pass its advanced object.
class IQORAIPColorConversionCpp {
public:
    virtual void HDRScaleDown(IQORAdvancedImgProcSp* source) = 0;                 // 0
    // In place, as is the way back: keep a copy first if the RGB picture is still needed.
    virtual void RGBtoCMY() = 0;                                                  // 1
    virtual void CMYtoRGB() = 0;                                                  // 2
    virtual void RGBtoYUV(IQORAdvancedImgProcSp* source) = 0;                     // 3
    virtual void YUVtoRGB(IQORAdvancedImgProcSp* source) = 0;                     // 4
    virtual void RGBtoXYZ(IQORAdvancedImgProcSp* source) = 0;                     // 5
    virtual void XYZtoRGB(IQORAdvancedImgProcSp* source) = 0;                     // 6
    virtual void RGBtoYCC(IQORAdvancedImgProcSp* source) = 0;                     // 7
    virtual void YCCtoRGB(IQORAdvancedImgProcSp* source) = 0;                     // 8
    virtual void Grayscale(IQORImageEditSp* source) = 0;                          // 9
    virtual void Grayscale(IQORAdvancedImgProcSp* source) = 0;                    // 10
    virtual void Grayscale8Bit(IQORImageEditSp* source) = 0;                      // 11
    virtual void Grayscale8Bit(IQORAdvancedImgProcSp* source) = 0;                // 12
    virtual void ConvertTo1Bit(IQORImageEditSp* source, int value) = 0;           // 13
    virtual void ConvertTo1Bit(IQORAdvancedImgProcSp* source, int value) = 0;     // 14
    virtual void GammaCorrection(int value) = 0;                                  // 15
    virtual void ScaleToGray(IQORImageEditSp* source, int value) = 0;             // 16
    virtual void ScaleToGray(IQORAdvancedImgProcSp* source, int value) = 0;       // 17
    // Rows of pixels outside the object's image: source, its row length,
    // destination, its row length, width, height, flags.
    virtual void RGBtoBGR(const void* source, int sourceStride, void* destination, int destinationStride, int width,
                          int height, int flags) = 0;  // 18
    // Works on the caller's memory and leaves the own image out of it. No buffer size is passed,
    // so the caller must make sure that both buffers hold all rows. At four bytes a pixel a row of
    // 100 pixels needs 400 bytes, and a longer row length steps over padding.
    virtual void RGBAtoBGRA(const void* source, int sourceStride, void* destination, int destinationStride,
                            int width, int height, int flags) = 0;  // 19

protected:
    ~IQORAIPColorConversionCpp() = default;
};

// All of these work in place on the own image; none takes a source.
class IQORAIPThresholdingCpp {
public:
    virtual void ThresholdGT(int value) = 0;                                  // 0
    virtual void ThresholdLT(int value) = 0;                                  // 1
    // Keeps the limit and the written value apart, where ThresholdGT has a single number.
    virtual void ThresholdGTVal(int threshold, int value) = 0;                // 2
    virtual void ThresholdLTVal(int threshold, int value) = 0;                // 3
    // Each limit is followed by its own replacement. Two separate calls in turn can change a
    // sample twice: with values below 50 set to 255 and then values above 200 set to 0, a sample
    // of 20 becomes 255 and then 0.
    virtual void ThresholdLTValGTVal(int lt, int ltValue, int gt, int gtValue) = 0;  // 4

protected:
    ~IQORAIPThresholdingCpp() = default;
};

class IQORAIPFilterCpp {
public:
    // The filter is chosen by number at run time, and the compiler accepts any int here.
    virtual void Filter(int number, IQORImageEditSp* source) = 0;        // 0
    virtual void Filter(int number, IQORAdvancedImgProcSp* source) = 0;  // 1
    virtual void FilterUserDefined(IQORImageEditSp* source, const CArraySimple<qlong>& kernel, int a, int b, int c,
                                   int d, int e) = 0;  // 2
    virtual void FilterUserDefined(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& kernel, int a, int b,
                                   int c, int d, int e) = 0;  // 3
    virtual void Antialias(IQORImageEditSp* source) = 0;        // 4
    virtual void Antialias(IQORAdvancedImgProcSp* source) = 0;  // 5
    // This and the three queries below take no source image and answer a pair of ints. Borders
    // matter to filters that look at neighbours: a 3 by 3 window fits at only 98 by 78 positions
    // in a 100 by 80 image.
    virtual std::pair<int, int> GetRoiForFilter(int a, int b, int c) = 0;                   // 6
    virtual std::pair<int, int> GetRoiForFilterEx(int a, int b, int c, int d, int e) = 0;   // 7
    virtual std::pair<int, int> GetFilterBorder(int a, int b) = 0;                          // 8
    virtual std::pair<int, int> GetFilterBorderEx(int a, int b, int c, int d) = 0;          // 9

protected:
    ~IQORAIPFilterCpp() = default;
};

// The box queries answer where a transformed picture would lie, so that a caller can prepare a
// destination of the right size before the matching transformation. This matters for the handle
// forms, which go to the library without shaping the images first.
class IQORAIPTransformationCpp {
public:
    virtual void Resize(IQORImageEditSp* source, int width, int height, int mode) = 0;        // 0
    virtual void Resize(IQORAdvancedImgProcSp* source, int width, int height, int mode) = 0;  // 1
    virtual void MirrorHorizontal() = 0;                                                      // 2
    virtual void MirrorVertical() = 0;                                                        // 3
    virtual CAipBox RotateBox(IQORAdvancedImgProcSp* source, double angle) = 0;               // 4
    // A shear widens the bounds: 100 by 40 pixels, shifted half a pixel per row, spans about 120
    // across.
    virtual CAipBox ShearBox(IQORAdvancedImgProcSp* source, double x, double y) = 0;          // 5
    // Takes the same coefficients as WarpPerspective. If the two calls get different arrays, the
    // box does not describe the picture that is drawn.
    virtual CAipBox WarpPerspectiveBox(IQORAdvancedImgProcSp* source, const CArraySimple<double>& coefficients) = 0;  // 6
    // First step of a perspective warp: the corners give the coefficients, which then go to
    // WarpPerspectiveBox for the bounds and to WarpPerspective for the pixels. Corners and
    // coefficients share one array type, so passing the corners straight to the warp compiles.
    virtual CArraySimple<double> WarpPerspectiveCoefficients(IQORAdvancedImgProcSp* source,
                                                             const CArraySimple<double>& corners) = 0;  // 7
    virtual void Rotate(IQORImageEditSp* source, double angle, int mode) = 0;                 // 8
    virtual void Rotate(IQORAdvancedImgProcSp* source, double angle, int mode) = 0;           // 9
    virtual void RotateCenter(IQORImageEditSp* source, double angle, int a, int b, int c) = 0;        // 10
    virtual void RotateCenter(IQORAdvancedImgProcSp* source, double angle, int a, int b, int c) = 0;  // 11
    virtual void Shear(IQORImageEditSp* source, double x, double y, int mode) = 0;            // 12
    virtual void Shear(IQORAdvancedImgProcSp* source, double x, double y, int mode) = 0;      // 13
    virtual void WarpPerspective(IQORImageEditSp* source, const CArraySimple<double>& coefficients, int mode) = 0;  // 14
    virtual void WarpPerspective(IQORAdvancedImgProcSp* source, const CArraySimple<double>& coefficients,
                                 int mode) = 0;  // 15

protected:
    ~IQORAIPTransformationCpp() = default;
};

// Gathers copying, borders, channels, look-up tables, morphology and alpha. In the channel,
// overlay and swap pairs the handle form comes first, the reverse of the pairs elsewhere, and that
// order has to stay because callers depend on the positions.
class IQORAIPImageProcessingCpp {
public:
    virtual void Fill(int value) = 0;                                                                   // 0
    virtual void Copy(IQORImageEditSp* source) = 0;                                                     // 1
    virtual void Copy(IQORAdvancedImgProcSp* source) = 0;                                               // 2
    // The mask is an advanced object in both forms, so a caller with image-editing objects still
    // passes the mask's advanced object.
    virtual void CopyWithMask(IQORImageEditSp* source, IQORAdvancedImgProcSp* mask) = 0;                // 3
    virtual void CopyWithMask(IQORAdvancedImgProcSp* source, IQORAdvancedImgProcSp* mask) = 0;          // 4
    // The rectangle is given by its edges, not by a corner and a size. Both would be four ints, so
    // a mix-up compiles.
    virtual void Crop(IQORImageEditSp* source, int left, int top, int right, int bottom) = 0;           // 5
    virtual void Crop(IQORAdvancedImgProcSp* source, int left, int top, int right, int bottom) = 0;     // 6
    virtual void CropTo(IQORAdvancedImgProcSp* source, int a, int b, int c, int d, int e, int f) = 0;   // 7
    // The constant border fills the new pixels with one value, the replicating one below repeats
    // the nearest edge pixel and so needs no value. A row 5 6 7 with two pixels added at each end
    // becomes 0 0 5 6 7 0 0 with value 0, or 5 5 5 6 7 7 7.
    virtual void CopyWithConstBorder(IQORImageEditSp* source, int width, int height, int value) = 0;        // 8
    virtual void CopyWithConstBorder(IQORAdvancedImgProcSp* source, int width, int height, int value) = 0;  // 9
    virtual void CopyWithReplicateBorder(IQORImageEditSp* source, int width, int height) = 0;               // 10
    virtual void CopyWithReplicateBorder(IQORAdvancedImgProcSp* source, int width, int height) = 0;         // 11
    virtual void SplitChannels(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c) = 0;  // 12
    virtual void SplitChannels(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c) = 0;                    // 13
    virtual void FromChannels(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c) = 0;   // 14
    virtual void FromChannels(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c) = 0;                     // 15
    // The RGBA variants add a fourth image, for the alpha that the three-channel forms have no
    // argument for.
    virtual void SplitChannelsRGBA(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c,
                                   IQORAdvancedImgProcSp* d) = 0;  // 16
    virtual void SplitChannelsRGBA(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c,
                                   IQORImageEditSp* d) = 0;  // 17
    virtual void FromChannelsRGBA(IQORAdvancedImgProcSp* a, IQORAdvancedImgProcSp* b, IQORAdvancedImgProcSp* c,
                                  IQORAdvancedImgProcSp* d) = 0;  // 18
    virtual void FromChannelsRGBA(IQORImageEditSp* a, IQORImageEditSp* b, IQORImageEditSp* c,
                                  IQORImageEditSp* d) = 0;  // 19
    virtual void FloodFill(int a, int b, int c, int d, int e, int f) = 0;  // 20
    // The table is a pair of arrays that belong together, levels and the values assigned to them.
    virtual void LookUpTable8Bit(IQORImageEditSp* source, const CArraySimple<qlong>& levels,
                                 const CArraySimple<qlong>& values, int mode) = 0;  // 21
    virtual void LookUpTable8Bit(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& levels,
                                 const CArraySimple<qlong>& values, int mode) = 0;  // 22
    // One pair of arrays for each of three channels, passed interleaved: levels, then values. All
    // six have the same type, so swapped arguments compile and give wrong colours.
    virtual void LookUpTable(IQORImageEditSp* source, const CArraySimple<qlong>& levels1,
                             const CArraySimple<qlong>& values1, const CArraySimple<qlong>& levels2,
                             const CArraySimple<qlong>& values2, const CArraySimple<qlong>& levels3,
                             const CArraySimple<qlong>& values3, int mode) = 0;  // 23
    virtual void LookUpTable(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& levels1,
                             const CArraySimple<qlong>& values1, const CArraySimple<qlong>& levels2,
                             const CArraySimple<qlong>& values2, const CArraySimple<qlong>& levels3,
                             const CArraySimple<qlong>& values3, int mode) = 0;  // 24
    // Erosion and dilation do not undo each other: a single bright pixel vanishes under Erode, and
    // a following Dilate has nothing left to grow it from.
    virtual void Erode() = 0;                                                                   // 25
    virtual void Dilate() = 0;                                                                  // 26
    // The mask is a flat array, so its shape comes only from width and height: 15 entries can be
    // read as 5 by 3 or as 3 by 5. The entries must match width times height.
    virtual void ErodeEx(const CArraySimple<qlong>& mask, int width, int height) = 0;           // 27
    virtual void DilateEx(const CArraySimple<qlong>& mask, int width, int height) = 0;          // 28
    // Scales each colour by alpha / 255: 200 at alpha 128 becomes about 100. A second call would
    // scale again, to about 50, and nothing in this interface tells whether the pixels are already
    // premultiplied, so the caller has to keep track.
    virtual void AlphaPremultiply() = 0;                                                        // 29
    virtual void AlphaPremultiplyWithConstant(int value) = 0;                                   // 30
    // Sets one alpha for the whole image, where ApplyAlphaChannel below takes it from a source
    // image.
    virtual void ApplyAlphaChannelConstant(int value) = 0;                                      // 31
    virtual void ApplyAlphaChannel(IQORAdvancedImgProcSp* source) = 0;                          // 32
    // The order of the two images matters, since laying one picture over another is not
    // symmetrical.
    virtual void AlphaOverlay(IQORAdvancedImgProcSp* first, IQORAdvancedImgProcSp* second, int mode) = 0;  // 33
    virtual void AlphaOverlay(IQORImageEditSp* first, IQORImageEditSp* second, int mode) = 0;              // 34
    // Each alpha follows its own image in the argument list.
    virtual void AlphaOverlayWithConstant(IQORAdvancedImgProcSp* first, int firstAlpha, IQORAdvancedImgProcSp* second,
                                          int secondAlpha, int mode) = 0;  // 35
    virtual void AlphaOverlayWithConstant(IQORImageEditSp* first, int firstAlpha, IQORImageEditSp* second,
                                          int secondAlpha, int mode) = 0;  // 36
    // The array gives the new order of the channels. A reversing order turns 10, 20, 30 into 30,
    // 20, 10 and undoes itself when applied again; an order that rotates three channels has to be
    // applied three times to come back.
    virtual void SwapChannels(IQORAdvancedImgProcSp* source, const CArraySimple<qlong>& order) = 0;  // 37
    virtual void SwapChannels(IQORImageEditSp* source, const CArraySimple<qlong>& order) = 0;        // 38

protected:
    ~IQORAIPImageProcessingCpp() = default;
};

// Unlike the operation groups this interface is reference counted. Hold a reference to it for as
// long as a pointer from one of its group getters is in use.
class IQORAdvancedImgProcSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = 62;

    // Numbering starts at 3 because the reference-counting operations of the base take the first
    // three places.
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;              // 3
    virtual CQORAdvancedImgProc* GetAdvancedImgProcCpp() = 0;        // 4
    // An integer as wide as a pointer, so a handle fits in 32-bit and 64-bit builds alike.
    virtual intptr_t GetHandle() = 0;                                // 5
    virtual Platform::HINSTANCE GetInstanceHandle() = 0;             // 6
    virtual void SetInstanceHandle(Platform::HINSTANCE instance) = 0;  // 7
    virtual void AddObject(void* object) = 0;                        // 8
    virtual void RemoveObject(void* object) = 0;                     // 9
    // The reserved methods hold places 10 to 12, which keeps Create at 13; removing one would
    // shift all that follow. They have empty bodies, so an implementing class need not define
    // them.
    virtual void Reserved10() {}                                     // 10
    virtual void Reserved11() {}                                     // 11
    virtual void Reserved12() {}                                     // 12
    virtual void Create(int width, int height, int bitsPerPixel) = 0;  // 13
    // The memory stays the caller's: it must remain valid while the object uses it, and the caller
    // frees it afterwards.
    virtual void AttachNoFree(void* pixels, int size, int width, int height, int bitsPerPixel) = 0;  // 14
    // For rows longer than their pixels. 101 pixels at 24 bits take 303 bytes, but a bitmap row
    // padded to a multiple of four takes 304; 50 such rows are 15200 bytes, not 15150, and a wrong
    // row length slants the picture.
    virtual void AttachNoFreeEx(void* pixels, int size, int width, int height, int bitsPerPixel,
                                int rowBytes) = 0;  // 15
    virtual void Clear() = 0;                                        // 16
    virtual void AttachImage() = 0;                                  // 17
    virtual std::string GetVersion() = 0;                            // 18
    virtual std::string GetProcessorDetected() = 0;                  // 19
    virtual std::string GetProcessorCodeUsed() = 0;                  // 20
    virtual std::string GetProcessorDetails() = 0;                   // 21
    virtual IQORAIPArithmeticCpp* GetArithmetic() = 0;               // 22
    virtual IQORAIPLogicCpp* GetLogic() = 0;                         // 23
    virtual IQORAIPColorConversionCpp* GetColorConversion() = 0;     // 24
    virtual IQORAIPTransformationCpp* GetTransformation() = 0;       // 25
    virtual IQORAIPFilterCpp* GetFilter() = 0;                       // 26
    virtual IQORAIPImageProcessingCpp* GetImageProcessing() = 0;     // 27
    virtual IQORAIPThresholdingCpp* GetThresholding() = 0;           // 28
    virtual int GetScaleFactor() = 0;                                // 29
    virtual void SetScaleFactor(int factor) = 0;                     // 30
    virtual int GetWidth() = 0;                                      // 31
    virtual int GetHeight() = 0;                                     // 32
    virtual int GetBitsPerPixel() = 0;                               // 33
    // Use this to step from row to row, not the width times the bytes of a pixel, which misses any
    // padding.
    virtual int GetWidthBytes() = 0;                                 // 34
    virtual int GetImageSizeInBytes() = 0;                           // 35
    // The address as an integer, to be cast before use. With 304 bytes a row at 24 bits, pixel 10
    // of row 2 starts at 2 * 304 + 10 * 3 = 638 bytes. Ask again after Create, Clear or an attach,
    // since the object may then have other memory.
    virtual intptr_t GetImageMemory() = 0;                           // 36

protected:
    // Protected so that the object ends through Release and not through delete on this interface.
    ~IQORAdvancedImgProcSp() = default;
};

}  // namespace QOR
