#include "twain/tests/twain_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace TwainTest {

void UseLibrary() {
    static std::unique_ptr<ScratchFolder> config;
    static std::unique_ptr<ScopedEnv> path, sane;
    if (config) return;
    config = std::make_unique<ScratchFolder>();
    config->Write("dll.conf", "test\n");
    config->Write("test.conf", "number_of_devices 2\n");
    path = std::make_unique<ScopedEnv>("PATH", (LibraryFolder() + ":" + getenv("PATH")).c_str());
    sane = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", config->Path().c_str());
}

}  // namespace TwainTest
