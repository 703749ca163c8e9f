/*
 * Tests indirect objects and the cross-reference table at the level of exact bytes. Small helpers
 * wrap a value in an object with a chosen number, generation and stream; the tables then compare
 * the text dump and the written form. Further tests follow how content, stream and page hang
 * together, and how the cross-reference table keeps, changes, counts and writes its entries.
 * Refusals are checked by the text of their exception.
 */
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"
#include "pdf/tests/pdf_test_support.h"

using namespace QORPDF;

namespace {

// Sets the numbers by hand and does not add the object to the document, so a row can have any
// number it likes. The content may be null, as in the "no content" row.
PDFValuePtr NumberedObject(CPDFDocument* d, const PDFValuePtr& content, int number, int generation) {
    auto object = std::make_shared<CPDFObject>(d, content);
    object->SetObjectNumber(number);
    object->SetGenerationNumber(generation);
    return object;
}

// Stream objects here are always "4 0"; the expected bytes in the table count on that.
PDFValuePtr StreamObject(CPDFDocument* d, const PDFValuePtr& content, const std::string& data) {
    auto object = NumberedObject(d, content, 4, 0);
    CastToObject(object)->SetStream(BytesOf(data));
    return object;
}

// The length is whatever the caller says, not that of any data: 99 lets the table see Write
// replace it by the real 5. The order of the two entries shows in the expected bytes.
PDFValuePtr DictionaryWithLength(CPDFDocument* d, int length) {
    PDFValuePtr dictionary = NewDictionary(d);
    CastToDictionary(dictionary)->SetInteger("/Length", length);
    CastToDictionary(dictionary)->SetName("/Filter", "/FlateDecode");
    return dictionary;
}

std::string CrtBytes(const CPDFCrt& crt) {
    std::ostringstream out;
    crt.Write(out);
    return out.str();
}

}  // namespace

// The file form (Write) and the text dump (ToString) of indirect objects.
TEST(PdfObject, WriteAndToStringTable) {
    CPDFDocument d;
    // The stream row's data ends in its own CR LF, which /Length 5 counts, and no further line
    // break comes before endstream. An object whose content is no dictionary is written without
    // its stream, as the last row shows.
    const struct {
        const char* what;
        PDFValuePtr object;
        std::string written;
        std::string text;
    } cases[] = {
        {"integer", NumberedObject(&d, NewInteger(&d, 7), 1, 0), "1 0 obj\r\n7\r\nendobj\r\n",
         "1 0 obj\r\n7\r\nendobj\r\n"},
        {"dictionary", NumberedObject(&d, NewDictionary(&d), 2, 3), "2 3 obj\r\n<<\r\n>>\r\nendobj\r\n",
         "2 3 obj\r\n<<\r\n>>endobj\r\n"},
        {"string", NumberedObject(&d, NewString(&d, "x", false), 3, 0), "3 0 obj\r\n(x)\r\nendobj\r\n",
         "3 0 obj\r\n(x)endobj\r\n"},
        {"array", NumberedObject(&d, NewArray(&d), 3, 0), "3 0 obj\r\n[]\r\nendobj\r\n", "3 0 obj\r\n[]endobj\r\n"},
        {"no content", NumberedObject(&d, PDFValuePtr(), 5, 0), "5 0 obj\r\n\r\nendobj\r\n",
         "5 0 obj\r\n\r\nendobj\r\n"},
        {"stream, /Length replaced", StreamObject(&d, DictionaryWithLength(&d, 99), std::string("ab\0\r\n", 5)),
         "4 0 obj\r\n<<\r\n/Length 5\r\n/Filter/FlateDecode>>\r\nstream\r\nab" + std::string(1, '\0') +
             "\r\nendstream\r\nendobj\r\n",
         "4 0 obj\r\n<<\r\n/Length 99\r\n/Filter/FlateDecode>>endobj\r\n"},
        {"empty stream", StreamObject(&d, NewDictionary(&d), ""),
         "4 0 obj\r\n<<\r\n/Length 0>>\r\nstream\r\nendstream\r\nendobj\r\n", "4 0 obj\r\n<<\r\n>>endobj\r\n"},
        {"stream without dictionary", StreamObject(&d, NewInteger(&d, 1), "zz"), "4 0 obj\r\n1\r\nendobj\r\n",
         "4 0 obj\r\n1\r\nendobj\r\n"},
    };
    for (const auto& c : cases) {
        // ToString has to run before Write: writing puts the true /Length into the dictionary, and
        // the dump would then show 5 where the row expects 99.
        EXPECT_EQ(c.object->ToString(), c.text) << c.what;
        EXPECT_EQ(WrittenBytes(c.object), c.written) << c.what;
    }
}

