/*
 * Exercises the loader of shared libraries against a small test library: binding exports by name,
 * the wording of the refusals, freeing on destruction and use from several threads. Most tests
 * build a loader from a path and a flag, call Load, and then ask GetFunction for addresses, which
 * the loader keeps in a table by name. With the flag at 1 an unknown name enters the table when it
 * is first asked for; with 0 it has to be declared through AddFunction. Whether the library is
 * loaded is a state of the entire process, so the tests that check unloading need every earlier
 * loader to be gone.
 */
#include "foundation/dll_loader.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "foundation/tests/dll/test_device_context.h"
#include "foundation/tests/test_helpers.h"
#include "platform/dynamic_library.h"
#include "platform/tests/scratch_folder.h"
#include "platform/tests/threads_at_once.h"

using namespace QOR;

namespace {

const char* const kTestDll = TINDRAVEL_TEST_DLL;

using AddFunction = int (*)(int, int);

// Asks the platform and not a loader, so the answer can still be had after the loader is
// destroyed.
bool TestDllLoaded() { return Platform::GetModuleHandle("TestDll.so") != nullptr; }

}  // namespace

TEST(DllLoader, BindsAnExportThroughTheTableOnce) {
    CDllLoader loader(kTestDll, 1);
    EXPECT_FALSE(loader.IsLoaded());
    loader.Load();
    ASSERT_TRUE(loader.IsLoaded());
    auto add = loader.GetFunctionAs<AddFunction>("TestDll_Add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);

    // The address now comes from the table: the same entry, no new one.
    CEntryPoint entry;
    ASSERT_TRUE(loader.GetFunctionTable().GetValue("TestDll_Add", &entry));
    EXPECT_EQ(entry.address, reinterpret_cast<void*>(add));
    EXPECT_STREQ(entry.name.GetText(), "TestDll_Add");
    EXPECT_EQ(loader.GetFunction("TestDll_Add"), reinterpret_cast<void*>(add));
    // Two lookups of one name left one entry, so the second did not add to the table.
    EXPECT_EQ(loader.GetFunctionTable().GetCount(), 1);
    EXPECT_EQ(loader.GetFunctionTable().GetTableSize(), 200u);

    // Load again does nothing.
    Platform::HMODULE module = loader.GetModule();
    // Load was called above and LoadDll here: both lead to the same module, and the second call
    // must not replace the handle.
    loader.LoadDll();
    EXPECT_EQ(loader.GetModule(), module);
}

// A lookup that comes too early still leaves an entry with a null address. After Load that null
// must count as not yet resolved, or the name would stay unusable for the life of the loader.
TEST(DllLoader, LookupBeforeLoadFailsAndIsRetriedAfterLoad) {
    CDllLoader loader(kTestDll, 1);
    std::string expected = std::string("Dll '") + kTestDll + "' not yet loaded!";
    EXPECT_EQ(MessageOf([&] { loader.GetFunction("TestDll_Add"); }), expected);
    CEntryPoint entry;
    ASSERT_TRUE(loader.GetFunctionTable().GetValue("TestDll_Add", &entry));
    EXPECT_EQ(entry.address, nullptr);

    loader.Load();
    EXPECT_NE(loader.GetFunction("TestDll_Add"), nullptr);
}

// A failed name stays in the table, so the second call meets an existing entry with no address. It
// must give the same refusal and not hand out null. GetProcAddress is asked directly as well and
// uses the same text.
TEST(DllLoader, MissingExportFailsEveryTime) {
    CDllLoader loader(kTestDll, 1);
    loader.Load();
    std::string expected = std::string("Function 'NoSuchExport' not found in dll '") + kTestDll + "'!";
    EXPECT_EQ(MessageOf([&] { loader.GetFunction("NoSuchExport"); }), expected);
    EXPECT_EQ(MessageOf([&] { loader.GetFunction("NoSuchExport"); }), expected);
    EXPECT_EQ(MessageOf([&] { loader.GetProcAddress("NoSuchExport"); }), expected);
}

TEST(DllLoader, UndeclaredNamesAreRefusedUntilDeclared) {
    // The flag 0 closes the table to names that were not declared. The refusal adds no entry,
    // hence the count of 0 below, and AddFunction is enough to make the same call succeed on the
    // loaded library.
    CDllLoader loader(kTestDll, 0);
    loader.Load();
    std::string expected = std::string("The function 'TestDll_Add' is not defined for dll '") + kTestDll + "'!";
    EXPECT_EQ(MessageOf([&] { loader.GetFunction("TestDll_Add"); }), expected);
    EXPECT_EQ(loader.GetFunctionTable().GetCount(), 0);
    loader.AddFunction("TestDll_Add");
    EXPECT_EQ(loader.GetFunctionAs<AddFunction>("TestDll_Add")(40, 2), 42);
}

// The message names the library and gives the system loader's own reason.
TEST(DllLoader, MissingLibraryStaysUnloadedAndCanBeTriedAgain) {
    CDllLoader loader("/nonexistent/NoSuch.DLL", 1);
    const std::string kNoSuchMessage =
        "Can't load dll '/nonexistent/NoSuch.DLL': /nonexistent/NoSuch.DLL: cannot open shared object file: "
        "No such file or directory";
    EXPECT_EQ(MessageOf([&] { loader.Load(); }), kNoSuchMessage);
    EXPECT_FALSE(loader.IsLoaded());
    // The second attempt must reach the system loader again and repeat its reason; a failed first
    // try may not leave the loader looking loaded.
    EXPECT_EQ(MessageOf([&] { loader.Load(); }), kNoSuchMessage);
    EXPECT_EQ(MessageOf([&] { loader.GetFunction("Any"); }), "Dll '/nonexistent/NoSuch.DLL' not yet loaded!");
}

TEST(DllLoader, DestroyingTheLoaderThatLoadedFreesTheLibrary) {
    // Precondition for the rest: if something else in the process still held the library,
    // destroying this loader would not unload it.
    ASSERT_FALSE(TestDllLoaded());
    {
        CDllLoaderNoFunctions loader(kTestDll, 1);
        loader.LoadDll();
        EXPECT_TRUE(TestDllLoaded());
    }
    EXPECT_FALSE(TestDllLoaded());
    // An unloaded loader frees nothing.
    { CDllLoader never(kTestDll, 1); }
    EXPECT_FALSE(TestDllLoaded());
}

TEST(DllLoader, UsageCountIsTheBindingCodesOwn) {
    // The library is not loaded here at all: the count is a plain number that starts at 0 and has
    // no effect on loading.
    CAipDynDll loader(kTestDll, 1);
    EXPECT_EQ(loader.GetCount(), 0);
    EXPECT_EQ(loader.IncrementCount(), 1);
    EXPECT_EQ(loader.DecrementCount(), 0);
}

TEST(DllLoader, DrawingProviderHandsOutOneReference) {
    CQORGDIPlusDynDll loader(kTestDll, 1);
    // The loader stands outside the inner scope so that the library is still loaded when the
    // context is released and when live() is called for the last time.
    loader.Load();
    auto live = loader.GetFunctionAs<int (*)()>("TestDll_LiveDeviceContexts");
    {
        CQORPtr<ITestDeviceContext> context = loader.CreateDeviceContext<ITestDeviceContext>(1, 2, 3);
        ASSERT_NE(context.Get(), nullptr);
        // A count of 1 means that the smart pointer took over the creator's reference. One
        // reference too many would keep the object alive past the scope, and live() would then
        // still give 1.
        EXPECT_EQ(context->GetRefCount(), 1);
        EXPECT_EQ(context->GetSum(), 6);
        EXPECT_EQ(live(), 1);
    }
    EXPECT_EQ(live(), 0);
}

// Threads that load one loader at once while the library is slow to load: it is
// loaded once, so that freeing the loader unloads it.
TEST(DllLoader, LoadFromSeveralThreadsAtOnceLoadsOnce) {
    ScratchFolder dir;
    std::string log = dir / "unload.log";
    // Both variables are set before the loader exists and outlast it, since the log line belongs
    // to the unloading. The delay of 40 ms widens the time in which several threads can find the
    // library not yet loaded.
    ScopedEnv logEnv("TINDRAVEL_TEST_DLL_LOG", log.c_str());
    ScopedEnv delay("TINDRAVEL_TEST_DLL_LOAD_DELAY_MS", "40");
    {
        CDllLoader loader(kTestDll, 1);
        std::atomic<int> failures{0};
        QOR::Testing::OnThreadsAtOnce(8, [&](int) {
            try {
                // The check and the load are two steps, so several threads can see false and all
                // call Load; Load itself has to sort them out.
                if (!loader.IsLoaded()) loader.Load();
            } catch (const CTextException&) {
                ++failures;
            }
        });
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(TestDllLoaded());
    }
    EXPECT_FALSE(TestDllLoaded());
    // Exactly one line: the library went away once, when the loader was destroyed. A second load
    // left without its matching free would have kept it in the process and the log without this
    // line.
    EXPECT_EQ(ScratchFolder::Read(log), "unload TestDll.so\n");
}

// Threads that ask one loader for names it has not seen, so its table grows while
// the others read it: every answer is the export's or its refusal.
TEST(DllLoader, TheTableAnswersSeveralThreadsAtOnce) {
    CDllLoader loader(kTestDll, 1);
    loader.Load();
    std::atomic<int> wrong{0};
    QOR::Testing::OnThreadsAtOnce(8, [&](int t) {
        for (int i = 0; i < 400; ++i) {
            // Thread and step number make each name unique, so each of these lookups adds an entry
            // while other threads read.
            std::string name = "Missing_" + std::to_string(t) + "_" + std::to_string(i);
            if (MessageOf([&] { loader.GetFunction(name.c_str()); }) !=
                "Function '" + name + "' not found in dll '" + kTestDll + "'!")
                ++wrong;
            // The known export is asked for between the new names, so its entry is read again and
            // again while the table grows around it.
            if (loader.GetFunctionAs<AddFunction>("TestDll_Add")(t, i) != t + i) ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    // 3200 missing names and TestDll_Add make 3201 entries; a lost or doubled insertion would
    // change the count.
    EXPECT_EQ(loader.GetFunctionTable().GetCount(), 8 * 400 + 1);
}

TEST(DllLoader, UsageCountsFromSeveralThreadsAtOnceAddUp) {
    CSimpleRefCount counts;
    // Each thread adds 10000 and takes away 9000, leaving 1000 per thread and 8000 together. An
    // update lost between threads would show in the sum.
    QOR::Testing::OnThreadsAtOnce(8, [&](int) {
        for (int i = 0; i < 10000; ++i) counts.IncrementCount();
        for (int i = 0; i < 9000; ++i) counts.DecrementCount();
    });
    EXPECT_EQ(counts.GetCount(), 8 * 1000);
}
