// Damaged and hostile files: cut at many offsets, bytes flipped, and small files
// announcing huge things. Every one ends in an error or a document, within about a
// second and 100 MB (measured in a child process), and without touching memory it
// should not (these tests run under the sanitizers).

#include <algorithm>
#include <cstdio>
#include <cstring>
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
#include "pdf/pdf_transfer.h"
#include "pdf/tests/pdf_object_stream_files.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/scratch_folder.h"

using namespace QORPDF;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChild;
using QOR::Testing::CostInChildWithin;

namespace {

// What is done with a file: read everything it reaches (and copy each page into a
// new document), or read it and write it whole as a save does.
enum class Use { kRead, kReadWithoutCopies, kReadAndWrite };

// Parses the bytes and uses the document as a program would. Returns the
// failure's message, or "" when everything went through.
std::string UseFile(const std::string& bytes, Use use) {
    ParsedPdf pdf(bytes);
    std::string message = pdf.Parse();
    if (!message.empty()) return message;
    message = MessageOf([&] {
        if (use == Use::kReadAndWrite) {
            std::ostringstream out;
            pdf.document.Write(out);
            return;
        }
        CPDFObjectMap objects(1000);
        CPDFKeySet visited;
        pdf.document.GetFileTrailer()->CollectReferencedObjects(objects, visited);
        for (int i = 0; use == Use::kRead && i < pdf.document.GetPageCount(); ++i) {
            CPDFDocument copy;
            copy.ImportPage(pdf.document.GetPage(i));
            ClearTransferMap();
        }
    });
    ClearTransferMap();
    return message == "(no exception)" ? std::string() : message;
}

std::string ReadEverything(const std::string& bytes) { return UseFile(bytes, Use::kRead); }

// Uses every file in one child process; the slowest file must take under a
// second (stretched by the machine's slowness, timed beside the batch), and all of
// them together no more than 100 MB. Returns how many failed. The batch itself may
// take minutes in the sanitizer build on a loaded machine.
int UseAllInChild(const std::vector<std::string>& files, Use use) {
    const QOR::Testing::BatchCost batch = QOR::Testing::CheckEachInChild(
        static_cast<int>(files.size()), [&](int i) { return UseFile(files[i], use); }, std::chrono::minutes(5));
    EXPECT_TRUE(batch.cost.finished) << batch.Describe();
    EXPECT_EACH_QUICK(batch, 1.0);
    EXPECT_LE(batch.peakKb, QOR::Testing::MegabytesBound(100) * 1024) << batch.Describe();
    return batch.failures;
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
    std::vector<std::string> cut;
    for (size_t length = 1; length < file.size(); length += 3) cut.push_back(file.substr(0, length));
    EXPECT_GT(UseAllInChild(cut, Use::kRead), 0);
    EXPECT_GT(UseAllInChild(cut, Use::kReadAndWrite), 0);
}

TEST(PdfDamaged, FlippedBytes) {
    std::string file = SampleFile();
    // Every byte inverted; every third one also with its lowest bit or its case
    // bit changed (digits become other digits, keywords other words).
    std::vector<std::string> damaged;
    for (size_t at = 0; at < file.size(); ++at) {
        for (unsigned char mask : {0xFF, 0x01, 0x20}) {
            if (mask != 0xFF && at % 3 != 0) continue;
            damaged.push_back(file);
            damaged.back()[at] = static_cast<char>(damaged.back()[at] ^ mask);
        }
    }
    UseAllInChild(damaged, Use::kReadWithoutCopies);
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
    // Many pages sharing one content stream whose /Length is two bytes too long.
    std::string shared;
    {
        std::string kids;
        std::vector<std::string> bodies{catalog, "", "<< /Length 26 >>\nstream\n0 0 1 rg 0 0 50 50 re f\nendstream"};
        for (int i = 0; i < 2000; ++i) {
            kids += std::to_string(4 + i) + " 0 R ";
            bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents 3 0 R >>");
        }
        bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 2000 >>";
        shared = BuildPdf(bodies);
    }
    struct Case {
        std::string name, file, message;
        Use use = Use::kRead;
    } cases[] = {
        {"huge length", withPage("<< /Type /Page /Contents 4 0 R >>", {"<< /Length 2147483647 >>\nstream\nx\nendstream"}),
         ""},
        {"huge length, no end", withPage("<< /Type /Page /Contents 4 0 R >>", {"<< /Length 2147483647 >>\nstream\nx"}),
         "Unable to read stream data"},
        {"deep nesting", withPage(deep), "Can't parse PDF file! PDF values nested deeper than 500 levels!"},
        {"same offset", sameOffset, "Object 5 0 not found at its cross-reference offset!"},
        {"huge count", BuildPdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>", "<< /Type /Page >>"}),
         ""},
        {"huge subsection", BuildPdf({catalog}), "Can't parse PDF file! Object number out of range in Cross Reference Table"},
        {"page tree loop", BuildPdf({catalog, "<< /Type /Pages /Kids [2 0 R 2 0 R] /Count 2147483647 >>"}), ""},
        {"length loop", withPage("<< /Type /Page /Contents 4 0 R >>",
                                 {"<< /Length 5 0 R >>\nstream\nx\nendstream", "<< /Length 4 0 R >>\nstream\nx\nendstream"}),
         "Object 4 is needed to read itself!"},
        {"shared damaged stream", shared, "", Use::kReadAndWrite},
    };
    cases[5].file.replace(cases[5].file.find("0 2\n"), 4, "1 2147483647\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildCost cost =
            CostInChildWithin([&](ChildReport& report) { report.SetText(UseFile(c.file, c.use)); }, 1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.text, c.message);
    }
}

// The text reading the parser inherits keeps no more than a bounded table of
// line ends, however many a file holds.
TEST(PdfDamaged, MillionsOfLineEnds) {
    constexpr int kLineFeeds = 3 << 20;
    const std::string lineFeeds(kLineFeeds, '\n');
    const ChildCost cost = CostInChildWithin([&](ChildReport& report) {
        QOR::CDataSource source;
        source.OpenMemory(lineFeeds.data(), static_cast<int>(lineFeeds.size()));
        CPDFDocument document;
        CPDFParser parser(&source, &document);
        parser.SkipWhitespace();
        report.values[0] = parser.GetLine();
        for (int i = 0; i < 3; ++i) parser.UngetChar();
        report.values[1] = parser.GetLine();
    }, 1.0, 100);
    EXPECT_CHEAP(cost, 1.0, 100);
    EXPECT_EQ(cost.report.values[0], kLineFeeds + 1);
    EXPECT_EQ(cost.report.values[1], kLineFeeds - 2);
}

// Ten megabytes of line feeds, carriage returns or blanks wherever white space may
// stand cost what reading ten megabytes costs: a file (read from disk, not from
// memory) loads and saves within half a second.
TEST(PdfDamaged, MegabytesOfWhiteSpaceInAFile) {
    struct Case {
        const char* name;
        int body;          // the object whose text gets the white space (0: the trailer)
        const char* after;  // right after this text in it
        char space;
    } cases[] = {
        {"line feeds in the page dictionary", 3, "/Type /Page", '\n'},
        {"carriage returns in the page dictionary", 3, "/Type /Page", '\r'},
        {"blanks in the page dictionary", 3, "/Type /Page", ' '},
        {"line feeds in an array", 3, "/MediaBox [0", '\n'},
        {"carriage returns after obj", 3, "", '\r'},
        {"blanks before endobj", 2, "/Count 1 >>", ' '},
        {"line feeds in the trailer", 0, "", '\n'},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
        const std::string spaces(size_t{10} << 20, c.space);
        if (c.body > 0) {
            std::string& body = bodies[static_cast<size_t>(c.body) - 1];
            body.insert(body.find(c.after) + strlen(c.after), spaces);
        }
        const std::string path = folder.Write("spaces.pdf", BuildPdf(bodies, c.body == 0 ? spaces : ""));
        const ChildCost cost = CostInChildWithin([&](ChildReport& report) {
            QOR::CDataSource source;
            source.OpenFile(path.c_str());
            CPDFDocument document;
            document.SetDataSource(&source);
            report.SetText(MessageOf([&] {
                document.Parse();
                std::ostringstream out;
                document.Write(out);
                report.values[0] = static_cast<int64_t>(out.str().size());
            }));
            report.values[1] = document.GetPageCount();
        }, 0.5, 100);
        EXPECT_CHEAP(cost, 0.5, 100);
        EXPECT_EQ(std::string(cost.report.text), "(no exception)");
        EXPECT_EQ(cost.report.values[1], 1);
        EXPECT_LT(cost.report.values[0], 4096);
    }
}

// Cross-reference streams and object streams of a few bytes that announce huge
// or impossible things end in an error or a document, within about a second and
// 100 MB.
TEST(PdfDamaged, Pdf15StructuresAnnouncingHugeThings) {
    const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>", "<< /Font << >> >>"};
    const std::string good = BuildPdf15(bodies, {2, 4});
    // "startxref" leads to the cross-reference stream (object 6) wherever edits moved it.
    auto repointed = [](std::string file) {
        file.replace(file.rfind("startxref\n") + 10, std::string::npos,
                     std::to_string(file.find("6 0 obj")) + "\n%%EOF\n");
        return file;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string file = good;
        file.replace(file.find(from), from.size(), to);
        return repointed(file);
    };
    // The object stream (object 5) listed as kept in itself.
    std::string nested = good;
    {
        const size_t rows = nested.find("stream\n", nested.find("/Type /XRef")) + 7;
        nested.replace(rows + 5 * 7, 7, std::string("\x02\x00\x00\x00\x05\x00\x00", 7));
    }
    std::string firstBeyond = good;
    {
        const size_t at = firstBeyond.find("/First ") + 7;
        firstBeyond = repointed(firstBeyond.replace(at, firstBeyond.find(' ', at) - at, "99999"));
    }
    // A cross-reference stream of eight million free entries, and an object
    // stream, each inflating far beyond what they hold.
    const std::string zeros = ZlibOf(size_t{4} << 20, '\0');
    std::string freeEntries = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                        "<< /Type /XRef /Size 8000000 /W [1 1 1] /Root 1 0 R /Filter /FlateDecode "
                                        "/Length " + std::to_string(zeros.size()) + " >>\nstream\n" + zeros +
                                            "\nendstream"});
    freeEntries.replace(freeEntries.rfind("startxref\n") + 10, std::string::npos,
                        std::to_string(freeEntries.find("3 0 obj")) + "\n%%EOF\n");
    const std::string spaces = ZlibOf(size_t{32} << 20, ' ');
    std::string bomb = replaced("/Type /ObjStm", "/Type /ObjStm /Filter /FlateDecode");
    {
        const size_t dictionary = bomb.find("/Type /ObjStm");
        const size_t start = bomb.find("stream\n", dictionary) + 7;
        bomb.replace(start, bomb.find("\nendstream", start) - start, spaces);
        const size_t length = bomb.find("/Length ", dictionary) + 8;
        bomb.replace(length, bomb.find(' ', length) - length, std::to_string(spaces.size()));
        bomb = repointed(bomb);
    }
    // The cross-reference stream Flate coded behind a PNG predictor whose rows are
    // a gigabyte long (all its rows are one "up" row over nothing), alone and as
    // the newest of 16 such sections chained by /Prev.
    std::string hugeRows = good;
    {
        const size_t dictionary = hugeRows.find("/Type /XRef");
        const size_t start = hugeRows.find("stream\n", dictionary) + 7;
        const size_t end = hugeRows.find("\nendstream", start);
        const std::string data = Zlib("\x02" + hugeRows.substr(start, end - start));
        hugeRows.replace(start, end - start, data);
        const size_t length = hugeRows.find("/Length ", dictionary) + 8;
        hugeRows.replace(length, hugeRows.find(' ', length) - length,
                         std::to_string(data.size()) +
                             " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 1073741824 >>");
    }
    std::string chained = hugeRows;
    {
        const size_t first = chained.find("6 0 obj");
        const std::string section = chained.substr(first, chained.find("endobj", first) + 7 - first);
        chained.erase(chained.rfind("startxref"));
        size_t previous = first;
        for (int i = 0; i < 15; ++i) {
            std::string next = section;
            next.replace(0, 1, std::to_string(7 + i));
            next.insert(next.find("/W "), "/Prev " + std::to_string(previous) + " ");
            previous = chained.size();
            chained += next;
        }
        chained += "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
    }
    struct Case {
        std::string name, file, message;
    } cases[] = {
        {"good", good, ""},
        {"predictor rows of a gigabyte", hugeRows, ""},
        {"16 sections of such rows", chained, ""},
        {"field of 9 bytes", replaced("/W [1 4 2]", "/W [9 4 2]"), "Can't parse PDF file! Invalid cross-reference stream!"},
        {"two widths", replaced("/W [1 4 2]", "/W [1 4]   "), "Can't parse PDF file! Invalid cross-reference stream!"},
        {"huge size", replaced("/Size 7", "/Size 2147483648"), "Can't parse PDF file! Invalid cross-reference stream!"},
        {"index beyond the numbers", replaced("/W [1 4 2]", "/W [1 4 2] /Index [1 2147483647]"),
         "Can't parse PDF file! Object number out of range in Cross Reference Table"},
        {"index of millions", replaced("/W [1 4 2]", "/W [1 4 2] /Index [0 8000000]"), ""},
        {"object count of a billion", replaced("/N 2", "/N 1000000000"), ""},
        {"first beyond the data", firstBeyond, "Can't parse PDF file! Invalid object stream 5!"},
        {"object stream in itself", nested, "Can't parse PDF file! Object stream 5 is kept in another object stream!"},
        // Free rows cost a run, not an entry each: the file reads, and fails on its
        // catalog, which it lists as free.
        {"millions of free entries", freeEntries,
         "Can't parse PDF file! Requested object '/Root' (indirect reference) has different type"},
        {"object stream bomb", bomb,
         "Can't parse PDF file! Object stream 5: Reading budget exceeded: Cross-reference and object streams inflate "
         "to more than the file can hold!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildCost cost =
            CostInChildWithin([&](ChildReport& report) { report.SetText(UseFile(c.file, Use::kRead)); }, 1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.text, c.message);
    }
}

