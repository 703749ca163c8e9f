#pragma once
// CQORImg: the image container. A CQORImgBase pixel store plus everything that
// loading, saving and the one-call operations remember between calls: the save
// and format settings of every codec and filter library, the PDF document
// information, the GIF frame settings and comments, the ICC and HDR choices, the
// overlay blend tables and the cached picture object.
//
// Every setting has a typed getter and setter under its own name; Reset gives the
// values after construction. Loads, saves, Clear and the pixel operations leave
// the settings alone, except where a save applies a format's defaults.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "objects/advanced_img_proc_interface.h"
#include "foundation/array_simple.h"
#include "foundation/set.h"
#include "foundation/string.h"
#include "image/format_registry.h"
#include "image/img_drawer_aa.h"
#include "image/import_export_filter_dlls.h"
#include "image/qor_img_base.h"
#include "platform/ole_picture.h"
#include "platform/ole_stream.h"

namespace QOR {

using Platform::IPicture;
using Platform::IStream;

class CDataSource;
class CDespeckle;
class IQORWebRequestSp;

// The record handed as the last argument of a filter library's JPEG 2000 settings.
class CImgSettingsRecord {
public:
    // Empties the record, then copies every argument into its field in order.
    void Set(const CArraySimple<unsigned char>& bytes1, const CArraySimple<unsigned char>& bytes2,
             const CArraySimple<unsigned char>& bytes3, const std::string& text1,
             const CArraySimple<unsigned char>& bytes4, const CArraySimple<std::string>& texts,
             const std::string& text2);
    void SetItems(const std::vector<qlong>& items) { items_ = items; }
    void Clear();

    const CArraySimple<unsigned char>& GetBytes1() const { return bytes1_; }
    const CArraySimple<unsigned char>& GetBytes2() const { return bytes2_; }
    const CArraySimple<unsigned char>& GetBytes3() const { return bytes3_; }
    const std::string& GetText1() const { return text1_; }
    const CArraySimple<unsigned char>& GetBytes4() const { return bytes4_; }
    const std::vector<std::string>& GetTexts() const { return texts_; }
    const std::string& GetText2() const { return text2_; }
    const std::vector<qlong>& GetItems() const { return items_; }

private:
    CArraySimple<unsigned char> bytes1_;
    CArraySimple<unsigned char> bytes2_;
    CArraySimple<unsigned char> bytes3_;
    std::string text1_;
    CArraySimple<unsigned char> bytes4_;
    std::vector<std::string> texts_;
    std::string text2_;
    std::vector<qlong> items_;
};

// The values handed unchanged to a filter library's JPEG 2000 settings, in order.
struct CJpeg2000Settings {
    std::array<qlong, 9> ints{1, 1, 1, 99, 0, 0, 0, 0, 0};
    std::array<double, 2> doubles{0.0, 0.0};
    qlong last = 0;
};

// The values handed unchanged to a filter library's EXR settings, in order.
struct CExrSettings {
    double first = 0.0;
    double second = 2.2;
    qlong last = 1;
};

using CJbig2Settings = std::array<qlong, 8>;
using CMagickSettings = std::array<qlong, 5>;

// Copies the elements of an array into a vector (resized to the array's count);
// the count.
int CopyLongArrayToVector(const CArraySimple<qlong>& source, std::vector<qlong>& out);
void CopyStringArrayToVector(const CArraySimple<std::string>& source, std::vector<std::string>& out);

class CQORImg : public CQORImgBase {
public:
    // sink (may be null, not owned) receives progress, begin/end and change notices.
    explicit CQORImg(IProgressNotification* sink = nullptr);
    ~CQORImg() override;

    // ---- Virtual operations -------------------------------------------------------
    int GetClassCode() const override { return kImageClassCode; }
    // Every setting back to its reset value, the advanced-processing flag 0 and the
    // picture released. Pixels, palette, file name and blend tables stay.
    void Reset() override;
    // The base Clear, then the file name is emptied. The settings stay.
    void Clear() override;
    // Drops the cached picture and the drawer's caches.
    void InvalidateCaches() override;
    COLORREF GetTransparentColor() const override { return transparentColor_; }
    // The drawer keys draw mode 5 on the same colour.
    void SetTransparentColor(COLORREF color) override {
        transparentColor_ = color;
        drawer_.SetTransparentColor(color);
    }

    // ---- Drawing through the embedded drawer ------------------------------------------
    CQORImgDrawerWithAntialiasing& GetDrawer() { return drawer_; }
    // The memory of the drawer's caches, in millions of bytes.
    double GetDrawCacheMemory() { return drawer_.GetCacheMemoryMB(); }
    // Empties the drawer's caches; the arguments are passed on and not used.
    void RefreshDrawCache(int a, int b) { drawer_.RefreshCache(a, b); }

    // ---- Image exchange -----------------------------------------------------------
    // This image becomes a copy of source's pixels, palette, resolution, masks and
    // transparent colour (settings are not copied). A source without pixels raises
    // the attach's "Invalid Image Size! ..." after this image was cleared.
    CQORImg& Assign(const CQORImgBase& source);
    // The cached picture object: SetPicture keeps one reference of its own (null
    // allowed); GetPicture adds one for the caller, or gives null.
    void SetPicture(IPicture* picture);
    IPicture* GetPicture() const;
    // The blend table k (0..16) of the overlay modes, null until built.
    std::unique_ptr<BYTE[]>& GetOverlayBlendTable(int k) { return overlayBlendTables_[static_cast<size_t>(k)]; }

    // ==== Geometry and bit-depth operations =================================    // (image/img_operation.cpp, image/img_bit_depth.cpp, image/img_geometry.cpp)
    // Each returns at once on an image without pixels. A failure, or a cancel through
    // the progress sink, raises CTextException (code 0) and leaves pixels, geometry,
    // depth and palette as they were.

