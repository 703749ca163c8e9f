/*
 * Gives each thread a queue of posted messages, timers and a quit flag, and keeps a process-wide
 * registry from window handle to procedure and queue. PostMessage finds the queue through the
 * registry, appends and wakes its thread; GetMessage and PeekMessage pick the next message in
 * NextMessage and show it to the hooks; DispatchMessage looks the window up again and calls its
 * procedure. Timers stay entries in the queue until a message is made from them. Where both
 * mutexes are held, the registry's is taken first.
 */
#include "platform/message_queue.h"

#include "platform/message_hooks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace QOR::Platform {

namespace {

// 2 s and 345,678,901 ns give 2345: the rest of a millisecond is dropped.
uint64_t SystemClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

struct Timer {
    HWND window;
    UINT_PTR number;
    uint64_t period;
    uint64_t due;
    uint64_t order;  // when it was set, to break ties between timers due together
};

// The mutex guards the fields below it. owner is the constructing thread, so a queue has to be
// made by the thread that will read it.
struct Queue {
    std::thread::id owner = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    bool quit = false;
    int exitCode = 0;
    MessageClock clock = nullptr;
    uint64_t nextOrder = 0;

    // Callers hold the queue's mutex, so a custom clock must not call back into this queue.
    // PostMessage can run it on another thread than the queue's.
    uint64_t Now() const { return clock != nullptr ? clock() : SystemClock(); }

    Timer* FindTimer(HWND window, UINT_PTR number) {
        for (Timer& timer : timers)
            if (timer.window == window && timer.number == number) return &timer;
        return nullptr;
    }
};

struct Window {
    WNDPROC procedure;
    void* userData;
    std::shared_ptr<Queue> queue;
    // Set while DestroyWindow is sending its last messages, so that a nested call from the
    // procedure returns false instead of recursing.
    bool destroying = false;
};

// Every live window of the process. It is never freed: the library's process-wide
// objects may kill timers and destroy windows while static objects go away at exit.
// Lock order: the registry first, then a queue.
struct Registry {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Window> windows;
    // Counts up and is not reset, so the handle of a destroyed window does not come to name a
    // later one.
    uintptr_t nextHandle = 0x10000;

    Window* Find(HWND window) {
        auto it = windows.find(reinterpret_cast<uintptr_t>(window));
        return it != windows.end() ? &it->second : nullptr;
    }
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// A thread's windows go with it, without messages: whoever made them may be gone.
struct ThreadQueue {
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    ~ThreadQueue();
};

// A plain bool stays readable during thread exit, when the queue object may already be destroyed
// and other thread_local destructors still call in.
thread_local bool t_queueEnded = false;

ThreadQueue::~ThreadQueue() {
    t_queueEnded = true;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Drops only the registry's references; a thread in the middle of PostMessage may still hold
    // the queue.
    std::erase_if(registry.windows, [&](const auto& entry) { return entry.second.queue == queue; });
    std::lock_guard<std::mutex> queueLock(queue->mutex);
    queue->timers.clear();
}

// The calling thread's queue, made on first use; null once the thread has begun
// to end.
std::shared_ptr<Queue> CurrentQueueShared() {
    if (t_queueEnded) return nullptr;
    thread_local ThreadQueue t_queue;
    return t_queue.queue;
}

// The raw pointer stays good because the thread's own ThreadQueue keeps a reference; use it on
// this thread only.
Queue* CurrentQueue() { return CurrentQueueShared().get(); }

// The message that comes next: posted ones in order, then WM_QUIT, then the timer
// that fell due first. Takes it when remove is set. With wait set it waits for
// one, otherwise it answers false when there is none.
bool NextMessage(Queue& queue, MSG* message, bool remove, bool wait) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    // Each wake, spurious or not, starts over from the posted messages, so a post that arrives
    // during the wait goes before a due timer.
    for (;;) {
        if (!queue.posted.empty()) {
            *message = queue.posted.front();
            if (remove) queue.posted.pop_front();
            return true;
        }
        uint64_t now = queue.Now();
        if (queue.quit) {
            *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.exitCode), 0, static_cast<uint32_t>(now)};
            // The quit flag is used up by taking it, so a later call waits for messages again.
            if (remove) queue.quit = false;
            return true;
        }
        Timer* next = nullptr;
        // Earliest due wins, then the lower order: with two timers due at 500 and orders 3 and 5,
        // the one with 3 fires first.
        for (Timer& timer : queue.timers)
            if (next == nullptr || timer.due < next->due || (timer.due == next->due && timer.order < next->order))
                next = &timer;
        if (next != nullptr && next->due <= now) {
            *message = MSG{next->window, WM_TIMER, next->number, 0, static_cast<uint32_t>(now)};
            // Counted from now, not from the old due time: due at 100 with period 50 but taken at
            // 180, it is next due at 230, and the missed ticks are not made up.
            if (remove) next->due = now + next->period;
            return true;
        }
        if (!wait) return false;
        // next->due is above now here, so the unsigned difference cannot wrap.
        if (next == nullptr)
            queue.wake.wait(lock);
        else
            queue.wake.wait_for(lock, std::chrono::milliseconds(next->due - now));
    }
}

}  // namespace

