#include "twain/image_twain.h"

namespace QOR {

CQORImageTwain::~CQORImageTwain() {
    utilsFactory_.AssignPointer(nullptr);
    imageFactory_.AssignPointer(nullptr);
}

}  // namespace QOR
