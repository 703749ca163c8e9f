#include "codecs/jpeg_library.h"

#include <cstring>

#include "image/data_source.h"

namespace QOR {

namespace {

void JpegErrorExit(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX + 60];
    (*cinfo->err->format_message)(cinfo, message);
    strcat(message, ";");
    JpegErrorsOf(cinfo).failure.SetLibraryError(kCodecErrorJpegLibrary, message);
    LeaveJpeg(cinfo);
}

}  // namespace

void InitJpegErrorManager(CJpegErrorManager& manager, jpeg_common_struct& cinfo) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = JpegErrorExit;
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