HWND CreateMessageWindow(WNDPROC procedure, void* userData) {
    std::shared_ptr<Queue> queue = CurrentQueueShared();
    if (queue == nullptr) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    uintptr_t handle = registry.nextHandle++;
    registry.windows.emplace(handle, Window{procedure, userData, std::move(queue)});
    return reinterpret_cast<HWND>(handle);
}

bool IsWindow(HWND window) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.Find(window) != nullptr;
}

void* GetWindowUserData(HWND window) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    Window* found = registry.Find(window);
    return found != nullptr ? found->userData : nullptr;
}

bool DestroyWindow(HWND window) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        Window* found = registry.Find(window);
        if (found == nullptr || found->destroying || found->queue->owner != std::this_thread::get_id()) return false;
        found->destroying = true;
    }
    // The window stays valid while it hears of its end, as a window procedure expects.
    const MSG destroy{window, WM_DESTROY, 0, 0, 0};
    const MSG finalMessage{window, WM_NCDESTROY, 0, 0, 0};
    // The registry's mutex is released by now: DispatchMessage takes it itself and it is not
    // recursive.
    DispatchMessage(&destroy);
    DispatchMessage(&finalMessage);
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(reinterpret_cast<uintptr_t>(window));
    if (it == registry.windows.end()) return true;
    {
        Queue& queue = *it->second.queue;
        std::lock_guard<std::mutex> queueLock(queue.mutex);
        std::erase_if(queue.timers, [&](const Timer& timer) { return timer.window == window; });
    }
    registry.windows.erase(it);
    return true;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> queue;
    if (window == nullptr) {
        queue = CurrentQueueShared();
    } else {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // The copied reference keeps the queue alive after the registry is unlocked, even if its
        // thread ends before the push.
        if (Window* found = registry.Find(window)) queue = found->queue;
    }
    if (queue == nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->posted.push_back(MSG{window, message, wParam, lParam, static_cast<uint32_t>(queue->Now())});
    }
    queue->wake.notify_all();
    return true;
}

void PostQuitMessage(int exitCode) {
    Queue* queue = CurrentQueue();
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    // No notify is needed: only the owner waits on its queue, and the owner is the caller.
    queue->quit = true;
    queue->exitCode = exitCode;
}

UINT_PTR SetTimer(HWND window, UINT_PTR number, UINT elapseMs) {
    if (number == 0) return 0;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    Window* found = registry.Find(window);
    if (found == nullptr || found->queue->owner != std::this_thread::get_id()) return 0;
    Queue& queue = *found->queue;
    std::lock_guard<std::mutex> queueLock(queue.mutex);
    uint64_t period = std::clamp(elapseMs, kTimerMinimumMs, kTimerMaximumMs);
    uint64_t due = queue.Now() + period;
    if (Timer* timer = queue.FindTimer(window, number)) {
        timer->period = period;
        timer->due = due;
        // A restarted timer goes behind others due at the same moment.
        timer->order = queue.nextOrder++;
    } else {
        queue.timers.push_back(Timer{window, number, period, due, queue.nextOrder++});
    }
    return number;
}

bool KillTimer(HWND window, UINT_PTR number) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    Window* found = registry.Find(window);
    // Unlike SetTimer, this works from any thread. A WM_TIMER already taken from the queue can
    // still be dispatched.
    if (found == nullptr) return false;
    Queue& queue = *found->queue;
    std::lock_guard<std::mutex> queueLock(queue.mutex);
    return std::erase_if(queue.timers, [&](const Timer& timer) {
               return timer.window == window && timer.number == number;
           }) > 0;
}

int GetMessage(MSG* message) {
    Queue* queue = CurrentQueue();
    if (queue == nullptr) {
        *message = MSG{nullptr, WM_QUIT, 0, 0, 0};
        return 0;
    }
    NextMessage(*queue, message, true, true);
    // Runs before the test below, so a hook that rewrites the message also decides the return
    // value.
    RunGetMessageHooks(message, true);
    return message->message == WM_QUIT ? 0 : 1;
}

// WM_QUIT comes back as true here, so a polling loop has to check for it itself.
bool PeekMessage(MSG* message, bool remove) {
    Queue* queue = CurrentQueue();
    if (queue == nullptr || !NextMessage(*queue, message, remove, false)) return false;
    RunGetMessageHooks(message, remove);
    return true;
}

LRESULT DispatchMessage(const MSG* message) {
    WNDPROC procedure = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // The procedure runs on the calling thread, whichever thread owns the window.
        if (Window* found = registry.Find(message->hwnd)) procedure = found->procedure;
    }
    // Called without a lock: the procedure may post, set timers or destroy windows.
    return procedure != nullptr ? procedure(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}

MessageClock SetThreadMessageClock(MessageClock clock) {
    Queue* queue = CurrentQueue();
    if (queue == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(queue->mutex);
    MessageClock previous = queue->clock;
    queue->clock = clock;
    return previous;
}

int GetWindowCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return static_cast<int>(registry.windows.size());
}

int GetTimerCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<Queue*> seen;
    int count = 0;
    for (auto& [handle, window] : registry.windows) {
        Queue* queue = window.queue.get();
        // Windows of one thread share a queue: two windows with three timers between them count 3,
        // not 6.
        if (std::find(seen.begin(), seen.end(), queue) != seen.end()) continue;
        seen.push_back(queue);
        std::lock_guard<std::mutex> queueLock(queue->mutex);
        count += static_cast<int>(queue->timers.size());
    }
    return count;
}

}  // namespace QOR::Platform
