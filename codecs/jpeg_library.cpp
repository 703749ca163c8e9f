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

namespace {

// What scan takes over the blocks of the frame's component, in sixteenths of a pass
// over a block (CJpegScanBudget).
uint64_t ScanWork(const jpeg_decompress_struct& cinfo, const JpegScan& scan, const jpeg_component_info& component) {
    uint64_t perBlock = 16;
    if (cinfo.progressive_mode && scan.Ss > 0 && scan.Ah > 0 && scan.Se >= scan.Ss) {
        // An arithmetic decoder looks for the last coefficient sent from the band's
        // end down before it decodes the band.
        const int visited = cinfo.arith_code ? scan.Se : scan.Se - scan.Ss + 1;
        perBlock += 16 + 2 * static_cast<uint64_t>(visited);
    }
    const uint64_t h = std::max(component.h_samp_factor, 1), v = std::max(component.v_samp_factor, 1);
    const uint64_t across = (component.width_in_blocks + h - 1) / h * h;
    const uint64_t down = (component.height_in_blocks + v - 1) / v * v;
    return across * down * perBlock;
}

// Whether scan takes each coefficient of its band a step on in the component whose
// state bits holds (CJpegScanBudget); bits is updated to what the scan leaves.
bool ScanStepsOn(const jpeg_decompress_struct& cinfo, const JpegScan& scan, signed char bits[DCTSIZE2]) {
    const bool progressive = cinfo.progressive_mode != 0;
    const int first = progressive ? scan.Ss : 0, last = progressive ? scan.Se : DCTSIZE2 - 1;
    const int high = progressive ? scan.Ah : 0, low = progressive ? scan.Al : 0;
    // libjpeg refuses any other band or bit.
    if (first < 0 || last >= DCTSIZE2 || first > last || low < 0 || low > 13) return false;
    bool stepsOn = true;
    for (int k = first; k <= last; ++k) {
        if (high == 0 ? bits[k] != 0 : bits[k] != high + 1) stepsOn = false;
        bits[k] = static_cast<signed char>(low + 1);
    }
    return stepsOn;
}

}  // namespace

JpegScan BegunJpegScan(const jpeg_decompress_struct& cinfo) {
    JpegScan scan;
    scan.Ss = cinfo.Ss, scan.Se = cinfo.Se, scan.Ah = cinfo.Ah, scan.Al = cinfo.Al;
    for (int i = 0; i < cinfo.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = cinfo.cur_comp_info[i];
        if (component == nullptr || component->component_index < 0 ||
            component->component_index >= std::min(cinfo.num_components, MAX_COMPONENTS)) {
            continue;
        }
        scan.component[scan.components++] = component->component_index;
    }
    return scan;
}

bool ReadJpegScan(const jpeg_decompress_struct& cinfo, const unsigned char* data, size_t length, JpegScan& scan) {
    if (length < 1) return false;
    const int count = data[0];
    if (count < 1 || count > MAX_COMPS_IN_SCAN || length != 4 + 2 * static_cast<size_t>(count)) return false;
    const int frameComponents = std::min(cinfo.num_components, MAX_COMPONENTS);
    scan = JpegScan();
    for (int i = 0; i < count; ++i) {
        // The first component of the frame with the identifier that the scan has
        // not named yet: libjpeg refuses a scan that names one twice.
        const int id = data[1 + 2 * i];
        int found = 0;
        while (found < frameComponents &&
               (cinfo.comp_info[found].component_id != id ||
                std::find(scan.component, scan.component + scan.components, found) != scan.component + scan.components)) {
            ++found;
        }
        if (found == frameComponents) return false;
        scan.component[scan.components++] = found;
    }
    const unsigned char* parameters = data + 1 + 2 * count;
    scan.Ss = parameters[0];
    scan.Se = parameters[1];
    scan.Ah = parameters[2] >> 4;
    scan.Al = parameters[2] & 15;
    return true;
}

bool CJpegScanBudget::Charge(const jpeg_decompress_struct& cinfo, const JpegScan& scan) {
    ++scans;
    for (int i = 0; i < scan.components; ++i) {
        const int index = scan.component[i];
        work += ScanWork(cinfo, scan, cinfo.comp_info[index]);
        if (!ScanStepsOn(cinfo, scan, coefficientBits[index])) repeats = true;
    }
    return work <= Allowed();
}

void CJpegScanBudget::Refusal(char* text, size_t size) const {
    snprintf(text, size,
             "Decoding JPG: scan %d takes the scans' work to %.1f M block passes, more than the %.1f M its %llu bytes "
             "of scan data allow!",
             scans, static_cast<double>(work) / 16e6, static_cast<double>(Allowed()) / 16e6,
             static_cast<unsigned long long>(scanBytes));
}

namespace {

// Charges a decompressor's scan as it begins; leaves libjpeg past the allowance.
void ChargeScan(j_decompress_ptr cinfo) {
    CJpegErrorManager& errors = JpegErrorsOf(JpegCommon(cinfo));
    if (cinfo->input_scan_number > kJpegMaxScans) {
        errors.failure.SetLibraryError(kCodecErrorJpegLibrary, kJpegTooManyScansText);
        LeaveJpeg(JpegCommon(cinfo));
    }
    CJpegScanBudget& budget = errors.scanWork;
    if (budget.allowed == 0 || cinfo->input_scan_number <= budget.scans) return;
    if (budget.Charge(*cinfo, BegunJpegScan(*cinfo))) return;
    char message[200];
    budget.Refusal(message, sizeof message);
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
