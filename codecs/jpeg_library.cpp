#include "codecs/jpeg_library.h"

#include <algorithm>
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

const char* const kJpegTooManyScansText = "JPEG file has more than 500 scans;";

uint64_t JpegScanWork(const jpeg_decompress_struct& cinfo, const jpeg_component_info& component) {
    uint64_t perBlock = 16;
    if (cinfo.progressive_mode && cinfo.Ss > 0 && cinfo.Ah > 0 && cinfo.Se >= cinfo.Ss) {
        // An arithmetic decoder looks for the last coefficient sent from the band's
        // end down before it decodes the band.
        const int visited = cinfo.arith_code ? cinfo.Se : cinfo.Se - cinfo.Ss + 1;
        perBlock += 16 + 2 * static_cast<uint64_t>(visited);
    }
    const uint64_t h = std::max(component.h_samp_factor, 1), v = std::max(component.v_samp_factor, 1);
    const uint64_t across = (component.width_in_blocks + h - 1) / h * h;
    const uint64_t down = (component.height_in_blocks + v - 1) / v * v;
    return across * down * perBlock;
}

bool JpegScanStepsOn(const jpeg_decompress_struct& cinfo, signed char bits[DCTSIZE2]) {
    const bool progressive = cinfo.progressive_mode != 0;
    const int first = progressive ? cinfo.Ss : 0, last = progressive ? cinfo.Se : DCTSIZE2 - 1;
    const int high = progressive ? cinfo.Ah : 0, low = progressive ? cinfo.Al : 0;
    // libjpeg has refused any other band or bit.
    if (first < 0 || last >= DCTSIZE2 || first > last || low < 0 || low > 13) return false;
    bool stepsOn = true;
    for (int k = first; k <= last; ++k) {
        if (high == 0 ? bits[k] != 0 : bits[k] != high + 1) stepsOn = false;
        bits[k] = static_cast<signed char>(low + 1);
    }
    return stepsOn;
}

namespace {

// Charges a decompressor's scan as it begins; leaves libjpeg past the allowance.
void ChargeScan(j_decompress_ptr cinfo) {
    CJpegErrorManager& errors = JpegErrorsOf(JpegCommon(cinfo));
    if (cinfo->input_scan_number > kJpegMaxScans) {
        errors.failure.SetLibraryError(kCodecErrorJpegLibrary, kJpegTooManyScansText);
        LeaveJpeg(JpegCommon(cinfo));
    }
    if (errors.scanWorkAllowed == 0 || cinfo->input_scan_number <= errors.scansCounted) return;
    errors.scansCounted = cinfo->input_scan_number;
    for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = cinfo->cur_comp_info[i];
        if (component == nullptr || component->component_index < 0 || component->component_index >= MAX_COMPONENTS) {
            continue;
        }
        errors.scanWork += JpegScanWork(*cinfo, *component);
        if (!JpegScanStepsOn(*cinfo, errors.coefficientBits[component->component_index])) errors.repeats = true;
    }
    const uint64_t allowed = errors.repeats ? std::min(errors.repeatedWorkAllowed, errors.scanWorkAllowed)
                                            : errors.scanWorkAllowed;
    if (errors.scanWork <= allowed) return;
    char message[200];
    snprintf(message, sizeof message,
             "Decoding JPG: scan %d takes the scans' work to %.1f M block passes, more than the %.1f M its %llu bytes "
             "of scan data allow!",
             cinfo->input_scan_number, static_cast<double>(errors.scanWork) / 16e6, static_cast<double>(allowed) / 16e6,
             static_cast<unsigned long long>(errors.scanBytes));
    errors.failure.SetLibraryError(kCodecErrorOutOfMemory, message);
    LeaveJpeg(JpegCommon(cinfo));
}

}  // namespace

void JpegProgressMonitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) ChargeScan(reinterpret_cast<j_decompress_ptr>(cinfo));
    auto* source = static_cast<CDataSource*>(cinfo->client_data);
    const jpeg_progress_mgr* p = cinfo->progress;
    if (source == nullptr || p->pass_limit <= 0 || p->total_passes <= 0) return;
    double fraction = (p->completed_passes + static_cast<double>(p->pass_counter) / p->pass_limit) / p->total_passes;
    if (!CallCatching(JpegErrorsOf(cinfo).failure, [&] { source->NotifyProgress(fraction); })) LeaveJpeg(cinfo);
}

}  // namespace QOR