    // Converts any layout to 1, 8, 24 or 32 bits per pixel. Layouts 9, 16, 25, 32 and
    // 48 go through 24 bits (16 bits: the palette looked up; 48 bits: the high byte
    // of each sample), except 9 -> 8, which only takes the grey ramp palette. A
    // reduction to 1 or 8 bits quantises (ditherMode and quantizer as CImgUtil's
    // Convert24To1 and Convert24To8) and leaves a 256-entry palette; 32 bits take
    // the fourth byte from the mask when there is one, else 0 (no alpha:
    // FourthByteIsAlpha); from 32 bits, an alpha fourth byte becomes the mask
    // (when there is none yet). Masks, resolution and transparent colour stay. Palette
    // transparency (PALETTEALPHA, TRANSPARENTCOLOR<frame>) stays with 1 -> 8,
    // which keeps the indexes; every other conversion of a 1- or 8-bit picture
    // makes it the mask first (MaskTransparentIndexes, when there is none yet)
    // and drops the table, so the new picture's pixels keep their alpha.
    // "Invalid destination Bitdepth"; "Error converting Image! " + the kernel's
    // text; a failed conversion leaves the picture as it was.
    void ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer);
    // New size for layouts 1 (nearest), 8 and 24 (smooth != 0: bilinear, for 8 bits
    // through the image's own palette; 0: nearest). The mask (and a second mask of
    // the picture's size) is resampled with the pixels as an 8-bit plane (smooth:
    // bilinear as 24-bit channels are, else nearest; at 1 bit onto the pixels the
    // 1-bit kernel picks); a smooth 8-bit resize makes
    // the palette's transparent entries the mask first and drops their table (the
    // new indexes are chosen by colour), a nearest one keeps the table. Keeps
    // palette, resolution and transparent colour. Nothing happens at the current size.
    // Another layout: "Can't resize N BitPerPixel Images! Please convert it to a
    // different format." (N its bits per pixel). A width or height below 1, a size
    // beyond what an int counts, or a width whose kernel rows cannot be had: "Error
    // resizing Image! Invalid Size!", before anything is allocated. "Error resizing
    // Image! " + the kernel's text ("Operation canceled!" after a cancel). A smooth
    // 8-bit resize costs about what a 24-bit one does (a grey on the grey ramp is
    // its own entry, other colours' nearest entries are cached).
    void Resize(int width, int height, int smooth);
    // Turns layouts 8 and 24 by angle degrees (clockwise on screen), normalised to
    // [0, 360): 90, 180 and 270 exactly, any other angle onto the bounding box with
    // the uncovered pixels in the transparent colour (8 bits: its nearest palette
    // entry). Other layouts are refused with "Can't rotate %d BitPerPixel Images!
    // Please convert it to a different format." (their bits per pixel); a failed
    // turn raises "Error rotating Image 90!" (180, 270) or "Error rotating Image!".
    // The mask (and a second mask of the picture's size) turns with the pixels as
    // an 8-bit plane, the corners an arbitrary angle uncovers transparent (0); the
    // palette stays. An arbitrary angle makes a palette picture's transparent
    // entries its mask first and drops their table, so those corners are
    // transparent too.
    void Rotate(double angle);
    // Rotate, first resampling (nearest) to square pixels at the larger resolution
    // when the two differ and the angle is not a quarter turn; after 90 and 270 the
    // two resolutions are exchanged. The masks are resampled as a nearest Resize
    // resamples them and turn as Rotate turns them.
    void RotateKeepingDpi(double angle);
    // In place: into [0, 360), as subtracting or adding 360 until it lies there
    // would (an infinite angle becomes NaN).
    static void NormalizeAngle(double* angle);
    // Mirror layouts 1, 8 and 24 left-right or top-bottom, the mask (and a second
    // mask of the picture's size) with them. "Can't flip N BitPerPixel Images! ..."
    // (another layout); "Error flipping Image! " + the kernel's text.
    void FlipHorizontal();
    void FlipVertical();
    // Shows upright a picture whose rows and columns are stored as the TIFF and
    // Exif Orientation tag says: 2 mirror left-right, 3 half turn, 4 mirror
    // top-bottom, 5 transpose, 6 quarter turn clockwise, 7 transverse, 8 quarter
    // turn anticlockwise; 1 and other values leave the image alone. Every layout
    // keeps its depth and palette; the mask (and a second mask of the picture's
    // size) turns with the pixels, and for 5 to 8 the width and height and the two
    // resolutions are exchanged. Reports no progress and cannot be cancelled.
    // "Error" (a layout without whole pixels per byte other than 1 bit); the
    // allocation's message when the turned copy cannot be had.
    void TurnUpright(int orientation);
    // A 24-bit image becomes grey, staying 24-bit. "Requires 24bpp Images! Please
    // convert it to 24bpp format." (1 and 8 bits); "Can't convert to grayscale N
    // BitPerPixel Images! ..." (16, 32, 48); "Error converting to grayscale Image! "
    // + the kernel's text.
    void ConvertToGrayscale();
    // Layouts 1, 8, 16, 24 and 48 become 8-bit grey levels under the grey ramp
    // palette (an image that already is one stays; a palette of fewer than 256
    // entries reads its missing ones as black, as the 24-bit conversion does).
    // Palette transparency becomes the mask first. "Error"; "Error converting to
    // 8Bit grayscale Image! " + the kernel's text.
    void ConvertToGray8();

    // ==== Tone and colour operations (image/img_tone.cpp) ====================    // Each changes the pixels (or palette) in place, or not at all: a failure, or a
    // cancel through the progress sink, raises CTextException (code 0) and leaves
    // the image as it was. Each pixel keeps its alpha: the masks stay, and
    // transparency stored in the values (palette alpha, a GIF frame's transparent
    // index, a grey colour key, a 1-bit transparent entry) becomes the mask before
    // the values change (the one guard of value changes, CValuesChange); a change
    // of palette entries alone keeps the indexes and their transparency.

