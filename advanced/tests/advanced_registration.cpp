// The images of these tests reach their advanced object as a program's do: the
// advanced library registers its creator (CImgUtil::SetAdvancedImgProcCreator)
// when the program starts.

#include "advanced/advanced_registration.h"

namespace {

const bool kAdvancedRegistered = (QOR::RegisterAdvancedImgProc(), true);

}  // namespace