TEST(PdfObject, ContentAndStream) {
    CPDFDocument d;
    CPDFObject object(&d);
    EXPECT_EQ(object.GetContentType(), qorPdfNoContent);
    EXPECT_FALSE(object.HasChanges());
    EXPECT_EQ(object.GetTypeId(), qorPdfObject);
    auto dictionary = NewDictionary(&d);
    object.SetValue(dictionary);
    // SetValue makes the object the parent of its content.
    EXPECT_EQ(dictionary->GetParent(), &object);
    EXPECT_EQ(object.GetContentType(), qorPdfDictionary);
    const unsigned char data[] = {1, 2, 3};
    object.SetStream(data, 3);
    EXPECT_TRUE(object.HasStream());
    EXPECT_EQ(object.GetStreamSize(), 3);
    EXPECT_EQ(TextOf(object.GetStream()), "\x01\x02\x03");

    // Writing sets /Length in the dictionary, which marks it changed.
    dictionary->SetChanged(false);
    // The object lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete it.
    WrittenBytes(std::shared_ptr<CPDFObjectBase>(&object, [](CPDFObjectBase*) {}));
    EXPECT_EQ(CastToDictionary(dictionary)->GetNumber("/Length", false)->GetInteger(), 3);
    EXPECT_TRUE(dictionary->IsChanged());
}

TEST(PdfObject, PageHoldsAnIndirectObject) {
    CPDFDocument d;
    CPDFPage page;
    EXPECT_EQ(page.GetObjectNumber(), 0);
    EXPECT_EQ(page.GetGenerationNumber(), 0);
    page.SetObject(NumberedObject(&d, NewDictionary(&d), 12, 1));
    std::ostringstream out;
    page.Print(out);
    EXPECT_EQ(out.str(), "12 1 obj");
    // SetObject takes a bare dictionary without complaint; the refusal comes only when the number
    // is asked for.
    page.SetObject(NewDictionary(&d));
    EXPECT_EQ(MessageOf([&] { page.GetObjectNumber(); }), "PDFObject expected!");
}

TEST(PdfCrt, FirstEntryWinsAndNumbersAreCounted) {
    CPDFCrt crt;
    EXPECT_EQ(crt.GetNextFreeObjectNumber(), 1);
    crt.AddEntry(5, 0, 100, 'n');
    // A second entry for number 5 differs in generation, offset and kind, and the checks below
    // show that none of the three replaces the first.
    crt.AddEntry(5, 1, 200, 'f');
    EXPECT_EQ(crt.GetEntryOffset(5), 100);
    EXPECT_EQ(crt.GetEntryGeneration(5), 0);
    EXPECT_EQ(crt.GetEntryKind(5), 'n');
    // One past the highest number, not the first gap: 6, although 1 to 4 are unused.
    EXPECT_EQ(crt.GetNextFreeObjectNumber(), 6);
    // The generation starts at -1 so that the 0 expected below must have been stored by the call.
    int32_t number = 0, generation = -1;
    EXPECT_EQ(crt.GetNextFreeObject(&number, &generation), 6);
    EXPECT_EQ(number, 6);
    EXPECT_EQ(generation, 0);

    // A number without an entry is answered with -1 for offset and generation and 255 for the
    // kind, not with an exception.
    EXPECT_EQ(crt.GetEntryOffset(4), -1);
    EXPECT_EQ(crt.GetEntryGeneration(4), -1);
    EXPECT_EQ(crt.GetEntryKind(4), 255);
    CPDFCrtEntry entry;
    EXPECT_FALSE(crt.FindEntry(4, &entry));
    ASSERT_TRUE(crt.FindEntry(5, &entry));
    EXPECT_EQ(entry.objectNumber, 5);
    EXPECT_EQ(entry.offset, 100);

    // Unlike AddEntry, this changes an entry that exists, and it throws for one that does not.
    crt.SetEntryOffset(5, 300);
    int64_t offset = 0;
    unsigned char kind = 0;
    ASSERT_TRUE(crt.GetEntry(5, &generation, &offset, &kind));
    EXPECT_EQ(offset, 300);
    EXPECT_EQ(kind, 'n');
    EXPECT_EQ(MessageOf([&] { crt.SetEntryOffset(4, 1); }), "Object '0000000004' not in Crt!");
    // A smaller number does not lower the highest.
    crt.AddEntry(2, 0, 10, 'n');
    EXPECT_EQ(crt.GetHighestObjectNumber(), 5);

    CPDFDocument d;
    crt.SetTrailer(NewDictionary(&d));
    crt.SetStartXref(1234);
    // Reset drops the entries and the number count, but keeps the trailer and the start offset.
    crt.Reset();
    EXPECT_EQ(crt.GetEntryCount(), 0);
    EXPECT_EQ(crt.GetNextFreeObjectNumber(), 1);
    EXPECT_TRUE(crt.HasTrailer());
    EXPECT_EQ(crt.GetStartXref(), 1234);
}

