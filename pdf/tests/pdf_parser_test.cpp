#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_transfer.h"
#include "pdf/tests/pdf_object_stream_files.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QORPDF;

namespace {

// A parser over a text of its own.
struct TextParser {
    std::string bytes;
    QOR::CDataSource source;
    CPDFDocument document;
    std::unique_ptr<CPDFParser> parser;

    explicit TextParser(std::string text) : bytes(std::move(text)) {
        source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
        parser = std::make_unique<CPDFParser>(&source, &document);
    }
};

// The value's text, or the failure's message.
std::string Parsed(const std::string& text) {
    TextParser p(text);
    std::string result;
    std::string message = MessageOf([&] { result = p.parser->ParseValue()->ToString(); });
    return message == "(no exception)" ? result : message;
}

// A string value's content bytes (without the terminating 0).
std::string StringBytes(const std::string& text) {
    TextParser p(text);
    PDFValuePtr value = p.parser->ParseValue();
    return CastToString(value)->GetText();
}

}  // namespace

TEST(PdfParser, ValuesAndTheirFaults) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"12 0 R", "12 0 R"},
        {"0 0 R", "0"},  // object numbers start at 1
        {"3 -1 R", "3"},
        {"7 0 obj", "7"},
        {"3.05", "3.05"},
        {"1.10", "1.10"},
        {"0.001", "0.001"},  // kept exactly: reals are doubles
        {".5", "0.50"},
        {"5.", "5.00"},
        {"-.5", "-0.50"},
        {"+.5", "0.50"},
        {"- 4", "-4"},
        {".", "Error while parsing number "},
        {"-x", "Error while parsing number "},
        {"12a", "Error while parsing number "},
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"2147483648", "2147483648"},  // wider than 32 bits: kept as read
        {"5000000000 0 R", "5000000000"},  // too wide for an object number
        {"99999999999999999999", "Error while parsing number: an integer of 20 digits is beyond 64 bits"},
        {"0.12345678901234567", "0.12345678901234567"},  // more digits than a double keeps
        {"null", "null"},
        {"true", "true"},
        {"false", "false"},
        // Nothing starts with ')': no value, and never a null in its place.
        {")", "Invalid Character while parsing a value"},
        {"", "Unexpected end of data while parsing a value"},
        {"<< /A ) >>", "Invalid Character while parsing a value"},
        {"<< /A %c\n1 %d\n/B %e\n[%f\n2 %g\n0 %h\nR] >>", "<<\r\n/A 1\r\n/B [2 0 R]>>"},
        {"/A#2fB", "/A#2fB"},
        {"/A#2FB", "/A#2fB"},
        {"/A#4", "Invalid Character while parsing (second char after #is not digit)"},
        {"/#x1", "Invalid Character while parsing (first char after #is not digit)"},
        {"/ ", "Empty name has been parsed"},
        {"(ab", "Missing end delimiter!"},
        {"(a\\", "Missing end delimiter!"},
        {"(\\400)", "Invalid Character while parsing string, expecting octal number < 256 "},
        {"<4a6>", "<4A60>"},
        {"<4a 6b\n>", "<4A6B>"},
        {"<4a", "Missing end delimiter!"},
        {"<4g>", "Invalid Character while parsing string, expecting hex digit "},
        {"[1 % a comment\n 2]", "[1 2]"},
        {"[1 )]", "Error while parsing Array"},
        {"[1 2", "Error while parsing Array"},
        {"[[1] [2 [3 0 R]]]", "[[1] [2 [3 0 R]]]"},
        {"<< /Type >>", "<<\r\n/Type null>>"},
        {"<< /A 1 /a 2 >>", "<<\r\n/A 1\r\n/a 2>>"},  // names are case-sensitive
        {"<< /A 1 /B 3 /A 2 >>", "<<\r\n/A 2\r\n/B 3>>"},
        // The end of the data ends no dictionary, whatever it falls after.
        {"<< /A 1 /B", "Unexpected end of data while parsing a dictionary"},
        {"<< /A 1", "Unexpected end of data while parsing a dictionary"},
        {"<< /A 1 ", "Unexpected end of data while parsing a dictionary"},
        {"<< /A (x)", "Unexpected end of data while parsing a dictionary"},
        {"<< /A << /B 1 >>", "Unexpected end of data while parsing a dictionary"},
        {"<<", "Unexpected end of data while parsing a dictionary"},
        {"<</A%c\n/x>>", "<<\r\n/A/x>>"},
        {"<< 1 2 >>", "Invalid Character while parsing "},
        {std::string(501, '[') + std::string(501, ']'), "PDF values nested deeper than 500 levels!"},
        {std::string(100000, '['), "PDF values nested deeper than 500 levels!"},
        {std::string(500, '[') + std::string(500, ']'), std::string(499, '[') + "[]" + std::string(499, ']')},
        {std::string(200, '[') + std::string(200, ']'),
         std::string(199, '[') + "[]" + std::string(199, ']')},
    };
    for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << c.text.substr(0, 40);
}

