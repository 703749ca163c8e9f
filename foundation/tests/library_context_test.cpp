#include "foundation/library_context.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "platform/dynamic_library.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

const char* const kTestDll = TINDRAVEL_TEST_DLL;

// PATH narrowed to one scratch folder, so the search sees only what a test puts there.
class LibraryContextTest : public ::testing::Test {
protected:
    std::string Install(const std::string& name) {
        std::string target = dir_ / name;
        std::filesystem::copy_file(kTestDll, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    ScratchFolder dir_;

private:
    ScopedEnv path_{"PATH", dir_.Path().c_str()};
};

}  // namespace

TEST_F(LibraryContextTest, LoadsALibraryOnceAndKeepsItsLoader) {
    std::string path = Install("DTWAIN32.DLL");
    CLibraryContext context;
    CQORDTwainDynDll* first = context.GetDTwainDll();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_STREQ(first->GetName().GetText(), path.c_str());
    EXPECT_EQ(context.GetDTwainDll(), first);
    EXPECT_EQ(first->GetFunctionAs<int (*)(int, int)>("TestDll_Add")(1, 1), 2);
}

TEST_F(LibraryContextTest, AbsentLibrariesCannotBeFoundAndAreSearchedAgain) {
    CLibraryContext context;
    EXPECT_EQ(MessageOf([&] { context.GetDTwainDll(); }), "Can't find dll 'DTWAIN32.DLL'");
    EXPECT_EQ(MessageOf([&] { context.GetAipDll(); }), "Can't find dll 'QORAIPAP50.DLL'");
    EXPECT_EQ(MessageOf([&] { context.LoadGdiPlusDll(); }), "Can't find dll 'QORGDPAP50.DLL'");
    Install("DTWAIN32.DLL");
    EXPECT_NE(context.GetDTwainDll(), nullptr);
}

TEST_F(LibraryContextTest, AFileThatCannotBeLoadedKeepsAnUnloadedLoader) {
    std::string path = dir_.Write("QORAIPAP50.DLL", "not a library");
    CLibraryContext context;
    // The loader's reason follows the library's name.
    const std::string message = MessageOf([&] { context.GetAipDll(); });
    EXPECT_EQ(message.rfind("Can't load dll '" + path + "': " + path + ": ", 0), 0u) << message;
    CAipDynDll* loader = nullptr;
    EXPECT_EQ(MessageOf([&] { loader = context.GetAipDll(); }), "(no exception)");
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->IsLoaded());
    EXPECT_EQ(MessageOf([&] { loader->GetFunction("QORAIP_Any"); }), "Dll '" + path + "' not yet loaded!");
}

TEST_F(LibraryContextTest, CodeIsNeverTakenFromTheCurrentFolder) {
    ScratchFolder work;
    std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::copy_file(kTestDll, work / "DTWAIN32.DLL");
    std::filesystem::current_path(work.Path());
    CLibraryContext context;
    std::string message = MessageOf([&] { context.FindDll("DTWAIN32.DLL"); });
    std::filesystem::current_path(oldCwd);
    EXPECT_EQ(message, "Can't find dll 'DTWAIN32.DLL'");
}

