/*
 * Resolves function names to addresses for the run-time libraries. A fixed table of platform
 * functions is searched first, then a mutex-guarded map that RegisterHostFunction fills.
 * FindHostFunction has the HostLookup signature, so it can itself be handed to a library's bind
 * function.
 */
#include "platform/runtime_host.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/drawing/gdi.h"
#include "platform/drawing/system_draw_libraries.h"
#include "platform/global_memory.h"
#include "platform/message_queue.h"

namespace QOR::Platform {

namespace {

// The address loses its function type here; whoever receives it must cast it back to the exact
// signature.
struct HostFunction {
    const char* name;
    void* address;
};

// The platform's functions the run-time libraries call. Naming them here also
// links them into every program that can load such a library.
const HostFunction kPlatformFunctions[] = {
    {"GlobalAlloc", reinterpret_cast<void*>(&GlobalAlloc)},
    {"GlobalFree", reinterpret_cast<void*>(&GlobalFree)},
    {"GlobalLock", reinterpret_cast<void*>(&GlobalLock)},
    {"GlobalUnlock", reinterpret_cast<void*>(&GlobalUnlock)},
    {"GlobalSize", reinterpret_cast<void*>(&GlobalSize)},
    {"PostMessage", reinterpret_cast<void*>(&PostMessage)},
    {"StretchDIBits", reinterpret_cast<void*>(&StretchDIBits)},
    {"SetStretchBltMode", reinterpret_cast<void*>(&SetStretchBltMode)},
    {"GdiAlphaBlend", reinterpret_cast<void*>(&GdiAlphaBlend)},
};

// As a local static the mutex exists from its first use, so functions can be registered even
// during static initialization.
std::mutex& RegisteredLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, void*>& Registered() {
    static std::map<std::string, void*> functions;
    return functions;
}

}  // namespace

void RegisterHostFunction(const char* name, void* address) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> guard(RegisteredLock());
    // The map copies the name, so the caller's text need not outlive the call.
    Registered()[name] = address;
}

void* FindHostFunction(const char* name) {
    if (name == nullptr) return nullptr;
    // The table is constant and needs no lock. Being searched first, it wins over a registered
    // function of the same name.
    for (const HostFunction& function : kPlatformFunctions)
        if (std::strcmp(function.name, name) == 0) return function.address;
    std::lock_guard<std::mutex> guard(RegisteredLock());
    const auto found = Registered().find(name);
    return found != Registered().end() ? found->second : nullptr;
}

}  // namespace QOR::Platform
