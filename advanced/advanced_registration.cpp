#include "advanced/advanced_registration.h"

#include "advanced/advanced_img_proc_object.h"
#include "image/advanced_link.h"

namespace QOR {

void RegisterAdvancedImgProc() { SetAdvancedImgProcMaker(&CQORAdvancedImgProcSp::CreateWithArgument); }

}  // namespace QOR