TEST(PdfParser, StringsKeepEveryByte) {
    EXPECT_EQ(StringBytes("(a\\\\b)"), "a\\b");
    EXPECT_EQ(StringBytes("(x\\101)"), "xA");
    EXPECT_EQ(StringBytes("(a(b)c)"), "a(b)c");
    EXPECT_EQ(StringBytes("(a\\\r\nb\\\nc)"), "abc");  // line continuations
    EXPECT_EQ(StringBytes("(\\n\\r\\t\\b\\f\\q)"), "\n\r\t\b\fq");
    // NUL bytes, UTF-16 text and line ends inside a string stay exactly as written.
    EXPECT_EQ(StringBytes(std::string("(\xFE\xFF\0A\r\n\0)", 9)), std::string("\xFE\xFF\0A\r\n\0", 7));
    EXPECT_EQ(StringBytes(std::string("(\0\r)", 4)), std::string("\0\r", 2));
    EXPECT_EQ(StringBytes("<0001fF00>"), std::string("\0\1\xFF\0", 4));

    TextParser literal("(a)");
    EXPECT_FALSE(CastToString(literal.parser->ParseValue())->IsHexForm());
    TextParser hex("<61>");
    EXPECT_TRUE(CastToString(hex.parser->ParseValue())->IsHexForm());
}

// Every byte value alone, first, inside, last and twice, in both written forms:
// made from text and from bytes, written, read back, copied, saved in a file that
// is read, saved whole and read again, and read by qpdf.
TEST(PdfParser, StringsOfEveryByteAtEveryPositionAreWrittenAndReadBack) {
    std::vector<std::string> contents{""};
    for (int b = 0; b < 256; ++b) {
        const std::string c(1, static_cast<char>(b));
        for (const std::string& bytes : {c, c + "ab", "a" + c + "b", "ab" + c, c + c, "\\" + c, c + "("})
            contents.push_back(bytes);
    }
    CPDFDocument d, other;
    for (const bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "hex" : "literal");
        std::string array = "[";
        for (const std::string& bytes : contents) {
            CPDFString fromText(&d, bytes, hex);
            CPDFString fromBytes(&d, BytesOf(bytes));
            fromBytes.SetHexForm(hex);
            ASSERT_EQ(fromText.GetLength(), static_cast<int>(bytes.size()));
            ASSERT_EQ(fromText.GetText(), bytes);
            ASSERT_EQ(fromBytes.GetText(), bytes);
            ASSERT_EQ(fromBytes.ToString(), fromText.ToString());
            TextParser p(fromText.ToString());
            const PDFValuePtr value = p.parser->ParseValue();
            const CPDFString* read = CastToString(value);
            ASSERT_EQ(read->GetText(), bytes) << fromText.ToString();
            ASSERT_EQ(read->IsHexForm(), hex);
            CPDFCopyMap copyMap(10);
            CPDFKeySet keys;
            PDFValuePtr copy = fromText.Clone(&d, &other, copyMap, keys, false);
            ASSERT_EQ(CastToString(copy)->GetText(), bytes);
            array += fromText.ToString() + " ";
        }
        array += "]";

        ParsedPdf file(BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Strings 4 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", array}));
        ASSERT_EQ(file.Parse(), "");
        std::ostringstream saved;
        file.document.Write(saved);
        ParsedPdf again(saved.str());
        ASSERT_EQ(again.Parse(), "");
        for (ParsedPdf* pdf : {&file, &again}) {
            CPDFArray* strings = GetDictionaryOf(pdf->document.GetRoot(), true)->GetArray("/Strings", true);
            ASSERT_EQ(strings->GetCount(), static_cast<int>(contents.size()));
            for (int i = 0; i < strings->GetCount(); ++i) {
                ASSERT_EQ(CastToString(strings->GetAt(i))->GetText(), contents[static_cast<size_t>(i)]) << i;
            }
        }

        // qpdf writes the strings in its own forms, which read back to the same bytes.
        if (!HaveTool("qpdf")) continue;
        ScratchFolder folder;
        const std::string path = folder.Write("strings.pdf", saved.str());
        const int number = GetDictionaryOf(again.document.GetRoot(), true)->Get("/Strings")->GetObjectNumber();
        const std::string shown = OutputOf("qpdf --show-object=" + std::to_string(number) + " " + path + " 2>&1");
        TextParser p(shown);
        const PDFValuePtr value = p.parser->ParseValue();
        CPDFArray* strings = CastToArray(value);
        ASSERT_EQ(strings->GetCount(), static_cast<int>(contents.size())) << shown.substr(0, 200);
        for (int i = 0; i < strings->GetCount(); ++i) {
            ASSERT_EQ(CastToString(strings->GetAt(i))->GetText(), contents[static_cast<size_t>(i)]) << i;
        }
    }
}

