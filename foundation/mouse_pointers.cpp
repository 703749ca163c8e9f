/*
 * Keeps a map from pointer keys to loaded cursors, filled from one constant table. SetModule
 * stores the handle that LoadCursors later uses for the table's module rows, so it has to come
 * first. Each method holds the object's lock for its whole body.
 */
#include "foundation/mouse_pointers.h"

namespace QOR {

namespace {

struct CPointerSource {
    int key;
    int number;       // a system pointer, or a pointer of the module
    bool fromModule;
};

// In loading order. Keys 7 and 32515 share the system's cross; 8 and 10 share one
// pointer of the module.
constexpr CPointerSource kPointers[] = {
    {32512, Platform::IDC_ARROW, false},    {32515, Platform::IDC_CROSS, false},
    {32514, Platform::IDC_WAIT, false},     {32645, Platform::IDC_SIZENS, false},
    {32644, Platform::IDC_SIZEWE, false},   {32643, Platform::IDC_SIZENESW, false},
    {32642, Platform::IDC_SIZENWSE, false}, {32646, Platform::IDC_SIZEALL, false},
    {7, Platform::IDC_CROSS, false},        {6, 40206, true},
    {1, 40209, true},                       {2, 40208, true},
    {3, 40210, true},                       {8, 40256, true},
    {32649, 40201, true},                   {5, 40228, true},
    {9, 40255, true},                       {10, 40256, true},
    {20, 40230, true},                      {21, 40231, true},
    {22, 40232, true},                      {23, 40233, true},
    {24, 40235, true},                      {25, 40236, true},
};

}  // namespace

// A repeated call overwrites the same 24 keys, so the map does not grow.
void CQORMousePointers::LoadCursors() {
    const std::lock_guard<std::mutex> hold(lock_);
    for (const CPointerSource& pointer : kPointers)
        cursors_[pointer.key] = Platform::LoadCursor(pointer.fromModule ? module_ : nullptr, pointer.number);
}

// Cursors already loaded stay as they are until the next LoadCursors.
void CQORMousePointers::SetModule(Platform::HINSTANCE module) {
    const std::lock_guard<std::mutex> hold(lock_);
    module_ = module;
}

Platform::HINSTANCE CQORMousePointers::GetModule() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return module_;
}

// Returns a copy made under the lock, so the caller can walk it freely but does not see a later
// reload.
std::map<int, CQORMousePointers::HCURSOR> CQORMousePointers::GetCursors() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return cursors_;
}

}  // namespace QOR
