#include "twain/tests/twain_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/tests/cost_in_child.h"
#include "twain/dtwain_binding.h"

// SANE's test backend keeps a read buffer per scan that it never frees. The tests
// keep the backend loaded to the end (below) so that the leak checker can name it,
// and leave its leaks out of the report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace TwainTest {

void UseLibrary() {
    static std::unique_ptr<ScratchFolder> config;
    static std::unique_ptr<ScopedEnv> sane, libraries;
    if (config) return;
    dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    config = std::make_unique<ScratchFolder>();
    // SANE reads its configuration folder once per process: the tests' own backend
    // is always listed, and shows its device only to the tests that ask for it.
    config->Write("dll.conf", "test\ntindravel\n");
    config->Write("test.conf", "number_of_devices 2\n");
    sane = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", config->Path().c_str());
    // Our library and the tests' SANE backend.
    libraries = std::make_unique<ScopedEnv>("LD_LIBRARY_PATH",
                                            (LibraryFolder() + ":" + TINDRAVEL_SANE_TEST_BACKEND_DIR).c_str());
}

void ScanInChild(const std::function<void()>& scan, std::chrono::seconds deadline) {
    using namespace QOR::Testing;
    const std::chrono::seconds limit = kSanitized ? deadline * 2 : deadline;
    const ChildCost cost = CostInChild(
        [&](ChildReport& report) {
            // Nothing may leave the child's work: it would go on to run the other tests.
            try {
                scan();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "exception in the scanning child: " << e.what();
            } catch (...) {
                ADD_FAILURE() << "exception in the scanning child";
            }
            report.code = ::testing::Test::HasFailure() ? 1 : 0;
            // The child ends with _exit: what it printed must be out first.
            std::fflush(nullptr);
        },
        limit);
    if (cost.timedOut)
        ADD_FAILURE() << "The scan did not end within " << limit.count()
                      << " s and was stopped: the scanner backend or the library hung";
    else if (!cost.finished)
        ADD_FAILURE() << "The scanning child ended without its report: " << cost.Describe();
    else if (cost.report.code != 0)
        ADD_FAILURE() << "Checks failed in the scanning child (reported above)";
}

void UseSlowDevice() {
    using D = QOR::CDTwainBinding;
    UseLibrary();
    // Every user's initialisation ends, so that SANE ends and starts again.
    while (D::IsInitialized() != 0) D::SysDestroy();
    // The child's own environment: nothing to restore.
    setenv("TINDRAVEL_SLOW_SCANNER", "1", 1);
}

}  // namespace TwainTest
