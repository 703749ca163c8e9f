#pragma once
// CQORMousePointers: the library's mouse pointers by number, for window-based hosts.
// One set, g_MousePointers (foundation/library_context.h), lives for the whole
// process; it is filled again from a module whenever the library is given one.
// Nothing in the library reads a pointer back yet. Every call may come from any
// thread: each takes the set's lock.

#include <map>
#include <mutex>

#include "platform/cursors.h"

namespace QOR {

class CQORMousePointers {
public:
    using HCURSOR = Platform::HCURSOR;

    explicit CQORMousePointers(Platform::HINSTANCE module) : module_(module) {}
    virtual ~CQORMousePointers() = default;

    // Adds or replaces every entry: the system's pointers, and the pointers the
    // stored module holds. A pointer the module does not hold (every one, for a null
    // module) is stored as a null handle.
    virtual void LoadCursors();

    void SetModule(Platform::HINSTANCE module);
    Platform::HINSTANCE GetModule() const;
    // A copy of the entries as they are now.
    std::map<int, HCURSOR> GetCursors() const;

private:
    mutable std::mutex lock_;
    std::map<int, HCURSOR> cursors_;
    Platform::HINSTANCE module_;
};

}  // namespace QOR
