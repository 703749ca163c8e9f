#pragma once
// Message hooks of the per-thread message queues (message_queue.h): a
// WH_GETMESSAGE procedure installed for a thread sees each message that
// GetMessage or PeekMessage of that thread hands out, with code 0 (HC_ACTION),
// PM_REMOVE or PM_NOREMOVE and the message's address; the newest hook is called
// first and passes the call on with CallNextHookEx. Other hook kinds are refused.

#include <cstdint>

#include "platform/message_queue.h"

namespace QOR::Platform {
constexpr int WH_GETMESSAGE = 3;
constexpr WPARAM PM_NOREMOVE = 0;
constexpr WPARAM PM_REMOVE = 1;
struct CHookHandle;
using HHOOK = CHookHandle*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
// A small number of the calling thread, the same for its whole life.
uint32_t GetCurrentThreadId();
// Null for another hook kind or a null procedure. The module is not used.
HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, void* module, uint32_t threadId);
// False for a hook that is not installed.
bool UnhookWindowsHookEx(HHOOK hook);
// The next hook of the same thread, or 0 when there is none.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// How many hooks are installed (tests).
int GetHookCount();

// The hooks of the calling thread, for a message just handed out.
void RunGetMessageHooks(MSG* message, bool removed);

}  // namespace QOR::Platform
