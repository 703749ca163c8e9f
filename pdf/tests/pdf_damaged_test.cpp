// Damaged and hostile files: cut at many offsets, bytes flipped, and small files
// announcing huge things. Every one ends in an error or a document, quickly and
// without touching memory it should not (these tests run under the sanitizers).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_transfer.h"
#include "pdf/tests/pdf_test_support.h"

using namespace QORPDF;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSecondsPerFile = 4.0;
#else
constexpr double kSecondsPerFile = 1.0;
#endif

// Parses the bytes and reads everything the file reaches, as a program would.
// Returns the failure's message, or "" when everything was read.
std::string ReadEverything(const std::string& bytes, bool importPages = true) {
    ParsedPdf pdf(bytes);
    std::string message = pdf.Parse();
    if (!message.empty()) return message;
    message = MessageOf([&] {
        CPDFObjectMap objects(1000);
        CPDFKeySet visited;
        pdf.document.GetFileTrailer()->CollectReferencedObjects(objects, visited);
        for (int i = 0; importPages && i < pdf.document.GetPageCount(); ++i) {
            CPDFDocument copy;
            copy.ImportPage(pdf.document.GetPage(i));
            ClearTransferMap();
        }
    });
    ClearTransferMap();
    return message == "(no exception)" ? std::string() : message;
}

// Times one read; fails the test when it takes too long.
std::string TimedRead(const std::string& bytes, const std::string& what, bool importPages = true) {
    auto start = std::chrono::steady_clock::now();
    std::string message = ReadEverything(bytes, importPages);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kSecondsPerFile) << what;
    return message;
}

std::string SampleFile() {
    std::string file = BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents [4 0 R 7 0 R] >>",
         "<< /Length 5 0 R >>\nstream\nabc)(\xff\xfe\nendstream",
         "7",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [0.5 .25 -3. +1] >>",
         "<< /Length 0 >>\nstream\n\nendstream",
         "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 2 >>",
         "<< /First 10 0 R /Title (A \\(b\\) \\101 <c>) /Hex <00FF 7f> >>",
         "<< /Type /Page /Parent 8 0 R /Annots [<< /A << /URI (x) >> >>] >>",
         "<< /Type /Page /Parent 8 0 R /Contents 7 0 R >>"});
    return AppendUpdate(file, {{11, "<< /Type /Page /Parent 8 0 R /Rotate 90 % comment\n>>"}});
}

}  // namespace

TEST(PdfDamaged, TheSampleReadsWhole) { EXPECT_EQ(ReadEverything(SampleFile()), ""); }

TEST(PdfDamaged, CutFiles) {
    std::string file = SampleFile();
    int failures = 0;
    for (size_t length = 1; length < file.size(); length += 3) {
        std::string message = TimedRead(file.substr(0, length), "cut at " + std::to_string(length));
        failures += message.empty() ? 0 : 1;
    }
    EXPECT_GT(failures, 0);
}

TEST(PdfDamaged, FlippedBytes) {
    std::string file = SampleFile();
    // Every byte inverted; every third one also with its lowest bit or its case
    // bit changed (digits become other digits, keywords other words).
    for (size_t at = 0; at < file.size(); ++at) {
        for (unsigned char mask : {0xFF, 0x01, 0x20}) {
            if (mask != 0xFF && at % 3 != 0) continue;
            std::string damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ mask);
            TimedRead(damaged, "byte " + std::to_string(at) + " ^ " + std::to_string(mask), false);
        }
    }
}

TEST(PdfDamaged, SmallFilesAnnouncingHugeThings) {
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    auto withPage = [&](const std::string& page, const std::vector<std::string>& more = {}) {
        std::vector<std::string> bodies{catalog, pages, page};
        bodies.insert(bodies.end(), more.begin(), more.end());
        return BuildPdf(bodies);
    };
    std::string deep = "<< /Type /Page /X " + std::string(100000, '[') + " >>";
    std::string sameOffset = withPage("<< /Type /Page /Contents [4 0 R 5 0 R 6 0 R] >>", {"1", "2", "3"});
    {
        // Every entry points at object 4.
        size_t four = sameOffset.find("4 0 obj");
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n", four);
        for (const char* number : {"5 0 obj", "6 0 obj"}) {
            char old[32];
            std::snprintf(old, sizeof old, "%010zu 00000 n", sameOffset.find(number));
            sameOffset.replace(sameOffset.find(old), strlen(old), entry);
        }
    }
    struct Case {
        std::string name, file, message;
    } cases[] = {
        {"huge length", withPage("<< /Type /Page /Contents 4 0 R >>", {"<< /Length 2147483647 >>\nstream\nx\nendstream"}),
         "Unable to read stream data"},
        {"deep nesting", withPage(deep), "Can't parse PDF file! PDF values nested too deeply!"},
        {"same offset", sameOffset, "Object 5 0 not found at its cross-reference offset!"},
        {"huge count", BuildPdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>", "<< /Type /Page >>"}),
         ""},
        {"huge subsection", BuildPdf({catalog}) , ""},
        {"page tree loop", BuildPdf({catalog, "<< /Type /Pages /Kids [2 0 R 2 0 R] /Count 2147483647 >>"}), ""},
        {"length loop", withPage("<< /Type /Page /Contents 4 0 R >>",
                                 {"<< /Length 5 0 R >>\nstream\nx\nendstream", "<< /Length 4 0 R >>\nstream\nx\nendstream"}),
         "Object 4 is needed to read itself!"},
    };
    cases[4].file.replace(cases[4].file.find("0 2\n"), 4, "0 2147483647\n");
    cases[4].message = "Can't parse PDF file! Object number out of range in Cross Reference Table";
    for (const Case& c : cases) EXPECT_EQ(TimedRead(c.file, c.name), c.message) << c.name;
}
