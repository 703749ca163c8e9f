#pragma once
// CImgUtil: the processing context of the pixel kernels, and the kernels.
//
// Kernels work on caller-supplied packed top-down rows (1 bit: (width + 7) / 8 bytes,
// leftmost pixel in the most significant bit; 8 bits: palette indexes or grey;
// 24 bits: red, green, blue; 32 bits: red, green, blue, alpha). They never throw:
// they return 1 on success and 0 on failure and leave the reason in the context
// ("Invalid Parameter!", "Out of memory!" or a kernel's own text); a few methods
// report through a code instead. The error text is emptied on entry.
//
// New pixel buffers are fixed, zero-filled global memory blocks (the handle is the
// address) owned by the caller, who frees them with GlobalFree. New palettes are
// arrays of 256 RGBQUAD entries from array new, owned by the caller (delete[]).
// On failure a kernel hands nothing out: its out-parameters are null.
//
// Progress: kernels that report call Begin once, Progress(row / rows) after each
// output row and End once. An answer of 0 stops the row loop after that row and
// leaves "Operation canceled!"; the kernel still returns 1 (rows not reached keep
// what they held, zero in a new buffer).
//
// Sizes arriving as unsigned or signed 32-bit values are checked in 64 bits: a
// width or height of 0 (or below) and a caller's buffer whose byte count would not
// fit in 32 bits are refused with "Invalid Parameter!" before any memory is touched.

#include <cstdint>
#include <functional>

#include "foundation/qor_ptr.h"
#include "foundation/string.h"
#include "objects/progress_notification.h"
#include "platform/bitmap_info.h"
#include "platform/drawing/gdi.h"
#include "platform/global_memory.h"
#include "platform/types.h"

namespace QOR {

class IQORImageFactorySp;
class IQORAdvancedImgProcSp;

class CImgUtil {
public:
    explicit CImgUtil(IProgressNotification* progress = nullptr);
    ~CImgUtil();
    CImgUtil(const CImgUtil&) = delete;
    CImgUtil& operator=(const CImgUtil&) = delete;

    // ---- Context -----------------------------------------------------------------
    const String& GetErrorText() const { return errorText; }
    int32_t GetErrorCode() const { return errorCode; }
    // The sink of the next calls (not owned, may be null).
    void SetProgress(IProgressNotification* sink) { progress = sink; }
    IProgressNotification* GetProgress() const { return progress; }
    // Whether the last kernel call stopped because the sink asked it to (its text
    // is "Operation canceled!"); such a call still returned 1.
    bool IsCanceled() const;
    // Non-zero: device bitmaps are made as DIB sections.
    int32_t GetUseDibSection() const { return useDibSection; }
    void SetUseDibSection(int32_t value) { useDibSection = value; }

    // ---- The advanced image processing path ---------------------------------------
    // The image's advanced object while its advanced path is available (a reference
    // is added, the previous one released; null ends the path). While it is set the
    // 24- and 32-bit rows written into DIBs and the 24- and 32-bit DIBs read back go
    // through the advanced library, with the same bytes as the built-in loops; the
    // library's failures arrive as its CTextException.
    void SetAdvancedImgProc(IQORAdvancedImgProcSp* p);
    bool HasAdvancedImgProc() const { return advancedImgProc.Get() != nullptr; }
    // The context's own advanced object (borrowed), made on first use through the
    // creator below; throws the creator's CTextException (no library, no creator).
    IQORAdvancedImgProcSp* GetAdvancedImgProc();
    // How advanced objects are made, for contexts and for images alike: the
    // advanced library registers its creator at start-up (RegisterAdvancedImgProc
    // in advanced/advanced_registration.h); until then there is none.
    using AdvancedImgProcCreator = CQORPtr<IQORAdvancedImgProcSp> (*)(int argument);
    static void SetAdvancedImgProcCreator(AdvancedImgProcCreator creator);
    // A new advanced object through the registered creator (argument passed on);
    // without one CTextException "No advanced image processing available!".
    static CQORPtr<IQORAdvancedImgProcSp> MakeAdvancedImgProc(int argument);

    // ---- Shared routines ---------------------------------------------------------
    // Colours as 0x00BBGGRR. Equal in all 32 bits, or (tolerance > 0) the squared
    // RGB distance is at most tolerance; the top byte counts only for equality.
    static bool ColorsMatch(unsigned a, unsigned b, unsigned tolerance);
    // Index of the palette entry nearest to (r, g, b); squares points at the centre
    // of a table from BuildSquareTable. Ties go to the lower index; an exact match
    // ends the search. count is clamped to 256; count 0 gives 0.
    static unsigned char FindNearestPaletteIndex(unsigned char r, unsigned char g, unsigned char b,
                                                 const int* squares, const RGBQUAD* palette,
                                                 unsigned count);
    // Writes i * i for i = -255..255 into table (511 entries) and sets *centre to
    // the entry of 0.
    static void BuildSquareTable(int** centre, int* table);

