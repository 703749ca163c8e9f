/*
 * Exercises the variant object and the two name-keyed lists, one holding variants and one holding
 * strings, through their interface pointers. The variant tests pin what each kind converts to, and
 * that a change of kind leaves the other stored members alone. The list tests pin that values go
 * in and come out as copies, how names are ordered, and what a missing name or a bad index raises.
 * Reference counts are compared at exact points, so the inner scopes and the order of statements
 * matter.
 */
#include "objects/variant_objects.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/tests/test_support.h"

using namespace QOR;

namespace {

// Goes by index, so it shows the order of GetNameAt, which can differ from the order of GetNames
// on the same list.
std::vector<std::string> NamesInOrder(IQORNameVariantPairsSp* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetNameAt(i));
    return names;
}

std::vector<std::string> Strings(const CQORPtr<IQORArrayStringSp>& array) {
    std::vector<std::string> values;
    for (int i = 0; i < array->GetSize(); ++i) values.push_back(array->GetAt(i));
    return values;
}

}  // namespace

TEST(VariantObject, CreateFunctionsSetValueAndKind) {
    struct Case {
        const char* name;
        CQORPtr<IQORVariantSp> variant;
        int kind;
        qlong asLong;
        double asDouble;
        const char* asString;
    };
    // Text converts as a whole or not at all: "12abc" gives 0, not 12. "3,5" reads as 3.5 with a
    // decimal comma but is no long, so AsLong gives 0. Doubles lose their fraction toward zero
    // (-2.5 to -2) and print with two decimals.
    const Case cases[] = {
        {"empty", CQORVariantSp::Create(), 0, 0, 0.0, ""},
        {"double 1.5", CQORVariantSp::CreateFromDouble(1.5), 3, 1, 1.5, "1.50"},
        {"double -2.5", CQORVariantSp::CreateFromDouble(-2.5), 3, -2, -2.5, "-2.50"},
        {"long 42", CQORVariantSp::CreateFromLong(42), 2, 42, 42.0, "42"},
        {"text 3,5", CQORVariantSp::CreateFromString("3,5"), 4, 0, 3.5, "3,5"},
        {"text 12abc", CQORVariantSp::CreateFromString("12abc"), 4, 0, 0.0, "12abc"},
        {"text 42", CQORVariantSp::CreateFromString("42"), 4, 42, 42.0, "42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.variant->GetRefCount(), 1) << c.name;
        EXPECT_EQ(c.variant->GetKind(), c.kind) << c.name;
        EXPECT_EQ(c.variant->AsLong(), c.asLong) << c.name;
        // An exact comparison works here because 1.5, -2.5, 3.5 and 42 have exact binary forms.
        EXPECT_EQ(c.variant->AsDouble(), c.asDouble) << c.name;
        EXPECT_EQ(c.variant->AsString(), c.asString) << c.name;
    }
}

TEST(VariantObject, MembersKeepTheirValuesWhateverTheKind) {
    CQORPtr<IQORVariantSp> variant = CQORVariantSp::Create();
    variant->SetLong(7);
    variant->SetBool(true);
    // The As functions follow the kind, the Get functions read their own member: after SetBool,
    // AsLong gives 1 while GetLong still gives the 7 set before.
    EXPECT_EQ(variant->GetKind(), 1);
    EXPECT_EQ(variant->AsLong(), 1);
    EXPECT_EQ(variant->AsString(), "1");
    EXPECT_EQ(variant->GetLong(), 7);

    variant->SetLong(5);
    // Clear resets only the kind; the 5 and the earlier true remain readable.
    variant->Clear();
    EXPECT_EQ(variant->GetKind(), 0);
    EXPECT_EQ(variant->AsLong(), 0);
    EXPECT_EQ(variant->GetLong(), 5);
    EXPECT_TRUE(variant->GetBool());

    CArraySimple<unsigned char> bytes(std::vector<unsigned char>{9, 8});
    variant->SetBytes(bytes);
    // Changing the source after SetBytes must not reach the variant, which still answers 9 below.
    bytes.GetData()[0] = 0;
    EXPECT_EQ(variant->GetKind(), 5);
    EXPECT_EQ(variant->AsString(), "");
    CArraySimple<unsigned char> copy = variant->GetBytes();
    // Fatal, because the next line indexes into the copy.
    ASSERT_EQ(copy.GetSize(), 2);
    EXPECT_EQ(copy.GetData()[0], 9);
    variant->SetString("x");
    variant->SetDouble(0.25);
    EXPECT_EQ(variant->GetString(), "x");
    EXPECT_EQ(variant->GetDouble(), 0.25);
    EXPECT_EQ(variant->GetBytes().GetSize(), 2);
}

TEST(VariantObject, AnswersOnlyItsOwnIdsAndHandsOutItsValue) {
    CQORPtr<IQORVariantSp> variant = CQORVariantSp::CreateFromLong(3);
    EXPECT_TRUE(variant->Supports(1));
    EXPECT_TRUE(variant->Supports(47));
    for (int id : {16, 48, 49, 64}) {
        EXPECT_FALSE(variant->Supports(id)) << id;
        EXPECT_EQ(MessageOf([&] { variant->QueryInterface(id); }), "Interface not available!") << id;
        // A refused query must not leave an extra reference behind.
        EXPECT_EQ(variant->GetRefCount(), 1) << id;
    }
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(variant.Get());
    // The static_cast is unchecked, so it has to name the class that really lies behind this
    // object.
    EXPECT_EQ(static_cast<CQORVariant*>(object->GetImplementation())->GetLong(), 3);
}

TEST(NameVariantPairsObject, SetStoresCopiesAndGetHandsOutNewObjects) {
    // Taken before any object of this test exists; the inner scope then releases every pointer
    // before the count is compared again.
    int live = g_LibraryContext.GetLiveObjectCount();
    {
        CQORPtr<IQORNameVariantPairsSp> list = CQORNameVariantPairsSp::Create();
        CQORPtr<IQORVariantSp> value = CQORVariantSp::CreateFromLong(1);
        list->Set("b", value);
        // Still 1: the list copied the value instead of keeping a reference. That is why one
        // object can serve both names and change in between.
        EXPECT_EQ(value->GetRefCount(), 1);
        value->SetLong(2);
        list->Set("a", value);
        value->SetString("changed later");
        // A second Set replaces the value but keeps the position, so "b" stays at index 0 and now
        // reads "2.50".
        list->Set("b", CQORVariantSp::CreateFromDouble(2.5));

        EXPECT_EQ(list->GetCount(), 2);
        EXPECT_EQ(NamesInOrder(list), (std::vector<std::string>{"b", "a"}));
        // GetNameAt answers an index outside the list with an empty name, whereas GetAt raises an
        // exception.
        EXPECT_EQ(list->GetNameAt(2), "");
        EXPECT_EQ(list->GetNameAt(-1), "");
        EXPECT_EQ(list->Get("a")->GetKind(), 2);
        EXPECT_EQ(list->Get("a")->AsLong(), 2);
        EXPECT_EQ(list->GetAt(0)->AsString(), "2.50");
        EXPECT_EQ(list->Contains("a"), 1);
        EXPECT_EQ(list->Contains("c"), 0);

        CQORPtr<IQORVariantSp> first = list->Get("a");
        CQORPtr<IQORVariantSp> second = list->Get("a");
        EXPECT_NE(first.Get(), second.Get());
        EXPECT_EQ(first->GetRefCount(), 1);
        first->SetLong(99);
        EXPECT_EQ(list->Get("a")->AsLong(), 2);

        EXPECT_EQ(MessageOf([&] { list->Get("c"); }), "Key not found!");
        EXPECT_EQ(MessageOf([&] { list->GetAt(2); }), "Invalid index '2'");
        // The failed lookup of "c" must not have added that name.
        EXPECT_EQ(list->GetCount(), 2);
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(NameVariantPairsObject, CopiesKeepFirstSetOrderAndClonesFollowBuckets) {
    // Buckets of 1000: a 97, b 98, ba 3331 % 1000 = 331.
    const std::vector<std::string> order = {"ba", "b", "a"};
    // Sorted by bucket: 97, 98, 331. This is the reverse of the set order, so the two cannot be
    // mistaken for each other.
    const std::vector<std::string> bucketOrder = {"a", "b", "ba"};
    CNameVariantPairs source(1000);
    for (size_t i = 0; i < order.size(); ++i) source.SetLong(order[i], static_cast<qlong>(i));

    CQORPtr<IQORNameVariantPairsSp> copy = CQORNameVariantPairsSp::CreateFromPairs(source);
    EXPECT_EQ(NamesInOrder(copy), order);
    source.SetLong("later", 1);
    EXPECT_EQ(copy->Contains("later"), 0);

    // The clone is filled in bucket order, and that becomes its own index order; the values still
    // belong to their names.
    CQORPtr<IQORNameVariantPairsSp> clone = copy->Clone();
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_NE(clone.Get(), copy.Get());
    EXPECT_EQ(NamesInOrder(clone), bucketOrder);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(clone->Get(order[i])->AsLong(), static_cast<qlong>(i));
    EXPECT_EQ(Strings(copy->GetNames()), bucketOrder);
}

TEST(NameValuePairsObject, StoresStringsAndClones) {
    CQORPtr<IQORNameValuePairsSp> list = CQORNameValuePairsSp::Create();
    list->Set("b", "1");
    list->Set("a", "2");
    list->Set("b", "3");
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetNameAt(0), "b");
    EXPECT_EQ(list->GetAt(0), "3");
    EXPECT_EQ(list->Get("a"), "2");
    EXPECT_EQ(MessageOf([&] { list->Get("c"); }), "Key not found!");
    EXPECT_EQ(MessageOf([&] { list->GetAt(-1); }), "Invalid index '-1'");

    CQORPtr<IQORNameValuePairsSp> clone = list->Clone();
    clone->Set("c", "4");
    EXPECT_EQ(clone->Get("b"), "3");
    EXPECT_EQ(clone->Get("a"), "2");
    EXPECT_EQ(list->Contains("c"), 0);
    // Only the number of names is compared, as their order depends on the buckets.
    EXPECT_EQ(Strings(clone->GetNames()).size(), 3u);
}

TEST(NamePairsObjects, GetOwnerObjectAnswersTheListItself) {
    CQORPtr<IQORNameVariantPairsSp> variants = CQORNameVariantPairsSp::Create();
    CQORPtr<IQORNameValuePairsSp> values = CQORNameValuePairsSp::Create();
    {
        // The owner pointer holds a second reference to the list itself; the scope drops it before
        // the final counts.
        CQORPtr<IQORObjectSp> owner = variants->GetOwnerObject();
        EXPECT_EQ(variants->GetRefCount(), 2);
        EXPECT_TRUE(owner->Supports(48));
        EXPECT_FALSE(owner->Supports(49));
        EXPECT_EQ(static_cast<CQORNameVariantPairs*>(owner->GetImplementation())->GetCount(), 0);
    }
    {
        CQORPtr<IQORObjectSp> owner = values->GetOwnerObject();
        EXPECT_EQ(values->GetRefCount(), 2);
        EXPECT_TRUE(owner->Supports(49));
        EXPECT_FALSE(owner->Supports(48));
    }
    EXPECT_EQ(variants->GetRefCount(), 1);
    EXPECT_EQ(values->GetRefCount(), 1);
}