TEST(PdfParser, ValuesAreUnchangedAndCarryTheSourceKey) {
    TextParser p("<< /A [1 (x) /N] /B 2 0 R >>");
    PDFValuePtr value = p.parser->ParseValue();
    EXPECT_FALSE(value->IsChanged());
    EXPECT_FALSE(value->HasChanges());
    EXPECT_EQ(value->GetSourceKey(), p.parser->GetSourceKey());
    EXPECT_EQ(CastToDictionary(value)->Get("/B")->GetSourceKey(), p.parser->GetSourceKey());
    EXPECT_NE(p.parser->GetSourceKey(), p.document.GetSourceKey());

    TextParser warn("<< /Type >> << /A 1 /a 2 /A 3 >>");
    warn.parser->ParseValue();
    warn.parser->SkipSpace();
    warn.parser->ParseValue();
    EXPECT_EQ(warn.parser->GetWarnings(),
              "Dictionary's last key entry missess value. Setting value to null.\n"
              "Duplicate Dictionary entry has been found: /A\n");
}

TEST(PdfParser, IndirectObjects) {
    TextParser p("4 0 obj\n<< /Length 5 >>\nstream\r\nHelloendstream\nendobj\n5 0 obj 6 endobj 6 0 obj (x) 7 0 obj");
    PDFValuePtr object = p.parser->ParseIndirectObject();
    EXPECT_EQ(object->GetObjectNumber(), 4);
    EXPECT_TRUE(CastToObject(object)->HasStream());
    EXPECT_EQ(TextOf(CastToObject(object)->GetStream()), "Hello");
    EXPECT_FALSE(object->IsChanged());
    p.parser->SkipSpace();
    EXPECT_EQ(p.parser->ParseIndirectObject()->ToString(), "5 0 obj\r\n6\r\nendobj\r\n");
    p.parser->SkipSpace();
    EXPECT_EQ(MessageOf([&] { p.parser->ParseIndirectObject(); }), "'endobj' missing for ' 6 0 obj'");

    struct Case {
        std::string text, message;
    } failures[] = {
        {"1.5 0 obj 1 endobj", "Integer expected for object number"},
        {"1 0 xbj 1 endobj", "'obj' expected"},
        {"1 0 obj << /Length 1 >> stream abc", "'EOL' expected"},
        {"1 0 obj [1] stream\nabc", "Stream object has no dictionary attached"},
        {"1 0 obj << >> stream\nabc", "Object '/Length' has not been found!"},
        {"1 0 obj << /Length -1 >> stream\nabc", "/Length must be positive"},
        {"1 0 obj << /Length 2000000000 >> stream\nabc", "Unable to read stream data"},
        {"1 0 obj << /Length 1.5 >> stream\nabc", "Requested object '/Length' has different type"},
    };
    for (const Case& c : failures) {
        TextParser f(c.text);
        EXPECT_EQ(MessageOf([&] { f.parser->ParseIndirectObject(); }), c.message) << c.text;
    }

    // A /Length that does not lead to "endstream" (too short, too long, beyond the
    // data) is corrected from the position of "endstream" within the object.
    for (const char* length : {"3", "9", "2000000000"}) {
        TextParser r(std::string("1 0 obj << /Length ") + length + " >> stream\r\nHello\r\nendstream endobj");
        PDFValuePtr recovered = r.parser->ParseIndirectObject();
        EXPECT_EQ(TextOf(CastToObject(recovered)->GetStream()), "Hello") << length;
        EXPECT_EQ(r.parser->GetWarnings(), "Stream length corrected from the position of 'endstream'\n") << length;
    }
    TextParser next("1 0 obj << /Length 9 >> stream\nHello\nendobj 2 0 obj << /Length 1 >> stream\nx\nendstream endobj");
    EXPECT_EQ(MessageOf([&] { next.parser->ParseIndirectObject(); }), "Unable to read stream data");
}

namespace {

// Objects 1 catalog, 2 root node, 3 page, 4 a stream whose /Length is object 5.
std::vector<std::string> OnePageBodies() {
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Extra 9 0 R >>",
            "<< /Length 5 0 R >>\nstream\nHello\nendstream", "5"};
}

PDFValuePtr PageEntry(CPDFDocument& document, int page, const char* key) {
    return GetDictionaryOf(document.GetPageObject(page), true)->Get(key);
}

}  // namespace

