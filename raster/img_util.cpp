/*
 * Holds the state and small helpers that the pixel kernels share: the failure text, the access to
 * advanced processing objects, and colour and palette routines. A kernel fails through Fail, and a
 * cancel is recognised later by comparing that same text. Advanced objects come from one creator
 * shared by all contexts, which must be set before the first request.
 */
#include "raster/img_util.h"

#include <atomic>
#include <cstring>

#include "objects/advanced_img_proc_interface.h"
#include "foundation/text_exception.h"
#include "raster/kernel_support.h"

namespace QOR {

const char* const kInvalidParameter = "Invalid Parameter!";
const char* const kOutOfMemory = "Out of memory!";
const char* const kOperationCanceled = "Operation canceled!";

namespace {
// Atomic, so one thread may register the creator while another reads it.
std::atomic<CImgUtil::AdvancedImgProcCreator> g_advancedImgProcCreator{nullptr};
}  // namespace

CImgUtil::CImgUtil(IProgressNotification* progress) : progress(progress) {}

CImgUtil::~CImgUtil() = default;

void CImgUtil::SetAdvancedImgProc(IQORAdvancedImgProcSp* p) { advancedImgProc.SetPointer(p); }

IQORAdvancedImgProcSp* CImgUtil::GetAdvancedImgProc() {
    if (ownAdvancedImgProc.Get() == nullptr) {
        // If this throws, the member stays null and the next call tries again.
        CQORPtr<IQORAdvancedImgProcSp> made = MakeAdvancedImgProc(1);
        ownAdvancedImgProc.AssignPointer(made.Get());
    }
    return ownAdvancedImgProc.Get();
}

void CImgUtil::SetAdvancedImgProcCreator(AdvancedImgProcCreator creator) { g_advancedImgProcCreator.store(creator); }

CQORPtr<IQORAdvancedImgProcSp> CImgUtil::MakeAdvancedImgProc(int argument) {
    // Read once, so the null test and the call use the same pointer.
    AdvancedImgProcCreator creator = g_advancedImgProcCreator.load();
    if (creator == nullptr) ThrowTextException("No advanced image processing available!");
    return creator(argument);
}

bool CImgUtil::IsCanceled() const { return strcmp(errorText.GetText(), kOperationCanceled) == 0; }

// Leaves errorCode as it was; callers that report a code set it themselves.
int CImgUtil::Fail(const char* text) {
    errorText = text;
    return 0;
}

bool CImgUtil::ColorsMatch(unsigned a, unsigned b, unsigned tolerance) {
    if (a == b) return true;
    // Without this, colours differing just in the top byte would match at tolerance 0, their
    // distance being 0.
    if (tolerance == 0) return false;
    int dr = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    int db = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    // Differences of 10, 10 and 10 give 300, so tolerance 300 matches and 299 does not.
    return tolerance >= static_cast<unsigned>(dr * dr + dg * dg + db * db);
}

unsigned char CImgUtil::FindNearestPaletteIndex(unsigned char r, unsigned char g, unsigned char b,
                                                const int* squares, const RGBQUAD* palette,
                                                unsigned count) {
    // The result is a single byte, so no index above 255 could be returned.
    if (count > 256) count = 256;
    unsigned best = 0x30000;  // above the largest distance, 3 x 255 x 255
    unsigned index = 0;
    for (unsigned i = 0; i < count; ++i) {
        const RGBQUAD& e = palette[i];
        // The differences run from -255 to 255, hence the centred pointer: entry 10 against 200
        // reads squares[-190] = 36100.
        unsigned d = static_cast<unsigned>(squares[e.rgbRed - r] + squares[e.rgbGreen - g] +
                                           squares[e.rgbBlue - b]);
        if (d < best) {
            best = d;
            index = i;
            if (d == 0) break;
        }
    }
    return static_cast<unsigned char>(index);
}

void CImgUtil::BuildSquareTable(int** centre, int* table) {
    for (int i = -255; i <= 255; ++i) table[i + 255] = i * i;
    *centre = table + 255;
}

void ExpandPalette(const RGBQUAD* palette, int64_t count, RGBQUAD (&entries)[256]) {
    if (palette == nullptr || count < 0) count = 0;
    if (count > 256) count = 256;
    // Clearing all 256 entries lets any byte index be looked up without a range check; with 16
    // colours, entries 16 to 255 are black.
    memset(entries, 0, sizeof(entries));
    if (count > 0) memcpy(entries, palette, static_cast<size_t>(count) * sizeof(RGBQUAD));
}

}  // namespace QOR
