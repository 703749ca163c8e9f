#include "pdf/pdf_image_decoder.h"

namespace QOR {

CPdfImageDecoder::CPdfImageDecoder(IQORImageEditSp* image, CLogFile* log) : image_(image), log_(log) {}

}  // namespace QOR