    // brightness and contrast in percent (-100..100). Layouts 8 (grey ramp: the
    // pixels; another palette: the palette only), 16, 24 and 48.
    void AdjustBrightnessContrast(double brightness, double contrast);
    // Layout 1 inverts the bits, 24 every byte, 8 under the grey ramp the grey
    // levels and under another palette its colours (the indexes stay); others
    // "Can't invert N BitPerPixel Images! ...".
    void Invert();
    // Two entries are exchanged; any other count has its colours inverted.
    void InvertPalette();
    // table: 256 entries, applied to the values of layout 8 under the grey ramp, to
    // each channel of every palette entry of layout 8 under another palette (the
    // indexes stay), and to each channel of layout 24; others "Requires 8bpp or 24bpp
    // Images! Please convert it to 24bpp format.". "Can't apply LookUpTable!".
    void ApplyLookUpTable(const BYTE* table);
    // Offsets in degrees (-180..180) and percent (-100..100); layout 24.
    void AdjustHSV(int hue, int saturation, int value);
    // Layout 8 under the grey ramp: every value but 255 becomes 0; under another
    // palette every entry but pure white becomes black (the indexes stay); layout
    // 24: every pixel but pure white becomes black.
    void ConvertToBlackWhite();
    // Layout 24: pixels matching colour (tolerance 0: exactly; above: squared RGB
    // distance at most tolerance) get newColour, with replaceOthers every other
    // pixel otherColour. A negative tolerance counts as 0.
    void ReplaceColor(COLORREF colour, COLORREF newColour, int tolerance, int replaceOthers, COLORREF otherColour);
    // The arrays are emptied, then sized to *entryCount entries (256 for layouts 8
    // and 24, 65536 for 16 and 48; luminance only for 8-bit grey and 16) and
    // filled; the luminance of colour pixels is weighted 0.299, 0.587, 0.114. An
    // 8-bit picture under a palette other than the grey ramp is counted by its
    // colours, as its 24-bit conversion is.
    void GetHistogram(CArraySimple<qlong>& luminance, CArraySimple<qlong>& red, CArraySimple<qlong>& green,
                      CArraySimple<qlong>& blue, int* entryCount);
    // A gradation table of tableSize entries from pointCount control points in
    // percent (-1: no point), which are converted in place to levels 0..255; the
    // table comes out reversed. pointCount at least 2, tableSize at least 1, else
    // "Invalid Parameter!". The image is not used.
    static void BuildGradationTable(int* points, int pointCount, int* table, int tableSize, int bezier);
    // Layout 24: up to four inks (a curve of 256 densities over the luminance and a
    // colour); the inks end at the first empty curve; a used curve of another length
    // is refused with "Invalid Parameter!". The caller's curves are not changed.
    void ApplyMultitone(const std::vector<int>& curve1, COLORREF colour1, const std::vector<int>& curve2,
                        COLORREF colour2, const std::vector<int>& curve3, COLORREF colour3,
                        const std::vector<int>& curve4, COLORREF colour4);
    // Clip percentages at the dark and the bright end; layouts 8, 16, 24, 48.
    // Stretch treats the colour channels one by one, levels takes one range from
    // the luminance. Layout 8 under a palette other than the grey ramp changes its
    // palette entries (the indexes stay) as the 24-bit pixels of the same colours
    // would change; under the grey ramp the values.
    void StretchHistogram(double low, double high);
    void AutoLevels(double low, double high);
    // Layout 8: a new picture of 255 where the pixel's grey level is at least
    // offset + the mean of its window, 0 elsewhere (also where the window would
    // leave the picture), under the grey ramp (a palette of colours is read by the
    // grey levels of its colours).
    void AdaptiveThreshold(int windowWidth, int windowHeight, int offset);
    // Layouts 16 and 48 reduced to 8 and 24 bits through the advanced image
    // processing library ("Error in scaling down! " + its text without it).
    void ScaleHdrToBits(int bitsPerSample);
    // [low, high] spread over the 16-bit range, then ScaleHdrToBits(16); the image
    // changes only when both steps succeed.
    void ScaleHdrToRange(int low, int high);
    // ScaleHdrToRange over the levels the luminance uses.
    void AutoScaleHdr();
    // ==== End of tone and colour operations ===============================
    // ---- Operation helpers ----
protected:
    // Raises message + the context's text when result is 0 or the kernel was
    // cancelled.
    static void CheckKernelResult(const CImgUtil& util, int result, const char* message);
    // Allocates a zeroed block for a width x height image of layout bits; a size
    // beyond what an int counts raises message + "Invalid Size!" first.
    static void AllocPixelBlock(CGlobalMemory& block, int width, int height, int bits, const char* message);
    // The pixels as packed 24-bit rows: the image's own for layout 24, otherwise a
    // conversion into temporary; kernel failures raise message + text.
    const BYTE* GetRgbPixels(CImgUtil& util, CGlobalMemory& temporary, const char* message);
    // The values of an 8-bit picture as grey levels: its own under the grey ramp,
    // otherwise the grey levels of its colours in temporary (its 8-bit grey
    // conversion's); kernel failures raise message + text.
    const BYTE* GetGreyLevels(CImgUtil& util, CGlobalMemory& temporary, const char* message);
    // The palette as 256 entries, those past its own count black.
    CImgPalette PaletteOf256() const;
    // The value runner: runs kernel(BYTE* pixels) -> int over the pixels in place
    // (while a sink could cancel, over a copy that replaces them only when the
    // kernel finished), under the one guard of calls that change values
    // (CValuesChange, image/img_transparency.h): transparency stored in the values
    // becomes the mask first. A failure raises message + the context's text and
    // leaves the picture as it was.
    template <typename Kernel>
    void RunInPlace(CImgUtil& util, const char* message, Kernel kernel);
    // The same for a kernel that moves pixels without changing them (the flips):
    // no guard, the caller carries the transparency.
    template <typename Kernel>
    void MoveInPlace(CImgUtil& util, const char* message, Kernel kernel);
    // The value runner of kernels that write a new block from the pixels: block
    // (a packed width x height picture of layout bits) replaces them, under the
    // guard RunInPlace takes; the masks stay.
    void ReplaceValues(CGlobalMemory& block, int width, int height, int bits);
    // The pixels resized into a new block (Resize's checks and messages); the image
    // is not changed.
    void ResizePixels(int width, int height, int smooth, CGlobalMemory& block);
    // Bytes per pixel of a layout that can be turned; Rotate's messages for others.
    int RotationBytesPerPixel() const;
    // width x height pixels of the image's layout (source) turned by a normalised
    // angle into a new block of newWidth x newHeight (Rotate's messages).
    void TurnPixels(const BYTE* source, int width, int height, double angle, CGlobalMemory& block, int& newWidth,
                    int& newHeight);
    // The covering masks of a width x height picture turned as TurnPixels turns it
    // (8-bit planes; the corners an arbitrary angle uncovers are transparent, 0).
    void TurnMaskPlanes(CMaskPlane (&planes)[2], int width, int height, double angle);
    // Draws what draw(plane) -> int draws into each covering mask; a failure
    // raises message + the kernel's text.
    template <typename Draw>
    void DrawOpaque(CImgUtil& util, const char* message, Draw draw);
    // Despeckle of an 8-bit colour palette picture, by its colours.
    void DespeckleColours(CDespeckle& despeckle, int tolerance, int speckleSize);
    // The covering masks of a width x height picture resampled to newWidth x
    // newHeight as 8-bit planes, as Resize resamples the pixels: smooth > 0
    // bilinear, 0 nearest, -1 onto the pixels a 1-bit resize picks.
    static void ResampleMaskPlanes(CMaskPlane (&planes)[2], int width, int height, int newWidth, int newHeight,
                                   int smooth);

public:
    // ==== End of geometry and bit-depth operations ========================

    // ==== Overlays, filters, contours, despeckle, labelling, drawing ========    // (image/img_overlay.cpp, image/img_filter.cpp) Each follows the operations
    // above: nothing on an image without pixels unless said; a failure or a cancel
    // raises CTextException and leaves the image as it was.