TEST(PdfParser, ObjectsAreReadWhenTheirReferenceIsResolved) {
    ParsedPdf pdf(BuildPdf(OnePageBodies()));
    ASSERT_EQ(pdf.Parse(), "");
    CPDFDocument& d = pdf.document;
    EXPECT_EQ(d.GetPageCount(), 1);
    EXPECT_EQ(d.GetFilePageCount(), 1);
    EXPECT_EQ(d.GetHeaderVersion().substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(d.GetCrossReferenceTable()->GetEntryOffset(4), static_cast<int32_t>(pdf.bytes.find("4 0 obj")));
    // The contents are not read yet; resolving reads them, and the stream's
    // /Length (another object) on the way.
    std::string fileKey = pdf.document.GetParser()->GetSourceKey();
    EXPECT_FALSE(d.HasObjectWithKey(4, fileKey));
    PDFValuePtr contents = Dereference(PageEntry(d, 0, "/Contents"));
    EXPECT_EQ(TextOf(CastToObject(contents)->GetStream()), "Hello");
    EXPECT_TRUE(d.HasObjectWithKey(4, fileKey));
    EXPECT_TRUE(d.HasObjectWithKey(5, fileKey));
    EXPECT_GT(contents->GetObjectNumber(), 5);  // registered under a new number

    // A reference to an object without an entry: an empty object, left out when written.
    auto* extra = CastToReference(PageEntry(d, 0, "/Extra"));
    PDFValuePtr missing = extra->Resolve();
    EXPECT_EQ(CastToObject(missing)->GetContentType(), qorPdfNoContent);
    EXPECT_TRUE(extra->IsOmitted());
    EXPECT_EQ(pdf.document.GetParser()->GetWarnings(), "");
}

TEST(PdfParser, DamagedObjectsFailWhenRead) {
    struct Case {
        int object;
        std::string body, message;
    } cases[] = {
        {3, "<< /Length 4 0 R >>\nstream\nHello\nendstream", "Object 4 is needed to read itself!"},
        {3, "<< /Length 99999 >>\nstream\nHello", "Unable to read stream data"},
        // The table's offset of object 4 leads to object 5.
        {4, "5 0 obj 6 endobj", "'endobj' missing for ' 5 0 obj'"},
        {4, "7", "Object 4 0 not found at its cross-reference offset!"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> bodies = OnePageBodies();
        bodies[static_cast<size_t>(c.object)] = c.body;
        std::string file = BuildPdf(bodies);
        if (c.message.find("not found at") != std::string::npos) {
            // Object 5's text under object 4's offset: swap the two entries.
            size_t four = file.find("4 0 obj"), five = file.find("5 0 obj");
            char a[16], b[16];
            std::snprintf(a, sizeof a, "%010zu", four);
            std::snprintf(b, sizeof b, "%010zu", five);
            file.replace(file.find(a), 10, b);
        }
        ParsedPdf pdf(file);
        ASSERT_EQ(pdf.Parse(), "") << c.message;
        EXPECT_EQ(MessageOf([&] { Dereference(PageEntry(pdf.document, 0, "/Contents")); }), c.message);
    }
}

TEST(PdfParser, FileStructureFaults) {
    std::string good = BuildPdf(OnePageBodies());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string file = good;
        file.replace(file.rfind(from), from.size(), to);
        return file;
    };
    size_t xref = good.find("xref");
    auto withBody = [](size_t index, const std::string& body) {
        std::vector<std::string> bodies = OnePageBodies();
        bodies[index] = body;
        return BuildPdf(bodies);
    };
    struct Case {
        std::string file, message;
    } cases[] = {
        // What follows the offset after "startxref" (no %%EOF, other bytes after
        // it) is no fault: pdf_file_structure_test.cpp loads such files.
        {good.substr(0, 100), "startxref not found"},
        {replaced("startxref\n", "startxref\nx"), "Invalid lat CRT offset"},
        {replaced("startxref", "startxrex"), "startxref not found"},
        {replaced("startxref\n" + std::to_string(xref), "startxref\n" + std::to_string(xref + 1)),
         "xref keyword has not been found"},
        {replaced("startxref\n" + std::to_string(xref), "startxref\n99999999"), "xref keyword has not been found"},
        {replaced("startxref\n" + std::to_string(xref), "startxref\n99999999999"), "Invalid lat CRT offset"},
        {replaced("/Root 1 0 R", "/Root 1 0 R /Prev 2 0 R"), "/Prev has invalid type in trailer dict"},
        {replaced("/Root 1 0 R", "/Root 1 0 R /XRefStm 9"), "xref keyword has not been found"},
        {replaced("/Root 1 0 R", "/Root 2 0 R"), "Root object must have type /Catalog"},
        {replaced("/Root 1 0 R", "/Root 3 0 R /Root 7"), "Requested object '/Root' has different type"},
        {replaced("0 6\n", "0  6\n"), "Invalid character while parsing Cross Reference Table"},
        {replaced("0 6\n", "1 2147483647\n"), "Object number out of range in Cross Reference Table"},
        {replaced("0 6\n", "0 7\n"), "Invalid character while parsing Cross Reference Table"},
        {replaced(" 00000 n \n", " 00000 x \n"), "Invalid type character while parsing Cross Reference Table"},
        {replaced(" 00000 n \n", " 0000 n \n"), "Invalid xref entry length while parsing Cross Reference Table"},
        {replaced("00000 n \n", "00000 n\n"), "Invalid xref entry length while parsing Cross Reference Table"},
        {replaced("trailer\n<<", "trailer\n["), "Invalid Dict Marker"},
        {withBody(1, "<< /Type /Pages /Kids [3 0 R 1] /Count 1 >>"),
         "Kids array in pages node contains other object than indirect reference"},
        {withBody(1, "<< /Type /Pages /Kids [1 0 R] /Count 1 >>"), "Object of type Page or Pages expected"},
        {withBody(1, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"), "Pages tree node or page object of invalid type"},
        {withBody(1, "<< /Type /Pages /Kids 3 /Count 1 >>"),
         "Kids array not in pages dictionary! Requested object '/Kids' has different type"},
        {withBody(2, "<< /Typ /Page >>"), "Type element of Subtree is missing Object '/Type' has not been found!"},
        {withBody(1, "<< /Type /Page /Kids [3 0 R] /Count 1 >>"),
         "The pages tree node specified in Document catalog, is not of type /Pages"},
        {withBody(1, "<< /Type /Pages /Kids [3 0 R] /Count 1.5 >>"), "Requested object '/Count' has different type"},
    };
    for (const Case& c : cases) {
        ParsedPdf pdf(c.file);
        EXPECT_EQ(pdf.Parse(), "Can't parse PDF file! " + c.message) << c.message;
    }
    // A cross-reference stream of 3 bytes holds no row of 4: it gives no object.
    std::string stream = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                   "<< /Type /XRef /Size 4 /W [1 2 1] /Root 1 0 R /Length 3 >>\nstream\nabc\nendstream"});
    stream.replace(stream.rfind("startxref\n") + 10, std::string::npos,
                   std::to_string(stream.find("3 0 obj")) + "\n%%EOF\n");
    ParsedPdf empty(stream);
    EXPECT_EQ(empty.Parse(), "Can't parse PDF file! Requested object '/Root' (indirect reference) has different type");

    CPDFDocument unassigned;
    EXPECT_EQ(MessageOf([&] { unassigned.Parse(); }), "There is no datasource assigned!");
}

TEST(PdfParser, CrossReferenceEntriesWithOtherLineEnds) {
    std::string good = BuildPdf(OnePageBodies());
    for (const char* ending : {" \r", "\r\n"}) {
        std::string file = good;
        for (size_t at = file.find(" n \n"); at != std::string::npos; at = file.find(" n \n", at + 4)) {
            file.replace(at + 2, 2, ending);
        }
        ParsedPdf pdf(file);
        EXPECT_EQ(pdf.Parse(), "") << ending;
        EXPECT_EQ(pdf.document.GetPageCount(), 1);
    }
}

// An update appended to the file: its entries win over the older section's.
// Objects kept in an object stream are found through a cross-reference stream,
// or through a hybrid file's table and the stream its trailer names (which lists
// them while the table leaves them out, or lists them as free), and behave as
// any other object.
TEST(PdfParser, ObjectStreamsAndCrossReferenceStreams) {
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 6 0 R >>\nstream\nHello\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [1 2.5] /Name (F\\(1\\)) >>",
        "5"};
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"stream", BuildPdf15(bodies, {1, 2, 5, 6})},
        {"hybrid", BuildPdf15(bodies, {2, 5, 6}, "", true)},
        {"hybrid, free in the table", BuildPdf15(bodies, {2, 5, 6}, "", true, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedPdf pdf(c.file);
        ASSERT_EQ(pdf.Parse(), "");
        ASSERT_EQ(pdf.document.GetPageCount(), 1);
        EXPECT_EQ(pdf.document.GetCrossReferenceTable()->GetEntryKind(5), 'c');
        // The stream's /Length (object 6) is kept in the object stream.
        PDFValuePtr contents = Dereference(PageEntry(pdf.document, 0, "/Contents"));
        EXPECT_EQ(TextOf(CastToObject(contents)->GetStream()), "Hello");
        CPDFDictionary* resources = GetDictionaryOf(PageEntry(pdf.document, 0, "/Resources"), true);
        PDFValuePtr font = Dereference(resources->GetDictionary("/Font", true)->Get("/F1"));
        EXPECT_EQ(CastToObject(font)->GetValue()->ToString(),
                  "<<\r\n/Type/Font\r\n/Subtype/Type1\r\n/BaseFont/Helvetica\r\n/Widths [1 2.50]\r\n/Name (F\\050"
                  "1\\051)>>");
        EXPECT_EQ(pdf.document.FindObjectWithKey(5, pdf.document.GetParser()->GetSourceKey()), font);
        // Copied into another document like any object.
        CPDFDocument copy;
        copy.ImportPage(pdf.document.GetPage(0));
        ClearTransferMap();
        std::ostringstream out;
        copy.Write(out);
        EXPECT_NE(out.str().find("/BaseFont/Helvetica"), std::string::npos);
        EXPECT_NE(out.str().find("Hello"), std::string::npos);
    }
}