    // ---- Crop and resize (destination buffers are the caller's, zero-filled) ------
    // Copies the rectangle (x, y, cropWidth, cropHeight) of the source into packed
    // destination rows. The rectangle must lie inside the source; an empty one
    // copies nothing. No progress.
    int Crop(const BYTE* source, BYTE* destination, unsigned sourceWidth, unsigned sourceHeight,
             unsigned bytesPerPixel, unsigned x, unsigned y, unsigned cropWidth,
             unsigned cropHeight);
    // The same on 1-bit rows; the padding bits of the destination rows are left alone.
    int Crop1Bit(const BYTE* source, BYTE* destination, unsigned sourceWidth, unsigned sourceHeight,
                 unsigned x, unsigned y, unsigned cropWidth, unsigned cropHeight);
    int ResizeNearest(const BYTE* source, unsigned sourceWidth, unsigned sourceHeight,
                      unsigned bytesPerPixel, BYTE* destination, unsigned destinationWidth,
                      unsigned destinationHeight);
    // Bilinear resize of byte-per-channel rows in double precision; results are
    // truncated, never rounded. Source and destination must not overlap.
    int ResizeBilinear24(const BYTE* source, unsigned sourceWidth, unsigned sourceHeight,
                         BYTE* destination, unsigned destinationWidth, unsigned destinationHeight,
                         unsigned bytesPerPixel);
    // Bilinear resize of 8-bit palette rows, interpolating in RGB and mapping back
    // to the nearest entry of the same palette (ties to the lower index). Indexes
    // at or beyond the entry count read as black. A grey on the grey ramp is its
    // own entry and other answers are cached, so the search does not run for
    // every pixel: about as fast as the 24-bit resize.
    int ResizeSmooth8(unsigned destinationWidth, unsigned destinationHeight, unsigned sourceWidth,
                      unsigned sourceHeight, const BYTE* source, unsigned paletteCount,
                      const RGBQUAD* palette, BYTE* destination);
    // Whether the rows and column tables a resize to destinationWidth keeps (bits
    // 1, 8 or 24, smooth or not) fit in memory blocks; the kernels refuse a width
    // past them as "Out of memory!" before they write.
    static bool ResizeScratchFits(unsigned destinationWidth, int bitsPerPixel, int smooth);
    // Nearest-neighbour resize of 1-bit rows. Bad arguments leave error code 105
    // and no text.
    int Resize1Bit(unsigned destinationWidth, unsigned destinationHeight, unsigned sourceWidth,
                   unsigned sourceHeight, const BYTE* source, BYTE* destination);
    // A plane of one byte a pixel (packed rows; a 1-bit picture's mask) resized onto
    // the source pixels Resize1Bit picks, so each keeps its pixel's value. No
    // progress.
    int ResizePlaneAs1Bit(unsigned destinationWidth, unsigned destinationHeight, unsigned sourceWidth,
                          unsigned sourceHeight, const BYTE* source, BYTE* destination);
    // Reduction by area averaging of byte-per-channel rows (1 to 4 bytes per pixel):
    // each destination pixel is the mean of a block of factorX x factorY source
    // pixels, rounded to nearest (sum + count / 2) / count per channel. The blocks
    // start at the top left corner; those of the last column and row hold what is
    // left, so the destination is ceil(sourceWidth / factorX) x ceil(sourceHeight /
    // factorY) pixels and covers the whole source. Factors from 1 to 65536. Progress
    // per destination row.
    int ReduceByArea(const BYTE* source, unsigned sourceWidth, unsigned sourceHeight,
                     unsigned bytesPerPixel, unsigned factorX, unsigned factorY, BYTE* destination);
    // The same reduction of a source that is not held whole: rowAt(y) gives source row
    // y (sourceWidth x bytesPerPixel bytes), asked for once each, top to bottom; its
    // pointer need last only until the next call. Only one row of column sums is
    // held, so a picture of another layout can be widened a row at a time into it.
    int ReduceByAreaFromRows(const std::function<const BYTE*(unsigned y)>& rowAt, unsigned sourceWidth,
                             unsigned sourceHeight, unsigned bytesPerPixel, unsigned factorX,
                             unsigned factorY, BYTE* destination);
    // The same reduction of 1-bit rows (sourceWidth pixels, the first in the top bit
    // of a row's first byte) whose clear and set pixels stand for the bytesPerPixel
    // bytes at colours and at colours + bytesPerPixel: the bytes ReduceByAreaFromRows
    // gives of the rows widened to those colours, from a count of each block's set
    // pixels instead of sums of widened bytes.
    int ReduceBitsByAreaFromRows(const std::function<const BYTE*(unsigned y)>& rowAt, unsigned sourceWidth,
                                 unsigned sourceHeight, const BYTE* colours, unsigned bytesPerPixel,
                                 unsigned factorX, unsigned factorY, BYTE* destination);
    // In place: 24-bit pixels laid over background (0x00BBGGRR) by their alpha (one
    // byte per pixel, 255 opaque): each channel becomes (c x a + b x (255 - a) + 127)
    // / 255. No progress.
    int FlattenOnBackground24(BYTE* pixels, const BYTE* alpha, int width, int height,
                              COLORREF background);

    // ---- Bit-depth conversion (no progress) --------------------------------------
    // Palette entries at or beyond paletteCount read as black throughout.
    int Convert1To8(const BYTE* source, BYTE** newBuffer, int paletteCount, const RGBQUAD* palette,
                    int width, int height, RGBQUAD** newPalette);
    int Convert1To24(BYTE** newBuffer, const BYTE* source, int paletteCount, const RGBQUAD* palette,
                     int width, int height);
    int Convert8To24(const BYTE* source, BYTE** newBuffer, int width, int height, int paletteCount,
                     const RGBQUAD* palette);
    // Expands palette indexes into the caller's 24-bit rows.
    int PaletteToRgb24(const BYTE* source, BYTE* destination, int width, int height,
                       int paletteCount, const RGBQUAD* palette);
    int Convert8To1(const BYTE* source, BYTE** newBuffer, int paletteCount, const RGBQUAD* palette,
                    int width, int height, int* newPaletteCount, RGBQUAD** newPalette,
                    int ditherMode);
    // Two colours by the two-pass quantiser; index 1 becomes a set bit.
    int Convert24To1(const BYTE* source, BYTE** newBuffer, int width, int height,
                     int* newPaletteCount, RGBQUAD** newPalette, int ditherMode);
    // 256 colours: algorithm non-zero the two-pass quantiser, 0 the one-pass one.
    int Convert24To8(const BYTE* source, BYTE** newBuffer, int width, int height,
                     int* newPaletteCount, RGBQUAD** newPalette, int ditherMode, int algorithm);
    // 16-bit values (low byte first) looked up in a palette of up to 65536 entries;
    // values at or beyond paletteCount give black.
    int Convert16To24(const BYTE* source, BYTE** newBuffer, int width, int height,
                      int paletteCount, const RGBQUAD* palette);
    // Red, green, blue rows of stride bytes (at least 3 x width) packed together.
    int Convert24StrideTo24(const BYTE* source, int stride, BYTE** newBuffer, int width,
                            int height);
    // Three 16-bit samples (low byte first) per pixel: the high byte of each.
    int Convert48To24(const BYTE* source, BYTE** newBuffer, int width, int height);
    // One byte per pixel to 1-bit rows: a non-zero byte gives a set bit.
    int Pack8To1(const BYTE* source, BYTE** newBuffer, int width, int height,
                 const RGBQUAD* palette);
    int Convert24To32(const BYTE* source, int width, int height, BYTE alpha, BYTE* destination);
    int Convert24To32WithMask(const BYTE* source, const BYTE* mask, int width, int height,
                              BYTE* destination);
    int Convert32To24(const BYTE* source, int width, int height, BYTE* destination);