    // -- Overlays: source is sourceWidth x sourceHeight pixels of this image's
    // layout, placed with its top-left pixel at (x, y); only the overlap changes,
    // in colour: each pixel keeps its alpha (CValuesChange).
    // Opacity is in percent. OverlayMode 1..17 blends through a table (8 and 24
    // bits, at full opacity), 18..21 by hue, saturation, lightness or colour (24
    // bits). "Error overlaying Image! " (+ "black&white", "RGBA") + kernel text.
    void OverlayRGBA(const BYTE* source, int sourceWidth, int sourceHeight, int x, int y, double opacity,
                     int integerMix);
    // Source pixels of the transparent colour are skipped, the others mixed.
    void OverlayImage(const BYTE* source, int sourceWidth, int sourceHeight, int x, int y, double opacity,
                      int integerMix, COLORREF transparentColor);
    // 1 bit: set source bits are added; 24 bits: every source pixel but the
    // transparent colour (compared as a whole 32-bit value) is copied.
    void OverlayBlackWhite(const BYTE* source, int sourceWidth, int sourceHeight, int x, int y,
                           COLORREF transparentColor);
    // Mixed by alpha, one byte per source pixel (0 keeps the image, 255 takes the
    // source).
    void OverlayGray(const BYTE* source, int sourceWidth, int sourceHeight, const BYTE* alpha, int x, int y);
    // The overlay mode of a layered file's blend key (case and surrounding blanks
    // ignored): "norm" 0 ... "colr" 21; "Unsupported PSD blendmode!". OverlayMode
    // is not changed.
    int PsdBlendModeFromKey(const std::string& key);
    // The HLS kernel code of modes 19 (2), 20 (4), 21 (3); 1 for any other.
    static int HslBlendCode(int mode);
    // *table = the 65536-entry table of OverlayMode (built on first use, kept);
    // untouched for a mode without one.
    void GetBlendTable(BYTE** table);

    // -- Filters on layouts 8 (and grey) and 24; a new block replaces the pixels.
    // strength in percent (truncated, clamped to 0..100): preset 0 sharpen, 1 blur,
    // 2 median, 3 soften (Laplace subtraction), 4 weighted smooth. "Requires
    // Grayscale or 24bpp Images! ..." for 1 bit and for 8 bits under a palette
    // other than the grey ramp (neighbouring indexes do not mix as colours), "Can't
    // filter N BitPerPixel Images! ..." for 16, 32 and 48; "Error applying the
    // matrix! " + the filter's text.
    void ApplyMatrixFilter(double strength, int preset);
    void Sharpen(double strength) { ApplyMatrixFilter(strength, 0); }
    void Blur(double strength) { ApplyMatrixFilter(strength, 1); }
    void Median() { ApplyMatrixFilter(100, 2); }
    void Soften(double strength) { ApplyMatrixFilter(strength, 3); }
    void SmoothWeighted() { ApplyMatrixFilter(100, 4); }
    // values: columns x rows coefficients, row-major, each divided by divisor.
    // Layouts as ApplyMatrixFilter (a colour palette refused with its text).
    // "Array size doesn't match FilterCols and nFilterRows!"; "Error applying the
    // user defined matrix! " + the filter's text ("Invalid Matrix!" among them).
    void ApplyUserMatrix(const std::vector<int>& values, int divisor, int columns, int rows, double strength,
                         int addToPixel, int subtractFromPixel);
    // A 1-bit image becomes 8-bit grey and is smoothed (a transparent entry
    // becomes the mask first); "Requires 1bpp Images!".
    void SmoothBlackWhite();
    // An 8-bit grey mask becomes its contour image (see CImgUtil::Contour8), under
    // the grey ramp (a palette of colours is read by its colours' grey levels).
    // "Requires 8bpp grayscale Images! ..." (1 and 24 bits), "Can't draw a contour
    // on N BitPerPixel Images! ..." (others); "Error creating contour Image! " + text.
    void CreateContour(int size, const CArraySimple<unsigned char>& profile);
    // Regions of up to speckleSize pixels take their nearest neighbouring colour
    // within tolerance (1..256); layouts 8 and 24. An 8-bit picture under a palette
    // other than the grey ramp is despeckled by its colours, as its 24-bit
    // conversion would be, and keeps its indexes' palette (a changed pixel takes
    // the index the picture first shows its new colour with). The masks stay.
    // CDespeckle's messages.
    void Despeckle(int tolerance, int speckleSize);
    // Eight doubles per region of an 8-bit image: label, area, border pixels,
    // value, minX, minY, maxX, maxY. The first argument is not used.
    void LabelRegions(int unused, int tolerance, std::vector<double>& features);

