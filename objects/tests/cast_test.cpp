/*
 * Checks CQORCast, which answers whether an object has an interface and hands the interface out as
 * a new holder. Both tests keep one object behind two holders and watch its count: questions and
 * failed conversions must leave it unchanged, while a successful conversion adds one reference for
 * as long as its result lives.
 */
#include "objects/cast.h"

#include <gtest/gtest.h>

#include "foundation/library_context.h"
#include "objects/array_objects.h"
#include "objects/variant_objects.h"

using namespace QOR;

namespace {

// A call that does not throw yields a marker text, so a missing error shows up as a failed
// comparison. Exceptions of other types pass through to the test framework.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CTextException& e) {
        return e.GetText();
    }
    return "(no exception)";
}

}  // namespace

TEST(Cast, AsksTheObjectAndHandsOutItsInterfaces) {
    CQORCast cast;
    CQORPtr<IQORNameVariantPairsSp> pairs = CQORNameVariantPairsSp::Create();
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(pairs.Get());
    ASSERT_EQ(pairs->GetRefCount(), 2);

    EXPECT_TRUE(cast.IsNameVariantPairs(object.Get()));
    EXPECT_FALSE(cast.IsNameValuePairs(object.Get()));
    EXPECT_FALSE(cast.IsArrayByte(object.Get()));
    EXPECT_FALSE(cast.IsImageEdit(object.Get()));
    EXPECT_EQ(pairs->GetRefCount(), 2);

    {
        CQORPtr<IQORNameVariantPairsSp> again = cast.ToNameVariantPairs(object.Get());
        EXPECT_EQ(again.Get(), pairs.Get());
        EXPECT_EQ(pairs->GetRefCount(), 3);
        CQORPtr<IQORObjectSp> same = cast.ToObject(object.Get());
        EXPECT_EQ(pairs->GetRefCount(), 4);
    }
    EXPECT_EQ(pairs->GetRefCount(), 2);

    EXPECT_EQ(MessageOf([&] { cast.ToArrayByte(object.Get()); }), "Interface not available!");
    EXPECT_EQ(pairs->GetRefCount(), 2);
}

TEST(Cast, InterfacesOfOutsideComponentsAreNeverAvailable) {
    CQORCast cast;
    CQORPtr<IQORArrayByteSp> bytes = CQORArrayByteSp::Create();
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(bytes.Get());
    EXPECT_TRUE(cast.IsArrayByte(object.Get()));
    EXPECT_EQ(cast.ToArrayByte(object.Get()).Get(), bytes.Get());
    using Is = bool (CQORCast::*)(IQORObjectSp*) const;
    using To = CQORPtr<IQORUnknownSp> (CQORCast::*)(IQORObjectSp*) const;
    // Pairs the question and the conversion for each id in kForeignInterfaceIds; the conversions
    // share one signature because they all return the root interface.
    struct { Is is; To to; } foreign[] = {
        {&CQORCast::IsInterface6, &CQORCast::ToInterface6},     {&CQORCast::IsInterface11, &CQORCast::ToInterface11},
        {&CQORCast::IsInterface13, &CQORCast::ToInterface13},   {&CQORCast::IsInterface14, &CQORCast::ToInterface14},
        {&CQORCast::IsInterface27, &CQORCast::ToInterface27},   {&CQORCast::IsInterface29, &CQORCast::ToInterface29},
        {&CQORCast::IsInterface65, &CQORCast::ToInterface65},   {&CQORCast::IsInterface72, &CQORCast::ToInterface72},
        {&CQORCast::IsInterface100, &CQORCast::ToInterface100}, {&CQORCast::IsInterface124, &CQORCast::ToInterface124},
    };
    // 2 at this point, for bytes and object; the holder returned by ToArrayByte above was a
    // temporary and is gone.
    int before = bytes->GetRefCount();
    for (auto& f : foreign) {
        EXPECT_FALSE((cast.*f.is)(object.Get()));
        EXPECT_EQ(MessageOf([&] { (cast.*f.to)(object.Get()); }), "Interface not available!");
        EXPECT_EQ(bytes->GetRefCount(), before);
    }
}