    // ---- Colour quantisers (no progress, no cancel) ------------------------------
    // source 24 bits (or 8 for the one-pass quantiser, read as grey), destination 8
    // or 24 bits per pixel with one palette index at the start of each pixel.
    // palette: the caller's array of at least 256 entries; on success *paletteCount
    // and the entries' blue, green and red bytes are written.
    // Dither modes: 0 none; 1 ordered (one-pass) or Floyd-Steinberg (two-pass);
    // 2 Floyd-Steinberg; anything else none.
    // The two-pass quantiser keeps a picture of at most colors distinct colours
    // exact: those colours, in the order they first appear, are the first palette
    // entries (the rest black, *paletteCount = colors) and each pixel gets its own;
    // a picture of more is reduced by median cut (the boxes' mean cell centres).
    int QuantizeColors2Pass(const BYTE* source, int sourceBits, BYTE* destination,
                            int destinationBits, int width, int height, int* paletteCount,
                            RGBQUAD* palette, int ditherMode, int colors);
    int QuantizeColors1Pass(const BYTE* source, int sourceBits, BYTE* destination,
                            int destinationBits, int width, int height, int* paletteCount,
                            RGBQUAD* palette, int ditherMode, int colors);

    // ---- Grey levels -------------------------------------------------------------
    // 24-bit pixels use trunc(0.299 R + 0.587 G + 0.114 B + 0.1); palette colours
    // the same without the 0.1, so a grey entry can come out one level lower.
    // In place: every pixel's three bytes become its grey level. No progress.
    int Grayscale24(BYTE* pixels, int width, int height);
    // One grey byte per 24-bit pixel into the caller's destination.
    int ToGray8From24(const BYTE* source, int width, int height, BYTE* destination);
    // In place: each index becomes the grey level of its entry; the palette must
    // hold at least 256 entries.
    int ToGray8From8(BYTE* pixels, int width, int height, int paletteCount, const RGBQUAD* palette);
    // Each bit becomes the grey level of palette entry 0 or 1 (at least 2 entries),
    // into the caller's destination; rows 0, 20, 40 ... are not reported.
    int ToGray8From1(const BYTE* source, int width, int height, int paletteCount,
                     const RGBQUAD* palette, BYTE* destination);

    // ---- Rotation, flips, red/blue swap ------------------------------------------
    // Turns the picture by angle radians (positive: clockwise on screen) onto its
    // bounding box, nearest neighbour; uncovered pixels get the background (24 bits:
    // red, green, blue of the colour; 8 bits: backgroundIndex). Returns a new global
    // memory block and its size, or null.
    BYTE* Rotate(const BYTE* source, int width, int height, double angle, COLORREF background,
                 int* newWidth, int* newHeight, int backgroundIndex, int is8Bit);
    // In place: mode 0 = 90 degrees clockwise, 1 = 180, 2 = 270; for 0 and 2 the
    // rows become height pixels wide.
    int RotateQuarter(BYTE* pixels, int width, int height, int mode, int bytesPerPixel);
    // The same turn from source into the caller's destination of as many bytes
    // (the two must not overlap).
    int RotateQuarterTo(const BYTE* source, BYTE* destination, int width, int height, int mode,
                        int bytesPerPixel);
    // The picture of a file whose rows and columns are stored as the TIFF and Exif
    // Orientation tag says (1 to 8), shown upright, from source into the caller's
    // destination of as many bytes (the two must not overlap): 2 mirrored
    // left-right, 3 turned half round, 4 upside down, 5 transposed, 6 turned a
    // quarter clockwise, 7 transposed across the other diagonal, 8 turned a quarter
    // anticlockwise. For 5 to 8 the rows become height pixels wide. Layouts of
    // 1 bit (packed rows, leftmost pixel in the top bit) or of whole bytes
    // (bitsPerPixel 8, 16, 24, 32, 48, ...); rows carry no padding.
    int Reorient(const BYTE* source, BYTE* destination, int width, int height, int bitsPerPixel, int orientation);
    // Reverses the row order; works for any depth because it moves whole rows.
    int FlipVertical(BYTE* pixels, int rowBytes, int height);
    int FlipHorizontal(BYTE* pixels, int width, int height, int bytesPerPixel);
    int FlipHorizontal1Bit(BYTE* pixels, int width, int height);
    // Exchanges bytes 0 and 2 of each 3-byte pixel. Null pixels: code 105, result 0.
    int SwapRedBlue(BYTE* pixels, int pixelsPerRow, int rows);
    static void SwapRedBlueRows(BYTE* pixels, int pixelsPerRow, int rows);
    // Exchanges the first and third 16-bit sample of each 6-byte pixel.
    static void SwapRedBlue48(BYTE* pixels, int pixelsPerRow, int rows);

