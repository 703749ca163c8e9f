// A run-time library of the loader's tests, built as ours are
// (tindravel_runtime_library): it calls the program's global memory functions and
// looks up a function the test registers, all handed to it when it is bound.

#include <cstddef>

#include "platform/global_memory.h"
#include "platform/runtime_host.h"

namespace P = QOR::Platform;

extern "C" {

__attribute__((visibility("default"))) void* HostUser_Alloc(size_t bytes) { return P::GlobalAlloc(P::GHND, bytes); }

__attribute__((visibility("default"))) int HostUser_Call(const char* name, int value) {
    using Function = int (*)(int);
    const auto function = reinterpret_cast<Function>(P::FindHostFunction(name));
    return function != nullptr ? function(value) : -1;
}

}