    // -- Drawing (no progress). A drawn pixel is opaque: it is made so in the masks
    // that cover the picture, and palette transparency becomes the mask first (the
    // one guard of value changes, CValuesChange). The rectangle's corner is moved
    // into the image and its size cut to fit; layouts 1, 8 and 24 ("Error" for
    // others, "Error drawing rectangle! " + text).
    void DrawRectangle(int x, int y, int width, int height, COLORREF color);
    // Clipped to the image, layouts 1, 8 and 24 ("Error drawing line! " + text).
    void DrawLine(int x1, int y1, int x2, int y2, COLORREF color);
    // Layout 24: the pixel (x, y) inside the image gets colour and is opaque;
    // nothing for other layouts or outside the image.
    void DrawPixel(int x, int y, COLORREF color);
    // The image becomes a white 8-bit picture of 256 x height with one black bar
    // per value, scaled so the largest reaches the top; all values 0 (or below):
    // no bars. It is opaque: the old picture's masks and palette transparency go.
    // "Histogram array size has to be 256!".
    void CreateHistogramImage(const int* values, int count, int height);
    // Only the top rows (1 .. height) of that chart: 256 x rows, each bar as
    // tall as in the whole chart. What a caller that clips the chart builds.
    void CreateHistogramImage(const int* values, int count, int height, int rows);
    // ==== End of overlays and filters ======================================
    // ==== Exchange with devices, DIBs and the clipboard (image/img_exchange.cpp) ====
    // The area (x, y, width, height) of the window's device context becomes the
    // image, 24 bits; palette, masks and resolution stay. "Error creating Image! " +
    // the kernel's text (a device failure leaves only a code, so the text may be
    // just that prefix).
    void CaptureWindow(Platform::HWND window, int x, int y, int width, int height);
    // The image becomes a copy of a packed DIB (the caller keeps it): 1-bit DIBs
    // 1 bit, 4- and 8-bit ones 8 bits, 48-bit ones 48 bits, others 24 bits; the
    // resolution from the DIB. The alpha of a 32-bit DIB (or of a 16-bit bit-field
    // one with an alpha mask) becomes the mask, read as the bitmap decoder reads it
    // (image/img_transparency.h, SettleAlphaRead: an alpha mask in the header
    // declares it, all zeros included); the old picture's masks and palette
    // transparency go. The DIB is checked against its block's size first.
    // "Error Bad parameter DIB!" (null or not a block), "Error creating Image from
    // DIB! Invalid bitdepth." (2, 3, 5, 6, 7 bits), "Error creating Image from DIB! "
    // + the reader's text.
    void CreateFromDIB(Platform::HGLOBAL dib);
    // A packed DIB of the image for exchange (the image-editing object's CreateDib,
    // the clipboard), one CreateFromDIB and PasteFromClipboard read back whole: a
    // picture with alpha (AlphaPlaneOf: its mask, a 32-bit picture's fourth byte,
    // palette transparency) as a 32-bit DIB whose v5 header declares its fourth
    // byte as that alpha; 1-, 8- and 24-bit pictures without it as they are, and
    // 48-bit ones when keep48 is set; other layouts (16 and 32 bits, 48 without
    // keep48) as the 24-bit pixels of their conversion. A DIB has no place for a
    // second mask: the caller says so once the DIB went where it goes
    // (WarnSecondMaskLeftOutOfDib, image/save_contents.h). The image is not
    // changed. Throws what CreateDIB and the conversion throw.
    void CreateDIBWithAlpha(CGlobalHandle& out, bool keep48);
    // Puts a packed DIB of the image on the clipboard (owner: the image's window),
    // CreateDIBWithAlpha's without 48 bits (the paste reads no 48-bit DIB), and
    // names a second mask it left out in a warning once the clipboard has it. "Error
    // copying the HBITMAP!" + the DIB's text; "Error copying to the Clipboard!".
    void CopyToClipboard();
    // The clipboard's picture becomes the image, through a temporary BMP file that
    // is removed on every path. "Can't create temp file!"; "Can't paste Clipboard
    // content!".
    void PasteFromClipboard();
    // A device bitmap becomes the image, 24 bits (read through the screen's DC);
    // *width and *height receive its size. "Error".
    void LoadFromBitmapHandle(Platform::HBITMAP bitmap, int* width, int* height, Platform::HPALETTE palette);
    // A picture file (a BMP) becomes the image through a picture object loaded from
    // a stream on global memory. The opening's "Cannot open file" text; "Error" when
    // the file cannot be read or holds no picture; then as LoadFromPicture.
    void LoadPictureFile(const char* path);
    // The image is taken from a picture object: nothing happens when the object is
    // not a picture; otherwise the image is cleared, a bitmap picture's bitmap
    // becomes the 24-bit image, and the picture is kept (SetPicture); other picture
    // kinds leave the image empty with the picture kept. "Can't create Image from
    // OLEPicture object!".
    void LoadFromPicture(Platform::IUnknown* picture);
    // The Exif entries of a JPEG file (five strings each: IFD, tag, name,
    // description, value) appended to entries; a valid Exif thumbnail becomes the
    // image. "Invalid Filename!"; the reader's text; "The Exif reader is not
    // available!" until the Exif library is registered (image-editing objects do).
    void ReadExifFromFile(const char* fileName, std::vector<std::string>& entries);
    // The same over JPEG bytes in memory; the pixels are never changed.
    void ReadExifFromMemory(const BYTE* data, int size, std::vector<std::string>& entries);
    // Width x Height x 3 + 66560 bytes, summed in 64 bits: "Error saving to memory!"
    // beyond what an int counts.
    int GetEncodeBufferSize() const;