    // ---- Packed DIBs from rows -----------------------------------------------------
    // A packed DIB in a new fixed, zeroed global memory block that the caller frees
    // with GlobalFree: a 40-byte header, the colour table, then the rows bottom-up,
    // each padded to 4 bytes; the resolution in pixels per metre, ceil(dpi / 0.0254),
    // at least 1. Null on failure with "Invalid Parameter!" (no rows, a width or
    // height of 0 or less), "No palette available!" or "Out of memory!" (also for a
    // block beyond 2,147,348,478 bytes), or with a row writer's code in errorCode;
    // errorCode 0 after success.
    // 24-bit (alpha32 0) or 32-bit (alpha32 set) DIB, pixels blue, green, red[, alpha].
    Platform::HGLOBAL CreateDib24(const BYTE* rows, int width, int height, int alpha32, int dpiX, int dpiY);
    // A 32-bit DIB of red, green, blue, alpha rows that declares its fourth byte as
    // alpha: a 124-byte (v5) header with bit-field masks, the alpha's among them
    // (platform/bitmap_info.h), so that a fully transparent picture reads back so.
    Platform::HGLOBAL CreateDibWithAlpha(const BYTE* rows, int width, int height, int dpiX, int dpiY);
    // 48-bit DIB, samples blue, green, red.
    Platform::HGLOBAL CreateDib48(const BYTE* rows, int width, int height, int dpiX, int dpiY);
    // rows of one index byte per pixel packed to bits (1..8) per pixel, with a
    // colour table of colors (0..256) entries from palette.
    Platform::HGLOBAL CreatePalettedDib(const BYTE* rows, int width, int height, int colors, int bits,
                                        const RGBQUAD* palette, int dpiX, int dpiY);
    // 1-bit rows of rowBytes bytes (at most the DIB's stride) with a 2-entry palette.
    Platform::HGLOBAL CreateMonochromeDib(const BYTE* rows, int width, int height, int rowBytes,
                                          const RGBQUAD* palette, int dpiX, int dpiY);

    // ---- Packed DIBs to rows (raster/dib_reader.cpp) --------------------------------
    // A DIB's header is checked against the bytes present before anything is read
    // or allocated: header size at least 40 (the 12-byte core header is refused),
    // width above 0, height not 0 (negative: rows top-down), bit count 1, 4, 8, 16,
    // 24, 32 or 48, compression BI_RGB, BI_RLE8, BI_RLE4 or BI_BITFIELDS, a colour
    // table of at most 2 ^ bit count (and at most 256) entries, and every row (or
    // the run-length data) inside the block. The colour table lies right after the
    // header (after the three masks of a BI_BITFIELDS DIB with a 40-byte header;
    // larger headers hold the masks themselves); its biClrUsed entries are skipped
    // at any bit count. Failures: "Invalid Parameter!" (header, table or rows
    // outside the block), "Invalid Bitdepth!" (bit count or compression), "Out of
    // memory!". The factory makes the images of the advanced path (24- and 32-bit
    // DIBs while the context holds an image's advanced object); without one the
    // built-in loops run.
    //
    // 48-bit rows for a 48-bit DIB, else 24-bit rows; *width and *height set.
    BYTE* FromDib(IQORImageFactorySp* factory, Platform::HGLOBAL dib, int* width, int* height);
    // The same on a DIB of size bytes at dib (not a global memory block).
    BYTE* FromDibMemory(IQORImageFactorySp* factory, const void* dib, size_t size, int* width, int* height);
    // 1-bit (target 1; only from 1-bit DIBs) or 8-bit index rows (target 8; from
    // 1, 4 and 8 bits and RLE); palette receives *colors entries (room for 256).
    BYTE* FromDibPaletted(Platform::HGLOBAL dib, int target, int* width, int* height, int* colors,
                          RGBQUAD* palette);
    BYTE* FromDibPalettedMemory(const void* dib, size_t size, int target, int* width, int* height, int* colors,
                                RGBQUAD* palette);
    // The alpha of a direct-colour DIB of size bytes at dib, one byte a pixel, rows
    // top-down, in a new block (FreePixels): a 32-bit DIB's fourth bytes, or the
    // alpha field of a bit-field DIB whose header has an alpha mask. *declared:
    // whether the header declares that alpha (platform/bitmap_info.h,
    // DibDeclaresAlpha). Null, with no error, for a DIB without alpha (1 to 8, 24
    // and 48 bits, a 16-bit one without an alpha mask); null with the reader's
    // failure text otherwise.
    BYTE* DibAlphaMemory(const void* dib, size_t size, bool* declared);
    // The pixels of a checked header (pixelBytes of them at pixels) as top-down
    // 24-bit rows (48-bit rows for DibPixelsTo48, which refuses run-length data with
    // code 128). table: tableEntries colours; masks: the three BI_BITFIELDS masks or null.
    BYTE* DibPixelsTo24(IQORImageFactorySp* factory, const BYTE* pixels, size_t pixelBytes,
                        const Platform::BITMAPINFOHEADER* header, const RGBQUAD* table, int tableEntries,
                        const uint32_t* masks);
    BYTE* DibPixelsTo48(const BYTE* pixels, size_t pixelBytes, const Platform::BITMAPINFOHEADER* header);
    // The 24- or 32-bit DIB rows (stride bytes apart, bottom-up when bottomUp is
    // set) as top-down 24-bit rows through the advanced library: 24-bit rows with
    // reverseChannels set through its red/blue exchange straight into the output
    // (null there when it cannot be had); others split into channel images, joined
    // again (in reverse order with reverseChannels set: blue, green, red become
    // red, green, blue; a fourth channel is dropped), mirrored for bottom-up rows.
    // False, with nothing done, unless the context holds an image's advanced
    // object and a factory is given; the library's failures throw.
    bool DibPixelsToRgbAdvanced(IQORImageFactorySp* factory, const BYTE* pixels, int width, int height, int stride,
                                int bitCount, int reverseChannels, int bottomUp, BYTE** out);
    // BI_RLE8 (8 bits) or BI_RLE4 (4 bits) data of dataBytes bytes (at most
    // biSizeImage of them are read) into top-down rows: target 8 indexes (0 where
    // nothing is drawn) or target 24 colours (colour-table entry 0 where nothing is
    // drawn). Codes: 128 other targets, 107 compression and bit count that do not
    // match, 106 data running above the first row (the rows so far are returned).
    BYTE* DecodeRleDib(const BYTE* data, size_t dataBytes, int target, const Platform::BITMAPINFOHEADER* header,
                       const RGBQUAD* table, int tableEntries);

