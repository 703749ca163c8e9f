#pragma once
// libjpeg glue shared by the JPEG decoder and encoder: the error manager that
// leaves libjpeg by longjmp, the step runner that raises what it recorded, and the
// progress monitor that reports to the data source.

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "codecs/library_error.h"

namespace QOR {

class CDataSource;

// Scans a decoder reads at most. Every scan of a progressive (or non-interleaved)
// file walks the whole image again, so a small file of thousands of empty scans
// would keep the decoder busy for minutes.
constexpr int kJpegMaxScans = 500;
// The failure text of a file of more scans (code 6, kCodecErrorJpegLibrary).
extern const char* const kJpegTooManyScansText;

// Warnings of one libjpeg object that are kept; later ones are counted only.
constexpr int kJpegMaxWarnings = 10;

// libjpeg's standard error manager whose error exit records libjpeg's message
// followed by ";" as a code 6 failure (an allocation libjpeg could not make, or one
// beyond its memory limit, as code 10 "Out of memory!") and jumps back to RunJpeg.
// Nothing is printed: warnings are kept here for the codec to pass on.
struct CJpegErrorManager {
    jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it leads here
    jmp_buf jump;
    CCodecLibraryError failure;
    // libjpeg's texts of the first kJpegMaxWarnings warnings, in order.
    char warnings[kJpegMaxWarnings][JMSG_LENGTH_MAX] = {};
    int warningCount = 0;
    // A decompressor's iMCU row in which the entropy data of the first scan ran into
    // the end of the image; every block from there on stays empty. -1 until then.
    long firstScanEndRow = -1;
    // The work a decompressor's scans may take, in sixteenths of a pass over a block
    // (0: not counted), and once a scan has repeated coefficients, with the bytes
    // of scan data that allow it; what the scans begun so far take (JpegScanWork),
    // and whether one of them repeated coefficients.
    uint64_t scanWorkAllowed = 0;
    uint64_t repeatedWorkAllowed = 0;
    uint64_t scanBytes = 0;
    uint64_t scanWork = 0;
    bool repeats = false;
    int scansCounted = 0;
    // For each component and coefficient, one more than the bit the scans so far
    // have brought it down to (0: not sent yet).
    signed char coefficientBits[MAX_COMPONENTS][DCTSIZE2] = {};
};

// What the scan cinfo has just begun takes over the blocks of component (one of
// its components, padded to whole MCUs), in sixteenths of a pass over a block: 16
// for each block, and where it refines AC coefficients 16 more for reading the
// block and two for each coefficient the library visits in it (those of the band;
// in arithmetic coding every one up to the band's end).
uint64_t JpegScanWork(const jpeg_decompress_struct& cinfo, const jpeg_component_info& component);

// Whether the scan cinfo has just begun takes each coefficient of its band a step
// on in the component whose state bits holds (CJpegErrorManager's
// coefficientBits), as the scans of a valid progression do: sends it for the
// first time (a sequential scan all 64), or refines it by the bit below the last
// one sent. bits is updated to what the scan leaves.
bool JpegScanStepsOn(const jpeg_decompress_struct& cinfo, signed char bits[DCTSIZE2]);

// The common part of a decompress or compress object, as libjpeg's callbacks take it.
inline j_common_ptr JpegCommon(j_decompress_ptr cinfo) { return reinterpret_cast<j_common_ptr>(cinfo); }
inline j_common_ptr JpegCommon(j_compress_ptr cinfo) { return reinterpret_cast<j_common_ptr>(cinfo); }

// Makes manager the error manager of cinfo.
void InitJpegErrorManager(CJpegErrorManager& manager, jpeg_common_struct& cinfo);
CJpegErrorManager& JpegErrorsOf(j_common_ptr cinfo);
// Back to the setjmp of the running RunJpeg; record the failure first.
[[noreturn]] void LeaveJpeg(j_common_ptr cinfo);

// Runs step, which calls libjpeg, with libjpeg's error exit leading back here, and
// then raises the failure that was recorded. step may throw C++ exceptions of its
// own between libjpeg calls, but must hold no object with a destructor across one.
template <typename F>
void RunJpeg(CJpegErrorManager& errors, F&& step) {
    if (setjmp(errors.jump) != 0) errors.failure.Raise(kCodecErrorJpegLibrary, "Error decoding JPG!");
    step();
}

// Gives cinfo a progress manager (from its permanent pool) running
// JpegProgressMonitor, unless it has one; the client data becomes source.
void InstallJpegProgress(j_common_ptr cinfo, CDataSource* source);
// Reports (completed passes + pass counter / pass limit) / total passes to the data
// source in the client data; the sink's answer is not used. A decompressor past
// kJpegMaxScans scans fails with code 6 (kJpegTooManyScansText). A decompressor
// with scanWorkAllowed set is charged each scan's work (JpegScanWork) as the scan
// begins; once a scan has taken the coefficients of a component no step on
// (JpegScanStepsOn), the work may reach repeatedWorkAllowed only. Past it the
// decompressor fails with code 10 "Decoding JPG: scan <n> takes the scans' work to
// <w> M block passes, more than the <a> M its <b> bytes of scan data allow!".
void JpegProgressMonitor(j_common_ptr cinfo);

}  // namespace QOR
