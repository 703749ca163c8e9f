#pragma once
// libjpeg glue shared by the JPEG decoder and encoder: the error manager that
// leaves libjpeg by longjmp, the step runner that raises what it recorded, and the
// progress monitor that reports to the data source.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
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

// One scan as its header (SOS) gives it: the frame's components it holds, by their
// places in comp_info, its band of coefficients and its bits.
struct JpegScan {
    int components = 0;
    int component[MAX_COMPS_IN_SCAN] = {};
    int Ss = 0, Se = 0, Ah = 0, Al = 0;
};

// The scan cinfo has just begun; no components when its component pointers are
// not the frame's.
JpegScan BegunJpegScan(const jpeg_decompress_struct& cinfo);

// The scan of an SOS segment's data (the bytes after its length field) in a stream
// whose frame cinfo has read (jpeg_read_header), its components found by their
// identifiers as libjpeg finds them; false for a header libjpeg refuses (a length
// that does not fit its count of 1 to 4 components, a component not in the frame
// or named twice).
bool ReadJpegScan(const jpeg_decompress_struct& cinfo, const unsigned char* data, size_t length, JpegScan& scan);

// The work of a decompressor's scans, in sixteenths of a pass over a block, and
// what it may take.
//
// Each scan is charged over the blocks of each of its components (padded to whole
// MCUs): 16 for each block, and where it refines AC coefficients 16 more for
// reading the block and two for each coefficient the library visits in it (those
// of the band; in arithmetic coding every one up to the band's end). The scans may
// take allowed; once a scan has not taken each coefficient of its band a step on
// in a component, as the scans of a valid progression do (sends it for the first
// time, a sequential scan all 64, or refines it by the bit below the last one
// sent), no more than repeatedAllowed.
//
// The decoder charges the scans of data it holds from their headers before any is
// decoded, and every decompressor's scans as libjpeg begins them.
struct CJpegScanBudget {
    uint64_t allowed = 0;
    uint64_t repeatedAllowed = 0;
    uint64_t scanBytes = 0;  // the bytes of scan data that allow them, for the message
    uint64_t work = 0;       // of the scans charged so far
    int scans = 0;           // charged so far
    bool repeats = false;    // one of them has repeated coefficients
    // For each component and coefficient, one more than the bit the scans so far
    // have brought it down to (0: not sent yet).
    signed char coefficientBits[MAX_COMPONENTS][DCTSIZE2] = {};

    // Charges scan, the next of the frame cinfo has read; false once the scans
    // charged take more than they may.
    bool Charge(const jpeg_decompress_struct& cinfo, const JpegScan& scan);
    // What the scans charged may take.
    uint64_t Allowed() const { return repeats && repeatedAllowed < allowed ? repeatedAllowed : allowed; }
    // The refusal of the last scan charged: "Decoding JPG: scan <n> takes the scans'
    // work to <w> M block passes, more than the <a> M its <b> bytes of scan data
    // allow!" (code 10).
    void Refusal(char* text, size_t size) const;
};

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
    // What a decompressor's scans may take and have taken (scanWork.allowed 0: not
    // counted).
    CJpegScanBudget scanWork;
};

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
// with scanWork.allowed set is charged each scan as the scan begins, and fails
// with its refusal (CJpegScanBudget) once the scans take more than they may.
void JpegProgressMonitor(j_common_ptr cinfo);

}  // namespace QOR
