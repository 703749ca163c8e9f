// The export of the anti-aliased drawing provider's library (see provider.h).

#include "objects/gdiplus_provider/provider.h"

extern "C" __attribute__((visibility("default"))) QOR::CQORPtr<QOR::IQORDeviceContextSp>
QORGDIPLUS_CreateCQORDeviceContextGDIPlus(int32_t a, int32_t b, int32_t c) {
    return QOR::CQORDeviceContextSp::CreateAntialiased(QOR::GdiPlusProviderDC(a, b), c);
}