    // ---- Device bitmaps (raster/device_bitmap.cpp) ----------------------------------
    // Device bitmaps and palettes made here are the caller's (DeleteObject). A null
    // dc stands for the screen. Failures return null with a code in errorCode:
    // 105 no rows, 110 no memory DC, 117 BI_BITFIELDS asked of BitmapToDib, 123 no
    // compatible bitmap, 125 GetDIBits failed, 126 the device lacks RC_DI_BITMAP
    // (or RC_BITBLT and RC_BITMAP64 for FromDC), 129 BitBlt failed, 135 no bitmap
    // made, 137 the bitmap could not be selected, 140 no DIB section.
    //
    // A device bitmap of top-down rows (24-bit red, green, blue, or with alpha32 set
    // 32-bit red, green, blue, alpha): a DIB section while GetUseDibSection() is
    // set, else through CreateDib24 and DibToBitmap. palette (may be null) is
    // selected into the DC while the bitmap is made.
    Platform::HBITMAP CreateBitmap(const BYTE* rows, int width, int height, int alpha32, Platform::HPALETTE palette,
                                   Platform::HDC dc);
    // Always a DIB section, bottom-up, 32 bits per pixel (the drawing surfaces are
    // 32-bit): the fourth byte is the rows' alpha, or 0 for 24-bit rows.
    Platform::HBITMAP CreateDibSectionFromRows(const BYTE* rows, int width, int height, int alpha32,
                                               Platform::HPALETTE palette, Platform::HDC dc);
    // A device bitmap with the pixels of a packed DIB (checked as the readers check
    // it; a bad DIB leaves the reader's text and code 135). Clears no text.
    Platform::HBITMAP DibToBitmap(Platform::HGLOBAL dib, Platform::HPALETTE palette, Platform::HDC dc);
    // A logical palette of count (1..256) entries; null with "Invalid Parameter!"
    // for another count.
    Platform::HPALETTE CreatePaletteFromRgbQuads(const RGBQUAD* entries, int count);
    // A device bitmap read back as 24-bit rows, through the screen's DC or dc.
    BYTE* FromBitmap(IQORImageFactorySp* factory, Platform::HBITMAP bitmap, int* width, int* height,
                     Platform::HPALETTE palette);
    BYTE* FromBitmapWithDC(IQORImageFactorySp* factory, Platform::HBITMAP bitmap, int* width, int* height,
                           Platform::HDC dc, Platform::HPALETTE palette);
    // A packed DIB (fixed global memory, the caller's) of a device bitmap.
    Platform::HGLOBAL BitmapToDib(Platform::HBITMAP bitmap, int compression, Platform::HPALETTE palette);
    // The area (x, y, width, height) of dc as 24-bit rows; a width or height of 0
    // or less gives "Invalid Parameter!".
    BYTE* FromDC(IQORImageFactorySp* factory, Platform::HDC dc, int x, int y, int width, int height);

    // ---- DIB rows (codes: 0 success, 105 refused) ---------------------------------
    // Top-down library rows into bottom-up DIB rows of destinationStride bytes,
    // red and blue exchanged; the padding bytes are left as they were. 24 and 32
    // bits go through the advanced library while the context holds an image's
    // advanced object (its failures throw).
    int RgbRowsToDib24(const BYTE* source, BYTE* destination, int width, int height, int destinationStride);
    int RgbaRowsToDib32(const BYTE* source, BYTE* destination, int width, int height, int destinationStride);
    // Three 16-bit samples per pixel; each sample's two bytes keep their order.
    int Rgb48RowsToDib48(const BYTE* source, BYTE* destination, int width, int height, int destinationStride);
    // The low bits (1..8) of every value appended to one bit stream, most
    // significant first, without padding between rows; a last partial byte is
    // left-aligned. 1, or 0 with code 105.
    int PackValueBits(const BYTE* source, int valuesPerRow, int rows, BYTE* destination, int bits);

    // ==== Colour and tone kernels (tone_*.cpp, dib_rows.cpp) ========================
    // Arithmetic is in double precision and truncates toward zero where a value
    // becomes a sample again. Progress as above unless a comment says otherwise.

    // ---- HSV, HLS and alpha ----
    // In place, 24-bit: hue offset clamped to -180..180, saturation and value offsets
    // to -100..100 (percent of the way to 0 or to 1).
    int AdjustHsv(BYTE* pixels, int width, int height, int hue, int saturation, int value);
    // Components as bytes; hsv = {hue in degrees or -1 for grey, saturation, value}.
    static void RgbToHsv(BYTE red, BYTE green, BYTE blue, double hsv[3]);
    static void HsvToRgb(const double hsv[3], BYTE* red, BYTE* green, BYTE* blue);
    // hls = {hue in degrees, lightness, saturation}; the hue is measured from the
    // mean of the three components (pure red has hue 20).
    static void RgbToHls(BYTE first, BYTE second, BYTE third, double hls[3]);
    static void HlsToRgb(const double hls[3], BYTE* first, BYTE* second, BYTE* third);
    static double HlsHue(double minimum, double maximum, double first, double second, double third);
    static void HlsSectorToRgb(double low, double high, double hue, double out[3]);
    // In place, 32-bit: each colour byte c becomes table[c x 256 + alpha] (the
    // image's multiply table); invert first replaces alpha by 255 - alpha. No progress.
    int PremultiplyAlpha(BYTE* pixels, int width, int height, const BYTE* table, int invert);

    // ---- Colour replacement (24-bit, in place) ----
    // Pixels matching find (tolerance 0: equal bytes; above: ColorsMatch) get
    // replacement; with replaceOthers every other pixel gets other.
    int ReplaceColor(BYTE* pixels, int width, int height, COLORREF find, COLORREF replacement,
                     unsigned tolerance, int replaceOthers, COLORREF other);

