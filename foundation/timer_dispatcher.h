#pragma once
// CTimerDispatcher: timers that call a routine on an object. It owns a hidden
// window, made when the first timer is set, whose timers tick through the message
// queue of the thread that set them; a WM_TIMER that reaches the window calls the
// routine bound to that timer number. The library context keeps one for window-based
// hosts. A dispatcher belongs to one thread: the one its window was made on.

#include <cstdint>

#include "foundation/hash_table.h"
#include "platform/message_queue.h"
#include "platform/types.h"

namespace QOR {

class CTimerDispatcher {
public:
    using HWND = Platform::HWND;
    using UINT = Platform::UINT;
    using WPARAM = Platform::WPARAM;
    using LPARAM = Platform::LPARAM;
    using LRESULT = Platform::LRESULT;

    // One timer: its number and the routine called with its object. A new entry is
    // all zero.
    struct CTimerEntry {
        UINT number = 0;
        void* object = nullptr;
        void (*routine)(void* object) = nullptr;
    };

    // Timer number -> entry; the number is its own hash.
    class CTimerHash : public THash<UINT, CTimerEntry> {
    public:
        constexpr CTimerHash() : THash<UINT, CTimerEntry>(1, 100) {}
        uint32_t Hash(const UINT& key) const override { return key; }
        CTimerEntry MakeDefault() const override { return CTimerEntry{}; }
    };

    // No window, no timers.
    constexpr CTimerDispatcher() = default;
    CTimerDispatcher(const CTimerDispatcher&) = delete;
    CTimerDispatcher& operator=(const CTimerDispatcher&) = delete;

    // The window's message handling; true when the message was handled, with its
    // answer in result. Only message map 0 exists. WM_TIMER goes to OnTimer; a
    // control notification reflected back at 0x2000 + message gets the default
    // answer to the message it reflects and counts as handled.
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD messageMapId);
    // Kills every timer and destroys the window.
    virtual ~CTimerDispatcher();
    // The procedure of the dispatcher's window.
    virtual Platform::WNDPROC GetWindowProc();
    // Called after the window has had its last message; does nothing.
    virtual void OnFinalMessage(HWND window);

    // Calls the routine of timer wParam when the table holds it; 0, handled.
    LRESULT OnTimer(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    // Starts timer `number` (not 0) with a period of elapseMs, calling routine(object)
    // on each tick; a number already in use is bound and timed anew. Makes the window
    // on first use. Returns number, 0 when the timer cannot be set (the window
    // belongs to another thread).
    UINT SetTimer(UINT number, UINT elapseMs, void* object, void (*routine)(void* object));
    // The same with a member routine: SetTimer<&CView::OnBlink>(1, 500, view).
    template <auto Routine, typename T>
    UINT SetTimer(UINT number, UINT elapseMs, T* object) {
        return SetTimer(number, elapseMs, object, [](void* target) { (static_cast<T*>(target)->*Routine)(); });
    }
    // Stops one timer and forgets it; false when the table does not hold it.
    bool KillTimer(UINT number);
    // Stops every timer in the table (in bucket order) and empties it.
    void KillAllTimers();
    // KillAllTimers, then destroys the window when there is one.
    void DestroyWindow();

    HWND GetWindow() const { return window_; }
    int GetTimerCount() const { return timers_.GetCount(); }

private:
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    CTimerHash timers_;
};

}  // namespace QOR