// Sections as runs of consecutive numbers, in number order whatever the order of
// adding; each entry line exactly 20 bytes.
TEST(PdfCrt, WriteTable) {
    // A gap in the numbers starts a new section: 0, 1, 2, 5, 6 give "0 3" and "5 2". The row with
    // 9 and 10 would come out as two sections in the wrong order if numbers were sorted as text.
    const struct {
        const char* what;
        std::vector<CPDFCrtEntry> entries;  // generation, number, offset, kind
        std::string bytes;
    } cases[] = {
        {"empty", {}, "xref\r\n"},
        {"free head",
         {{65535, 0, 0, 'f'}},
         "xref\r\n0 1\r\n0000000000 65535 f\r\n"},
        {"two runs",
         {{0, 6, 600, 'n'}, {65535, 0, 0, 'f'}, {0, 2, 200, 'n'}, {0, 5, 500, 'n'}, {0, 1, 15, 'n'}},
         "xref\r\n0 3\r\n0000000000 65535 f\r\n0000000015 00000 n\r\n0000000200 00000 n\r\n"
         "5 2\r\n0000000500 00000 n\r\n0000000600 00000 n\r\n"},
        {"numbers past nine sort as numbers",
         {{0, 10, 1000, 'n'}, {2, 9, 2147483647, 'n'}},
         "xref\r\n9 2\r\n2147483647 00002 n\r\n0000001000 00000 n\r\n"},
        // Offsets past 32 bits up to what ten digits hold; beyond, and fields that
        // cannot be written, refused with nothing written.
        {"offsets of ten digits",
         {{0, 1, 2147483648, 'n'}, {99999, 2, 4294967301, 'n'}, {0, 3, 9999999999, 'n'}},
         "xref\r\n1 3\r\n2147483648 00000 n\r\n4294967301 99999 n\r\n9999999999 00000 n\r\n"},
        {"offset of eleven digits",
         {{0, 1, 15, 'n'}, {0, 2, 10000000000, 'n'}},
         "Object 2 would be written at byte 10000000000, beyond the 9999999999 a cross-reference table can hold!"},
        {"offset not told", {{0, 3, -1, 'n'}},
         "Object 3 would be written at byte -1, beyond the 9999999999 a cross-reference table can hold!"},
        {"generation of six digits", {{100000, 4, 15, 'n'}},
         "Object 4 has generation 100000, more than a cross-reference table can hold!"},
    };
    for (const auto& c : cases) {
        CPDFCrt crt;
        // The entry struct lists the generation first, while AddEntry takes the object number
        // first.
        for (const CPDFCrtEntry& e : c.entries) crt.AddEntry(e.objectNumber, e.generationNumber, e.offset, e.kind);
        std::string bytes;
        const std::string message = MessageOf([&] { bytes = CrtBytes(crt); });
        // The bytes column holds either the table or the refusal, so the outcome of MessageOf
        // decides which of the two is compared.
        EXPECT_EQ(message == "(no exception)" ? bytes : message, c.bytes) << c.what;
    }
}