    // ---- DIB rows ----
    // rows rows of min(sourceStride, destinationStride) bytes; 1, or 0 with code 105.
    int CopyRows(const BYTE* source, int sourceStride, int rows, int destinationStride, BYTE* destination);
    // One DIB row (bit count 1, 4, 8, 16, 24, 32 or 48) into library pixels: 24-bit,
    // or 48-bit for a 48-bit row. Palette indexes at or beyond paletteCount give
    // black; masks (red, green, blue) choose the 16- and 32-bit layouts (null: 5-5-5
    // and blue, green, red bytes; platform/dib_pixels.h reads them), a zero mask gives
    // 0 in its channel. 0 for any other bit count, with nothing written.
    static int UnpackDibRow(const BYTE* source, BYTE* destination, int pixels, int bitCount,
                            const RGBQUAD* palette, int paletteCount, const uint32_t* masks);
    // One byte per pixel from 1-, 4- or 8-bit index rows; 0 for other bit counts.
    static int UnpackIndexRow(const BYTE* source, BYTE* destination, int pixels, int bitCount);

    // ---- Inversion, look-up tables, black and white ----
    int Invert(BYTE* data, int bytesPerRow, int rows);
    int Invert1Bit(BYTE* data, int bytesPerRow, int rows);
    // Two entries are exchanged; any other count has its colour bytes inverted.
    int InvertPalette(int count, RGBQUAD* palette);
    // Progress of the table kernels: Begin, a report after rows 0, 100, 200 ... of
    // every pass, End.
    int ApplyLut(BYTE* data, int width, int height, const BYTE* table);
    int ApplyLut16(BYTE* data, int width, int height, const uint16_t* table);
    // channelMask: 1 red, 2 green, 4 blue (red is the first sample); 7 is one pass.
    int ApplyLutChannels(BYTE* data, int width, int height, int channelMask, const BYTE* table);
    int ApplyLutChannels48(BYTE* data, int width, int height, int channelMask, const uint16_t* table);
    int ApplyLutPalette(RGBQUAD* palette, int count, int channelMask, const BYTE* table);
    // 8-bit: every value but 255 becomes 0; 24-bit: every pixel but pure white black.
    int ThresholdBlackWhite(BYTE* data, int width, int height, int is24Bit);

    // ---- Brightness and contrast (both -1..1, clamped) ----
    int BrightnessContrast8(BYTE* data, int width, int height, double brightness, double contrast);
    int BrightnessContrast16(BYTE* data, int width, int height, double brightness, double contrast);
    int BrightnessContrast24(BYTE* data, int width, int height, double brightness, double contrast);
    int BrightnessContrast48(BYTE* data, int width, int height, double brightness, double contrast);
    int BrightnessContrastPalette(RGBQUAD* palette, int count, double brightness, double contrast);
    // The tables: 256 bytes, or 65536 16-bit values. Below the curve's first point
    // the table holds that point's level, so the curve never falls.
    static void MakeBrightnessContrastTable8(double brightness, double contrast, BYTE table[256]);
    static void MakeBrightnessContrastTable16(double brightness, double contrast, uint16_t* table);

    // ---- Histograms, multi-tone, adaptive threshold (no progress unless said) ----
    // Counts are cleared first. Luminance: weighted 0.299/0.587/0.114, else 0.333 each.
    int Histogram8(const BYTE* data, int width, int height, int32_t counts[256]);
    int Histogram16(const BYTE* data, int width, int height, int32_t* counts);
    int Histogram24(const BYTE* data, int width, int height, int32_t* lum, int32_t* red, int32_t* green,
                    int32_t* blue, int weighted);
    int Histogram48(const BYTE* data, int width, int height, int32_t* lum, int32_t* red, int32_t* green,
                    int32_t* blue, int weighted);
    // The weighted histograms Histogram24 gives of the 24-bit conversion of 8-bit
    // indexes under palette (count entries; an index beyond them black).
    int HistogramPalette(const BYTE* indexes, int width, int height, const RGBQUAD* palette, int count,
                         int32_t* lum, int32_t* red, int32_t* green, int32_t* blue);
    // Up to four inks (curve of 256 densities indexed by luminance, colour
    // 0x00BBGGRR); the list ends at the first null curve. Curve entries are clamped
    // to 0..255 in the caller's arrays.
    int MultiTone24(BYTE* data, int width, int height, int* curve1, COLORREF colour1, int* curve2,
                    COLORREF colour2, int* curve3, COLORREF colour3, int* curve4, COLORREF colour4);
    // destination 255 where the source is at least offset + the integer mean of the
    // window around it, for every pixel whose window lies inside the picture; other
    // destination bytes are not written. Window sides at least 1; "Threshold window
    // too large!". Progress after rows that are multiples of 100.
    int AdaptiveThreshold(const BYTE* source, int width, int height, int windowWidth, int windowHeight,
                          int offset, BYTE* destination);

    // ---- Levels: stretch, auto levels, scale to range ----
    // Percentages clamped to 0..100 cut off the darkest and the brightest pixels.
    int HistogramStretch8(BYTE* data, int width, int height, double lowPercent, double highPercent);
    int HistogramStretch16(BYTE* data, int width, int height, double lowPercent, double highPercent);
    int HistogramStretch24(BYTE* data, int width, int height, double lowPercent, double highPercent);
    int HistogramStretch48(BYTE* data, int width, int height, double lowPercent, double highPercent);
    int AutoLevels8(BYTE* data, int width, int height, double lowPercent, double highPercent);
    int AutoLevels16(BYTE* data, int width, int height, double lowPercent, double highPercent);
    int AutoLevels24(BYTE* data, int width, int height, double lowPercent, double highPercent);
    int AutoLevels48(BYTE* data, int width, int height, double lowPercent, double highPercent);
    // The 24-bit kernels' tables, from the histograms of the picture's colours
    // (HistogramPalette), applied to the palette's count entries: the indexes
    // stay, and each colour changes as the 24-bit conversion's pixels would.
    int HistogramStretchPalette(const BYTE* indexes, int width, int height, RGBQUAD* palette, int count,
                                double lowPercent, double highPercent);
    int AutoLevelsPalette(const BYTE* indexes, int width, int height, RGBQUAD* palette, int count,
                          double lowPercent, double highPercent);
    int StretchLevels8(BYTE* data, int width, int height, int low, int high);
    int StretchLevels24(BYTE* data, int width, int height, int low, int high);
    int ScaleToRange16(BYTE* data, int width, int height, int low, int high);
    int ScaleToRange48(BYTE* data, int width, int height, int low, int high);
    int StretchChannel48(BYTE* data, int width, int height, double scale, int low, int channelMask);
    static int FindHistogramLevels(const int32_t counts[256], int64_t total, double lowFraction,
                                   double highFraction, int* low, int* high);
    static int FindHistogramLevels16(const int32_t* counts, int64_t total, double lowFraction,
                                     double highFraction, int* low, int* high);
    // ==== End of colour and tone kernels =========================================