// Comments are white space in object streams as everywhere else (qpdf's QDF form
// writes "%% Object stream: object N, index M" before each object): the objects
// they precede are read whole and written back whole, never as null.
TEST(PdfParser, CommentsBeforeObjectsInObjectStreams) {
    const std::vector<std::string> bodies = {
        "%% Object stream: object 1, index 0\n<< /Type /Catalog /Pages 2 0 R >>",
        "% a\r% b\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>",
        "%c\n<< /ProcSet [/PDF] >>"};
    ParsedPdf pdf(BuildPdf15(bodies, {1, 2, 4}));
    ASSERT_EQ(pdf.Parse(), "");
    ASSERT_EQ(pdf.document.GetPageCount(), 1);
    PDFValuePtr resources = Dereference(PageEntry(pdf.document, 0, "/Resources"));
    EXPECT_EQ(CastToObject(resources)->GetValue()->ToString(), "<<\r\n/ProcSet [/PDF]>>");
    std::ostringstream out;
    pdf.document.Write(out);
    EXPECT_NE(out.str().find("/ProcSet [/PDF]"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("obj\r\nnull"), std::string::npos) << out.str();
    EXPECT_EQ(pdf.document.GetParser()->GetWarnings(), "");
}

// An object without a value reads as null with a warning; one whose value
// cannot be read fails when it is read.
TEST(PdfParser, ObjectsWithoutAReadableValue) {
    TextParser empty("5 0 obj %c\n endobj");
    EXPECT_EQ(empty.parser->ParseIndirectObject()->ToString(), "5 0 obj\r\nnull\r\nendobj\r\n");
    EXPECT_EQ(empty.parser->GetWarnings(), "Object 5 0 has no value; it is read as null\n");
    TextParser bad("5 0 obj ) endobj");
    EXPECT_EQ(MessageOf([&] { bad.parser->ParseIndirectObject(); }), "Invalid Character while parsing a value");
}

// Pages and their resources lie round-robin in compressed object streams, more
// than are decoded at a time in some readers (and more than 1024, an odd count,
// so that the pages alone already visit every stream in turn): the file loads,
// every stream is decoded once however the pages are read (the second reading
// of every page decodes nothing), and the saved file reads back whole.
TEST(PdfParser, ObjectsReadRoundRobinAcrossManyObjectStreams) {
    struct Case {
        int pages, streams;
        size_t padding;
    } cases[] = {{2000, 40, 0}, {20000, 1101, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams);
        ParsedPdf pdf(PdfObjectStreamFiles::PagesRoundRobin(c.pages, c.streams, c.padding));
        ASSERT_EQ(pdf.Parse(), "");
        ASSERT_EQ(pdf.document.GetPageCount(), c.pages);
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < c.pages; ++i) {
                PDFValuePtr resources = Dereference(PageEntry(pdf.document, i, "/Resources"));
                ASSERT_EQ(GetDictionaryOf(resources, true)->Get("/Name")->ToString(), "(" + std::to_string(i) + ")");
            }
            EXPECT_EQ(pdf.document.GetParser()->GetObjectStreamDecodes(), c.streams) << pass;
        }
        std::ostringstream out;
        ASSERT_EQ(MessageOf([&] { pdf.document.Write(out); }), "(no exception)");
        ParsedPdf saved(out.str());
        ASSERT_EQ(saved.Parse(), "");
        EXPECT_EQ(saved.document.GetPageCount(), c.pages);
        PDFValuePtr last = Dereference(PageEntry(saved.document, c.pages - 1, "/Resources"));
        EXPECT_EQ(GetDictionaryOf(last, true)->Get("/Name")->ToString(), "(" + std::to_string(c.pages - 1) + ")");
    }
}

