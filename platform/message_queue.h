#pragma once
// Windows, messages and timers: a message queue per thread.
//
// A window here is a hidden message target: a handle with a window procedure and a
// pointer of its owner's, belonging to the thread that created it. Messages are
// posted to the queue of the window's thread (from any thread) and taken from it
// by that thread with GetMessage or PeekMessage, then handed to the window
// procedure with DispatchMessage. A thread that ends takes its windows and timers
// with it, without sending them any message.
//
// Timers belong to a window and so to its thread. They are not queued when they
// fall due: a queue that has no posted message left makes a WM_TIMER for the timer
// that fell due first (wParam the timer number, time the tick of that moment) and
// sets that timer's next time one period later. A timer is therefore never behind
// by more than one message, and KillTimer stops it at once.
//
// Times are milliseconds of a monotonic clock; a thread may give its queue a clock
// of its own (SetThreadMessageClock), which tests use to step time by hand.

#include <cstdint>

namespace QOR::Platform {

struct CWindowHandle;
using HWND = CWindowHandle*;
using UINT = uint32_t;
using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Shortest and longest timer period; other periods are brought into this range.
constexpr UINT kTimerMinimumMs = 10;
constexpr UINT kTimerMaximumMs = 0x7FFFFFFF;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;  // low 32 bits of the queue's clock when the message was made
};

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A hidden window of the calling thread; its procedure gets every message
// dispatched or sent to it. Null when the calling thread is ending.
HWND CreateMessageWindow(WNDPROC procedure, void* userData);
// Whether a handle names a live window (any thread's).
bool IsWindow(HWND window);
// The userData the window was made with; null for a handle that is no window.
void* GetWindowUserData(HWND window);
// Sends WM_DESTROY and WM_NCDESTROY to the procedure, then kills the window's
// timers; the handle is dead afterwards, and messages still queued for it reach
// no procedure. False for a handle that is no window or belongs to
// another thread.
bool DestroyWindow(HWND window);

// The default answer of a window to a message it does not handle: 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for the window's thread; false when the handle is no window.
// A null window posts to the calling thread's own queue.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the calling thread's queue answer WM_QUIT (wParam exitCode) once no
// posted message is left, before any timer.
void PostQuitMessage(int exitCode);

// Starts or restarts timer `number` of a window of the calling thread with a
// period of elapseMs. Returns number; 0 when the window is no window of this
// thread or number is 0.
UINT_PTR SetTimer(HWND window, UINT_PTR number, UINT elapseMs);
// Stops a timer; false when the window has no such timer.
bool KillTimer(HWND window, UINT_PTR number);

// Takes the next message of the calling thread's queue, waiting until there is
// one: posted messages first, in the order they came, then WM_QUIT, then a timer
// that is due. 0 for WM_QUIT, otherwise 1.
int GetMessage(MSG* message);
// Like GetMessage but without waiting: false when nothing is there. With remove
// false the message stays (a timer's WM_TIMER is then made again next time).
bool PeekMessage(MSG* message, bool remove);
// Hands a message to its window's procedure and returns the answer; 0 when the
// message names no live window.
LRESULT DispatchMessage(const MSG* message);

// The clock of the calling thread's queue, in milliseconds; a null clock puts back
// the monotonic system clock. Returns the previous one (null for the system clock).
// Set it before the thread's timers start: times already set keep their values.
// GetMessage waits in real time for a clock of its own to reach the next timer.
using MessageClock = uint64_t (*)();
MessageClock SetThreadMessageClock(MessageClock clock);

// Number of live windows and timers in the process (for leak checks in tests).
int GetWindowCount();
int GetTimerCount();

}  // namespace QOR::Platform
