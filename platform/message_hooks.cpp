/*
 * Keeps one process-wide list of hook procedures, each bound to a thread number.
 * RunGetMessageHooks starts only the newest hook of the calling thread; older ones run when that
 * procedure calls CallNextHookEx with its own handle. The list is searched under the mutex but
 * procedures are called after its release, so they may install and remove hooks themselves.
 */
#include "platform/message_hooks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace QOR::Platform {


struct CHookHandle {
    HOOKPROC procedure;
    uint32_t thread;
};

namespace {

struct Hooks {
    std::mutex mutex;
    std::vector<CHookHandle*> chain;  // newest first
};

Hooks& TheHooks() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

// The first hook of thread, or of after's thread after it; null when none (also
// when after is no longer installed).
HOOKPROC NextHook(uint32_t thread, HHOOK after, HHOOK* found) {
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    auto it = hooks.chain.begin();
    if (after != nullptr) {
        it = std::find(hooks.chain.begin(), hooks.chain.end(), after);
        if (it == hooks.chain.end()) return nullptr;
        // The hook's own thread replaces the argument, which is why CallNextHookEx can pass 0.
        // With C and A on thread 1 and B on thread 2, newest first C, B, A, the hook after C is A.
        thread = (*it)->thread;
        ++it;
    }
    for (; it != hooks.chain.end(); ++it) {
        if ((*it)->thread == thread) {
            *found = *it;
            return (*it)->procedure;
        }
    }
    return nullptr;
}

}  // namespace

void RunGetMessageHooks(MSG* message, bool removed) {
    HHOOK hook = nullptr;
    HOOKPROC procedure = NextHook(GetCurrentThreadId(), nullptr, &hook);
    if (procedure != nullptr) procedure(0, removed ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(message));
}

uint32_t GetCurrentThreadId() {
    static std::atomic<uint32_t> next{1};
    // Evaluated once per thread, so numbers follow the order in which threads first ask.
    thread_local uint32_t id = next++;
    return id;
}

HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, void*, uint32_t threadId) {
    if (kind != WH_GETMESSAGE || procedure == nullptr) return nullptr;
    auto* hook = new CHookHandle{procedure, threadId};
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    hooks.chain.insert(hooks.chain.begin(), hook);
    return hook;
}

bool UnhookWindowsHookEx(HHOOK hook) {
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    auto it = std::find(hooks.chain.begin(), hooks.chain.end(), hook);
    if (it == hooks.chain.end()) return false;
    // Removed and deleted under the mutex, so NextHook cannot read a deleted record.
    hooks.chain.erase(it);
    delete hook;
    return true;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    if (hook == nullptr) return 0;
    HHOOK next = nullptr;
    HOOKPROC procedure = NextHook(0, hook, &next);
    return procedure != nullptr ? procedure(code, wParam, lParam) : 0;
}

int GetHookCount() {
    Hooks& hooks = TheHooks();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    return static_cast<int>(hooks.chain.size());
}

}  // namespace QOR::Platform