    // ---- Drawing: filled rectangles and lines (raster/draw.cpp; no progress) ------
    // Colours are 0x00BBGGRR: 24 bits take red, green, blue; 8 bits the low byte;
    // 32 bits the whole value; 1 bit sets for non-zero and clears for 0. The
    // rectangle is clipped to the image on every side (a negative x or y moves
    // the start into the image and shortens the size), so nothing outside the
    // width x height rows is written.
    int DrawRect24(BYTE* pixels, int width, int height, int x, int y, int w, int h, COLORREF color);
    int DrawRect8(BYTE* pixels, int width, int height, int x, int y, int w, int h, BYTE value);
    int DrawRect1Bit(BYTE* pixels, int width, int height, int bytesPerRow, int x, int y, int w, int h, int set);
    // A one-pixel line, both end points drawn, every pixel clipped to the image;
    // depths 1, 8, 24 and 32 (others "Invalid Parameter!").
    int DrawLine(BYTE* pixels, int width, int height, int bytesPerRow, int bitsPerPixel, int x1, int y1, int x2,
                 int y2, COLORREF color);
    // Integer Bresenham without argument checks beyond the depth (0 for another).
    int DrawLineBresenham(BYTE* pixels, int width, int height, int bytesPerRow, int bitsPerPixel, int x1, int y1,
                          int x2, int y2, COLORREF color);
    // The span between x1 and x2 (both included, clamped) of row y.
    int DrawHorizontalLine(BYTE* pixels, int width, int height, int bytesPerRow, int bitsPerPixel, int x1, int x2,
                           int y, COLORREF color);

    // ---- Overlays (raster/overlay.cpp) ----------------------------------------------
    // The overlay (src, srcWidth x srcHeight) is laid over the destination rows
    // (dst, dstWidth x dstHeight, changed in place) with its top-left pixel at
    // (x, y), which may be negative or beyond the destination; only the overlap is
    // read and written. dst and src must be different buffers. Opacity is clamped
    // into [0, 1]; fast mixes truncate each product before the sum. A blend table
    // holds 65536 entries, [d x 256 + s]. HLS codes: 1 hue, 2 saturation, 3 hue and
    // saturation, 4 lightness. Begin and End go to the sink; no fraction, no cancel.
    int OverlayWithMask24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                          const BYTE* mask, int x, int y);
    int OverlayWithMask8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                         const BYTE* mask, int x, int y);
    int OverlayWithMaskTable24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                               int srcHeight, const BYTE* mask, int x, int y, const BYTE* table);
    int OverlayWithMaskHls24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                             const BYTE* mask, int x, int y, int hlsMode);
    // 3 or 4 bytes per pixel; at opacity 1 whole pixels are copied, below it the
    // first three bytes are mixed and the fourth is kept.
    int OverlayOpacity(BYTE* dst, int dstWidth, int dstHeight, int bytesPerPixel, const BYTE* src, int srcWidth,
                       int srcHeight, int x, int y, double opacity, int fast);
    int OverlayOpacity8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                        int x, int y, double opacity, int fast);
    // The table is used only at full opacity; below it the exact opacity mix.
    int OverlayOpacityTable24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                              int srcHeight, int x, int y, double opacity, const BYTE* table);
    int OverlayOpacityTable8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                             int x, int y, double opacity, const BYTE* table);
    int OverlayOpacityHls24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                            int x, int y, double opacity, int hlsMode);
    // Overlay pixels equal to the transparent colour (R, G, B of 0x00BBGGRR; the
    // 8-bit form its low byte) are skipped, the others mixed by opacity.
    int OverlayTransparent24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth,
                             int srcHeight, int x, int y, double opacity, COLORREF transparentColor, int fast);
    int OverlayTransparent8(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                            int x, int y, double opacity, COLORREF transparentColor, int fast);
    // Copies every overlay pixel whose packed R + G x 256 + B x 65536 differs from
    // the whole 32-bit colour.
    int OverlayColorKey24(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight,
                          int x, int y, COLORREF transparentColor);
    // 1-bit rows; orMode 0 copies the overlay bits, otherwise only sets bits.
    int Overlay1Bit(BYTE* dst, int dstWidth, int dstHeight, const BYTE* src, int srcWidth, int srcHeight, int x,
                    int y, int orMode);
    // height rows of width x 3 bytes: operation 0 AND, 1 XOR, others nothing.
    int CombineMask(BYTE* dst, const BYTE* src, int width, int height, int operation);

    // ---- Contour image (raster/contour.cpp) -------------------------------------------
    // src and dst width x height grey bytes (dst the caller's). Around every pixel of
    // value 255 a band of size pixels takes profile values by distance (profile
    // resampled to size entries); overlapping bands keep the nearest distance, as
    // the caller's 65536-byte minimum table combines them. Pixels in no band become
    // 0. "Parameter 'Size' ranges from 1 to 254!"; a profile of no entries or a
    // missing table "Invalid Parameter!". Linear time; progress every 100 rows, a
    // cancel leaves the rows not reached 0.
    int Contour8(const BYTE* src, int width, int height, int size, const BYTE* profile, int profileLength,
                 const BYTE* const& table, BYTE* dst);
    // kernel: a (2n - 1) x (2n - 1) array (array new; the previous one freed) of the
    // distance indexes min(trunc(distance to the centre), n - 1) mapped through
    // values[0 .. n - 1].
    static void MakeDistanceKernel(const int* values, int n, BYTE*& kernel, int& kernelWidth, int& kernelHeight);
    static int DistanceToCentre(double dx, double dy);

    // ---- Device kernels (raster/device_draw.cpp) ------------------------------------
    // Draw the image's rows (24-bit R, G, B; 8-bit indexes with a 256-entry palette;
    // 1-bit rows with a 2-entry palette) on a device context: the stretched ones the
    // source rectangle {sx, sy, sw, sh} (top-down image coordinates) into {dx, dy,
    // dw, dh} through a packed DIB, the unscaled ones cx x cy pixels from (sx, sy) to
    // (dx, dy) through a device bitmap. 1 on success; 0 with errorText or errorCode
    // (105 a missing argument, 110 no memory DC, 126 the device cannot do it, 129 the
    // blit failed, 137 the bitmap does not fit a palette device).
    int StretchDraw24(Platform::HDC dc, int dx, int dy, int dw, int dh, const BYTE* pixels, int width,
                      int height, int sx, int sy, int sw, int sh);
    int StretchDraw8(Platform::HDC dc, int dx, int dy, int dw, int dh, const BYTE* pixels, int width,
                     int height, const RGBQUAD* palette, int sx, int sy, int sw, int sh);
    int StretchDraw1(Platform::HDC dc, int dx, int dy, int dw, int dh, const BYTE* pixels, int width,
                     int height, const RGBQUAD* palette, int sx, int sy, int sw, int sh);
    int BlitDraw24(Platform::HDC dc, const BYTE* pixels, int width, int height, int dx, int dy, int sx,
                   int sy, int cx, int cy, Platform::HPALETTE pal);
    int BlitDraw8(Platform::HDC dc, const BYTE* pixels, int width, int height, const RGBQUAD* palette,
                  int dx, int dy, int sx, int sy, int cx, int cy, Platform::HPALETTE pal);
    int BlitDraw1(Platform::HDC dc, const BYTE* pixels, int width, int height, int rowBytes,
                  const RGBQUAD* palette, int dx, int dy, int sx, int sy, int cx, int cy, Platform::HPALETTE pal);
    // cx x cy pixels of bitmap from (sx, sy) to (dx, dy), SRCCOPY, with pal (the
    // default palette when null) selected into both DCs for the call.
    int BlitBitmap(Platform::HDC dc, Platform::HBITMAP bitmap, int dx, int dy, int sx, int sy, int cx,
                   int cy, Platform::HPALETTE pal);
    int BlitBitmapAt(Platform::HDC dc, Platform::HBITMAP bitmap, int dx, int dy, int cx, int cy,
                     Platform::HPALETTE pal) {
        return BlitBitmap(dc, bitmap, dx, dy, 0, 0, cx, cy, pal);
    }

