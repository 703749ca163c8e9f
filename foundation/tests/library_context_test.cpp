#include "foundation/library_context.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "platform/dynamic_library.h"
#include "platform/tests/scratch_folder.h"
#include "platform/tests/threads_at_once.h"

using namespace QOR;

namespace {

const char* const kTestDll = TINDRAVEL_TEST_DLL;

// LD_LIBRARY_PATH narrowed to one scratch folder, so the search sees only what a
// test puts there (the test program's folder holds none of the names).
class LibraryContextTest : public ::testing::Test {
protected:
    std::string Install(const std::string& name) {
        std::string target = dir_ / name;
        std::filesystem::copy_file(kTestDll, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    ScratchFolder dir_;

private:
    ScopedEnv libraries_{"LD_LIBRARY_PATH", dir_.Path().c_str()};
};

std::string NotFound(const char* name) {
    return std::string("Can't load dll '") + name + "': " + name +
           ": cannot open shared object file: No such file or directory";
}

std::string LoadedFrom(const CDllLoader* loader) {
    return loader != nullptr ? Platform::GetModuleFileName(loader->GetModule()) : std::string("(none)");
}

}  // namespace

TEST_F(LibraryContextTest, LoadsALibraryOnceAndKeepsItsLoader) {
    std::string path = Install("DTWAIN32.DLL");
    CLibraryContext context;
    CQORDTwainDynDll* first = context.GetDTwainDll();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_STREQ(first->GetName().GetText(), "DTWAIN32.DLL");
    EXPECT_EQ(LoadedFrom(first), path);
    EXPECT_EQ(context.GetDTwainDll(), first);
    EXPECT_EQ(first->GetFunctionAs<int (*)(int, int)>("TestDll_Add")(1, 1), 2);
}

// Every library the context binds is found by the one search: here in a folder of
// LD_LIBRARY_PATH, as an installation's libraries are found through the run path.
TEST_F(LibraryContextTest, EveryLibraryIsFoundAlongLdLibraryPath) {
    for (const char* name : {CLibraryContext::kAipDllName, CLibraryContext::kGdiPlusDllName,
                             CLibraryContext::kMsImg32DllName, CLibraryContext::kDTwainDllName})
        Install(name);
    CLibraryContext context;
    const struct {
        const char* name;
        std::function<CDllLoader*()> get;
    } cases[] = {
        {CLibraryContext::kAipDllName, [&] { return context.GetAipDll(); }},
        {CLibraryContext::kGdiPlusDllName, [&] { return context.GetGdiPlusDll(); }},
        {CLibraryContext::kMsImg32DllName, [&] { return context.GetMsImg32Dll(); }},
        {CLibraryContext::kDTwainDllName, [&] { return context.GetDTwainDll(); }},
    };
    for (const auto& c : cases) {
        CDllLoader* loader = nullptr;
        EXPECT_EQ(MessageOf([&] { loader = c.get(); }), "(no exception)") << c.name;
        EXPECT_EQ(LoadedFrom(loader), dir_ / c.name) << c.name;
    }
}

TEST_F(LibraryContextTest, AbsentLibrariesGiveTheLoadersReasonAndAreSearchedAgain) {
    CLibraryContext context;
    EXPECT_EQ(MessageOf([&] { context.GetDTwainDll(); }), NotFound("DTWAIN32.DLL"));
    EXPECT_EQ(MessageOf([&] { context.GetAipDll(); }), NotFound("QORAIPAP50.DLL"));
    EXPECT_EQ(MessageOf([&] { context.LoadGdiPlusDll(); }), NotFound("QORGDPAP50.DLL"));
    EXPECT_EQ(MessageOf([&] { context.LoadMsImg32Dll(); }), NotFound("MSIMG32.DLL"));
    Install("DTWAIN32.DLL");
    EXPECT_NE(context.GetDTwainDll(), nullptr);
}

TEST_F(LibraryContextTest, AFileThatCannotBeLoadedIsReportedEachTime) {
    std::string path = dir_.Write("QORAIPAP50.DLL", "not a library");
    CLibraryContext context;
    // The loader's reason follows the library's name.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string message = MessageOf([&] { context.GetAipDll(); });
        EXPECT_EQ(message.rfind("Can't load dll 'QORAIPAP50.DLL': " + path + ": ", 0), 0u) << message;
    }
    Install("QORAIPAP50.DLL");
    EXPECT_EQ(LoadedFrom(context.GetAipDll()), path);
}

// A relative folder, of LD_LIBRARY_PATH or of the loader's own list, names the
// current folder: nothing is loaded from there.
TEST_F(LibraryContextTest, CodeIsNeverTakenFromTheCurrentFolder) {
    ScratchFolder work;
    std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::create_directory(work / "lib");
    std::filesystem::copy_file(kTestDll, work / "DTWAIN32.DLL");
    std::filesystem::copy_file(kTestDll, work / "lib/DTWAIN32.DLL");
    std::filesystem::current_path(work.Path());
    for (const char* list : {"", ".", "lib", "./lib", ":", "lib:", ";lib"}) {
        ScopedEnv libraries("LD_LIBRARY_PATH", list);
        CLibraryContext context;
        EXPECT_EQ(MessageOf([&] { context.GetDTwainDll(); }), NotFound("DTWAIN32.DLL")) << "'" << list << "'";
    }
    std::filesystem::current_path(oldCwd);
}

TEST_F(LibraryContextTest, FindsALibraryOfThatNameAlreadyLoaded) {
    // Not on disk anywhere the search looks, but loaded: its own path.
    CLibraryContext context;
    void* handle = dlopen(TINDRAVEL_TEST_MSIMG32, RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(LoadedFrom(context.GetMsImg32Dll()), std::string(TINDRAVEL_TEST_MSIMG32));
    dlclose(handle);
}

// Eight threads ask for each library at once while its load is slow: one loader is
// made and loaded, every thread gets it, and the library is freed once at exit.
TEST_F(LibraryContextTest, BindsEachLibraryOnceFromSeveralThreadsAtOnce) {
    std::string log = dir_ / "unload.log";
    for (const char* name : {CLibraryContext::kAipDllName, CLibraryContext::kGdiPlusDllName,
                             CLibraryContext::kMsImg32DllName, CLibraryContext::kDTwainDllName})
        Install(name);
    ScopedEnv logEnv("TINDRAVEL_TEST_DLL_LOG", log.c_str());
    ScopedEnv delay("TINDRAVEL_TEST_DLL_LOAD_DELAY_MS", "40");
    constexpr int kThreads = 8;
    std::vector<CDllLoader*> seen(kThreads * 4, nullptr);
    {
        CLibraryContext context;
        QOR::Testing::OnThreadsAtOnce(kThreads, [&](int t) {
            try {
                seen[t * 4 + 0] = context.GetAipDll();
                seen[t * 4 + 1] = context.GetGdiPlusDll();
                seen[t * 4 + 2] = context.GetMsImg32Dll();
                seen[t * 4 + 3] = context.GetDTwainDll();
                for (int k = 0; k < 4; ++k)
                    if (seen[t * 4 + k]->GetFunctionAs<int (*)(int, int)>("TestDll_Add")(t, k) != t + k)
                        seen[t * 4 + k] = nullptr;
            } catch (const CTextException&) {
            }
        });
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < 4; ++k) {
                EXPECT_NE(seen[t * 4 + k], nullptr) << t << " " << k;
                EXPECT_EQ(seen[t * 4 + k], seen[k]) << t << " " << k;
            }
    }
    EXPECT_EQ(ScratchFolder::Read(log),
              "unload QORAIPAP50.DLL\nunload MSIMG32.DLL\nunload QORGDPAP50.DLL\nunload DTWAIN32.DLL\n");
}

TEST_F(LibraryContextTest, ExitFreesTheLibrariesInTheirOrder) {
    std::string log = dir_ / "unload.log";
    ScopedEnv logEnv("TINDRAVEL_TEST_DLL_LOG", log.c_str());
    Install("QORAIPAP50.DLL");
    Install("QORGDPAP50.DLL");
    Install("DTWAIN32.DLL");
    Install("MSIMG32.DLL");
    {
        CLibraryContext context;
        context.LoadDTwainDll();
        context.LoadGdiPlusDll();
        context.LoadAipDll();
        context.LoadMsImg32Dll();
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
