#pragma once
// The timer dispatcher and the mouse-pointer table the library context keeps for
// window-based hosts. Nothing here adds a timer, creates the dispatcher's window or
// reads a cursor back, and this platform has no cursor resources: both are kept as
// the small tables their owners expect, with every cursor handle null.

#include <map>
#include <vector>

#include "platform/file_system.h"

namespace QOR {

using HCURSOR = void*;

class CTimerDispatcher {
public:
    struct CTimerEntry {
        unsigned number = 0;
        void* object = nullptr;
        void (*routine)(void* object) = nullptr;
    };

    constexpr CTimerDispatcher() = default;
    ~CTimerDispatcher() { KillAllTimers(); }
    CTimerDispatcher(const CTimerDispatcher&) = delete;
    CTimerDispatcher& operator=(const CTimerDispatcher&) = delete;

    // Calls the routine of a timer in the table; 0 either way.
    int OnTimer(unsigned number) {
        for (const CTimerEntry& entry : timers_)
            if (entry.number == number && entry.routine != nullptr) entry.routine(entry.object);
        return 0;
    }
    void KillAllTimers() { timers_.clear(); }
    int GetTimerCount() const { return static_cast<int>(timers_.size()); }

private:
    std::vector<CTimerEntry> timers_;
};

// Cursor number -> cursor handle, refilled whenever a module is set.
class CQORMousePointers {
public:
    explicit CQORMousePointers(Platform::HINSTANCE module) : module_(module) {}
    virtual ~CQORMousePointers() = default;

    void SetModule(Platform::HINSTANCE module) { module_ = module; }
    Platform::HINSTANCE GetModule() const { return module_; }
    // Adds or replaces the entries of the system's and the module's cursors.
    virtual void LoadCursors() {
        static const int kKeys[] = {32512, 32515, 32514, 32645, 32644, 32643, 32642, 32646, 7, 6, 1, 2,
                                    3,     8,     32649, 5,   9,     10,    20,    21,    22, 23, 24, 25};
        for (int key : kKeys) cursors_[key] = nullptr;
    }
    const std::map<int, HCURSOR>& GetCursors() const { return cursors_; }

private:
    std::map<int, HCURSOR> cursors_;
    Platform::HINSTANCE module_;
};

}  // namespace QOR
