/*
 * Hands out cursor handles from two places: a fixed table for the system's numbers and a map,
 * filled on demand, for those of modules. A module's number must first be found in the list the
 * module exports. The map is shared by all threads under its mutex, while the table is only read
 * and needs no lock.
 */
#include "platform/cursors.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dynamic_library.h"

namespace QOR::Platform {

struct CCursorHandle {
    HINSTANCE module;
    int number;
};

namespace {

CCursorHandle g_systemCursors[] = {
    {nullptr, IDC_ARROW},    {nullptr, IDC_WAIT},   {nullptr, IDC_CROSS},  {nullptr, IDC_SIZENWSE},
    {nullptr, IDC_SIZENESW}, {nullptr, IDC_SIZEWE}, {nullptr, IDC_SIZENS}, {nullptr, IDC_SIZEALL},
};

// Module pointers by (module, number). Never freed, like the handles it gives out.
struct ModuleCursors {
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, int>, std::unique_ptr<CCursorHandle>> handles;
};

ModuleCursors& TheModuleCursors() {
    static ModuleCursors* cursors = new ModuleCursors;
    return *cursors;
}

bool ModuleHoldsCursor(HINSTANCE module, int number) {
    const auto* numbers = static_cast<const int*>(GetProcAddress(module, kCursorResourcesExport));
    if (numbers == nullptr || number == 0) return false;
    for (; *numbers != 0; ++numbers)
        if (*numbers == number) return true;
    return false;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE module, int number) {
    if (module == nullptr) {
        for (CCursorHandle& cursor : g_systemCursors)
            if (cursor.number == number) return &cursor;
        return nullptr;
    }
    // Checked before the map is touched, so a refused number leaves no entry behind.
    if (!ModuleHoldsCursor(module, number)) return nullptr;
    ModuleCursors& cursors = TheModuleCursors();
    std::lock_guard<std::mutex> lock(cursors.mutex);
    // A new pair gets a null entry here, which the next line fills. The object lives outside the
    // map's node, owned by it.
    std::unique_ptr<CCursorHandle>& handle = cursors.handles[{module, number}];
    if (handle == nullptr) handle = std::make_unique<CCursorHandle>(CCursorHandle{module, number});
    return handle.get();
}

HINSTANCE GetCursorModule(HCURSOR cursor) { return cursor != nullptr ? cursor->module : nullptr; }

int GetCursorNumber(HCURSOR cursor) { return cursor != nullptr ? cursor->number : 0; }

}  // namespace QOR::Platform
