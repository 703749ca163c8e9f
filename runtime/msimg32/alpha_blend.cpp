// MSIMG32.DLL: AlphaBlend over the drawing layer of the program that loads it.
// Linked without our static libraries; the layer's blend is the program's, handed
// to it when it is loaded (platform/runtime_host.h). Like
// the system's, it forwards to the drawing layer's own blend, which also records
// the blend on a metafile DC.

#include "platform/drawing/system_draw_libraries.h"

namespace P = QOR::Platform;

extern "C" __attribute__((visibility("default"))) int AlphaBlend(P::HDC dc, int x, int y, int width, int height,
                                                                 P::HDC source, int xSource, int ySource,
                                                                 int sourceWidth, int sourceHeight,
                                                                 P::BLENDFUNCTION blend) {
    return P::GdiAlphaBlend(dc, x, y, width, height, source, xSource, ySource, sourceWidth, sourceHeight, blend);
}
