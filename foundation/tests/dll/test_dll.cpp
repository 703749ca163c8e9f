// A small shared library that the loader tests bind through the real loader path.
// Built as "TestDll.so" and, for the system-search case, as "MSIMG32.DLL".

#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/qor_ptr.h"
#include "foundation/tests/dll/test_device_context.h"

namespace {

int g_liveDeviceContexts = 0;

// A device context stand-in: a plain counted object.
class CTestDeviceContext : public ITestDeviceContext {
public:
    CTestDeviceContext(int a, int b, int c) : sum_(a + b + c) { ++g_liveDeviceContexts; }
    int AddRef() override { return ++count_; }
    int Release() override {
        int result = --count_;
        if (result == 0) {
            --g_liveDeviceContexts;
            delete this;
        }
        return result;
    }
    int GetRefCount() override { return count_; }
    int GetSum() override { return sum_; }

private:
    virtual ~CTestDeviceContext() = default;
    int count_ = 0;
    int sum_;
};

// Appends "unload <file name>" to the file named by TINDRAVEL_TEST_DLL_LOG, so a
// test can see in which order the libraries went.
__attribute__((destructor)) void LogUnload() {
    const char* log = getenv("TINDRAVEL_TEST_DLL_LOG");
    if (log == nullptr) return;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&LogUnload), &info) == 0 || info.dli_fname == nullptr) return;
    const char* slash = strrchr(info.dli_fname, '/');
    if (FILE* file = fopen(log, "a")) {
        fprintf(file, "unload %s\n", slash != nullptr ? slash + 1 : info.dli_fname);
        fclose(file);
    }
}

// Sleeps TINDRAVEL_TEST_DLL_LOAD_DELAY_MS milliseconds while it is loaded, as a
// library on a slow disk does, so that the tests of binding from several threads
// at once see every thread arrive while the first load is still running.
__attribute__((constructor)) void DelayLoad() {
    if (const char* delay = getenv("TINDRAVEL_TEST_DLL_LOAD_DELAY_MS")) usleep(atoi(delay) * 1000);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int TestDll_Add(int a, int b) { return a + b; }

// The library's own mouse pointers, as a module that holds them exports them.
__attribute__((visibility("default"))) extern const int QOR_CursorResources[] = {
    40201, 40206, 40208, 40209, 40210, 40228, 40230, 40231, 40232, 40233, 40235, 40236, 40255, 40256, 0};

__attribute__((visibility("default"))) int TestDll_LiveDeviceContexts() { return g_liveDeviceContexts; }

// The drawing provider's export: an owning holder returned by value.
__attribute__((visibility("default"))) QOR::CQORPtr<ITestDeviceContext> QORGDIPLUS_CreateCQORDeviceContextGDIPlus(
    int a, int b, int c) {
    return QOR::CQORPtr<ITestDeviceContext>(new CTestDeviceContext(a, b, c));
}

}
