// The TWAIN session object over our DTWAIN32.DLL and SANE's test backend, and the
// TWAIN interface object the image factory makes.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "imageedit/image_factory.h"
#include "twain/dtwain_binding.h"
#include "twain/image_twain.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;

namespace {

// Takes the TWAIN object through initialisation, session, source selection, opening, closing and
// destruction, and checks along the way what it reports, what it refuses and what the DTWAIN
// binding says. DTWAIN's own state belongs to the process: a mode set through an object shows in
// the binding, and an initialisation made by one object serves another. The function tables and
// the selected source belong to the single object. The last test reaches the same operations
// through reference-counted interfaces and checks that references and live objects return to their
// starting counts.
class TwainObject : public ::testing::Test {
protected:
    void SetUp() override { TwainTest::UseLibrary(); }
};

}  // namespace

TEST_F(TwainObject, SessionSourcesAndSelection) {
    CQORTwain twain;
    EXPECT_EQ(MessageOf([&] { twain.SetAppInfo(1, 2, "1.0", "Maker", "Family", "Product"); }),
              "Twain not initialized!");
    twain.Initialize();
    ASSERT_NE(twain.GetSystemHandle(), nullptr);
    // No error yet: a number without a text.
    EXPECT_EQ(CQORTwain::GetErrorText(), "DTwain error number 0!");
    twain.SetAppInfo(1, 2, "1.0", "Maker", "Family", "Product");
    // The interface's mode is DTWAIN's inverted.
    EXPECT_EQ(twain.GetTwainMode(), 1);
    twain.SetTwainMode(0);
    EXPECT_EQ(CDTwainBinding::GetTwainMode(), 1);
    EXPECT_EQ(twain.GetTwainMode(), 0);
    // Puts back the mode the object reported at the start, so the rest of the test runs in it.
    twain.SetTwainMode(1);
    EXPECT_EQ(CDTwainBinding::GetTwainMode(), 0);

    // Enumeration starts a session of its own.
    EXPECT_EQ(twain.IsSessionStarted(), 0);
    CArrayString names = twain.EnumSources();
    EXPECT_EQ(twain.IsSessionStarted(), 1);
    // The count comes from number_of_devices 2 in the test.conf that UseLibrary writes, so a
    // change there changes this list too.
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names.GetData()[0], "test:0");
    EXPECT_EQ(names.GetData()[1], "test:1");

    EXPECT_EQ(twain.IsSourceOpen(), 0);
    // Enumeration selects nothing, so opening is refused until a selection has succeeded.
    EXPECT_EQ(MessageOf([&] { twain.OpenSource(); }), "Source not available!");
    ASSERT_NE(twain.SelectSourceByName("test:1"), nullptr);
    twain.OpenSource();
    EXPECT_EQ(twain.IsSourceOpen(), 1);
    // Closing keeps the source selected: it opens again without a new selection.
    twain.CloseSource();
    EXPECT_EQ(twain.IsSourceOpen(), 0);
    twain.OpenSource();
    EXPECT_EQ(twain.IsSourceOpen(), 1);
    twain.SetDefaultSource();
    // The expected name below is the second one listed, so the 0 here leads to the source just
    // made the default and not to position 0 of the list.
    ASSERT_NE(twain.SelectSource(0), nullptr);
    char name[100] = {};
    // A limit of 99 leaves the last of the 100 zeroed bytes alone, so the name is terminated
    // whatever its length.
    CDTwainBinding::GetSourceProductName(twain.GetSource(), name, 99);
    EXPECT_STREQ(name, "test:1");
    // The selection closed the source it replaced.
    EXPECT_EQ(twain.IsSourceOpen(), 0);

    // A selection that finds nothing leaves no source.
    EXPECT_EQ(twain.SelectSourceByName("nothing:9"), nullptr);
    EXPECT_EQ(MessageOf([&] { twain.OpenSource(); }), "Source not available!");
    EXPECT_EQ(MessageOf([&] { twain.SetDefaultSource(); }), "Source not available!");

    // After the session ends, enumeration does not start one again: DTWAIN's error.
    twain.EndTwainSession();
    EXPECT_EQ(MessageOf([&] { twain.EnumSources(); }), "No TWAIN session is open");
    twain.SysDestroy();
    EXPECT_EQ(twain.GetSystemHandle(), nullptr);
    // A second SysDestroy on the same object must raise nothing, and afterwards no initialisation
    // may be left in the process.
    twain.SysDestroy();
    EXPECT_EQ(CDTwainBinding::IsInitialized(), 0);
}

TEST_F(TwainObject, TablesHoldTheLibrarysFunctions) {
    CQORTwain twain;
    twain.Initialize();
    ASSERT_NE(twain.GetCapListTable(), nullptr);
    // The order of entries differs from table to table: slot 0 is contrast among the setters but
    // brightness among the value lists, so an index from one table must not be reused in another.
    EXPECT_EQ(twain.GetCapListTable()[1], CDTwainBinding::EnumExtendedCaps());
    EXPECT_EQ(twain.GetGetterTable()[2], CDTwainBinding::GetResolution());
    EXPECT_EQ(twain.GetSetterTable()[0], CDTwainBinding::SetContrast());
    EXPECT_EQ(twain.GetValueListTable()[0], CDTwainBinding::EnumBrightnessValues());
    twain.Initialize();  // made anew, no leak
    EXPECT_EQ(twain.GetValueListTable()[2], CDTwainBinding::EnumResolutionValues());
    // The destructor ends DTWAIN.
}

