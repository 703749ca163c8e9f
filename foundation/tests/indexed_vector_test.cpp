#include "foundation/indexed_vector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/qor_ptr.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"

using QOR::CIndexedVector;
using QOR::CQORPtr;
using QOR::CTextException;
using QOR::IQORUnknownSp;
using QOR::String;

namespace {

template <typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const CTextException& e) {
        return e.GetText();
    }
    return "(no exception)";
}

using Names = std::vector<std::string>;

}  // namespace

TEST(CIndexedVector, ValuesByNameAndNamesInBucketOrder) {
    CIndexedVector<String> params(100);
    params.Set("GALLERYLINKS", "links");
    params.Set("MAXPICSIZE", "800");
    params.Set("MAXTHUMBSIZE", "100");
    params.Set("MAXTHUMBHOVERSIZE", "300");
    params.Set("MAXPICSIZE", "640");  // overwritten in place
    EXPECT_EQ(params.GetCount(), 4);
    EXPECT_EQ(params["MAXPICSIZE"], String("640"));
    EXPECT_EQ(params.GetAt(1), String("640"));
    EXPECT_EQ(params.IndexOf("MAXTHUMBHOVERSIZE"), 3);
    EXPECT_EQ(params.IndexOf("nothing"), -1);
    // Hashes modulo 100: MAXPICSIZE 25, GALLERYLINKS and MAXTHUMBSIZE 49 (newest
    // first), MAXTHUMBHOVERSIZE 61.
    EXPECT_EQ(params.GetNames(), (Names{"MAXPICSIZE", "MAXTHUMBSIZE", "GALLERYLINKS", "MAXTHUMBHOVERSIZE"}));
}

TEST(CIndexedVector, Messages) {
    CIndexedVector<String> params(100);
    params.Add("one", "1");
    struct {
        std::string (*call)(CIndexedVector<String>&);
        const char* message;
    } cases[] = {
        {[](CIndexedVector<String>& v) { return MessageOf([&] { v["Missing"]; }); }, "Entry 'Missing' not available!"},
        {[](CIndexedVector<String>& v) { return MessageOf([&] { v.IndexOf("Missing", 1); }); }, "Entry 'Missing' not found!"},
        {[](CIndexedVector<String>& v) { return MessageOf([&] { v.RemoveName("Missing", String()); }); },
         "Entry 'Missing' not found!"},
        {[](CIndexedVector<String>& v) { return MessageOf([&] { v.GetAt(1); }); }, "Invalid index '1'"},
        {[](CIndexedVector<String>& v) { return MessageOf([&] { v.GetAt(-1); }); }, "Invalid index '-1'"},
        {[](CIndexedVector<String>& v) { return MessageOf([&] { v.GetOriginalKeys(); }); },
         "You did not set the StoreOriginalKeys flag before!"},
    };
    for (auto& c : cases) EXPECT_EQ(c.call(params), c.message);
    EXPECT_EQ(params.GetCount(), 1);
}

TEST(CIndexedVector, AddingANameTwiceAppends) {
    CIndexedVector<String> v(10);
    v.Add("name", "first");
    v.Add("name", "second");
    EXPECT_EQ(v.GetCount(), 2);
    EXPECT_EQ(v["name"], String("second"));
    EXPECT_EQ(v.GetAt(0), String("first"));
    EXPECT_EQ(v.GetNames(), Names{"name"});
}

TEST(CIndexedVector, CaseInsensitiveNamesMeetUpperCased) {
    CIndexedVector<String> v(100);
    v.SetCaseSensitive(0);
    v.SetStoreOriginalKeys(1);
    v.Set("Width", "1");
    v.Set("WIDTH", "2");
    v.Set("height", "3");
    EXPECT_EQ(v.GetCount(), 2);
    EXPECT_EQ(v["width"], String("2"));
    EXPECT_EQ(v.GetNames(), (Names{"WIDTH", "HEIGHT"}));
    // The kept names are those first stored, in slot order.
    EXPECT_EQ(v.GetOriginalKeys(), (Names{"Width", "height"}));
    EXPECT_EQ(MessageOf([&] { v.IndexOf("depth", 1); }), "Entry 'depth' not found!");
    v.RemoveName("Height", String("gone"));
    EXPECT_EQ(v.GetOriginalKeys(), (Names{"Width", ""}));
    EXPECT_EQ(v.GetAt(1), String("gone"));
    v.RemoveAll();
    EXPECT_EQ(v.GetCount(), 0);
    EXPECT_TRUE(v.GetNames().empty());
    EXPECT_TRUE(v.GetOriginalKeys().empty());
}

TEST(CIndexedVector, ListenerSlotsKeepTheirIndexes) {
    int a = 0, b = 0, never = 0;
    CIndexedVector<int*> listeners(100);
    listeners.AddPointer(&a);
    listeners.AddPointer(&b);
    listeners.AddPointer(&a);  // already there
    EXPECT_EQ(listeners.GetCount(), 2);
    listeners.RemovePointer(&never);
    listeners.RemovePointer(&a);
    EXPECT_EQ(listeners.GetCount(), 2);
    EXPECT_EQ(listeners.GetAt(0), nullptr);
    EXPECT_EQ(listeners.GetAt(1), &b);
    listeners.AddPointer(&a);
    EXPECT_EQ(listeners.GetCount(), 3);
    EXPECT_EQ(listeners.GetAt(2), &a);
    String name;
    name.Format("%p", static_cast<void*>(&b));
    EXPECT_EQ(listeners.IndexOf(name.ToStdString()), 1);
}

namespace {

class Counted final : public IQORUnknownSp {
public:
    int AddRef() override { return ++count; }
    int Release() override { return --count; }
    int GetRefCount() override { return count; }
    int count = 1;
};

}  // namespace

TEST(CIndexedVector, InterfaceValuesHoldTheirReferences) {
    Counted x, y;
    {
        CIndexedVector<CQORPtr<IQORUnknownSp>> layers(10);
        layers.Set("layer", CQORPtr<IQORUnknownSp>(&x));
        EXPECT_EQ(x.count, 2);
        layers.Set("layer", CQORPtr<IQORUnknownSp>(&y));
        EXPECT_EQ(x.count, 1);
        EXPECT_EQ(y.count, 2);
        EXPECT_EQ(layers.GetAt(0).Get(), &y);
        layers.Set("other", CQORPtr<IQORUnknownSp>(&x));
        layers.RemoveAll();
        EXPECT_EQ(x.count, 1);
        EXPECT_EQ(y.count, 1);
        layers.Set("again", CQORPtr<IQORUnknownSp>(&x));
    }
    EXPECT_EQ(x.count, 1);
}
