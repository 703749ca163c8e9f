/*
 * Turns one list of library calls into whatever code the including file needs, and emits nothing
 * by itself. A user defines a macro of four parameters and passes its name to the list, which
 * applies it once per row; the parameter list then serves a declaration or a function pointer
 * type, and the argument list serves a call that forwards the same values. Both sides of the
 * library boundary have to be rebuilt after a row changes, because a C export name carries no
 * argument types and a stale side would still bind by name. The separate pointer type at the end
 * is kept in step by hand.
 */
#pragma once
// The exports of the advanced image processing library, QORAIPAP50.DLL: each is
// "QORAIP_" followed by the operation's name, with these C signatures. The loader's
// binding functions (CAipDynDll) and the library itself are both written from this
// one table, so the two sides cannot disagree on an argument.
//
// Conventions: h is the library object's handle (a small table index); the other
// handles name further library objects (sources, masks, channel images). Pixel
// addresses and the image-memory getter are pointer-sized. An array goes with the
// count of its elements, so the library never reads past what the caller holds.
// Every export except the two that make and free a handle answers 0 on success;
// after another answer "GetError" gives the text. "LookUpTable" (fifteen
// arguments) is bound by its only caller and is not in the table.
//
// X(name, result type, parameter list, argument list)

#include <cstdint>