// Object streams of a few compressed kilobytes that inflate to megabytes of "0 ":
// the values they would make are counted as they are made, so reading and saving
// ends in an error naming the stream within about a second and 100 MB, alone or
// four of them in one file. The array being read pays for its slots as they grow,
// so the reading holds the values budget's 24 MB, the inflated stream and a few
// megabytes more (the 2 MB pages the values fill, the file's tables); with its
// slots unpaid until it ended it held 7 to 10 MB more.
TEST(PdfDamaged, MillionsOfSmallValuesInObjectStreams) {
    // One stream of 4 MB, and four of 1 MB: a stream's stored bytes add to what
    // the values may take, so four smaller streams are refused sooner, while the
    // values either file would make (about 200 MB) lie far beyond the bound.
    struct Case {
        int streams;
        size_t bytes;  // each stream inflates to
        const char* message;
    } cases[] = {
        {1, size_t{4} << 20,
         "Object 4 0 can't be read, so it would be lost! Object stream 5: Reading budget exceeded: The file's "
         "values take more memory than the file can hold!"},
        {4, size_t{1} << 20,
         "Object 7 0 can't be read, so it would be lost! Object stream 11: Reading budget exceeded: The file's "
         "values take more memory than the file can hold!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams);
        const std::string file = PdfObjectStreamFiles::SmallValuesInObjectStreams(c.streams, c.bytes);
        EXPECT_LT(file.size(), 5000u * c.streams);
        const ChildCost cost = CostInChildWithin(
            [&](ChildReport& report) { report.SetText(UseFile(file, Use::kReadAndWrite)); }, 1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(std::string(cost.report.text), c.message);
        if (!QOR::Testing::kSanitized) {
            const int64_t heldMb = 24 + static_cast<int64_t>((c.bytes * c.streams) >> 20);
            EXPECT_LT(cost.peakGrowthKb, (heldMb + 13) * 1024) << cost.Describe();
        }
    }
}
