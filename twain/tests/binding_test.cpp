// The binding of DTWAIN32.DLL: found along the search path through the real
// loader, bound by name on first use, each address cached.

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "twain/dtwain_binding.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;

// First in the program: the library context keeps the library once it is found.
TEST(DTwainBinding, LibraryIsFoundAlongTheSearchPathOnly) {
    {
        ScratchFolder empty;
        ScopedEnv libraries("LD_LIBRARY_PATH", empty.Path().c_str());
        EXPECT_EQ(MessageOf([] { CDTwainBinding::IsTwainAvailable(); }),
                  "Can't load dll 'DTWAIN32.DLL': DTWAIN32.DLL: cannot open shared object file: No such file or directory");
    }
    TwainTest::UseLibrary();
    EXPECT_EQ(CDTwainBinding::IsTwainAvailable(), 1);
    EXPECT_EQ(Platform::GetModuleFileName(CDTwainBinding::Loader().GetModule()), TINDRAVEL_DTWAIN_LIBRARY);
}

TEST(DTwainBinding, ExportsAreResolvedOnceAndAMissingOneFailsAlone) {
    TwainTest::UseLibrary();
    CQORDTwainDynDll& loader = CDTwainBinding::Loader();
    CDTwainBinding::GetLastError();
    auto cached = [&loader] {
        CEntryPoint entry;
        loader.GetFunctionTable().GetValue("DTWAIN_GetLastError", &entry);
        return entry.address;
    };
    void* first = cached();
    EXPECT_EQ(first, loader.GetProcAddress("DTWAIN_GetLastError"));
    CDTwainBinding::GetLastError();
    EXPECT_EQ(cached(), first);
    // An address stub answers the cached address every time.
    EXPECT_EQ(reinterpret_cast<void*>(CDTwainBinding::GetResolution()),
              reinterpret_cast<void*>(CDTwainBinding::GetResolution()));
    EXPECT_EQ(reinterpret_cast<void*>(CDTwainBinding::GetResolution()), loader.GetProcAddress("DTWAIN_GetResolution"));
    std::string name = loader.GetName().GetText();
    EXPECT_EQ(MessageOf([&] { loader.GetFunction("DTWAIN_NoSuchExport"); }),
              "Function 'DTWAIN_NoSuchExport' not found in dll '" + name + "'!");
    EXPECT_EQ(CDTwainBinding::IsTwainAvailable(), 1);
}
