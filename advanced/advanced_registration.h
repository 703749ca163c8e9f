#pragma once
// The advanced library joins the image container: an image makes its advanced
// object (CQORImg::GetAdvancedImgProc, the processing context's own) through
// what this registers. Programs and tests that use the advanced path call it
// once at start-up; a second call does nothing new.

namespace QOR {

void RegisterAdvancedImgProc();

}  // namespace QOR
