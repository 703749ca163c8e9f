// Values at the edges of what files hold: arrays and dictionaries nested as deep
// as qpdf reads them, reals with more digits than a double keeps, integers wider
// than 32 bits. Each is read, saved, read back and copied with its value intact
// (qpdf sees the same value in the saved file); what lies beyond qpdf's own
// limits is an error that names the limit, quickly and cheaply even when a file
// nests a hundred thousand deep. These tests also run under the sanitizers, where
// a recursion too deep for the stack would show.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_transfer.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QORPDF;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChildWithin;

namespace {

// levels arrays ("[[1]]") or dictionaries ("<< /K << /K 1 >> >>") around 1.
std::string Nested(int levels, bool dictionaries) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += dictionaries ? "<< /K " : "[";
    text += "1";
    for (int i = 0; i < levels; ++i) text += dictionaries ? " >>" : "]";
    return text;
}

// A one-page file whose page dictionary holds value under /X (so the page's
// object nests one level deeper than value).
std::string PageWith(const std::string& value) {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /X " + value + " >>"});
}

// The page's /X as the document holds it, written in PDF syntax.
std::string PageValue(CPDFDocument& document) {
    return GetDictionaryOf(document.GetPageObject(0), true)->Get("/X")->ToString();
}

// What qpdf prints for object number of the file at path from /X on (the page's
// dictionary keys are sorted there, so /X comes last), warnings included.
std::string QpdfPageValue(const std::string& path, int32_t number) {
    const std::string object = OutputOf("qpdf --show-object=" + std::to_string(number) + " '" + path + "' 2>&1");
    const size_t at = object.find("/X ");
    return at == std::string::npos || object.find("WARNING") != std::string::npos ? object : object.substr(at);
}

// The number of the object of a saved one-page file that holds its page.
int32_t PageNumber(const std::string& saved) {
    const size_t page = saved.find("/Type/Page\r\n");
    const size_t line = saved.rfind("\n", saved.rfind(" 0 obj", page)) + 1;
    return std::atoi(saved.c_str() + line);
}

// Reads the file, saves it, reads the save, and copies its page into a new
// document. Returns "" when that all went through, else the failure's message;
// *saved gets the saved bytes, *read and *copied the page's /X in the save and in
// the copy.
std::string RoundTrip(const std::string& file, std::string* saved, std::string* read, std::string* copied) {
    ParsedPdf pdf(file);
    std::string message = pdf.Parse();
    if (message.empty()) {
        message = MessageOf([&] {
            std::ostringstream out;
            pdf.document.Write(out);
            *saved = out.str();
        });
    }
    if (message != "(no exception)" && !message.empty()) return message;
    ParsedPdf again(*saved);
    message = again.Parse();
    if (!message.empty()) return "reading the save: " + message;
    *read = PageValue(again.document);
    CPDFDocument copy;
    copy.ImportPage(again.document.GetPage(0));
    ClearTransferMap();
    *copied = PageValue(copy);
    return "";
}

}  // namespace

// Values qpdf reads come back with the same value, and qpdf agrees with what was
// saved; what qpdf refuses (a 501st level, an integer beyond 64 bits) is an error
// here that says so.
TEST(PdfValueLimits, DeepValuesAndLongNumbersSurviveASave) {
    const std::string longReal = "0." + std::string(448, '7') + "1";  // 450 digits
    const std::string hugeReal = std::string(400, '9') + ".5";        // past a double's range
    const std::string tinyReal = "-0." + std::string(30, '0') + "25";  // below the decimals written
    struct Case {
        std::string name, value, written, error;
        // Whether qpdf prints the value the same in both files (not so where only
        // the spelling changes).
        bool sameSpelling = true;
    } cases[] = {
        {"arrays 256 deep", Nested(256, false), "", ""},
        {"arrays 257 deep", Nested(257, false), "", ""},
        {"arrays 499 deep", Nested(499, false), "", ""},
        {"dictionaries 256 deep", Nested(256, true), "", ""},
        {"dictionaries 257 deep", Nested(257, true), "", ""},
        {"dictionaries 499 deep", Nested(499, true), "", ""},
        // With the page's dictionary these are one level past qpdf's 500.
        {"arrays 500 deep", Nested(500, false), "", "PDF values nested deeper than 500 levels!"},
        {"dictionaries 500 deep", Nested(500, true), "", "PDF values nested deeper than 500 levels!"},
        {"real of 450 digits", longReal, longReal, ""},
        {"real past a double", hugeReal, hugeReal, ""},
        {"real below the decimals", tinyReal, tinyReal, ""},
        {"real of 17 digits", "0.12345678901234567", "0.12345678901234567", ""},
        {"real the written form keeps", "12.5", "12.50", "", false},
        {"integer past 32 bits", "2147483648", "2147483648", ""},
        {"largest 64-bit integer", "9223372036854775807", "9223372036854775807", ""},
        {"smallest 64-bit integer", "-9223372036854775808", "-9223372036854775808", ""},
        {"wide integer, leading zeros", "000000000000000000000005000000000", "5000000000", ""},
        {"integer past 64 bits", "9223372036854775808", "",
         "Error while parsing number: an integer of 19 digits is beyond 64 bits"},
        {"integer of 40 digits", "-" + std::string(40, '1'), "",
         "Error while parsing number: an integer of 40 digits is beyond 64 bits"},
    };
    const bool qpdf = HaveTool("qpdf");
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = PageWith(c.value);
        std::string saved, read, copied;
        const std::string message = RoundTrip(file, &saved, &read, &copied);
        if (!c.error.empty()) {
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            // qpdf refuses the value too.
            if (qpdf) {
                EXPECT_NE(QpdfPageValue(folder.Write("refused.pdf", file), 3).find("WARNING"), std::string::npos);
            }
            continue;
        }
        ASSERT_EQ(message, "");
        // Nested values are written as the parser reads them: compare with the
        // value as first read; numbers with the text they must keep.
        ParsedPdf original(file);
        ASSERT_EQ(original.Parse(), "");
        const std::string expected = c.written.empty() ? PageValue(original.document) : c.written;
        EXPECT_EQ(read, expected);
        EXPECT_EQ(copied, expected);
        if (!qpdf) continue;
        const std::string path = folder.Write("saved.pdf", saved);
        EXPECT_EQ(OutputOf("qpdf --check '" + path + "' >/dev/null 2>&1; echo $?"), "0\n");
        if (c.sameSpelling) {
            EXPECT_EQ(QpdfPageValue(path, PageNumber(saved)), QpdfPageValue(folder.Write("original.pdf", file), 3));
        }
    }
}

