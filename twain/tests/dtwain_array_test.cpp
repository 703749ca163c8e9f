// DTWAIN arrays and their conversion to and from the library's arrays.

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "twain/dtwain_array.h"
#include "twain/dtwain_binding.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;

namespace {

class DTwainArrays : public ::testing::Test {
protected:
    void SetUp() override {
        TwainTest::UseLibrary();
        ASSERT_NE(CDTwainBinding::SysInitialize(), nullptr);
    }
    void TearDown() override { CDTwainBinding::SysDestroy(); }
};

}  // namespace

TEST_F(DTwainArrays, ListsTravelBothWays) {
    qlong longs[] = {7, -3, 2147483647};
    auto l = LongsToDTwainArray(CArraySimple<qlong>(longs, 3));
    EXPECT_EQ(l->GetKind(), 1);
    EXPECT_EQ(l->GetTypeCode(), DTWAIN_ARRAYLONG);
    EXPECT_TRUE(ArraysEqual(ToArrayLong(*l), CArraySimple<qlong>(longs, 3)));

    double doubles[] = {0.5, -1e300, 96};
    auto d = DoublesToDTwainArray(CArraySimple<double>(doubles, 3));
    CArrayAny any = ToArrayAny(*d);
    EXPECT_EQ(any.GetType(), CArrayAny::TypeDouble);
    EXPECT_TRUE(ArraysEqual(any.doubles, CArraySimple<double>(doubles, 3)));

    // A text longer than DTWAIN keeps arrives with its first 255 characters, and
    // comes back as DTWAIN holds it.
    std::string longText(300, 'x');
    longText[254] = 'y';
    auto s = StringsToDTwainArray(CArrayString(std::vector<std::string>{"Gray", longText, ""}));
    char held[DTWAIN_MAXSTRING + 1] = {};
    ASSERT_EQ(CDTwainBinding::ArrayGetAt(s->GetHandle(), 1, held), 1);
    EXPECT_EQ(std::string(held), longText.substr(0, 255));
    CArrayAny texts = ToArrayAny(*s);
    ASSERT_EQ(texts.GetType(), CArrayAny::TypeString);
    ASSERT_EQ(texts.GetSize(), 3);
    EXPECT_EQ(texts.GetString(0), "Gray");
    EXPECT_EQ(texts.GetString(1), longText.substr(0, 255));
    EXPECT_EQ(texts.GetString(2), "");

    // An Any array goes to DTWAIN by its type.
    auto back = AnyArrayToDTwainArray(texts);
    EXPECT_EQ(back->GetKind(), CDTwainArray::KindString);
    EXPECT_EQ(CDTwainBinding::ArrayGetCount(back->GetHandle()), 3);
    CArraySimple<qlong> simple(longs, 3);
    EXPECT_EQ(ToDTwainArray(simple)->GetKind(), CDTwainArray::KindLong);

    // Append joins long arrays.
    ASSERT_EQ(l->Append(LongsToDTwainArray(CArraySimple<qlong>(longs, 2))->GetHandle()), 1);
    EXPECT_EQ(ToArrayLong(*l).GetSize(), 5);
}

TEST_F(DTwainArrays, EmptyArraysAndTypesWithoutCounterpart) {
    CDTwainLongArray longs;
    CDTwainDoubleArray doubles;
    CDTwainStringArray strings;
    EXPECT_EQ(DTwainArrayToLongs(longs.GetHandle()), nullptr);
    EXPECT_EQ(ToArrayLong(longs).GetSize(), 0);
    EXPECT_EQ(ToArrayDouble(doubles).GetSize(), 0);
    EXPECT_EQ(ToArrayString(strings).GetSize(), 0);
    std::vector<std::string> texts{"stale"};
    DTwainArrayToStrings(strings.GetHandle(), texts);
    EXPECT_TRUE(texts.empty());

    CDTwainFrameArray frames;
    EXPECT_EQ(frames.GetKind(), CDTwainArray::KindFrame);
    EXPECT_EQ(MessageOf([&] { ToArrayAny(frames); }), "Can't convert array!");
    for (int type : {1, 5, 9}) {
        CArrayAny any;
        any.SetType(type);
        EXPECT_EQ(MessageOf([&] { AnyArrayToDTwainArray(any); }), "Can't convert array!") << type;
    }
    CArraySimple<unsigned char> bytes;
    EXPECT_EQ(MessageOf([&] { ToDTwainArray(bytes); }), "Can't convert array!");
}

// Arrays are made only while DTWAIN is initialised, and freed only while it still
// is: DTWAIN frees the rest itself when it ends.
TEST(DTwainArrayLifetime, FollowsDTwainsInitialisation) {
    TwainTest::UseLibrary();
    {
        CDTwainLongArray early(4);
        EXPECT_EQ(early.GetHandle(), nullptr);
        EXPECT_EQ(early.IsCreated(), 0);
        EXPECT_EQ(early.GetRequestedSize(), 4);
    }
    ASSERT_NE(CDTwainBinding::SysInitialize(), nullptr);
    auto outlived = std::make_unique<CDTwainLongArray>(2);
    EXPECT_EQ(outlived->IsCreated(), 1);
    EXPECT_EQ(CDTwainBinding::ArrayGetCount(outlived->GetHandle()), 2);
    CDTwainBinding::SysDestroy();
    outlived.reset();  // nothing left to free, nothing freed twice
    EXPECT_EQ(CDTwainBinding::IsInitialized(), 0);
}
