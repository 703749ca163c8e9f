#include "foundation/timer_dispatcher.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace QOR {

namespace {

// A parent reflects these notifications back to the control that sent them, as
// 0x2000 + message: command, notify, parent notify, the owner-drawn item messages,
// the list box key messages, the scroll bars and the control colour messages.
constexpr uint32_t kReflectionBase = 0x2000;
constexpr uint32_t kReflectedMessages[] = {0x0111, 0x004E, 0x0210, 0x002B, 0x002C, 0x0039, 0x002D,
                                           0x002E, 0x002F, 0x0114, 0x0115, 0x0132, 0x0133, 0x0134,
                                           0x0135, 0x0136, 0x0137, 0x0138};

bool IsReflectedNotification(uint32_t message) {
    return message >= kReflectionBase &&
           std::find(std::begin(kReflectedMessages), std::end(kReflectedMessages), message - kReflectionBase) !=
               std::end(kReflectedMessages);
}

}  // namespace

CTimerDispatcher::~CTimerDispatcher() {
    KillAllTimers();
    DestroyWindow();
}

bool CTimerDispatcher::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            LRESULT& result, DWORD messageMapId) {
    if (messageMapId != 0) return false;
    if (message == Platform::WM_TIMER) {
        bool handled = true;
        result = OnTimer(message, wParam, lParam, handled);
        return handled;
    }
    if (IsReflectedNotification(message)) {
        result = Platform::DefWindowProc(window, message - kReflectionBase, wParam, lParam);
        return true;
    }
    return false;
}

Platform::WNDPROC CTimerDispatcher::GetWindowProc() { return WindowProc; }

void CTimerDispatcher::OnFinalMessage(HWND) {}

Platform::LRESULT CTimerDispatcher::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CTimerDispatcher*>(Platform::GetWindowUserData(window));
    LRESULT result = 0;
    if (self == nullptr || !self->ProcessWindowMessage(window, message, wParam, lParam, result, 0))
        result = Platform::DefWindowProc(window, message, wParam, lParam);
    if (self != nullptr && message == Platform::WM_NCDESTROY) {
        self->window_ = nullptr;
        self->OnFinalMessage(window);
    }
    return result;
}

Platform::LRESULT CTimerDispatcher::OnTimer(UINT, WPARAM wParam, LPARAM, bool& handled) {
    handled = true;
    CTimerEntry entry;
    // A copy: the routine may kill or set timers, which changes the table.
    if (timers_.GetValue(static_cast<UINT>(wParam), &entry) && entry.routine != nullptr) entry.routine(entry.object);
    return 0;
}

Platform::UINT CTimerDispatcher::SetTimer(UINT number, UINT elapseMs, void* object, void (*routine)(void* object)) {
    if (number == 0 || routine == nullptr) return 0;
    if (window_ != nullptr && !Platform::IsWindow(window_)) {
        // The window went with the thread that made it, and its timers with it.
        window_ = nullptr;
        timers_.RemoveAll();
    }
    if (window_ == nullptr) {
        window_ = Platform::CreateMessageWindow(GetWindowProc(), this);
        if (window_ == nullptr) return 0;
    }
    if (Platform::SetTimer(window_, number, elapseMs) == 0) return 0;
    timers_.SetAt(number, CTimerEntry{number, object, routine});
    return number;
}

bool CTimerDispatcher::KillTimer(UINT number) {
    if (!timers_.Contains(number)) return false;
    Platform::KillTimer(window_, number);
    timers_.Remove(number);
    return true;
}

void CTimerDispatcher::KillAllTimers() {
    std::vector<UINT> numbers;
    timers_.GetKeys(numbers);
    for (UINT number : numbers) Platform::KillTimer(window_, number);
    timers_.RemoveAll();
}

void CTimerDispatcher::DestroyWindow() {
    KillAllTimers();
    // The window forgets it in its last message.
    if (window_ != nullptr && Platform::IsWindow(window_)) Platform::DestroyWindow(window_);
}

}  // namespace QOR
