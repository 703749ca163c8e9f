// The export of the anti-aliased drawing provider's library (see provider.h).

#include "objects/gdiplus_provider/provider.h"
#include "platform/file_version.h"
#include "platform/runtime_host.h"

// The version the installation check expects of the library's files.
TINDRAVEL_FILE_VERSION(5, 0, 5, 6);

extern "C" __attribute__((visibility("default"))) QOR::CQORPtr<QOR::IQORDeviceContextSp>
QORGDIPLUS_CreateCQORDeviceContextGDIPlus(int32_t a, int32_t b, int32_t c) {
    using Create = QOR::CQORPtr<QOR::IQORDeviceContextSp> (*)(QOR::HDC, int32_t);
    const auto create = reinterpret_cast<Create>(QOR::Platform::FindHostFunction("CreateAntialiased"));
    if (create == nullptr) return {};
    return create(QOR::GdiPlusProviderDC(a, b), c);
}
