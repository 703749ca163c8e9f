#include "codecs/jpeg_library.h"

#include <cstring>

#include <jerror.h>

#include "image/data_source.h"

namespace QOR {

namespace {

void JpegErrorExit(j_common_ptr cinfo) {
    CCodecLibraryError& failure = JpegErrorsOf(cinfo).failure;
    // Without a backing store, libjpeg asks for one only when its buffers would
    // pass max_memory_to_use.
    const int code = cinfo->err->msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) {
        failure.SetLibraryError(kCodecErrorOutOfMemory, kOutOfMemoryText);
        LeaveJpeg(cinfo);
    }
    char message[JMSG_LENGTH_MAX + 60];
    (*cinfo->err->format_message)(cinfo, message);
    strcat(message, ";");
    failure.SetLibraryError(kCodecErrorJpegLibrary, message);
    LeaveJpeg(cinfo);
}

// Warnings (level -1) are kept, trace messages dropped.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    CJpegErrorManager& errors = JpegErrorsOf(cinfo);
    ++errors.pub.num_warnings;
    if (cinfo->is_decompressor && errors.pub.msg_code == JWRN_HIT_MARKER && errors.firstScanEndRow < 0) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        // Past the end-of-image marker the entropy decoder leaves every block empty;
        // in the first scan that means no later scan can fill them either.
        if (d->unread_marker == JPEG_EOI && d->input_scan_number == 1) {
            errors.firstScanEndRow = static_cast<long>(d->input_iMCU_row);
        }
    }
    if (errors.warningCount < kJpegMaxWarnings) {
        (*errors.pub.format_message)(cinfo, errors.warnings[errors.warningCount++]);
    }
}

void JpegOutputMessage(j_common_ptr) {}

}  // namespace

void InitJpegErrorManager(CJpegErrorManager& manager, jpeg_common_struct& cinfo) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = JpegErrorExit;
    manager.pub.emit_message = JpegEmitMessage;
    manager.pub.output_message = JpegOutputMessage;
    cinfo.err = &manager.pub;
}

CJpegErrorManager& JpegErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<CJpegErrorManager*>(cinfo->err); }

void LeaveJpeg(j_common_ptr cinfo) { longjmp(JpegErrorsOf(cinfo).jump, 1); }

void InstallJpegProgress(j_common_ptr cinfo, CDataSource* source) {
    if (cinfo->progress == nullptr) {
        auto* progress = static_cast<jpeg_progress_mgr*>(
            (*cinfo->mem->alloc_small)(cinfo, JPOOL_PERMANENT, sizeof(jpeg_progress_mgr)));
        memset(progress, 0, sizeof *progress);
        progress->progress_monitor = JpegProgressMonitor;
        cinfo->progress = progress;
    }
    cinfo->client_data = source;
}

void JpegProgressMonitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMaxScans) {
        char message[80];
        snprintf(message, sizeof message, "JPEG file has more than %d scans;", kJpegMaxScans);
        JpegErrorsOf(cinfo).failure.SetLibraryError(kCodecErrorJpegLibrary, message);
        LeaveJpeg(cinfo);
    }
    auto* source = static_cast<CDataSource*>(cinfo->client_data);
    const jpeg_progress_mgr* p = cinfo->progress;
    if (source == nullptr || p->pass_limit <= 0 || p->total_passes <= 0) return;
    double fraction = (p->completed_passes + static_cast<double>(p->pass_counter) / p->pass_limit) / p->total_passes;
    if (!CallCatching(JpegErrorsOf(cinfo).failure, [&] { source->NotifyProgress(fraction); })) LeaveJpeg(cinfo);
}

}  // namespace QOR
