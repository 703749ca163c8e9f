#pragma once
// The advanced library joins the image container: it sets the creator of
// CImgUtil::SetAdvancedImgProcCreator, through which an image makes its advanced
// object (CQORImg::GetAdvancedImgProc) and a processing context its own. Programs and tests that use the advanced path call it
// once at start-up; a second call does nothing new.

namespace QOR {

void RegisterAdvancedImgProc();

}  // namespace QOR
