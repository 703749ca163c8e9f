/*
 * Checks the single PDF value classes by building them by hand on a local document, with no file
 * parsed: their written text, typed access, error messages, key lookup and change marks. The
 * document is created before the values in each test, so it outlives them, since locals are
 * destroyed in reverse order. Larger checks are tables whose rows a loop runs, with a label or an
 * expected message telling which row failed. Several tests depend on object numbers that the
 * document gives out in the order objects are added, so those additions must not be reordered.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/tests/pdf_test_support.h"

using namespace QORPDF;

namespace {

// Taking unsigned char lets a row list 0xFF or 0xE9 without a narrowing error, and copying by
// iterator range keeps zero bytes.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Slots come out in the order of the list, which the expected bytes rely on. Set falls back to a
// key in another letter case, so two such keys in one list would end up as a single slot.
PDFValuePtr DictionaryOf(CPDFDocument* d, std::initializer_list<std::pair<const char*, PDFValuePtr>> entries) {
    PDFValuePtr dictionary = NewDictionary(d);
    for (const auto& [key, value] : entries) CastToDictionary(dictionary)->Set(key, value);
    return dictionary;
}

// Elements keep the order of the list. A null element makes Add throw "Null Object!", so a row
// can't hold one by accident.
PDFValuePtr ArrayOf(CPDFDocument* d, std::initializer_list<PDFValuePtr> elements) {
    PDFValuePtr array = NewArray(d);
    for (const PDFValuePtr& element : elements) CastToArray(array)->Add(element);
    return array;
}

}  // namespace

// Every value class writes exactly these bytes, and Write equals ToString.
TEST(PdfValues, WriteBytesTable) {
    CPDFDocument d;
    // An omitted reference still takes a slot in its dictionary; only the writing skips it.
    auto omitted = NewReference(&d, 9, 0);
    CastToReference(omitted)->SetOmitted(true);
    // The reference starts as 3 0 while its target is numbered 41 2. The expected "41 2 R" proves
    // that the numbers of a set target win over the reference's own.
    auto resolved = NewReference(&d, 3, 0);
    auto target = NewIndirectObject(&d);
    CastToObject(target)->SetObjectNumber(41);
    CastToObject(target)->SetGenerationNumber(2);
    CastToReference(resolved)->SetTarget(target);
    // In hex form the parenthesis needs no escape: the bytes 61, 28 and 62 are written as they
    // are, giving <612862>.
    auto hexFromText = NewString(&d, "a(b", true);

    // Reals get at least two decimals and more only when the value needs them: 2.5 gives 2.50, but
    // 0.001 stays 0.001. Rounding to 15 significant digits comes first, so 0.1 + 0.2, held as
    // 0.30000000000000004, gives 0.30. Values too small to show, infinities and NaN all become
    // 0.00, and -1e-25 loses its minus sign as well.
    const struct {
        const char* what;
        PDFValuePtr value;
        // Literal strings escape in octal, so "(" is \050 and 0xE9 is \351, while 0x7F passes
        // unchanged. Names escape with # and lower-case hex, and a slash after the leading one
        // becomes #2f; hex strings use upper-case digits. In a dictionary a name follows its key
        // directly, other values after a space. Line breaks stand between slots, so an omitted
        // first slot leaves an empty line before /B.
        std::string bytes;
    } cases[] = {
        {"null", std::make_shared<CPDFNull>(&d), "null"},
        {"true", NewBool(&d, true), "true"},
        {"false", NewBool(&d, false), "false"},
        {"integer", NewInteger(&d, -17), "-17"},
        {"integer limits", NewInteger(&d, std::numeric_limits<int32_t>::min()), "-2147483648"},
        {"real 2.5", NewReal(&d, 2.5), "2.50"},
        {"real whole", NewReal(&d, 595), "595.00"},
        {"real zero", NewReal(&d, 0), "0.00"},
        {"real negative", NewReal(&d, -3.25), "-3.25"},
        {"real keeps small values", NewReal(&d, 0.001), "0.001"},
        {"real keeps 1/2048", NewReal(&d, 0.00048828125), "0.00048828125"},
        {"real drops binary noise", NewReal(&d, 0.1 + 0.2), "0.30"},
        {"real rounding at 15 digits", NewReal(&d, 1234567.1), "1234567.10"},
        {"real large", NewReal(&d, 1e15), "1000000000000000.00"},
        {"real tiny negative", NewReal(&d, -1e-25), "0.00"},
        {"real not finite", NewReal(&d, std::numeric_limits<double>::infinity()), "0.00"},
        {"real nan", NewReal(&d, std::nan("")), "0.00"},
        {"literal escapes", NewString(&d, "a(b)c\\d", false), "(a\\050b\\051c\\134d)"},
        {"literal control and high bytes", NewString(&d, Bytes({0x01, 0xFF, '\n', 0xE9, 0x7F, ' '}), false),
         "(\\001\\377\\012\\351\x7F )"},
        {"literal empty", NewString(&d, "", false), "()"},
        {"hex", NewString(&d, Bytes({0x01, 0xFF}), true), "<01FF>"},
        {"hex from text", hexFromText, "<612862>"},
        {"hex empty", NewString(&d, "", true), "<>"},
        {"name plain", NewName(&d, "/Type"), "/Type"},
        {"name escaped", NewName(&d, "/A B.c"), "/A#20B#2ec"},
        {"name kept characters", NewName(&d, "/a*-;?_Z9"), "/a*-;?_Z9"},
        {"name delimiters and high bytes", NewName(&d, "/(#)/\xE9"), "/#28#23#29#2f#e9"},
        {"reference", NewReference(&d, 12, 0), "12 0 R"},
        {"reference to its target's numbers", resolved, "41 2 R"},
        {"array empty", NewArray(&d), "[]"},
        {"array", ArrayOf(&d, {NewInteger(&d, 1), NewName(&d, "/N"), NewString(&d, "s", false), NewArray(&d)}),
         "[1 /N (s) []]"},
        {"real array", NewRealArray(&d, 0, 0, 595, 842), "[0.00 0.00 595.00 842.00]"},
        {"dictionary", DictionaryOf(&d, {{"/Type", NewName(&d, "/Page")}, {"/Count", NewInteger(&d, 3)}}),
         "<<\r\n/Type/Page\r\n/Count 3>>"},
        {"dictionary empty", NewDictionary(&d), "<<\r\n>>"},
        {"dictionary key in name syntax", DictionaryOf(&d, {{"/F 1", NewInteger(&d, 1)}, {"/A.b", NewName(&d, "/x y")}}),
         "<<\r\n/F#201 1\r\n/A#2eb/x#20y>>"},
        {"dictionary omitted only slot", DictionaryOf(&d, {{"/A", omitted}}), "<<\r\n>>"},
        {"dictionary omitted first slot", DictionaryOf(&d, {{"/A", omitted}, {"/B", NewBool(&d, true)}}),
         "<<\r\n\r\n/B true>>"},
        {"dictionary nested",
         DictionaryOf(&d, {{"/Kids", ArrayOf(&d, {NewReference(&d, 4, 0)})},
                           {"/R", DictionaryOf(&d, {{"/F", NewName(&d, "/Helv")}})}}),
         "<<\r\n/Kids [4 0 R]\r\n/R <<\r\n/F/Helv>>>>"},
    };
    // Both ways of writing are compared with the literal text and not just with each other, so a
    // mistake they share still fails.
    for (const auto& c : cases) {
        EXPECT_EQ(c.value->ToString(), c.bytes) << c.what;
        EXPECT_EQ(WrittenBytes(c.value), c.bytes) << c.what;
    }
}

// The type id is fixed by the constructor, whereas IsInteger and the written text follow the last
// setter. Code that tests the type id alone can therefore meet an integer that holds 2.5.
TEST(PdfValues, NumbersKeepTheirTypeIdWhenSetOtherwise) {
    CPDFDocument d;
    // The int argument picks the integer constructor; the double in -2.75 below picks the real
    // one.
    CPDFNumber integer(&d, 7);
    EXPECT_EQ(integer.GetTypeId(), qorPdfInteger);
    integer.SetReal(2.5);
    EXPECT_EQ(integer.GetTypeId(), qorPdfInteger);
    EXPECT_FALSE(integer.IsInteger());
    EXPECT_EQ(integer.ToString(), "2.50");
    // The fraction is cut off, so 2.5 reads as 2.
    EXPECT_EQ(integer.GetInteger(), 2);

    CPDFNumber real(&d, -2.75);
    EXPECT_EQ(real.GetTypeId(), qorPdfReal);
    EXPECT_EQ(real.GetInteger(), -2);  // toward zero
    // 1e12 doesn't fit in 32 bits, so the result is held at the limit, 2147483647, and doesn't
    // wrap around.
    EXPECT_EQ(CPDFNumber(&d, 1e12).GetInteger(), std::numeric_limits<int32_t>::max());
    real.SetInteger(5);
    EXPECT_EQ(real.GetTypeId(), qorPdfReal);
    EXPECT_EQ(real.GetReal(), 5.0);
    // Written as 5 and not 5.00, although the type id is still real.
    EXPECT_EQ(real.ToString(), "5");
}

TEST(PdfValues, StringsKeepEveryByteTheyAreGiven) {
    CPDFDocument d;
    // The explicit length of 4 is needed: built from the bare literal, the std::string would end
    // at the inner zero and hold just "ab".
    CPDFString fromText(&d, std::string("ab\0c", 4), false);
    EXPECT_EQ(fromText.GetLength(), 4);
    // GetSize counts the closing zero the string adds itself, GetLength doesn't: 5 against 4.
    EXPECT_EQ(fromText.GetSize(), 5);
    EXPECT_EQ(fromText.GetText(), std::string("ab\0c", 4));
    EXPECT_EQ(fromText.ToString(), "(ab\\000c)");

    // Bytes are content however they end; the string's own 0 follows them.
    CPDFString unterminated(&d, BytesOf("xyz"));
    EXPECT_EQ(unterminated.GetSize(), 4);
    EXPECT_EQ(unterminated.GetData()[3], 0);
    EXPECT_EQ(unterminated.GetText(), "xyz");
    // A string made from raw bytes starts in hex form without being told to; one made from text
    // takes the form as an argument.
    EXPECT_TRUE(unterminated.IsHexForm());
    CPDFString endsInZero(&d, BytesOf(std::string("xy\0", 3)));
    // The zero given as content counts towards the length, so it isn't mistaken for the
    // terminator.
    EXPECT_EQ(endsInZero.GetLength(), 3);
    EXPECT_EQ(endsInZero.ToString(), "<787900>");
    // A colour table whose last colour ends in 0 keeps all six bytes.
    CPDFString table(&d, BytesOf(std::string("\0\0\0\xff\0\0", 6)));
    EXPECT_EQ(table.ToString(), "<000000FF0000>");
    CPDFString empty(&d, QOR::CArraySimple<unsigned char>());
    // Even with no content there is the one closing zero.
    EXPECT_EQ(empty.GetSize(), 1);
    EXPECT_EQ(empty.GetText(), "");
    // Needed for the literal form below, as the empty byte array also starts as hex and would be
    // written as <>.
    empty.SetHexForm(false);
    EXPECT_EQ(empty.ToString(), "()");
}

TEST(PdfValues, EveryValueNeedsADocument) {
    // The constructor itself throws, so no value without a document can come into being; the
    // factory on the next line reports the same message.
    EXPECT_EQ(MessageOf([] { CPDFNull value(nullptr); }), "No document assigned!");
    EXPECT_EQ(MessageOf([] { NewDictionary(nullptr); }), "No document assigned!");
    CPDFDocument d;
    CPDFName name(&d, "/X");
    EXPECT_EQ(name.GetDocument(), &d);
    // Compared with the document's own key, because a value reports the key of the document it was
    // made for.
    EXPECT_EQ(name.GetSourceKey(), d.GetSourceKey());
    EXPECT_EQ(name.GetTransferKey(), "0-" + d.GetSourceKey());
}

TEST(PdfValues, ArrayAccess) {
    CPDFDocument d;
    CPDFArray array(&d);
    auto one = NewInteger(&d, 1);
    array.Add(one);
    // Moves the integer from index 0 to index 1, which the checks below count on.
    array.InsertFirst(NewName(&d, "/First"));
    EXPECT_EQ(array.ToString(), "[/First 1]");
    EXPECT_EQ(one->GetParent(), &array);
    // Compares pointers: the getter hands out the very value that was added, not a copy.
    EXPECT_EQ(array.GetTypedAt(1, qorPdfInteger), one);

    // The array holds two elements, so 2 is the first index outside it. The range is checked
    // before the type: asking for a name at index 2 reports the bounds, and an integer at index 0
    // reports the type. The actions run in the loop below, against the array as it is then.
    const struct {
        std::function<void()> action;
        const char* message;
    } failures[] = {
        {[&] { array.GetAt(-1); }, "PDF Array index out of bounds!"},
        {[&] { array.GetAt(2); }, "PDF Array index out of bounds!"},
        {[&] { array.GetTypedAt(2, qorPdfName); }, "PDF Array index out of bounds!"},
        {[&] { array.GetTypedAt(0, qorPdfInteger); }, "Required object has different type"},
        {[&] { array.Add(PDFValuePtr()); }, "Null Object!"},
    };
    for (const auto& f : failures) EXPECT_EQ(MessageOf(f.action), f.message);
    // The refused null left no element behind.
    EXPECT_EQ(array.GetCount(), 2);

    // Letter case is ignored in the comparison, but the type must agree, so the real 1 further
    // down doesn't match the integer 1.
    EXPECT_TRUE(array.ContainsText(NewName(&d, "/FIRST")));
    EXPECT_FALSE(array.ContainsText(NewString(&d, "/First", false)));  // same text, other type
    EXPECT_TRUE(array.ContainsText(NewInteger(&d, 1)));
    EXPECT_FALSE(array.ContainsText(NewReal(&d, 1)));
}

// Set looks for the exact key, then for one in another letter case, and adds a slot only if both
// fail. A replaced slot keeps its place and its first written key, which keeps the output order
// steady.
TEST(PdfValues, DictionaryKeysFallBackToAnotherCaseAndKeepTheirFirstSpelling) {
    CPDFDocument d;
    CPDFDictionary dictionary(&d);
    dictionary.SetName("/Type", "/Page");
    dictionary.SetInteger("/Count", 1);
    dictionary.SetName("/type", "/Pages");  // replaces the first slot
    // Three calls made two entries, since /type landed in the slot of /Type.
    EXPECT_EQ(dictionary.GetCount(), 2);
    EXPECT_EQ(dictionary.ToString(), "<<\r\n/Type/Pages\r\n/Count 1>>");
    EXPECT_EQ(dictionary.GetWrittenKeys(), (std::vector<std::string>{"/Type", "/Count"}));
    EXPECT_TRUE(dictionary.HasKey("/COUNT"));
    EXPECT_EQ(dictionary.GetTypeOf("/count"), qorPdfInteger);
    // The replacement value has been given this dictionary as its parent too.
    EXPECT_EQ(dictionary.Get("/Type")->GetParent(), &dictionary);

    // The typed setters: one value of each class, in slot order.
    dictionary.SetString("/S", "t", true);
    dictionary.SetReal("/R", 0.5);
    dictionary.SetBool("/B", false);
    dictionary.SetReference("/P", 3, 1);
    // Here the key is itself a name value instead of text.
    dictionary.SetEntry(NewName(&d, "/E"), NewInteger(&d, 9));
    EXPECT_EQ(dictionary.ToString(),
              "<<\r\n/Type/Pages\r\n/Count 1\r\n/S <74>\r\n/R 0.50\r\n/B false\r\n/P 3 1 R\r\n/E 9>>");
    // Seven entries make 6 the last valid index; 7 and -1 are refused below.
    EXPECT_EQ(dictionary.GetAt(6)->ToString(), "9");

    EXPECT_EQ(MessageOf([&] { dictionary.Get("/Missing"); }), "Entry '/Missing' not available!");
    EXPECT_EQ(MessageOf([&] { dictionary.GetTypeOf("/Missing"); }), "Entry '/Missing' not available!");
    EXPECT_EQ(MessageOf([&] { dictionary.GetAt(7); }), "Invalid index '7'");
    EXPECT_EQ(MessageOf([&] { dictionary.GetAt(-1); }), "Invalid index '-1'");
    EXPECT_EQ(MessageOf([&] { dictionary.Set("/X", PDFValuePtr()); }), "Null Object!");
    // The null was refused before a slot for /X was made.
    EXPECT_FALSE(dictionary.HasKey("/X"));
}

// Keys that differ in letter case alone are distinct entries: the exact spelling
// is found first, the other spelling only when no exact one exists.
TEST(PdfValues, DictionaryKeysAreExactFirst) {
    CPDFDocument d;
    CPDFDictionary state(&d);
    state.SetReal("/CA", 1.0);
    // SetExact is needed here: Set would find /CA through the fallback and overwrite its 1.00.
    state.SetExact("/ca", NewReal(&d, 0.3));
    state.SetExact("/OP", NewBool(&d, true));
    EXPECT_EQ(state.GetCount(), 3);
    EXPECT_EQ(state.ToString(), "<<\r\n/CA 1.00\r\n/ca 0.30\r\n/OP true>>");
    EXPECT_EQ(state.Get("/ca")->ToString(), "0.30");
    EXPECT_EQ(state.Get("/CA")->ToString(), "1.00");
    EXPECT_EQ(state.Get("/Ca")->ToString(), "1.00");  // no exact key: the first spelling
    EXPECT_EQ(state.Get("/op")->ToString(), "true");
    EXPECT_TRUE(state.HasKey("/op"));
    // HasExactKey leaves out the fallback that HasKey just used to find /OP.
    EXPECT_FALSE(state.HasExactKey("/op"));
    state.SetReal("/ca", 0.5);  // the exact slot
    state.SetBool("/op", false);  // the fallback slot keeps its written key
    EXPECT_EQ(state.ToString(), "<<\r\n/CA 1.00\r\n/ca 0.50\r\n/OP false>>");
    // A filter of either spelling matches through the fallback.
    PDFValuePtr filter = NewDictionary(&d);
    CastToDictionary(filter)->SetBool("/op", false);
    EXPECT_TRUE(state.Matches(*CastToDictionary(filter)));
    // The walk order takes every entry, those of one spelling family together.
    std::vector<PDFValuePtr> ordered = state.GetValuesInIndexOrder();
    // Both spellings must survive the walk: a list keyed without letter case would drop one and
    // return two values.
    ASSERT_EQ(ordered.size(), 3u);
    // Counted by pointer, so each value must appear exactly once; its position isn't tested.
    EXPECT_EQ(std::count(ordered.begin(), ordered.end(), state.Get("/ca")), 1);
    EXPECT_EQ(std::count(ordered.begin(), ordered.end(), state.Get("/CA")), 1);
}

// The typed getters' rules, with and without following references and prefix.
TEST(PdfValues, DictionaryTypedGetters) {
    CPDFDocument d;
    // The numbers in the references below come from the order of these two calls: swapped, /Pages
    // would lead to the integer and /Count to the dictionary.
    auto pages = d.AddObject(DictionaryOf(&d, {{"/Type", NewName(&d, "/Pages")}}));  // object 1
    auto count = d.AddObject(NewInteger(&d, 4));                                         // object 2
    CPDFDictionary dictionary(&d);
    dictionary.SetReal("/Half", 1.5);
    dictionary.SetInteger("/N", 2);
    dictionary.SetReference("/Pages", 1, 0);
    dictionary.SetReference("/Count", 2, 0);
    // No object 9 exists, and the document has no parser to read one, so following this reference
    // has to throw.
    dictionary.SetReference("/Gone", 9, 0);

    EXPECT_EQ(dictionary.GetNumber("/N", false)->GetInteger(), 2);
    EXPECT_EQ(dictionary.GetNumber("/Count", true)->GetInteger(), 4);
    EXPECT_EQ(dictionary.GetDictionary("/Pages", true)->GetName("/Type", false)->GetName(), "/Pages");
    // Returns the numbered object that holds the dictionary, not the dictionary inside it.
    EXPECT_EQ(dictionary.GetIndirectObject("/Pages", true), pages.get());
    // With following turned off, the reference itself is the value returned.
    EXPECT_EQ(dictionary.GetReference("/Pages", false)->GetObjectNumber(), 1);
    EXPECT_EQ(dictionary.GetTyped("/Half", qorPdfReal, false, nullptr)->ToString(), "1.50");
    // The content type looks through the object to the value it holds.
    EXPECT_EQ(CastToObject(count)->GetContentType(), qorPdfInteger);

    // GetNumber accepts integers only, so the real at /Half is a type error. A given prefix is put
    // in front with one space. Asking for an array at /Pages fails either way, but the message
    // differs: unfollowed, the reference is itself the wrong type; followed, the text adds
    // "(indirect reference)" because the target is a dictionary.
    const struct {
        std::function<void()> action;
        const char* message;
    } failures[] = {
        {[&] { dictionary.GetNumber("/Nope", true); }, "Object '/Nope' has not been found!"},
        {[&] { dictionary.GetNumber("/Nope", true, "Catalog:"); }, "Catalog: Object '/Nope' has not been found!"},
        {[&] { dictionary.GetNumber("/Half", true); }, "Requested object '/Half' has different type"},
        {[&] { dictionary.GetArray("/Pages", false); }, "Requested object '/Pages' has different type"},
        {[&] { dictionary.GetArray("/Pages", true, "Root"); },
         "Root Requested object '/Pages' (indirect reference) has different type"},
        {[&] { dictionary.GetBool("/N", true); }, "Requested object '/N' has different type"},
        {[&] { dictionary.GetIndirectObject("/N", true); }, "Requested object '/N' has different type"},
        {[&] { dictionary.GetDictionary("/Gone", true); },
         "Referenced object not found in crt and there is no parser assigned to read the missing referenced "
         "object!"},
    };
    for (const auto& f : failures) EXPECT_EQ(MessageOf(f.action), f.message);
}

// Every filter entry must be found in the dictionary with a value of the same type and text. Keys
// and names are compared without letter case, and references are followed first.
TEST(PdfValues, DictionaryMatchesAFilter) {
    CPDFDocument d;
    d.AddObject(NewName(&d, "/Page"));  // object 1 holds a name
    d.AddObject(NewIndirectObject(&d));  // object 2 holds nothing
    CPDFDictionary filter(&d);
    // Lower case on purpose: /page must match /Page, yet not /Pages.
    filter.SetName("/Type", "/page");

    // A reference to an object without a value counts as no match and doesn't throw, unlike the
    // typed getters when the object is absent.
    const struct {
        const char* what;
        PDFValuePtr dictionary;
        bool matches;
    } cases[] = {
        {"same name, other case", DictionaryOf(&d, {{"/TYPE", NewName(&d, "/Page")}}), true},
        {"other name", DictionaryOf(&d, {{"/Type", NewName(&d, "/Pages")}}), false},
        {"key missing", DictionaryOf(&d, {{"/Kind", NewName(&d, "/Page")}}), false},
        {"through a reference", DictionaryOf(&d, {{"/Type", NewReference(&d, 1, 0)}}), true},
        {"reference to an empty object", DictionaryOf(&d, {{"/Type", NewReference(&d, 2, 0)}}), false},
        {"text of another type", DictionaryOf(&d, {{"/Type", NewString(&d, "/Page", false)}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(CastToDictionary(c.dictionary)->Matches(filter), c.matches) << c.what;
    // An empty filter asks for nothing, so even an empty dictionary matches it.
    EXPECT_TRUE(CastToDictionary(NewDictionary(&d))->Matches(*CastToDictionary(NewDictionary(&d))));
}

// Setters mark the value they change, never its containers; containers report
// changes below them.
TEST(PdfValues, ChangeTracking) {
    CPDFDocument d;
    const struct {
        const char* what;
        // A function and not a ready value, so that the row's value is created fresh in the loop
        // and can't carry a mark from elsewhere.
        std::function<PDFValuePtr()> make;
        std::function<void(const PDFValuePtr&)> change;
        // False for the hex form, the omitted flag and the stream: these setters leave the mark
        // alone, so a caller can't detect them through IsChanged.
        bool changed;
    } cases[] = {
        {"bool", [&] { return NewBool(&d, true); },
         [](const PDFValuePtr& v) { static_cast<CPDFBool&>(*v).SetValue(false); }, true},
        {"integer", [&] { return NewInteger(&d, 1); }, [](const PDFValuePtr& v) { CastToNumber(v)->SetInteger(2); },
         true},
        {"real", [&] { return NewInteger(&d, 1); }, [](const PDFValuePtr& v) { CastToNumber(v)->SetReal(2); }, true},
        {"name", [&] { return NewName(&d, "/A"); }, [](const PDFValuePtr& v) { CastToName(v)->SetName("/B"); }, true},
        {"reference number", [&] { return NewReference(&d, 1, 0); },
         [](const PDFValuePtr& v) { CastToReference(v)->SetObjectNumber(2); }, true},
        {"reference target", [&] { return NewReference(&d, 1, 0); },
         [&](const PDFValuePtr& v) { CastToReference(v)->SetTarget(NewIndirectObject(&d)); }, true},
        {"array add", [&] { return NewArray(&d); }, [&](const PDFValuePtr& v) { CastToArray(v)->Add(NewBool(&d, 1)); },
         true},
        {"dictionary set", [&] { return NewDictionary(&d); },
         [](const PDFValuePtr& v) { CastToDictionary(v)->SetInteger("/A", 1); }, true},
        {"object value", [&] { return NewIndirectObject(&d); },
         [&](const PDFValuePtr& v) { CastToObject(v)->SetValue(NewBool(&d, 1)); }, true},
        {"hex form", [&] { return NewString(&d, "x", false); },
         [](const PDFValuePtr& v) { CastToString(v)->SetHexForm(true); }, false},
        {"omitted", [&] { return NewReference(&d, 1, 0); },
         [](const PDFValuePtr& v) { CastToReference(v)->SetOmitted(true); }, false},
        {"stream", [&] { return NewIndirectObject(&d); },
         [](const PDFValuePtr& v) { CastToObject(v)->SetStream(BytesOf("abc")); }, false},
    };
    for (const auto& c : cases) {
        PDFValuePtr value = c.make();
        // Creating a value doesn't mark it; without this check a row could pass because the mark
        // was there from the start.
        EXPECT_FALSE(value->IsChanged()) << c.what;
        c.change(value);
        EXPECT_EQ(value->IsChanged(), c.changed) << c.what;
    }

    // A change deep inside shows through HasChanges of every container above it.
    auto leaf = NewInteger(&d, 1);
    // Nested as object, dictionary, array, integer, so the change has three levels to show
    // through.
    auto array = NewArray(&d);
    auto dictionary = NewDictionary(&d);
    CastToArray(array)->Add(leaf);
    CastToDictionary(dictionary)->Set("/A", array);
    auto object = std::make_shared<CPDFObject>(&d, dictionary);
    // Add and Set have just marked the array and the dictionary. Unless those marks are cleared,
    // HasChanges would be true before the leaf is touched and the test would prove nothing.
    for (const PDFValuePtr& v : {leaf, array, dictionary}) v->SetChanged(false);
    EXPECT_FALSE(object->HasChanges());
    CastToNumber(leaf)->SetInteger(2);
    EXPECT_TRUE(CastToArray(array)->HasChanges());
    EXPECT_TRUE(CastToDictionary(dictionary)->HasChanges());
    EXPECT_TRUE(object->HasChanges());
    // The array's own mark is still off, so the results above come from looking down into the
    // contents and not from marks passed up.
    EXPECT_FALSE(array->IsChanged());
    // A new reference with no target set reports no changes and doesn't throw.
    EXPECT_FALSE(CastToReference(NewReference(&d, 1, 0))->HasChanges());
}
