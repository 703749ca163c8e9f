#pragma once
// How the image container makes its advanced-processing object. The container
// links no advanced code: the advanced library registers its maker here
// (RegisterAdvancedImgProc in advanced/advanced_registration.h), as the codecs
// fill the codec table. Programs and tests that use the advanced path register it
// at start-up; until then an image has no advanced object.

#include "foundation/qor_ptr.h"
#include "raster/img_util.h"

namespace QOR {

class IQORAdvancedImgProcSp;

// The maker in use (null until the advanced library registers it). The argument
// is kept by nobody.
void SetAdvancedImgProcMaker(CImgUtil::AdvancedImgProcCreator maker);
CImgUtil::AdvancedImgProcCreator GetAdvancedImgProcMaker();

// A new advanced object through the registered maker; without one CTextException
// "No advanced image processing available!".
CQORPtr<IQORAdvancedImgProcSp> MakeAdvancedImgProc();

}  // namespace QOR