private:
    // The direct-colour writers' one road: a header of headerBytes (40, or a v5
    // header that declares a 32-bit DIB's alpha), then the rows.
    Platform::HGLOBAL CreateDirectDib(const BYTE* rows, int width, int height, unsigned bitCount, bool declareAlpha,
                                      int dpiX, int dpiY);
    friend class CRowProgress;

    // Sets errorText and returns 0, the failure result of every kernel.
    int Fail(const char* text);
    bool RowsToDibAdvanced(const BYTE* source, BYTE* destination, int width, int height, int destinationStride,
                           int pixelBytes);

    template <typename RowAt>
    int ReduceRowsByArea(const RowAt& rowAt, unsigned sourceWidth, unsigned sourceHeight, unsigned bytesPerPixel,
                         unsigned factorX, unsigned factorY, BYTE* destination);
    bool QuantizeToIndexes(const BYTE* source, int width, int height, int colors,
                           int ditherMode, bool twoPass, BYTE** indexes, RGBQUAD** entries,
                           int* count);

    // Inner routines of the resize kernels.
    static void ComputeSourcePositions(unsigned sourceSize, unsigned destinationSize,
                                       double* positions);
    int ResizeBilinearRows(unsigned destinationWidth, unsigned destinationHeight,
                           unsigned sourceWidth, unsigned sourceHeight, const BYTE* source,
                           BYTE* destination, unsigned bytesPerPixel);
    static void InterpolateRowBilinear(const BYTE* sourceRow, double* row,
                                       const uint32_t* offsets0, const uint32_t* offsets1,
                                       const double* weights0, const double* weights1,
                                       unsigned width, unsigned bytesPerPixel);
    static void ResampleRow1Bit(const BYTE* sourceRow, BYTE* row, const double* positions,
                                unsigned width, unsigned sourceWidth);

    // Quarter-turn workers.
    int Rotate90(BYTE* pixels, int width, int height, int bytesPerPixel);
    int Rotate180(BYTE* pixels, int width, int height, int bytesPerPixel);
    int Rotate270(BYTE* pixels, int width, int height, int bytesPerPixel);
    int RotateQuarterInto(BYTE* pixels, int width, int height, int bytesPerPixel, int mode);
    void TurnQuarter(const BYTE* source, BYTE* destination, int width, int height,
                     int bytesPerPixel, int mode);
    // Reorient's work, its arguments checked; progress after each source row.
    void ReorientRows(const BYTE* source, BYTE* destination, int width, int height, int bitsPerPixel,
                      int orientation);

    String errorText;
    int32_t errorCode = 0;
    int32_t useDibSection = 1;
    IProgressNotification* progress = nullptr;
    CQORPtr<IQORAdvancedImgProcSp> advancedImgProc;
    CQORPtr<IQORAdvancedImgProcSp> ownAdvancedImgProc;
};

}  // namespace QOR