    // ---- Settings -----------------------------------------------------------------
    int GetApplyFormatDefaults() const { return s_.applyFormatDefaults; }
    void SetApplyFormatDefaults(int value) { s_.applyFormatDefaults = value; }
    int GetTiffCompression() const { return s_.tiffCompression; }
    void SetTiffCompression(int value) { s_.tiffCompression = value; }
    int GetJpegProgressive() const { return s_.jpegProgressive; }
    void SetJpegProgressive(int value) { s_.jpegProgressive = value; }
    int GetJpegQuality() const { return s_.jpegQuality; }
    void SetJpegQuality(int value) { s_.jpegQuality = value; }
    int GetJpegGrayscale() const { return s_.jpegGrayscale; }
    void SetJpegGrayscale(int value) { s_.jpegGrayscale = value; }
    int GetBmpRleCompression() const { return s_.bmpRleCompression; }
    void SetBmpRleCompression(int value) { s_.bmpRleCompression = value; }
    int GetTiffPredictor() const { return s_.tiffPredictor; }
    void SetTiffPredictor(int value) { s_.tiffPredictor = value; }
    int GetTiffGroup3Options() const { return s_.tiffGroup3Options; }
    void SetTiffGroup3Options(int value) { s_.tiffGroup3Options = value; }
    int GetTiffGroup4Options() const { return s_.tiffGroup4Options; }
    void SetTiffGroup4Options(int value) { s_.tiffGroup4Options = value; }
    int GetTiffFaxMode() const { return s_.tiffFaxMode; }
    void SetTiffFaxMode(int value) { s_.tiffFaxMode = value; }
    int GetPngColorType() const { return s_.pngColorType; }
    void SetPngColorType(int value) { s_.pngColorType = value; }
    int GetPngInterlace() const { return s_.pngInterlace; }
    void SetPngInterlace(int value) { s_.pngInterlace = value; }
    int GetReservedSetting1() const { return s_.reservedSetting1; }
    void SetReservedSetting1(int value) { s_.reservedSetting1 = value; }
    int GetPsdReadImageResources() const { return s_.psdReadImageResources; }
    void SetPsdReadImageResources(int value) { s_.psdReadImageResources = value; }
    int GetPnmBinary() const { return s_.pnmBinary; }
    void SetPnmBinary(int value) { s_.pnmBinary = value; }
    int GetGifEnabled() const { return s_.gifEnabled; }
    void SetGifEnabled(int value) { s_.gifEnabled = value; }
    int GetPsdMaskOption() const { return s_.psdMaskOption; }
    void SetPsdMaskOption(int value) { s_.psdMaskOption = value; }
    // 1: 16-bit TIFF samples stay 16-bit; 0: they are reduced to 8 bits.
    int GetHdrEnabled() const { return s_.hdrEnabled; }
    void SetHdrEnabled(int value) { s_.hdrEnabled = value; }
    const CJpeg2000Settings& GetJpeg2000Settings() const { return s_.jpeg2000Settings; }
    void SetJpeg2000Settings(const CJpeg2000Settings& value) { s_.jpeg2000Settings = value; }
    CImgSettingsRecord& GetJpeg2000SettingsRecord() { return s_.jpeg2000SettingsRecord; }
    const CJbig2Settings& GetJbig2Settings() const { return s_.jbig2Settings; }
    void SetJbig2Settings(const CJbig2Settings& value) { s_.jbig2Settings = value; }
    const String& GetPdfCreator() const { return s_.pdfCreator; }
    void SetPdfCreator(const String& value) { s_.pdfCreator = value; }
    const String& GetPdfCreationDate() const { return s_.pdfCreationDate; }
    void SetPdfCreationDate(const String& value) { s_.pdfCreationDate = value; }
    const String& GetPdfAuthor() const { return s_.pdfAuthor; }
    void SetPdfAuthor(const String& value) { s_.pdfAuthor = value; }
    const String& GetPdfProducer() const { return s_.pdfProducer; }
    void SetPdfProducer(const String& value) { s_.pdfProducer = value; }
    const String& GetPdfTitle() const { return s_.pdfTitle; }
    void SetPdfTitle(const String& value) { s_.pdfTitle = value; }
    const String& GetPdfSubject() const { return s_.pdfSubject; }
    void SetPdfSubject(const String& value) { s_.pdfSubject = value; }
    const String& GetPdfKeywords() const { return s_.pdfKeywords; }
    void SetPdfKeywords(const String& value) { s_.pdfKeywords = value; }
    int GetPdfSubformat() const { return s_.pdfSubformat; }
    void SetPdfSubformat(int value) { s_.pdfSubformat = value; }
    int GetGifEncodingMethod() const { return s_.gifEncodingMethod; }
    void SetGifEncodingMethod(int value) { s_.gifEncodingMethod = value; }
    std::vector<std::string>& GetGifComments() { return s_.gifComments; }
    const std::vector<std::string>& GetGifComments() const { return s_.gifComments; }
    int GetGifTransparentIndex() const { return s_.gifTransparentIndex; }
    void SetGifTransparentIndex(int value) { s_.gifTransparentIndex = value; }
    int GetGifDelay() const { return s_.gifDelay; }
    void SetGifDelay(int value) { s_.gifDelay = value; }
    int GetGifDisposal() const { return s_.gifDisposal; }
    void SetGifDisposal(int value) { s_.gifDisposal = value; }
    int GetGifLeft() const { return s_.gifLeft; }
    void SetGifLeft(int value) { s_.gifLeft = value; }
    int GetGifTop() const { return s_.gifTop; }
    void SetGifTop(int value) { s_.gifTop = value; }
    // 1: no loop extension; any other value: a loop extension carrying value - 1.
    int GetGifLoopCount() const { return s_.gifLoopCount; }
    void SetGifLoopCount(int value) { s_.gifLoopCount = value; }
    int GetGifLocalColorTables() const { return s_.gifLocalColorTables; }
    void SetGifLocalColorTables(int value) { s_.gifLocalColorTables = value; }
    const CExrSettings& GetExrSettings() const { return s_.exrSettings; }
    void SetExrSettings(const CExrSettings& value) { s_.exrSettings = value; }
    COLORREF GetWmfBackgroundColor() const { return s_.wmfBackgroundColor; }
    void SetWmfBackgroundColor(COLORREF value) { s_.wmfBackgroundColor = value; }
    int GetReservedSetting2() const { return s_.reservedSetting2; }
    void SetReservedSetting2(int value) { s_.reservedSetting2 = value; }
    const CMagickSettings& GetMagickSettings() const { return s_.magickSettings; }
    void SetMagickSettings(const CMagickSettings& value) { s_.magickSettings = value; }
    int GetDetectByExtension() const { return s_.detectByExtension; }
    void SetDetectByExtension(int value) { s_.detectByExtension = value; }
    const std::string& GetFileName() const { return fileName_; }
    void SetFileName(const std::string& value) { fileName_ = value; }
    int GetIccEnabled() const { return s_.iccEnabled; }
    void SetIccEnabled(int value) { s_.iccEnabled = value; }
    const String& GetIccTargetProfile() const { return s_.iccTargetProfile; }
    void SetIccTargetProfile(const String& value) { s_.iccTargetProfile = value; }
    const String& GetIccSourceProfile() const { return s_.iccSourceProfile; }
    void SetIccSourceProfile(const String& value) { s_.iccSourceProfile = value; }
    // Nonzero: the JPEG, PNG and TIFF decoders convert a picture that embeds an RGB,
    // grey or CMYK colour profile to sRGB as they decode it (codecs/srgb_conversion.h).
    // Off by default: the pixels are the file's own.
    int GetSrgbConversion() const { return s_.srgbConversion; }
    void SetSrgbConversion(int value) { s_.srgbConversion = value; }
    int GetFastThumbLoading() const { return s_.fastThumbLoading; }
    void SetFastThumbLoading(int value) { s_.fastThumbLoading = value; }
    int GetFastThumbWidth() const { return s_.fastThumbWidth; }
    void SetFastThumbWidth(int value) { s_.fastThumbWidth = value; }
    int GetFastThumbHeight() const { return s_.fastThumbHeight; }
    void SetFastThumbHeight(int value) { s_.fastThumbHeight = value; }
    int GetOverlayMode() const { return s_.overlayMode; }
    void SetOverlayMode(int value) { s_.overlayMode = value; }
    // Region of a TIFF image to decode; 0, 0, -1, -1 is off.
    const RECT& GetTiffRegion() const { return s_.tiffRegion; }
    void SetTiffRegion(const RECT& value) { s_.tiffRegion = value; }

    // ==== Formats: registry, detection, loading and saving ==================    // (format_registry.cpp, format_detection.cpp, img_load.cpp, img_save.cpp,
    // format_defaults.cpp.) Every failure raises CTextException with code 0. Loads
    // start by clearing the image, so a failed load leaves it empty. A failed save
    // leaves no partial file: the file is written beside the target and takes its
    // place only when complete.

    // The format registry, made on first use and kept for the image's lifetime (a
    // save's working copy uses that of the image it was copied from).
    CFileFormatProviders* GetFileFormatProviders();
    // The filter libraries this image loads and saves with; a save's working copy
    // (CopyForSave) uses those of the image it was copied from.
    CImportExportFilterDlls& GetImportExportFilterDlls() {
        return filterLibraryOwner_ != nullptr ? filterLibraryOwner_->GetImportExportFilterDlls() : importExportFilterDlls_;
    }

