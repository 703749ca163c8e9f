// The generator's process-wide objects, in one place so that they are built in
// this order and destroyed in the reverse one.

#include "foundation/log_file.h"
#include "generator/gallery_job.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"

namespace QOR {

CQORPtr<IQORUtilsFactorySp> g_UtilsFactory;
CQORPtr<IQOREncoderFactorySp> g_EncoderFactory;
CQORPtr<IQORImageFactorySp> g_ImageFactory;
CLogFile g_Log;

int g_Reencode = 0;
int g_ThumbJpegQuality = 75;
int g_JpegQuality = 75;

}  // namespace QOR