// Object streams that decode to more than 4 MB are read whole: a dictionary after
// a 4 MB string keeps every key and every digit wherever the 4 MiB mark falls, the
// resources of 400 pages fill one 5 MB stream, and 10 MB of blanks stand in an
// array or a dictionary. The saved file holds the same values.
TEST(PdfParser, ObjectStreamsOfMegabytesAreReadWhole) {
    using namespace PdfObjectStreamFiles;
    struct Case {
        const char* name;
        std::string file;
        int pages;
        // The value checked: an entry of the catalog's /Extra, or of the last page
        // (of its resources, the /Name).
        const char* key;
        std::string expected;
    } cases[] = {
        {"mark inside a number", LongStringThenDictionary("3456789"), 1, "/Gamma", "123456789"},
        {"mark between keys", LongStringThenDictionary(" /Gamma"), 1, "/Gamma", "123456789"},
        {"400 pages' resources", PagesWithResourcesInOneStream(400, 12500), 400, "/Resources", "(399)"},
        {"blanks in an array", BlanksInAPageInAnObjectStream(size_t{10} << 20, true), 1, "/MediaBox",
         "[0 0 100 100]"},
        {"blanks in a dictionary", BlanksInAPageInAnObjectStream(size_t{10} << 20, false), 1, "/MediaBox",
         "[0 0 100 100]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = [&](CPDFDocument& document) {
            if (std::string(c.key) == "/Gamma") {
                PDFValuePtr extra = CastToDictionary(document.GetRoot())->Get("/Extra");
                const CPDFDictionary* dictionary = GetDictionaryOf(Dereference(extra), true);
                EXPECT_EQ(dictionary->GetWrittenKeys().size(), 3u);
                return dictionary->Get("/Gamma")->ToString();
            }
            PDFValuePtr entry = PageEntry(document, document.GetPageCount() - 1, c.key);
            if (entry->GetTypeId() == qorPdfReference) entry = CastToObject(Dereference(entry))->GetValue();
            return std::string(c.key) == "/Resources" ? GetDictionaryOf(entry, true)->Get("/Name")->ToString()
                                                      : entry->ToString();
        };
        ParsedPdf pdf(c.file);
        ASSERT_EQ(pdf.Parse(), "");
        ASSERT_EQ(pdf.document.GetPageCount(), c.pages);
        EXPECT_EQ(value(pdf.document), c.expected);
        std::ostringstream out;
        ASSERT_EQ(MessageOf([&] { pdf.document.Write(out); }), "(no exception)");
        ParsedPdf saved(out.str());
        ASSERT_EQ(saved.Parse(), "");
        EXPECT_EQ(value(saved.document), c.expected);
        EXPECT_EQ(pdf.document.GetParser()->GetWarnings(), "");
    }
}