    // -- Detection, picture information, frame count --
    // While DetectByExtension is 1 the extension counts; the built-in decoders
    // probe the content when no provider claims the extension, and when the
    // extension's decoder refuses the file (then only probes of formats with a
    // signature: the format that accepts it wins, else the extension's stays);
    // "Error detecting FileFormat!" when nothing names a format. Otherwise the
    // filter libraries are asked, then the built-in decoders probe the content
    // ("Error detecting fileformat! " + the decoder error text when none accepts
    // it). *format is 0 after a failure.
    void DetectFileFormatOfFile(const char* fileName, qorImgFormat* format);
    // Never by extension.
    void DetectFileFormatOfMemory(const void* data, int size, qorImgFormat* format);
    // 1 when the file name's extension (any case) is registered; *format its id, else 0.
    int DetectFileFormatByExtension(const char* fileName, qorImgFormat* format);
    // Runs the built-in probes from position 0 in their fixed order; 1 and *format
    // set when one accepts the data. What the probes read stays in the
    // properties, but for the picture's own palette transparency, which stays
    // as it was.
    int DetectFileFormat(CDataSource& source, qorImgFormat* format);
    // Reads the header without the pixels; what it read is left in the property
    // list, to which GetDllImageProperties() then points. Format 0 or 255: detect.
    void GetFileInfoOfFile(const char* fileName, qorImgFormat format);
    void GetFileInfoOfMemory(const void* data, int size, qorImgFormat format);
    int ReadFileInfo(CDataSource& source, qorImgFormat format);
    // Frames (pages, layers) of TIFF, FAX, PSD, GIF and DCX; 0 for other formats.
    // What the counter reads stays in the properties, but for the picture's own
    // palette transparency, which stays as it was.
    int GetFrameCountOfFile(const char* fileName, qorImgFormat format);
    int GetFrameCountOfMemory(const void* data, int size, qorImgFormat format);
    int GetFrameCount(CDataSource& source, qorImgFormat format);

    // -- Loading (format 0 or 255: detect) --
    void LoadFromFile(const char* fileName, qorImgFormat format);
    // The decoder starts reading at startOffset; an offset outside the file raises
    // "Error opening file '<name>'".
    void LoadFromFileAt(const char* fileName, qorImgFormat format, int startOffset);
    void LoadFromMemory(const void* data, int size, qorImgFormat format);
    // The whole global memory block under the stream, whatever its position.
    void LoadFromStream(IStream* stream, qorImgFormat format);
    // Downloads url through the caller's web-request object on a worker thread
    // (the calling thread's window messages keep flowing meanwhile), then loads the
    // bytes as LoadFromMemory. A failed download, an empty body included, clears
    // the image and raises "Error downloading the Url '<url>'! " + the reason.
    void LoadFromUrl(IQORWebRequestSp* request, const char* url, qorImgFormat format, int unused);
    // Binds the filter library dllFileName (a path, or a file name found by the
    // run-time libraries' one search, platform/dynamic_library.h) and registers its formats; its format id (100 +
    // its position) is returned. dependencyFolder: where a library's dependency is
    // looked for first (empty: the library's own folder). A library that cannot be
    // bound raises the list's error text and uses up no number.
    int AddImportExportFilterDll(const char* dllFileName, const char* dependencyFolder);
    // Runs the format's built-in decoder on the source.
    void Decode(CDataSource& source, qorImgFormat format);

    // -- Saving (by format id only; never from the file name) --
    // While ApplyFormatDefaults is not 0 the format's defaults are applied first
    // (ApplyFormatDefaults), to a copy: the image and its settings stay as they
    // were. What the picture holds beside its pixels (profile, alpha, palette
    // transparency) is written where the format has a place for it, and what the
    // file leaves out is named in the image's next WARNINGn properties once the
    // save succeeded (image/save_contents.h). Encode runs the format's built-in
    // encoder on the image as it is: no defaults, nothing readied.
    // *bytesWritten (may be null) receives the size written.
    // An image without pixels (never made, or its block detached), a null page or
    // a page without pixels is refused before anything is converted or written:
    // the path's open failure text + "; No imagedata available" (Encode and
    // EncodeMultiPage: "No imagedata available").
    void SaveToFile(const char* fileName, qorImgFormat format, int* bytesWritten);
    // A block too small for the picture (its last byte is never used) fails with
    // "Error saving to memory! The block of <n> bytes is too small for the picture."
    void SaveToMemory(void* buffer, int bufferSize, qorImgFormat format, int* bytesWritten);
    // The bytes SaveToFile would write, into bytes (left as they were when the save
    // fails): a built-in encoder writes into memory that grows with what it writes;
    // a filter library into a block with room for any of its codings of the picture.
    void SaveToArray(CArraySimple<unsigned char>& bytes, qorImgFormat format, int* bytesWritten);
    // Into the stream's global memory as it is; the stream is not grown.
    void SaveToStream(IStream* stream, qorImgFormat format, int* bytesWritten);
    void Encode(CDataSource& target, qorImgFormat format, int* bytesWritten);
    // images[0 .. count - 1] as the pages of one TIFF, FAX, PDF, GIF or DCX file;
    // append 1 adds them to an existing file (TIFF, FAX and PDF; the other
    // formats replace the file whatever append says).
    void SaveMultiPageToFile(CQORImg** images, int count, const char* fileName, qorImgFormat format, int append,
                             int* bytesWritten);
    void SaveMultiPageToMemory(CQORImg** images, int count, void* buffer, int bufferSize, qorImgFormat format,
                               int* bytesWritten);
    // The bytes SaveMultiPageToFile would write (append 0), into memory that grows
    // with them.
    void SaveMultiPageToArray(CQORImg** images, int count, CArraySimple<unsigned char>& bytes, qorImgFormat format,
                              int* bytesWritten);
    void EncodeMultiPage(CQORImg** images, int count, CDataSource& target, qorImgFormat format, int append,
                         int* bytesWritten);
    // copy becomes what a save reads of this image: pixels, palette, masks,
    // resolution, transparent colour, properties, frame index and picture frame,
    // file name and every setting; it saves through this image's filter libraries,
    // so it must not outlive this image. Throws what Assign throws.
    void CopyForSave(CQORImg& copy) const;
    // Converts the image to a depth the format holds and sets the format's settings
    // to fixed defaults (JPEG: quality 75, ...); other formats are left alone.
    void ApplyFormatDefaults(qorImgFormat format);
    // Converts to a depth of allowed (9 stands for 8-bit grey; 32 is reached from
    // 1, 8 and 24 bits when none of the others is allowed); "Can't convert to
    // required bitdepth!", the picture unchanged, when no conversion leads there.
    // A depth deeper than the allowed ones is brought down first: 16-bit grey to
    // 8-bit grey, 48 bits (and 25, 32 when not allowed) to 24.
    void ConvertToAllowedBitDepth(const CSet<qorBitsPerPixel>& allowed);
    // A 1-bit image whose brighter colour is entry 0 (1) is inverted and gets the
    // palette black, white (white, black); the picture looks the same, its palette
    // transparency (a transparent entry) going with the entries.
    void MakeMinIsBlack();
    void MakeMinIsWhite();
    // ==== End of formats =====================================================
    // The image's advanced processing object, made on the first call and kept (the
    // library's absence raises the library context's error); with attach the
    // current pixels are attached to it. Borrowed: the image keeps its reference.
    IQORAdvancedImgProcSp* GetAdvancedImgProc(int attach) override;

private:
    // The levels kernel of the image's layout (8, 16, 24, 48 bits, in this order)
    // run in place with the two percentages; other layouts raise otherLayoutText.
    using LevelsKernel = int (CImgUtil::*)(BYTE*, int, int, double, double);
    using PaletteLevelsKernel = int (CImgUtil::*)(const BYTE*, int, int, RGBQUAD*, int, double, double);
    void ApplyLevelsKernel(const LevelsKernel (&kernels)[4], PaletteLevelsKernel paletteKernel,
                           const char* otherLayoutText, double low, double high);
    // The HDR reductions' last step: reduced's pixels (8 or 24 bits, of this
    // image's size) become this image's; DPI, masks and the other settings stay.
    void TakeReducedPixels(CQORImg& reduced);
    // The memory saves: into the caller's block (buffer, bufferSize), or with
    // bytes given into memory of their own whose bytes it receives.
    void SaveIntoMemory(void* buffer, int bufferSize, CArraySimple<unsigned char>* bytes, qorImgFormat format,
                        int* bytesWritten);
    void SaveMultiPageIntoMemory(CQORImg** images, int count, void* buffer, int bufferSize,
                                 CArraySimple<unsigned char>* bytes, qorImgFormat format, int* bytesWritten);

