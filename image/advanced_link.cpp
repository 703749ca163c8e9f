/*
 * Keeps one process-wide maker pointer in an atomic, which the setter replaces and
 * MakeAdvancedImgProc calls.
 */
#include "image/advanced_link.h"

#include <atomic>

#include "foundation/text_exception.h"
#include "objects/advanced_img_proc_interface.h"

namespace QOR {

namespace {

std::atomic<CImgUtil::AdvancedImgProcCreator> g_advancedImgProcMaker{nullptr};

}  // namespace

void SetAdvancedImgProcMaker(CImgUtil::AdvancedImgProcCreator maker) { g_advancedImgProcMaker.store(maker); }
CImgUtil::AdvancedImgProcCreator GetAdvancedImgProcMaker() { return g_advancedImgProcMaker.load(); }

CQORPtr<IQORAdvancedImgProcSp> MakeAdvancedImgProc() {
    // Loaded once into a local, so the pointer tested for null is the one called, even if another
    // thread stores a different maker in between.
    CImgUtil::AdvancedImgProcCreator maker = g_advancedImgProcMaker.load();
    if (maker == nullptr) ThrowTextException("No advanced image processing available!");
    return maker(0);
}

}  // namespace QOR
