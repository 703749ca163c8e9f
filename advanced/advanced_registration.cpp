/*
 * Hands the image container the factory function it calls for advanced objects.
 */
#include "advanced/advanced_registration.h"

#include "advanced/advanced_img_proc_object.h"
#include "raster/img_util.h"

namespace QOR {

void RegisterAdvancedImgProc() { CImgUtil::SetAdvancedImgProcCreator(&CQORAdvancedImgProcSp::CreateWithArgument); }

}  // namespace QOR
