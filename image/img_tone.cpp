// CQORImg's tone and colour operations: brightness and contrast, inversion, look-up
// tables, HSV, black and white, colour replacement, histograms and levels,
// gradation tables, multi-tone inks, the adaptive threshold and the reduction of
// 16-bit samples.
//
// Kernels that report progress run through RunInPlace, so a cancel leaves the
// pixels as they were; palette operations work on a copy that replaces the palette
// only after success.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/library_context.h"
#include "foundation/text_exception.h"
#include "image/img_layout_error.h"
#include "image/img_run_in_place.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "raster/gradation_curve.h"
#include "raster/histogram_set.h"
#include "raster/img_util.h"

namespace QOR {

namespace {

const char* const kBrightnessError = "Error adjusting brightness/contrast of the Image! ";
const char* const kBrightnessPaletteError = "Error adjusting brightness/contrast of the color palette! ";
const char* const kInvalidParameterText = "Invalid Parameter!";

// A palette operation on a copy of the entries: the image's palette changes, by
// its one road, only when kernel(entries, count) succeeds.
template <typename Kernel>
void ChangePalette(CQORImgBase& image, CImgUtil& util, const char* message, Kernel kernel) {
    // The kernel writes to this copy, so when the throw below leaves the function, the copy is
    // discarded and the image still has its old entries. Kernels return 0 for failure and anything
    // else for success.
    CImgPalette copy(image.GetPalette());
    const int result = kernel(copy.GetEntries(), copy.GetCount());
    if (result == 0) ThrowTextExceptionFormat("%s%s", message, util.GetErrorText().GetText());
    image.WritePalette([&](CImgPalette& palette) { palette.Swap(copy); });
}

}  // namespace

void CQORImg::AdjustBrightnessContrast(double brightness, double contrast) {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // The arguments are percentages: a brightness of 25 reaches every kernel as 0.25 and a
    // contrast of -50 as -0.5.
    const double b = brightness / 100.0, c = contrast / 100.0;
    const int width = width_, height = height_;
    switch (bitsPerPixel_) {
        case qorBpp1: ThrowTextException("Requires 8bpp or 24bpp Images! Please convert it to 24bpp format.");
        case qorBpp8:
            // An 8-bit pixel is an index. Only on a gray ramp is that index also a brightness, so
            // that arithmetic on the pixels makes sense. With other palettes the same change goes
            // to the entries and the pixels keep their indexes.
            if (palette_.IsGrayRamp()) {
                RunInPlace(util, kBrightnessError,
                           [&](BYTE* pixels) { return util.BrightnessContrast8(pixels, width, height, b, c); });
            } else {
                ChangePalette(*this, util, kBrightnessPaletteError, [&](RGBQUAD* entries, int count) {
                    return util.BrightnessContrastPalette(entries, count, b, c);
                });
            }
            break;
        case qorBpp16:
            RunInPlace(util, kBrightnessError,
                       [&](BYTE* pixels) { return util.BrightnessContrast16(pixels, width, height, b, c); });
            break;
        case qorBpp24:
            RunInPlace(util, kBrightnessError,
                       [&](BYTE* pixels) { return util.BrightnessContrast24(pixels, width, height, b, c); });
            break;
        case qorBpp48:
            RunInPlace(util, kBrightnessError,
                       [&](BYTE* pixels) { return util.BrightnessContrast48(pixels, width, height, b, c); });
            break;
        default: ThrowTextException("Error");
    }
    InvalidateCaches();
    // Reached only when nothing above threw, because every failure leaves through an exception. A
    // new branch that breaks out of the switch without changing anything would still be captured
    // here.
    snapshot.Capture();
}

void CQORImg::Invert() {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // The inversion kernels get the row length in bytes, not the width in pixels. One call can
    // therefore serve one byte a pixel as well as three, and whole bytes of a 1-bit row.
    const int widthBytes = widthBytes_, height = height_;
    switch (bitsPerPixel_) {
        case qorBpp1:
            RunInPlace(util, "Error inverting Image! ",
                       [&](BYTE* pixels) { return util.Invert1Bit(pixels, widthBytes, height); });
            break;
        case qorBpp8:
            // A gray ramp falls through to the 24-bit case, where the pixel bytes themselves are
            // inverted. For any other palette, inverted indexes would pick unrelated colours.
            if (!palette_.IsGrayRamp()) {
                // A colour palette: its colours are inverted, as the 24-bit pixels
                // of the same colours would be; the indexes stay.
                ChangePalette(*this, util, "Error inverting Image! ", [&](RGBQUAD* entries, int count) {
                    // Each colour channel is mirrored within 0 to 255, so a blue of 200 becomes
                    // 55, and a second call restores it. The reserved byte is carried over
                    // unchanged.
                    for (int i = 0; i < count; ++i)
                        entries[i] = RGBQUAD{static_cast<BYTE>(255 - entries[i].rgbBlue),
                                             static_cast<BYTE>(255 - entries[i].rgbGreen),
                                             static_cast<BYTE>(255 - entries[i].rgbRed), entries[i].rgbReserved};
                    // This loop cannot fail, and ChangePalette would take a 0 as an error and
                    // throw the new entries away.
                    return 1;
                });
                break;
            }
            [[fallthrough]];
        case qorBpp24: {
            // No progress: nothing can stop it half way, so no copy.
            CValuesChange values(*this);
            // Inverting 8-bit pixels turns index 10 into 245, so a transparency recorded by index
            // would then name the wrong pixels. That is why the CValuesChange is built first: it
            // writes such transparency into a mask while the old indexes are still there.
            CheckKernelResult(util, util.Invert(GetImageMemory(), widthBytes, height), "Error inverting Image! ");
            // Must follow the check of the kernel's result. It keeps the mask and drops the
            // palette's transparency properties. If the check throws instead, the mask made for
            // this call is removed again and the properties stay.
            values.Done();
            break;
        }
        default: ThrowLayoutRefused("invert", bitsPerPixel_);
    }
    InvalidateCaches();
    snapshot.Capture();
}

// Works on the entries whatever the pixels hold, so the test is for palette entries and not for a
// valid image or a bit depth. An image without entries returns unchanged. The kernel takes the
// count before the entries, the reverse of the other palette kernels.
void CQORImg::InvertPalette() {
    CImgUtil& util = *GetImgUtil();
    if (palette_.GetCount() <= 0) return;
    ChangePalette(*this, util, "Error inverting Palette! ",
                  [&](RGBQUAD* entries, int count) { return util.InvertPalette(count, entries); });
}

void CQORImg::ApplyLookUpTable(const BYTE* table) {
    CImgUtil& util = *GetImgUtil();
    // Cleared before the validity test, so a call on an invalid image also leaves no earlier error
    // text behind.
    SetErrorText("");
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    const int width = width_, height = height_;
    // A generic lambda, because each kernel passed in is a closure of its own type. It gives the
    // gray and the 24-bit path the same fixed message on failure.
    auto run = [&](auto kernel) {
        try {
            RunInPlace(util, "", kernel);
        } catch (const CTextException&) {
            // The kernel's reason is not part of this message.
            ThrowTextException("Can't apply LookUpTable!");
        }
    };
    switch (bitsPerPixel_) {
        case qorBpp8:
            if (palette_.IsGrayRamp()) {
                run([&](BYTE* pixels) { return util.ApplyLut(pixels, width, height, table); });
            } else {
                // A colour palette: the table goes to each channel of every entry, as
                // it would to the 24-bit pixels.
                ChangePalette(*this, util, "", [&](RGBQUAD* entries, int count) {
                    // An empty palette counts as success and the kernel is not called for it. The
                    // bool becomes the 1 or 0 that ChangePalette tests.
                    return count <= 0 || util.ApplyLutPalette(entries, count, 7, table);
                });
            }
            break;
        case qorBpp24:
            run([&](BYTE* pixels) { return util.ApplyLutChannels(pixels, width, height, 7, table); });
            break;
        default: ThrowTextException("Requires 8bpp or 24bpp Images! Please convert it to 24bpp format.");
    }
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::AdjustHSV(int hue, int saturation, int value) {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // Even a gray 8-bit image is refused here, unlike in the brightness and look-up table
    // operations, since the only kernel works on 24-bit pixels. Depths that are neither palette
    // nor 24-bit get the plain message of the next line.
    if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp8)
        ThrowTextException("Requires 24bpp Images! Please convert it to 24bpp format.");
    if (bitsPerPixel_ != qorBpp24) ThrowTextException("Error");
    const int width = width_, height = height_;
    RunInPlace(util, "Error adjusting HSV! ",
               [&](BYTE* pixels) { return util.AdjustHsv(pixels, width, height, hue, saturation, value); });
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::ConvertToBlackWhite() {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    if (bitsPerPixel_ == qorBpp1) ThrowTextException("Requires 8bpp or 24bpp Images!");
    if (bitsPerPixel_ != qorBpp8 && bitsPerPixel_ != qorBpp24) ThrowTextException("Error");
    // The comparison is stored as an int, 1 for 24-bit and 0 for 8-bit, and tells the one
    // threshold kernel which of the two layouts it is given.
    const int width = width_, height = height_, is24Bit = bitsPerPixel_ == qorBpp24;
    if (bitsPerPixel_ == qorBpp8 && !palette_.IsGrayRamp()) {
        // A colour palette: its colours, as the 24-bit pixels of the same colours
        // would be (white stays, every other colour becomes black); the indexes stay.
        ChangePalette(*this, util, "Error converting to Black/White! ", [&](RGBQUAD* entries, int count) {
            for (int i = 0; i < count; ++i) {
                // All three channels must be exactly 255. An entry of 255, 255, 254 is already
                // black, so nearly white colours do not survive.
                const bool white = entries[i].rgbRed == 255 && entries[i].rgbGreen == 255 && entries[i].rgbBlue == 255;
                const BYTE v = white ? 255 : 0;
                entries[i] = RGBQUAD{v, v, v, entries[i].rgbReserved};
            }
            return 1;
        });
    } else {
        RunInPlace(util, "Error converting to Black/White! ",
                   [&](BYTE* pixels) { return util.ThresholdBlackWhite(pixels, width, height, is24Bit); });
    }
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::ReplaceColor(COLORREF colour, COLORREF newColour, int tolerance, int replaceOthers,
                           COLORREF otherColour) {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    // Replacement is by colour value and has no palette variant, so 8-bit images are refused
    // whether their palette is gray or not.
    if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp8) ThrowTextException("Requires 24bpp Images!");
    if (bitsPerPixel_ != qorBpp24) ThrowTextException("Error");
    const int width = width_, height = height_;
    // A negative tolerance would read as an enormous unsigned one and match every
    // pixel; it means "exactly".
    const unsigned limit = tolerance > 0 ? static_cast<unsigned>(tolerance) : 0;
    RunInPlace(util, "Error replacing color! ", [&](BYTE* pixels) {
        return util.ReplaceColor(pixels, width, height, colour, newColour, limit, replaceOthers, otherColour);
    });
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::GetHistogram(CArraySimple<qlong>& luminance, CArraySimple<qlong>& red, CArraySimple<qlong>& green,
                           CArraySimple<qlong>& blue, int* entryCount) {
    CImgUtil& util = *GetImgUtil();
    // The outputs are emptied before any check, so a caller who catches an exception from here
    // finds empty arrays and a count of 0, not the results of an earlier call.
    for (CArraySimple<qlong>* array : {&luminance, &red, &green, &blue}) array->SetSize(0);
    if (entryCount != nullptr) *entryCount = 0;
    int count;
    switch (bitsPerPixel_) {
        case qorBpp1: ThrowTextException("Requires 8bpp or 24bpp Image!");
        case qorBpp8:
        case qorBpp24: count = 256; break;
        case qorBpp16:
        // One counter for each value a sample can have: 256 for 8 bits and 65536 for 16 bits,
        // whether a pixel has one channel or three.
        case qorBpp48: count = 65536; break;
        default: ThrowTextException("Error");
    }
    // A colour palette is counted by its colours, as its 24-bit conversion would be.
    const bool palette = bitsPerPixel_ == qorBpp8 && !palette_.IsGrayRamp();
    // For gray layouts red, green and blue keep the size 0 given above, and only luminance is
    // filled. Readers of the result must not index the colour arrays before looking at their size.
    const bool colour = bitsPerPixel_ == qorBpp24 || bitsPerPixel_ == qorBpp48 || palette;
    luminance.SetSize(count);
    if (colour)
        for (CArraySimple<qlong>* array : {&red, &green, &blue}) array->SetSize(count);
    // The kernels only count, so they read the image's own memory directly, without the copy or
    // the change snapshot that the editing methods use.
    const BYTE* pixels = GetImageMemory();
    int result;
    switch (bitsPerPixel_) {
        case qorBpp8:
            result = palette ? util.HistogramPalette(pixels, width_, height_, palette_.GetEntries(), palette_.GetCount(),
                                                     luminance.GetData(), red.GetData(), green.GetData(),
                                                     blue.GetData())
                             : util.Histogram8(pixels, width_, height_, luminance.GetData());
            break;
        case qorBpp16: result = util.Histogram16(pixels, width_, height_, luminance.GetData()); break;
        case qorBpp24:
            result = util.Histogram24(pixels, width_, height_, luminance.GetData(), red.GetData(), green.GetData(),
                                      blue.GetData(), 1);
            break;
        // Only 48-bit images get here: the first switch has already thrown for every depth not
        // handled in either of them.
        default:
            result = util.Histogram48(pixels, width_, height_, luminance.GetData(), red.GetData(), green.GetData(),
                                      blue.GetData(), 1);
            break;
    }
    // The arrays have their full size by now and may hold partial counts, so they are emptied
    // again before the throw.
    if (result == 0) {
        for (CArraySimple<qlong>* array : {&luminance, &red, &green, &blue}) array->SetSize(0);
        ThrowTextException(util.GetErrorText().GetText());
    }
    // Set last, so a count other than 0 means that the histogram is complete.
    if (entryCount != nullptr) *entryCount = count;
}

// Turns curve points given in percent into a table of levels. The points array is rewritten in
// place, so passing the same array again would scale it twice: 50 becomes 127, and a second pass
// would make that 323 and clamp it to 255.
void CQORImg::BuildGradationTable(int* points, int pointCount, int* table, int tableSize, int bezier) {
    // One point has no position on the curve and would divide by zero.
    if (points == nullptr || table == nullptr || pointCount < 2 || tableSize <= 0)
        ThrowTextException(kInvalidParameterText);
    for (int i = 0; i < pointCount; ++i) {
        // -1 marks an entry without a value and must reach the curve unchanged. Scaled like the
        // others it would become -2 and be clamped to 0, a real level.
        if (points[i] == -1) continue;
        // 50 percent gives 127.5 and is cut to 127, 100 gives 255, and 150 gives 382, which the
        // next line limits to 255.
        const double level = std::trunc(points[i] / 100.0 * 255.0);
        points[i] = static_cast<int>(std::max(std::min(level, 255.0), 0.0));
    }
    CGradationCurve curve;
    if (bezier != 0)
        curve.BuildBezier(points, pointCount, table, tableSize);
    else
        curve.BuildLinear(points, pointCount, table, tableSize);
    // A computed curve may leave the range of a level, so its values are limited to 0 to 255.
    // Entries of -1 keep their meaning here too.
    for (int i = 0; i < tableSize; ++i)
        if (table[i] != -1) table[i] = std::max(std::min(table[i], 255), 0);
    // Done after the clamping, as the last step: what the curve wrote at index 0 ends up at
    // tableSize - 1, and callers read the table in that reversed order.
    std::reverse(table, table + tableSize);
}

void CQORImg::ApplyMultitone(const std::vector<int>& curve1, COLORREF colour1, const std::vector<int>& curve2,
                             COLORREF colour2, const std::vector<int>& curve3, COLORREF colour3,
                             const std::vector<int>& curve4, COLORREF colour4) {
    CImgUtil& util = *GetImgUtil();
    if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp8) ThrowTextException("Requires 24bpp Image!");
    if (bitsPerPixel_ != qorBpp24) ThrowTextException("Error");
    // The kernel clamps the curves it is given: it gets copies, checked for length.
    const std::vector<int>* curves[4] = {&curve1, &curve2, &curve3, &curve4};
    std::vector<int> copies[4];
    int* inks[4] = {};
    // The first empty curve ends the list. With curve1 and curve3 filled but curve2 empty, only
    // curve1 is used, and the other three pointers reach the kernel as null.
    for (int k = 0; k < 4 && !curves[k]->empty(); ++k) {
        // A curve needs one entry for each of the 256 levels of an 8-bit channel. The test comes
        // before the snapshot and the kernel, so a wrong length changes nothing.
        if (curves[k]->size() != 256) ThrowTextException(kInvalidParameterText);
        copies[k] = *curves[k];
        // The pointer refers to the buffer in copies, so copies must not be resized and has to
        // live until RunInPlace returns.
        inks[k] = copies[k].data();
    }
    CImgChangeSnapshot snapshot(*this);
    const int width = width_, height = height_;
    RunInPlace(util, "", [&](BYTE* pixels) {
        return util.MultiTone24(pixels, width, height, inks[0], colour1, inks[1], colour2, inks[2], colour3, inks[3],
                                colour4);
    });
    InvalidateCaches();
    snapshot.Capture();
}

// Shared body of StretchHistogram and AutoLevels, which differ only in their kernels and one
// message. The array order is fixed as 8, 16, 24 and 48 bits. A list in another order would still
// compile, but would hand pixels to a kernel for a different layout.
void CQORImg::ApplyLevelsKernel(const LevelsKernel (&kernels)[4], PaletteLevelsKernel paletteKernel,
                                const char* otherLayoutText, double low, double high) {
    CImgUtil& util = *GetImgUtil();
    if (bitsPerPixel_ == qorBpp1) ThrowTextException("Requires 8bpp grayscale or 24bpp Image!");
    LevelsKernel kernel;
    switch (bitsPerPixel_) {
        case qorBpp8: kernel = kernels[0]; break;
        case qorBpp16: kernel = kernels[1]; break;
        case qorBpp24: kernel = kernels[2]; break;
        case qorBpp48: kernel = kernels[3]; break;
        default: ThrowTextException(otherLayoutText);
    }
    // An invalid image is an error here, whereas the brightness, inversion and HSV methods simply
    // return.
    if (!IsValid()) ThrowTextException(kInvalidParameterText);
    CImgChangeSnapshot snapshot(*this);
    const int width = width_, height = height_;
    if (bitsPerPixel_ == qorBpp8 && !palette_.IsGrayRamp()) {
        // A colour palette: the levels of its colours, applied to its entries.
        ChangePalette(*this, util, "", [&](RGBQUAD* entries, int count) {
            // The kernel is given the pixels along with the entries, but the result goes to the
            // copied entries, so the indexes stay as they are. The 8-bit kernel chosen above is
            // not used on this path.
            return (util.*paletteKernel)(GetImageMemory(), width, height, entries, count, low, high);
        });
    } else {
        RunInPlace(util, "", [&](BYTE* pixels) { return (util.*kernel)(pixels, width, height, low, high); });
    }
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::StretchHistogram(double low, double high) {
    static constexpr LevelsKernel kKernels[4] = {&CImgUtil::HistogramStretch8, &CImgUtil::HistogramStretch16,
                                                 &CImgUtil::HistogramStretch24, &CImgUtil::HistogramStretch48};
    ApplyLevelsKernel(kKernels, &CImgUtil::HistogramStretchPalette, "Invalid colorformat!", low, high);
}

void CQORImg::AutoLevels(double low, double high) {
    static constexpr LevelsKernel kKernels[4] = {&CImgUtil::AutoLevels8, &CImgUtil::AutoLevels16,
                                                 &CImgUtil::AutoLevels24, &CImgUtil::AutoLevels48};
    ApplyLevelsKernel(kKernels, &CImgUtil::AutoLevelsPalette, "Error", low, high);
}

void CQORImg::AdaptiveThreshold(int windowWidth, int windowHeight, int offset) {
    CImgUtil& util = *GetImgUtil();
    if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp24) ThrowTextException("Requires 8bpp grayscale Image!");
    if (bitsPerPixel_ != qorBpp8) ThrowTextException("Error");
    if (!IsValid()) ThrowTextException(kInvalidParameterText);
    CImgChangeSnapshot snapshot(*this);
    // Both holders live until the end of the method, so memory placed in them stays valid while
    // the kernel reads grey and writes block.
    CGlobalMemory levels, block;
    const BYTE* grey = GetGreyLevels(util, levels, "");
    // The result needs a block of its own. Each pixel is compared with its surrounding window, and
    // writing in place would mix finished black and white values into the windows of later pixels.
    AllocPixelBlock(block, width_, height_, qorBpp8, "");
    CheckKernelResult(util,
                      util.AdaptiveThreshold(grey, width_, height_, windowWidth, windowHeight, offset,
                                             static_cast<BYTE*>(block.GetData())),
                      "");
    // The image is touched only from here on, after the kernel's result was checked. The gray ramp
    // follows the new values, because the old palette still belonged to the old indexes until this
    // line.
    ReplaceValues(block, width_, height_, qorBpp8);
    // The grey levels of a colour palette were thresholded: black and white.
    palette_.SetGrayRamp();
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::ScaleHdrToBits(int bitsPerSample) {
    if (bitsPerSample < 1 || bitsPerSample > 16)
        ThrowTextException("Invalid BitsPerSample value! BitsPerSample ranges from 1 to 16.");
    // The distance from the samples' depth to 16 bits. 12-bit samples give 4, so the largest,
    // 4095, becomes 65520, whose high byte is 255. Samples that already fill 16 bits give 0.
    const int shift = 16 - bitsPerSample;
    CImgChangeSnapshot snapshot(*this);
    try {
        if (bitsPerPixel_ != qorBpp16 && bitsPerPixel_ != qorBpp48)
            ThrowTextException("Requires High Dynamic Range (HDR) imagedata!");
        // The advanced library scales the samples to full 16 bits and keeps their
        // high bytes. It works on a copy, so a failure leaves the image as it was.
        CQORImg samples;
        CopyImageTo(samples);
        // The pointer belongs to samples, which must therefore stay in scope until HDRScaleDown
        // has read from it.
        IQORAdvancedImgProcSp* source = samples.GetAdvancedImgProc(1);
        source->GetLogic()->Scale(shift, shift, shift, 1);
        CQORImg reduced;
        // The target has the same width and height and half the depth: 16-bit gray becomes 8-bit
        // and 48-bit colour becomes 24-bit.
        if (reduced.Create(width_, height_, bitsPerPixel_ == qorBpp16 ? qorBpp8 : qorBpp24) != 1)
            ThrowTextException("Error");
        // Passing 1 binds the helper to the memory of reduced, just created above, so the result
        // is written straight into that image.
        reduced.GetAdvancedImgProc(1)->GetColorConversion()->HDRScaleDown(source);
        TakeReducedPixels(reduced);
    } catch (const CTextException& e) {
        // Errors thrown inside the block, including the one about the layout, come out behind this
        // common prefix.
        ThrowTextExceptionFormat("Error in scaling down! %s", e.GetText());
    } catch (...) {
        ThrowTextException("Error in scaling down!");
    }
}

// Moves the pixels of reduced into this image without copying them, which leaves reduced without
// pixels. The block is described with this image's own width and height, so reduced must have the
// same size.
void CQORImg::TakeReducedPixels(CQORImg& reduced) {
    CGlobalMemory block;
    block.Attach(reduced.DetachImageMemory());
    const int bits = reduced.GetBitsPerPixel();
    ReplacePixels(block, width_, height_, bits);
    // The 8-bit samples are now gray levels, and the ramp makes each index stand for its own
    // level.
    if (bits == qorBpp8) palette_.SetGrayRamp();
    InvalidateCaches();
}

// The helper is made on first use and then reused. It borrows the image's memory and does not free
// it, so after the pixels have been replaced a caller must pass 1 again to bind it to the new
// block. With 0 it keeps its earlier binding.
IQORAdvancedImgProcSp* CQORImg::GetAdvancedImgProc(int attach) {
    if (advancedImgProc_.Get() == nullptr) advancedImgProc_ = CImgUtil::MakeAdvancedImgProc(0);
    if (attach != 0)
        advancedImgProc_->AttachNoFree(GetImageMemory(), GetImageSizeInBytes(), width_, height_, bitsPerPixel_);
    return advancedImgProc_.Get();
}

void CQORImg::ScaleHdrToRange(int low, int high) {
    CImgUtil& util = *GetImgUtil();
    int (CImgUtil::*kernel)(BYTE*, int, int, int, int);
    switch (bitsPerPixel_) {
        case qorBpp16: kernel = &CImgUtil::ScaleToRange16; break;
        case qorBpp48: kernel = &CImgUtil::ScaleToRange48; break;
        default: ThrowTextException("Requires High Dynamic Range (HDR) imagedata!");
    }
    if (!IsValid()) ThrowTextExceptionFormat("Can't scale to range %d - %d!", low, high);
    // The samples are stretched in a copy, which becomes the image's pixels only
    // when the reduction to 8 bits per sample succeeded on it.
    CGlobalMemory copy;
    copy.Alloc(Platform::GMEM_FIXED, imageSize_);
    memcpy(copy.GetData(), GetImageMemory(), static_cast<size_t>(imageSize_));
    const int result = (util.*kernel)(static_cast<BYTE*>(copy.GetData()), width_, height_, low, high);
    // A cancelled run is treated as a failure even if the kernel returned success. Only the copy
    // was written, so the image is still unchanged.
    if (result == 0 || util.IsCanceled()) ThrowTextExceptionFormat("Can't scale to range %d - %d!", low, high);
    CQORImg scaled;
    scaled.Attach(copy, imageSize_, width_, height_, bitsPerPixel_);
    // The stretched samples use the 16-bit scale, so the shift is 0 and the high byte of each is
    // kept: 51200 becomes 200. Afterwards scaled is itself an 8- or 24-bit image, ready for
    // TakeReducedPixels.
    scaled.ScaleHdrToBits(16);
    CImgChangeSnapshot snapshot(*this);
    TakeReducedPixels(scaled);
}

// Takes the range from the image's own histogram and passes it to ScaleHdrToRange. 8- and 24-bit
// images pass the counting step and are refused only there. For 16-bit gray the three colour
// arrays are empty and luminance alone carries counts.
void CQORImg::AutoScaleHdr() {
    CArraySimple<qlong> luminance, red, green, blue;
    int count = 0;
    GetHistogram(luminance, red, green, blue, &count);
    const CHistogramSet set(luminance.GetData(), red.GetData(), green.GetData(), blue.GetData(), count);
    int low, high;
    set.GetLevels(&low, &high);
    ScaleHdrToRange(low, high);
}

}  // namespace QOR