    // Every setting that Reset restores, with its reset value.
    struct Settings {
        int applyFormatDefaults = 1;
        int tiffCompression = 1;
        int jpegProgressive = 0;
        int jpegQuality = 60;
        int jpegGrayscale = 0;
        int bmpRleCompression = 0;
        int tiffPredictor = 2;
        int tiffGroup3Options = 0;
        int tiffGroup4Options = 0;
        int tiffFaxMode = 1;
        int pngColorType = 2;
        int pngInterlace = 0;
        int reservedSetting1 = 0;
        int psdReadImageResources = 0;
        int pnmBinary = 0;
        int gifEnabled = 1;
        int psdMaskOption = 1;
        int hdrEnabled = 1;
        CJpeg2000Settings jpeg2000Settings;
        CImgSettingsRecord jpeg2000SettingsRecord;
        CJbig2Settings jbig2Settings{0, 10, 20, 0, 0, 0, 1, 5};
        String pdfCreator;
        String pdfCreationDate;
        String pdfAuthor;
        String pdfProducer;
        String pdfTitle;
        String pdfSubject;
        String pdfKeywords;
        int pdfSubformat = 5;
        int gifEncodingMethod = 1;
        std::vector<std::string> gifComments;
        int gifTransparentIndex = -1;
        int gifDelay = 100;
        int gifDisposal = 0;
        int gifLeft = 0;
        int gifTop = 0;
        int gifLoopCount = 0;
        int gifLocalColorTables = 1;
        CExrSettings exrSettings;
        COLORREF wmfBackgroundColor = 0xFFFFFF;
        int reservedSetting2 = 0;
        CMagickSettings magickSettings{0, 0, 0, 72, 0xFFFFFF};
        int detectByExtension = 1;
        int iccEnabled = 0;
        String iccTargetProfile;
        String iccSourceProfile;
        int srgbConversion = 0;
        int fastThumbLoading = 0;
        int fastThumbWidth = 0;
        int fastThumbHeight = 0;
        int overlayMode = 0;
        RECT tiffRegion{0, 0, -1, -1};
    };

    std::array<std::unique_ptr<BYTE[]>, 17> overlayBlendTables_;
    COLORREF transparentColor_ = 0xFFFFFF;
    std::string fileName_;
    IPicture* picture_ = nullptr;
    CQORImgDrawerWithAntialiasing drawer_{this};
    Settings s_;

    // ---- Detection ----
    // DetectFileFormatOfFile; *named is the format the extension names when the
    // content chose another because that format's decoder refused the file, else 0.
    void DetectFileFormatsOfFile(const char* fileName, qorImgFormat* format, qorImgFormat* named);

    // ---- Formats ----
    // The defaults of TIFF and PDF, and of a 1-bit picture written with CCITT.
    void ApplyTiffDefaults();
    void ApplyPdfDefaults(int jbig2Dll, int jpeg2000Dll);
    void ApplyOneBitFaxDefaults(bool keepDeflate);
    // Whether any pixel is less than opaque (AlphaPlaneOf).
    bool HasTransparency() const;
    // Converts to 8-bit grey or 24 bits, for formats that hold only those.
    void ConvertForGrayOrColour();
    // Complements every byte of a 1-bit picture's rows.
    void InvertOneBitPixels();
    // The palette transparency of a 1-bit picture whose two entries changed places.
    void ExchangeOneBitTransparency();
    // ConvertBitDepth's new pixels and palette, once its checks are done.
    void ConvertPixels(int bitsPerPixel, int ditherMode, int quantizer);
    // The registry, then the filter libraries (destroyed first, since the registry's
    // providers point at them).
    std::shared_ptr<CFileFormatProviders> fileFormatProviders_;
    CImportExportFilterDlls importExportFilterDlls_{this};
    // Set on a save's working copy: the image whose filter libraries it uses.
    CQORImg* filterLibraryOwner_ = nullptr;
    // Released first: it may hold the pixels attached.
    CQORPtr<IQORAdvancedImgProcSp> advancedImgProc_;
};

// Holds an image's bit option for a scope: Set changes it; the end puts the old
// value back and tells the image's sink that the operation ended.
class CBitOptionGuard {
public:
    explicit CBitOptionGuard(CQORImgBase& image)
        : image_(image), sink_(image.GetProgressNotification()), saved_(image.GetBitOption()) {}
    CBitOptionGuard(const CBitOptionGuard&) = delete;
    CBitOptionGuard& operator=(const CBitOptionGuard&) = delete;
    ~CBitOptionGuard() {
        image_.SetBitOption(saved_);
        if (sink_ != nullptr) sink_->End();
    }

    void Set(int option) { image_.SetBitOption(option); }

private:
    CQORImgBase& image_;
    IProgressNotification* sink_;
    int saved_;
};

}  // namespace QOR
