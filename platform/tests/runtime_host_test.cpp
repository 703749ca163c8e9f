// The run-time libraries we build need nothing exported by the program that loads
// them: LoadLibrary hands them the program's functions (platform/runtime_host.h).
// This test program exports nothing either.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/dynamic_library.h"
#include "platform/global_memory.h"
#include "platform/runtime_host.h"

namespace P = QOR::Platform;

namespace {

int Twice(int value) { return 2 * value; }

}  // namespace

TEST(RuntimeHost, ALoadedLibraryUsesTheProgramsFunctions) {
    P::RegisterHostFunction("Twice", reinterpret_cast<void*>(&Twice));
    P::HMODULE module = P::LoadLibrary(TINDRAVEL_TEST_HOST_DLL);
    ASSERT_NE(module, nullptr) << P::GetLibraryErrorText();
    using Alloc = void* (*)(size_t);
    using Call = int (*)(const char*, int);
    const auto alloc = reinterpret_cast<Alloc>(P::GetProcAddress(module, "HostUser_Alloc"));
    const auto call = reinterpret_cast<Call>(P::GetProcAddress(module, "HostUser_Call"));
    ASSERT_NE(alloc, nullptr);
    ASSERT_NE(call, nullptr);
    // A block of the program's own table, which the program frees.
    P::HGLOBAL block = alloc(24);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(P::GlobalIsBlock(block));
    EXPECT_EQ(P::GlobalSize(block), 24u);
    EXPECT_EQ(P::GlobalFree(block), nullptr);
    // A function a higher floor registers; an unknown name is none.
    EXPECT_EQ(call("Twice", 21), 42);
    EXPECT_EQ(call("NoSuchFunction", 1), -1);
    EXPECT_TRUE(P::FreeLibrary(module));
}

// The library names none of the program's symbols: the system loader binds it
// in a process whose program exports nothing, before it is handed anything.
TEST(RuntimeHost, TheLibraryBindsWithoutThePrograms) {
    void* handle = dlopen(TINDRAVEL_TEST_HOST_DLL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    dlclose(handle);
}

TEST(RuntimeHost, AFailedLoadNamesTheLibraryAndTheReason) {
    EXPECT_EQ(P::LoadLibrary("/nonexistent/NoSuch.DLL"), nullptr);
    EXPECT_STREQ(P::GetLibraryErrorText(),
                 "/nonexistent/NoSuch.DLL: cannot open shared object file: No such file or directory");
}