// An object that never ran Initialize has no tables: with DTWAIN initialised by
// another object, the operations that call through them refuse.
TEST_F(TwainObject, TheTablesOperationsNeedInitialize) {
    CQORTwain initialised;
    initialised.Initialize();
    CQORTwain bare;
    bare.StartTwainSession(nullptr, "");
    // A source has to be selected first, or every call in the list would stop at the missing
    // source and never reach the test for the tables.
    ASSERT_NE(bare.SelectSourceByName("test:0"), nullptr);
    bare.OpenSource();
    const std::vector<std::function<void()>> calls = {
        [&] { bare.EnumCaps(7); },          [&] { bare.EnumCaps(1); },
        [&] { bare.GetBrightness(); },      [&] { bare.SetBrightness(10); },
        [&] { bare.GetContrast(); },        [&] { bare.SetContrast(10); },
        [&] { bare.GetResolution(); },      [&] { bare.SetResolution(100); },
        [&] { bare.EnumBrightnessValues(0); }, [&] { bare.IsBrightnessSupported(); },
        [&] { bare.EnumContrastValues(1); },   [&] { bare.IsContrastSupported(); },
        [&] { bare.EnumResolutionValues(0); }, [&] { bare.IsResolutionSupported(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(MessageOf(calls[i]), "Twain not initialized!") << i;
    // Without a source, that comes first.
    CQORTwain none;
    EXPECT_EQ(MessageOf([&] { none.GetResolution(); }), "Source not available!");
    // Initialize fills the tables and keeps the source that was selected and opened before it, so
    // 150 can be set and read back without a new selection.
    bare.Initialize();
    bare.SetResolution(150);
    EXPECT_EQ(bare.GetResolution(), 150);
    EXPECT_EQ(bare.IsResolutionSupported(), 1);
}

TEST_F(TwainObject, FactoryMakesTheInterfaceObject) {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQORImageFactorySp> factory = CQORImageFactorySp::Create(utils, nullptr);
    // Counts are compared with these starting values and not with fixed numbers, because the
    // factory and other live objects already exist here. The inner block makes the new object's
    // pointers go away before the final comparison.
    int factoryCount = factory->GetRefCount();
    int live = g_LibraryContext.GetLiveObjectCount();
    {
        CQORPtr<IQORImageTwainSp> twain = factory->CreateImageTwain();
        ASSERT_NE(twain.Get(), nullptr);
        EXPECT_EQ(twain->GetRefCount(), 1);
        EXPECT_EQ(factory->GetRefCount(), factoryCount + 1);
        EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 1);
        for (int id : {1, 20, 54}) EXPECT_TRUE(twain->Supports(id)) << id;
        EXPECT_FALSE(twain->Supports(16));
        EXPECT_EQ(MessageOf([&] { twain->QueryInterface(16); }), "Interface not available!");
        // The refused query must not leave a reference behind, or the object would never be
        // destroyed.
        EXPECT_EQ(twain->GetRefCount(), 1);

        CQORPtr<IQORTwainSp> part = twain->GetTwain();
        CQORPtr<IQORTwainSp> queried = QueryInterfacePtr<IQORTwainSp>(twain.Get());
        EXPECT_EQ(part.Get(), queried.Get());
        // Both interfaces share one count, kept by the object behind them: twain holds one
        // reference, part the second and queried the third.
        EXPECT_EQ(part->GetRefCount(), 3);
        EXPECT_EQ(twain->GetObject().Get(), part->GetObject().Get());
        EXPECT_EQ(twain->GetImageFactory().Get(), factory.Get());
        EXPECT_EQ(twain->GetUtilsFactory().Get(), utils.Get());
        // A static_cast checks nothing at run time, so it relies on CreateImageTwain having made
        // this very class. The raw pointer adds no reference and is valid only while one of the
        // counted pointers lives.
        auto* embedded = static_cast<CQORImageTwain*>(twain->GetObject()->GetImplementation());
        EXPECT_EQ(embedded->GetSource(), nullptr);

        Platform::HINSTANCE before = g_LibraryContext.GetModuleInstance();
        EXPECT_EQ(twain->GetInstanceHandle(), part->GetInstanceHandle());
        EXPECT_EQ(part->GetInstanceHandle(), before);

        // The session through the interface.
        part->Initialize();
        CArrayString names = part->EnumSources();
        EXPECT_EQ(names.GetSize(), 2);
        part->SelectSource(1);
        EXPECT_NE(part->GetSource(), 0);
        part->OpenSource();
        EXPECT_EQ(part->IsSourceOpen(), 1);
        part->SysDestroy();

        twain->SetImageFactory(nullptr);
        EXPECT_EQ(MessageOf([&] { twain->GetImageFactory(); }),
                  "This QORImageTwain object requires the QORImageFactory!");
        // Setting null gives up the reference taken at creation, and from then on the getter
        // raises instead of returning null.
        EXPECT_EQ(factory->GetRefCount(), factoryCount);
        twain->SetUtilsFactory(nullptr);
        EXPECT_EQ(MessageOf([&] { twain->GetUtilsFactory(); }),
                  "This QORImageTwain object requires the QORUtilsFactory!");
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);

    // A factory can be created without the utilities factory; the lack shows only when it has to
    // make an object, and the message then names the image factory.
    CQORPtr<IQORImageFactorySp> bare = CQORImageFactorySp::Create(nullptr, nullptr);
    EXPECT_EQ(MessageOf([&] { bare->CreateImageTwain(); }), "This QORImageFactory object requires the QORUtilsFactory!");
}