// An object stream whose compressed data end early gives what they hold with a
// warning naming it; an object the early end cuts is an error, never a shorter
// value (a number that lost digits, a dictionary that lost keys).
TEST(PdfParser, ObjectStreamsWhoseDataEndEarly) {
    const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Extra [4 0 R 5 0 R] >>",
                                             PdfObjectStreamFiles::kOnePageNode, PdfObjectStreamFiles::kPlainPage,
                                             "<< /Kept (whole) >>", "123456789"};
    std::string file = BuildPdf15(bodies, {4, 5});
    // The stream's data Flate coded without their last four bytes ("789\n") and
    // without the end of the zlib stream.
    const size_t dictionary = file.find("/Type /ObjStm");
    const size_t start = file.find("stream\n", dictionary) + 7;
    const size_t end = file.find("\nendstream", start);
    std::string data;
    {
        z_stream z{};
        deflateInit(&z, 9);
        const std::string plain = file.substr(start, end - start - 4);
        std::string out(plain.size() + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_SYNC_FLUSH);
        data = out.substr(0, out.size() - z.avail_out);
        deflateEnd(&z);
    }
    file.replace(start, end - start, data);
    const size_t length = file.find("/Length ", dictionary) + 8;
    file.replace(length, file.find(' ', length) - length, std::to_string(data.size()) + " /Filter /FlateDecode");
    file.replace(file.rfind("startxref\n") + 10, std::string::npos, std::to_string(file.find("7 0 obj")) + "\n%%EOF\n");
    ParsedPdf pdf(file);
    ASSERT_EQ(pdf.Parse(), "");
    CPDFArray* extra = CastToDictionary(pdf.document.GetRoot())->GetArray("/Extra", true);
    EXPECT_EQ(CastToObject(Dereference(extra->GetAt(0)))->GetValue()->ToString(), "<<\r\n/Kept (whole)>>");
    EXPECT_EQ(MessageOf([&] { Dereference(extra->GetAt(1)); }),
              "Object 5 0 is cut off by the early end of object stream 6!");
    EXPECT_EQ(pdf.document.GetParser()->GetWarnings(), "Object stream 6: its compressed data end early\n");
    std::ostringstream out;
    EXPECT_EQ(MessageOf([&] { pdf.document.Write(out); }),
              "Object 5 0 can't be read, so it would be lost! Object 5 0 is cut off by the early end of object "
              "stream 6!");
}

