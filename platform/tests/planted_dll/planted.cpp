// A library the loader's tests plant where nothing may be loaded from: when it is
// loaded, its constructor appends its own path to the file that
// TINDRAVEL_PLANTED_LOG names, so a test sees whether it ever ran.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void TellTheTest() {
    const char* log = std::getenv("TINDRAVEL_PLANTED_LOG");
    if (log == nullptr) return;
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&TellTheTest), &self);
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "ran %s\n", self.dli_fname != nullptr ? self.dli_fname : "?");
        std::fclose(file);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Planted_Answer() { return 42; }