// Set and copied, a number with digits of its own behaves as the value it states.
TEST(PdfValueLimits, NumbersKeepingDigitsAsValues) {
    ParsedPdf pdf(PageWith("[5000000000 -5000000000 " + std::string(20, '3') + ".25]"));
    ASSERT_EQ(pdf.Parse(), "");
    auto* array = CastToArray(GetDictionaryOf(pdf.document.GetPageObject(0), true)->Get("/X"));
    auto* wide = static_cast<CPDFNumber*>(array->GetValues()[0].get());
    auto* negative = static_cast<CPDFNumber*>(array->GetValues()[1].get());
    auto* real = static_cast<CPDFNumber*>(array->GetValues()[2].get());
    EXPECT_TRUE(wide->IsInteger());
    EXPECT_EQ(wide->GetInteger(), INT32_MAX);
    EXPECT_EQ(negative->GetInteger(), INT32_MIN);
    EXPECT_EQ(wide->GetReal(), 5e9);
    EXPECT_FALSE(real->IsInteger());
    EXPECT_DOUBLE_EQ(real->GetReal(), 33333333333333333333.25);
    // A reference needs numbers that fit: a wide one before "0 R" is no object number.
    EXPECT_NE(ParsedPdf(PageWith("5000000000 0 R")).Parse(), "");
    wide->SetInteger(7);
    real->SetReal(0.5);
    EXPECT_EQ(array->ToString(), "[7 -5000000000 0.50]");
}

// Small files that nest a hundred thousand deep, or whose object stream inflates
// to a number of a million digits: refused at the nesting limit without
// reading further, the real read and kept, the integer refused, each in well under
// a second and 100 MB.
TEST(PdfValueLimits, HostileNestingAndLongNumbers) {
    auto packed = [](const std::string& value) {
        return BuildPdf15({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /X " + value + " >>"},
                          {3}, "", false, false, 1, true);
    };
    std::string arrays, dictionaries;
    for (int i = 0; i < 100000; ++i) {
        arrays += "[";
        dictionaries += "<</K ";
    }
    const std::string digits(1000000, '7');
    struct Case {
        std::string name, file, message;
        size_t length;  // of the page's /X as read, when it is read
    } cases[] = {
        {"arrays", PageWith(arrays), "Can't parse PDF file! PDF values nested deeper than 500 levels!", 0},
        {"dictionaries", PageWith(dictionaries), "Can't parse PDF file! PDF values nested deeper than 500 levels!",
         0},
        {"real", packed("0." + digits), "", digits.size() + 2},
        {"integer", packed(digits), "Error while parsing number: an integer of 1000000 digits is beyond 64 bits", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 600000u);
        const ChildCost cost = CostInChildWithin(
            [&](ChildReport& report) {
                ParsedPdf pdf(c.file);
                std::string message = pdf.Parse();
                if (message.empty()) {
                    message = MessageOf([&] { report.values[0] = static_cast<int64_t>(PageValue(pdf.document).size()); });
                }
                report.SetText(message == "(no exception)" ? std::string() : message);
            },
            1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_NE(std::string(cost.report.text).find(c.message), std::string::npos) << cost.report.text;
        if (c.message.empty()) {
            EXPECT_EQ(std::string(cost.report.text), "");
        }
        EXPECT_EQ(cost.report.values[0], static_cast<int64_t>(c.length));
    }
}