// A save never writes null over an object it cannot read: a page's resources
// in an object stream holding what no value starts with fail the save (and a
// page's copy into another document), naming the object and the reason. The
// warnings raised while reading an object stream are the file's.
TEST(PdfParser, ObjectsThatCannotBeReadFailTheSave) {
    struct Case {
        std::string resources, reason;
    } cases[] = {
        {"<< /ProcSet [/PDF @] >>", "Error while parsing Array"},
        {"<< /ProcSet [/PDF )] >>", "Error while parsing Array"},
        {"<< /ProcSet R >>", "Invalid Character while parsing a value"},
        {"<< /ProcSet { } >>", "Invalid Character while parsing a value"},
        {"<< /ProcSet nullx >>", "Invalid Character while parsing "},
        {"<< 1 /PDF >>", "Invalid Character while parsing "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        ParsedPdf pdf(PdfObjectStreamFiles::PageWithResourcesInAStream(c.resources));
        ASSERT_EQ(pdf.Parse(), "");
        std::ostringstream out;
        EXPECT_EQ(MessageOf([&] { pdf.document.Write(out); }), "Object 4 0 can't be read, so it would be lost! " + c.reason);
        EXPECT_EQ(out.str(), "");
        CPDFDocument copy;
        EXPECT_EQ(MessageOf([&] { copy.ImportPage(pdf.document.GetPage(0)); }),
                  "Object 4 0 can't be read, so it would be lost! " + c.reason);
        ClearTransferMap();
    }
    ParsedPdf warned(PdfObjectStreamFiles::PageWithResourcesInAStream("<< /ProcSet [/PDF] /ProcSet [/Text] >>"));
    ASSERT_EQ(warned.Parse(), "");
    std::ostringstream out;
    warned.document.Write(out);
    EXPECT_EQ(warned.document.GetParser()->GetWarnings(),
              "Object stream 5: Duplicate Dictionary entry has been found: /ProcSet\n");
}

TEST(PdfParser, IncrementalUpdatesReadTheirLatestState) {
    std::string file = BuildPdf(OnePageBodies());
    file = AppendUpdate(file, {{3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 90 >>"}});
    file = AppendUpdate(file, {{6, "(added)"}, {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 180 >>"}});
    ParsedPdf pdf(file);
    ASSERT_EQ(pdf.Parse(), "");
    EXPECT_EQ(pdf.document.GetPageCount(), 1);
    EXPECT_EQ(PageEntry(pdf.document, 0, "/Rotate")->ToString(), "180");
    EXPECT_EQ(pdf.document.GetCrossReferenceTable()->GetEntryOffset(3), static_cast<int32_t>(file.rfind("3 0 obj")));
    EXPECT_EQ(pdf.document.GetCrossReferenceTable()->GetEntryOffset(6), static_cast<int32_t>(file.rfind("6 0 obj")));
    EXPECT_EQ(pdf.document.GetFileStartXref(), static_cast<int32_t>(file.rfind("\nxref") + 1));

    // A /Prev that leads back to a section already read ends the chain.
    std::string looping = BuildPdf(OnePageBodies());
    std::string start = looping.substr(looping.rfind("startxref\n") + 10);
    start = start.substr(0, start.find('\n'));
    looping.replace(looping.rfind("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + start);
    ParsedPdf loop(looping);
    EXPECT_EQ(loop.Parse(), "");
    EXPECT_NE(loop.document.GetParser()->GetWarnings().find("/Prev"), std::string::npos);
}

TEST(PdfParser, PageTrees) {
    // Root kids: node A (pages P1, P2), page P3.
    ParsedPdf tree(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>",
                             "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /Parent 2 0 R >>",
                             "<< /Type /Page /N 1 >>", "<< /Type /Page /N 2 >>", "<< /Type /page /N 3 >>"}));
    ASSERT_EQ(tree.Parse(), "");
    ASSERT_EQ(tree.document.GetPageCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PageEntry(tree.document, i, "/N")->ToString(), std::to_string(i + 1));

    // Kids leading back to a node already walked, and a page listed twice.
    ParsedPdf looping(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 4 0 R] >>",
                                "<< /Type /Pages /Kids [2 0 R 3 0 R] >>", "<< /Type /Page >>"}));
    ASSERT_EQ(looping.Parse(), "");
    EXPECT_EQ(looping.document.GetPageCount(), 1);
    EXPECT_NE(looping.document.GetParser()->GetWarnings().find("a second time"), std::string::npos);

    ParsedPdf noPages(BuildPdf({"<< /Type /Catalog >>"}));
    ASSERT_EQ(noPages.Parse(), "");
    EXPECT_EQ(noPages.document.GetPageCount(), 0);
    EXPECT_EQ(noPages.document.GetParser()->GetWarnings(), "RootCatalog Pages entry missing\n");
}

TEST(PdfParser, StartXrefWithEitherLineEnd) {
    std::string padding(200, ' ');
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        TextParser p(padding + "startxref" + eol + "1234" + eol + "%%EOF" + eol + eol);
        EXPECT_EQ(p.parser->FindStartXref(), 1234) << eol.size();
    }
    TextParser noDigits(padding + "startxref\n \n%%EOF\n");
    EXPECT_EQ(MessageOf([&] { noDigits.parser->FindStartXref(); }), "Invalid lat CRT offset");
    TextParser glued(padding + "startxref1234\n%%EOF\n");
    EXPECT_EQ(MessageOf([&] { glued.parser->FindStartXref(); }), "Invalid lat CRT offset");
    TextParser onlyDigits(std::string(200, '7') + "\n%%EOF\n");
    EXPECT_EQ(MessageOf([&] { onlyDigits.parser->FindStartXref(); }), "startxref not found");
    TextParser lettersAfter(padding + "startxref\n1234x\n%%EOF\n");
    EXPECT_EQ(MessageOf([&] { lettersAfter.parser->FindStartXref(); }), "Invalid lat CRT offset");
    TextParser empty("");
    EXPECT_EQ(MessageOf([&] { empty.parser->FindStartXref(); }), "startxref not found");
    // The keyword within the last 1024 bytes, across the border of the first pass
    // and the next, after it, and across the border of the next two passes.
    for (size_t after : {1000, 1010, 1015, 1016, 66536, 66543}) {
        TextParser far("startxref 77\n%%EOF" + std::string(after, '\0'));
        EXPECT_EQ(far.parser->FindStartXref(), 77) << after;
        EXPECT_EQ(far.parser->GetWarnings(), "Ignoring what follows %%EOF (" + std::to_string(after) + " bytes)\n")
            << after;
    }
}

// A budget that runs out while the parser looks ahead for "N G R" ends the
// reading with the budget's own error: the look-ahead steps back only over what
// is no reference, so a reference never comes back as a bare number.
TEST(PdfParser, ABudgetRunningOutInTheReferenceLookAheadIsReportedAsItself) {
    TextParser p("5 /X 1 0 R");
    // The test leaves the values budget room for one number only.
    auto& values = const_cast<CPDFBudget&>(p.parser->GetBudgets().values);
    const int64_t before = values.Left();
    p.parser->ParseValue();
    const int64_t number = before - values.Left();
    p.parser->SkipSpace();
    p.parser->ParseValue();
    p.parser->SkipSpace();
    values.TakeUpTo(values.Left() - number);
    EXPECT_EQ(MessageOf([&] { p.parser->ParseValue(); }),
              "Reading budget exceeded: The file's values take more memory than the file can hold!");
}