TEST_F(LibraryContextTest, FindsTheModuleFolderAndLoadedLibraries) {
    // Not on disk anywhere the search looks, but loaded: its own path.
    CLibraryContext context;
    EXPECT_EQ(MessageOf([&] { context.FindDll("TestDll.so"); }), "Can't find dll 'TestDll.so'");
    void* handle = dlopen(kTestDll, RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(context.FindDll("TestDll.so"), String(kTestDll));
    EXPECT_EQ(context.FindDll("some/folder/TestDll.so"), String(kTestDll));

    // The folder of the module instance is searched.
    std::string sibling = (std::filesystem::path(kTestDll).parent_path() / "Sibling.DLL").string();
    std::filesystem::copy_file(kTestDll, sibling, std::filesystem::copy_options::overwrite_existing);
    context.SetModuleInstance(handle);
    EXPECT_EQ(context.GetModuleInstance(), handle);
    EXPECT_EQ(context.FindDll("Sibling.DLL"), String(sibling));
    std::filesystem::remove(sibling);
    dlclose(handle);
}

TEST_F(LibraryContextTest, MsImg32IsLeftToTheSystemSearch) {
    CLibraryContext context;
    EXPECT_EQ(MessageOf([&] { context.LoadMsImg32Dll(); }),
              "Can't load dll 'MSIMG32.DLL': MSIMG32.DLL: cannot open shared object file: No such file or directory");
    // Once a library of that name is in the process, the system's search finds it.
    CLibraryContext other;
    void* preloaded = dlopen(TINDRAVEL_TEST_MSIMG32, RTLD_NOW);
    ASSERT_NE(preloaded, nullptr);
    CMSImg32DynDll* loader = other.GetMsImg32Dll();
    dlclose(preloaded);
    ASSERT_NE(loader, nullptr);
    EXPECT_STREQ(loader->GetName().GetText(), "MSIMG32.DLL");
    EXPECT_TRUE(loader->IsLoaded());
}

TEST_F(LibraryContextTest, ExitFreesTheLibrariesInTheirOrder) {
    std::string log = dir_ / "unload.log";
    ScopedEnv logEnv("TINDRAVEL_TEST_DLL_LOG", log.c_str());
    Install("QORAIPAP50.DLL");
    Install("QORGDPAP50.DLL");
    Install("DTWAIN32.DLL");
    {
        CLibraryContext context;
        context.LoadDTwainDll();
        context.LoadGdiPlusDll();
        context.LoadAipDll();
        void* preloaded = dlopen(TINDRAVEL_TEST_MSIMG32, RTLD_NOW);
        context.LoadMsImg32Dll();
        dlclose(preloaded);
    }
    EXPECT_EQ(ScratchFolder::Read(log),
              "unload QORAIPAP50.DLL\nunload MSIMG32.DLL\nunload QORGDPAP50.DLL\nunload DTWAIN32.DLL\n");
}

TEST(LibraryContext, ProcessWideObjectsExistWhileMainRuns) {
    EXPECT_NE(g_RefCountMutex.Get(), nullptr);
    ASSERT_NE(g_MousePointers, nullptr);
    EXPECT_EQ(g_InstallationCheckTables.maximumVersion.GetPart(3), 99);
    EXPECT_STREQ(g_InstallationCheckTables.versionText, "5.0.5.6");
    EXPECT_EQ(g_LibraryContext.GetTimerDispatcher().GetTimerCount(), 0);
}

TEST(LibraryContext, SettingAModuleRefillsTheMousePointers) {
    Platform::HINSTANCE old = g_LibraryContext.GetModuleInstance();
    g_LibraryContext.SetModuleInstance(nullptr);
    EXPECT_EQ(g_MousePointers->GetModule(), nullptr);
    const auto& cursors = g_MousePointers->GetCursors();
    EXPECT_EQ(cursors.size(), 24u);
    EXPECT_EQ(cursors.count(32512), 1u);
    EXPECT_EQ(cursors.count(25), 1u);
    g_LibraryContext.SetModuleInstance(old);
}

TEST(LibraryContext, LiveObjectCountFollowsIncrementsAndDecrements) {
    CLibraryContext context;
    context.IncrementObjectCount();
    context.IncrementObjectCount();
    context.DecrementObjectCount();
    EXPECT_EQ(context.GetLiveObjectCount(), 1);
}

TEST(RefCountMutexGuard, LocksOnceAndRefusesMisuse) {
    CRefCountMutex holder;
    holder.Create();
    CScopedMutexLock guard(holder);
    EXPECT_EQ(MessageOf([&] { guard.Unlock(); }), "mutex lock error!");
    guard.Lock();
    EXPECT_TRUE(guard.OwnsLock());
    EXPECT_FALSE(holder.Get()->try_lock());
    EXPECT_EQ(MessageOf([&] { guard.Lock(); }), "mutex lock error!");
    guard.Unlock();
    EXPECT_FALSE(guard.OwnsLock());
    EXPECT_TRUE(holder.Get()->try_lock());
    holder.Get()->unlock();
    holder.Destroy();
}

TEST(RefCountMutexGuard, AnAbsentMutexLocksNothing) {
    CRefCountMutex holder;
    holder.Create();
    holder.Destroy();
    CScopedMutexLock guard(holder);
    guard.Lock();
    EXPECT_FALSE(guard.OwnsLock());
    EXPECT_EQ(MessageOf([&] { guard.Unlock(); }), "mutex lock error!");
}

TEST(TwoDimensionalArray, RowsFollowThePointersInOneBlock) {
    BYTE** block = nullptr;
    ASSERT_EQ(Alloc2DArrayZeroed(&block, 3, 5), 1);
    ASSERT_NE(block, nullptr);
    auto* start = reinterpret_cast<unsigned char*>(block);
    EXPECT_EQ(block[0], start + 3 * sizeof(BYTE*));
    EXPECT_EQ(block[1] - block[0], 5);
    EXPECT_EQ(block[2] - block[1], 5);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(block[0][i], 0) << i;
    // A new allocation frees the old block first.
    ASSERT_EQ(Alloc2DArray(&block, 2, 1), 1);
    EXPECT_EQ(Free2DArray(&block), 1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(Free2DArray(&block), 1);
}

TEST(TwoDimensionalArray, SizesThatDoNotFitAreRefused) {
    BYTE** block = nullptr;
    EXPECT_EQ(Alloc2DArray(&block, -1, 5), 0);
    EXPECT_EQ(Alloc2DArray(&block, 5, -1), 0);
    // rows x rowBytes overflows an int; the block is refused, never made too small.
    if (sizeof(size_t) == 4) {
        EXPECT_EQ(Alloc2DArray(&block, INT32_MAX, INT32_MAX), 0);
    }
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(Alloc2DArray(&block, 0, 0), 1);
    Free2DArray(&block);
}