// Parentheses around the last two items let their commas pass as one macro argument each. With
// X(n, r, p, a) defined as r QORAIP_##n p; the Invert row becomes int32_t QORAIP_Invert(int32_t
// h);. An argument list must repeat its parameters' names in the same order, since many neighbours
// are int32_t and a swap would still compile. Two rows differ in shape: CreateCQORAdvancedImgProc
// takes no handle and has empty lists, and FreeCQORAdvancedImgProc returns void, so an expansion
// cannot store every result. Each line but the last needs its backslash, and a // comment inside
// would swallow the rows after it.
#define QOR_AIP_EXPORTS(X)                                                                                         \
    X(CreateCQORAdvancedImgProc, int32_t, (), ())                                                                  \
    X(FreeCQORAdvancedImgProc, void, (int32_t h), (h))                                                             \
    X(GetError, int32_t, (int32_t h, char* buffer), (h, buffer))                                                   \
    X(GetVersion, int32_t, (int32_t h, const char** text), (h, text))                                              \
    X(GetProcessorDetected, int32_t, (int32_t h, const char** text), (h, text))                                    \
    X(GetProcessorCodeUsed, int32_t, (int32_t h, const char** text), (h, text))                                    \
    X(GetProcessorDetails, int32_t, (int32_t h, const char** text), (h, text))                                     \
    X(GetScaleFactor, int32_t, (int32_t h, int32_t* value), (h, value))                                            \
    X(SetScaleFactor, int32_t, (int32_t h, int32_t value), (h, value))                                             \
    X(GetWidth, int32_t, (int32_t h, int32_t* value), (h, value))                                                  \
    X(GetHeight, int32_t, (int32_t h, int32_t* value), (h, value))                                                 \
    X(GetBitsPerPixel, int32_t, (int32_t h, int32_t* value), (h, value))                                           \
    X(GetWidthBytes, int32_t, (int32_t h, int32_t* value), (h, value))                                             \
    X(GetImageSizeInBytes, int32_t, (int32_t h, int32_t* value), (h, value))                                       \
    X(GetImageMemory, int32_t, (int32_t h, intptr_t* value), (h, value))                                           \
    X(Create, int32_t, (int32_t h, int32_t width, int32_t height, int32_t bits), (h, width, height, bits))         \
    X(AttachNoFree, int32_t, (int32_t h, void* pixels, int32_t size, int32_t width, int32_t height, int32_t bits), \
      (h, pixels, size, width, height, bits))                                                                      \
    X(AttachNoFreeEx, int32_t,                                                                                     \
      (int32_t h, void* pixels, int32_t size, int32_t width, int32_t height, int32_t bits, int32_t rowBytes),      \
      (h, pixels, size, width, height, bits, rowBytes))                                                            \
    X(Clear, int32_t, (int32_t h), (h))                                                                            \
    X(Add, int32_t, (int32_t h, int32_t other), (h, other))                                                        \
    X(AddConstant, int32_t, (int32_t h, int32_t value), (h, value))                                                \
    X(Subtract, int32_t, (int32_t h, int32_t other), (h, other))                                                   \
    X(SubtractConstant, int32_t, (int32_t h, int32_t value), (h, value))                                           \
    X(Multiply, int32_t, (int32_t h, int32_t other), (h, other))                                                   \
    X(MultiplyConstant, int32_t, (int32_t h, int32_t value), (h, value))                                           \
    X(Divide, int32_t, (int32_t h, int32_t other), (h, other))                                                     \
    X(DivideConstant, int32_t, (int32_t h, int32_t value), (h, value))                                             \
    X(Difference, int32_t, (int32_t h, int32_t first, int32_t second), (h, first, second))                         \
    X(DifferenceConstant, int32_t, (int32_t h, int32_t source, int32_t value), (h, source, value))                 \
    X(And, int32_t, (int32_t h, int32_t other), (h, other))                                                        \
    X(AndConstant, int32_t, (int32_t h, int32_t value), (h, value))                                                \
    X(Or, int32_t, (int32_t h, int32_t other), (h, other))                                                         \
    X(OrConstant, int32_t, (int32_t h, int32_t value), (h, value))                                                 \
    X(Xor, int32_t, (int32_t h, int32_t other), (h, other))                                                        \
    X(XorConstant, int32_t, (int32_t h, int32_t value), (h, value))                                                \
    X(Invert, int32_t, (int32_t h), (h))                                                                           \
    X(Scale, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c, int32_t d), (h, a, b, c, d))                    \
    X(HDRScaleDown, int32_t, (int32_t h, int32_t source), (h, source))                                             \
    X(RGBtoCMY, int32_t, (int32_t h), (h))                                                                         \
    X(CMYtoRGB, int32_t, (int32_t h), (h))                                                                         \
    X(RGBtoYUV, int32_t, (int32_t h, int32_t source), (h, source))                                                 \
    X(YUVtoRGB, int32_t, (int32_t h, int32_t source), (h, source))                                                 \
    X(RGBtoXYZ, int32_t, (int32_t h, int32_t source), (h, source))                                                 \
    X(XYZtoRGB, int32_t, (int32_t h, int32_t source), (h, source))                                                 \
    X(RGBtoYCC, int32_t, (int32_t h, int32_t source), (h, source))                                                 \
    X(YCCtoRGB, int32_t, (int32_t h, int32_t source), (h, source))                                                 \
    X(Grayscale, int32_t, (int32_t h, int32_t source), (h, source))                                                \
    X(Grayscale8Bit, int32_t, (int32_t h, int32_t source), (h, source))                                            \
    X(GammaCorrection, int32_t, (int32_t h, int32_t value), (h, value))                                            \
    X(ConvertTo1Bit, int32_t, (int32_t h, int32_t source, int32_t value), (h, source, value))                      \
    X(ScaleToGray, int32_t, (int32_t h, int32_t source, int32_t value), (h, source, value))                        \
    X(RGBtoBGR, int32_t,                                                                                           \
      (int32_t h, const void* source, int32_t sourceStride, void* destination, int32_t destinationStride,          \
       int32_t width, int32_t height, int32_t flags),                                                              \
      (h, source, sourceStride, destination, destinationStride, width, height, flags))                             \
    X(RGBAtoBGRA, int32_t,                                                                                         \
      (int32_t h, const void* source, int32_t sourceStride, void* destination, int32_t destinationStride,          \
       int32_t width, int32_t height, int32_t flags),                                                              \
      (h, source, sourceStride, destination, destinationStride, width, height, flags))                             \
    X(ThresholdGT, int32_t, (int32_t h, int32_t value), (h, value))                                                \
    X(ThresholdLT, int32_t, (int32_t h, int32_t value), (h, value))                                                \
    X(ThresholdGTVal, int32_t, (int32_t h, int32_t threshold, int32_t value), (h, threshold, value))               \
    X(ThresholdLTVal, int32_t, (int32_t h, int32_t threshold, int32_t value), (h, threshold, value))               \
    X(ThresholdLTValGTVal, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c, int32_t d), (h, a, b, c, d))      \
    X(Filter, int32_t, (int32_t h, int32_t number, int32_t source), (h, number, source))                           \
    X(FilterUserDefined, int32_t,                                                                                  \
      (int32_t h, int32_t source, const int32_t* kernel, int32_t count, int32_t a, int32_t b, int32_t c, int32_t d, \
       int32_t e),                                                                                                 \
      (h, source, kernel, count, a, b, c, d, e))                                                                   \
    X(Antialias, int32_t, (int32_t h, int32_t source), (h, source))                                                \
    X(GetRoiForFilter, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c, int32_t* first, int32_t* second),     \
      (h, a, b, c, first, second))                                                                                 \
    X(GetRoiForFilterEx, int32_t,                                                                                  \
      (int32_t h, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t* first, int32_t* second),         \
      (h, a, b, c, d, e, first, second))                                                                           \
    X(GetFilterBorder, int32_t, (int32_t h, int32_t a, int32_t b, int32_t* first, int32_t* second),                \
      (h, a, b, first, second))                                                                                    \
    X(GetFilterBorderEx, int32_t,                                                                                  \
      (int32_t h, int32_t a, int32_t b, int32_t c, int32_t d, int32_t* first, int32_t* second),                    \
      (h, a, b, c, d, first, second))                                                                              \
    X(Resize, int32_t, (int32_t h, int32_t source, int32_t width, int32_t height, int32_t mode),                   \
      (h, source, width, height, mode))                                                                            \
    X(MirrorHorizontal, int32_t, (int32_t h), (h))                                                                 \
    X(MirrorVertical, int32_t, (int32_t h), (h))                                                                   \
    X(RotateBox, int32_t,                                                                                          \
      (int32_t h, int32_t source, double angle, double* left, double* top, double* right, double* bottom),         \
      (h, source, angle, left, top, right, bottom))                                                                \
    X(ShearBox, int32_t,                                                                                           \
      (int32_t h, int32_t source, double x, double y, double* left, double* top, double* right, double* bottom),   \
      (h, source, x, y, left, top, right, bottom))                                                                 \
    X(WarpPerspectiveBox, int32_t,                                                                                 \
      (int32_t h, int32_t source, const double* data, int32_t count, double* left, double* top, double* right,     \
       double* bottom),                                                                                            \
      (h, source, data, count, left, top, right, bottom))                                                          \
    X(WarpPerspectiveCoefficients, int32_t,                                                                        \
      (int32_t h, int32_t source, const double* data, int32_t count, double* result, int32_t resultCount),         \
      (h, source, data, count, result, resultCount))                                                               \
    X(Rotate, int32_t, (int32_t h, int32_t source, double angle, int32_t mode), (h, source, angle, mode))          \
    X(RotateFilled, int32_t, (int32_t h, int32_t source, double angle, int32_t mode, int32_t background),          \
      (h, source, angle, mode, background))                                                                        \
    X(RotateCenter, int32_t, (int32_t h, int32_t source, double angle, int32_t a, int32_t b, int32_t c),           \
      (h, source, angle, a, b, c))                                                                                 \
    X(Shear, int32_t, (int32_t h, int32_t source, double x, double y, int32_t mode), (h, source, x, y, mode))      \
    X(WarpPerspective, int32_t, (int32_t h, int32_t source, const double* data, int32_t count, int32_t mode),      \
      (h, source, data, count, mode))                                                                              \
    X(Fill, int32_t, (int32_t h, int32_t value), (h, value))                                                       \
    X(Copy, int32_t, (int32_t h, int32_t source), (h, source))                                                     \
    X(CopyWithMask, int32_t, (int32_t h, int32_t source, int32_t mask), (h, source, mask))                         \
    X(Crop, int32_t, (int32_t h, int32_t source, int32_t left, int32_t top, int32_t right, int32_t bottom),        \
      (h, source, left, top, right, bottom))                                                                       \
    X(CropTo, int32_t,                                                                                             \
      (int32_t h, int32_t source, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f),               \
      (h, source, a, b, c, d, e, f))                                                                               \
    X(CopyWithConstBorder, int32_t, (int32_t h, int32_t source, int32_t width, int32_t height, int32_t value),     \
      (h, source, width, height, value))                                                                           \
    X(CopyWithReplicateBorder, int32_t, (int32_t h, int32_t source, int32_t width, int32_t height),                \
      (h, source, width, height))                                                                                  \
    X(SplitChannels, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c), (h, a, b, c))                          \
    X(FromChannels, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c), (h, a, b, c))                           \
    X(SplitChannelsRGBA, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c, int32_t d), (h, a, b, c, d))        \
    X(FromChannelsRGBA, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c, int32_t d), (h, a, b, c, d))         \
    X(FloodFill, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f),           \
      (h, a, b, c, d, e, f))                                                                                       \
    X(LookUpTable8Bit, int32_t,                                                                                    \
      (int32_t h, int32_t source, const int32_t* levels, int32_t levelCount, const int32_t* values, int32_t count, \
       int32_t mode),                                                                                              \
      (h, source, levels, levelCount, values, count, mode))                                                        \
    X(Erode, int32_t, (int32_t h), (h))                                                                            \
    X(Dilate, int32_t, (int32_t h), (h))                                                                           \
    X(ErodeEx, int32_t, (int32_t h, const int32_t* mask, int32_t count, int32_t width, int32_t height),            \
      (h, mask, count, width, height))                                                                             \
    X(DilateEx, int32_t, (int32_t h, const int32_t* mask, int32_t count, int32_t width, int32_t height),           \
      (h, mask, count, width, height))                                                                             \
    X(AlphaPremultiply, int32_t, (int32_t h), (h))                                                                 \
    X(AlphaPremultiplyWithConstant, int32_t, (int32_t h, uint32_t value), (h, value))                              \
    X(AlphaOverlay, int32_t, (int32_t h, int32_t first, int32_t second, int32_t mode), (h, first, second, mode))   \
    X(AlphaOverlayWithConstant, int32_t,                                                                           \
      (int32_t h, int32_t first, uint32_t firstAlpha, int32_t second, uint32_t secondAlpha, int32_t mode),         \
      (h, first, firstAlpha, second, secondAlpha, mode))                                                           \
    X(ApplyAlphaChannelConstant, int32_t, (int32_t h, uint32_t value), (h, value))                                 \
    X(ApplyAlphaChannel, int32_t, (int32_t h, int32_t source), (h, source))                                        \
    X(SwapChannels, int32_t, (int32_t h, int32_t source, const int32_t* order, int32_t count),                     \
      (h, source, order, count))

// The export with fifteen arguments: per channel the levels and their count, the
// values and theirs.
using QORAIP_LookUpTableFunction = int32_t (*)(int32_t h, int32_t source, const int32_t* levels1,
                                               int32_t levelCount1, const int32_t* values1, int32_t count1,
                                               const int32_t* levels2, int32_t levelCount2,
                                               const int32_t* values2, int32_t count2, const int32_t* levels3,
                                               int32_t levelCount3, const int32_t* values3, int32_t count3,
                                               int32_t mode);
