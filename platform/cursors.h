#pragma once
// Mouse pointers: small handles that name a pointer shape, with no display behind
// them. The system's pointers are known by their numbers; a module holds pointers
// of its own when it exports kCursorResourcesExport, a list of its pointer numbers
// that ends with 0:
//
//     extern "C" __attribute__((visibility("default"))) const int QOR_CursorResources[] = {40201, 0};
//
// Loading the same pointer again gives the same handle, and handles are never
// freed: they stay valid for the whole process, as shared pointers of the system do.

#include "platform/file_system.h"

namespace QOR::Platform {

struct CCursorHandle;
using HCURSOR = CCursorHandle*;

// The system pointers.
constexpr int IDC_ARROW = 32512;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_CROSS = 32515;
constexpr int IDC_SIZENWSE = 32642;
constexpr int IDC_SIZENESW = 32643;
constexpr int IDC_SIZEWE = 32644;
constexpr int IDC_SIZENS = 32645;
constexpr int IDC_SIZEALL = 32646;

constexpr const char* kCursorResourcesExport = "QOR_CursorResources";

// With a null module: the system pointer of that number. Otherwise: the module's
// pointer of that number. Null when there is no such pointer.
HCURSOR LoadCursor(HINSTANCE module, int number);
// What a handle was loaded as: its module (null for a system pointer) and number.
HINSTANCE GetCursorModule(HCURSOR cursor);
int GetCursorNumber(HCURSOR cursor);

}  // namespace QOR::Platform
