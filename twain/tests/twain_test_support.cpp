#include "twain/tests/twain_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

// SANE's test backend keeps a read buffer per scan that it never frees. The tests
// keep the backend loaded to the end (below) so that the leak checker can name it,
// and leave its leaks out of the report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace TwainTest {

void UseLibrary() {
    static std::unique_ptr<ScratchFolder> config;
    static std::unique_ptr<ScopedEnv> path, sane;
    if (config) return;
    dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    config = std::make_unique<ScratchFolder>();
    config->Write("dll.conf", "test\n");
    config->Write("test.conf", "number_of_devices 2\n");
    path = std::make_unique<ScopedEnv>("PATH", (LibraryFolder() + ":" + getenv("PATH")).c_str());
    sane = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", config->Path().c_str());
}

}  // namespace TwainTest
