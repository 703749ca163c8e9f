// Editing sequences on document objects (pages added, duplicated, deleted, moved,
// merged from other files, from the document itself and from a file rewritten
// at the path the document was loaded from), each saved and compared with what
// qpdf makes of the same pages, and saved again for the same bytes.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_document.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_transfer.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"

using namespace QOR;

namespace {

// ---- The files ----

// A form XObject drawing its label in font /F1.
std::string FormBody(const std::string& label, int font) {
    const std::string data = "BT /F1 8 Tf 2 2 Td (" + label + ") Tj ET";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Font << /F1 " +
           std::to_string(font) + " 0 R >> >> /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

std::string PageText(const std::string& label) {
    return StreamBody("q /X1 Do Q BT /F1 12 Tf 10 40 Td (" + label + ") Tj ET");
}

// Three pages sharing a font and a form; the first inherits its resources and
// box from the page tree and links to the third.
std::string FileA() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 100] /Resources << "
                     "/Font << /F1 6 0 R >> /XObject << /X1 7 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Annots [11 0 R] >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Resources << /Font << /F1 6 0 R >> /XObject "
                     "<< /X1 7 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /MediaBox [0 0 300 150] /Resources << /Font "
                     "<< /F1 6 0 R >> /XObject << /X1 7 0 R >> >> >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", FormBody("shared-A", 6),
                     PageText("A-1"), PageText("A-2"), PageText("A-3"),
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /XYZ 0 0 0] >>"});
}

// Two pages of another file, sharing a font.
std::string FileB() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /Resources << /Font "
                     "<< /F1 5 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 7 0 R /Resources << /Font "
                     "<< /F1 5 0 R >> >> >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                     StreamBody("BT /F1 12 Tf 10 40 Td (B-1) Tj ET"), StreamBody("BT /F1 12 Tf 10 40 Td (B-2) Tj ET")});
}

// What replaces file A at its path: its font and form have the numbers of A's
// page tree node and of one of A's pages.
std::string FileC() {
    return BuildPdf({"<< /Type /Catalog /Pages 4 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                     FormBody("shared-C", 2), "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 120 80] /Contents 7 0 R /Resources << /Font << "
                     "/F1 2 0 R >> /XObject << /X1 3 0 R >> >> >>",
                     "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 120 80] /Contents 8 0 R /Resources << /Font << "
                     "/F1 2 0 R >> /XObject << /X1 3 0 R >> >> >>",
                     PageText("C-1"), PageText("C-2")});
}

// ---- What qpdf says about a file ----

// A JSON value as qpdf writes it (only what its --json output uses).
struct Json {
    enum Kind { kNull, kScalar, kString, kArray, kObject } kind = kNull;
    std::string text;
    std::vector<Json> elements;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Member(const std::string& name) const {
        for (const auto& [key, value] : members) {
            if (key == name) return &value;
        }
        return nullptr;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    Json Read() {
        Json value;
        Skip();
        if (at_ >= text_.size()) return value;
        const char c = text_[at_];
        if (c == '{' || c == '[') {
            value.kind = c == '{' ? Json::kObject : Json::kArray;
            ++at_;
            for (Skip(); at_ < text_.size() && text_[at_] != (c == '{' ? '}' : ']'); Skip()) {
                if (text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (c == '[') {
                    value.elements.push_back(Read());
                    continue;
                }
                std::string key = ReadString();
                Skip();
                ++at_;  // ':'
                value.members.emplace_back(key, Read());
            }
            ++at_;
        } else if (c == '"') {
            value.kind = Json::kString;
            value.text = ReadString();
        } else {
            const size_t start = at_;
            while (at_ < text_.size() && std::string(",]} \n\r\t").find(text_[at_]) == std::string::npos) ++at_;
            value.text = text_.substr(start, at_ - start);
            value.kind = value.text == "null" ? Json::kNull : Json::kScalar;
        }
        return value;
    }

private:
    void Skip() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    std::string ReadString() {
        std::string out;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            out += text_[at_];
        }
        ++at_;
        return out;
    }

    const std::string& text_;
    size_t at_ = 0;
};

// Each page of a file as a text that names no object number: the page dictionary
// with every reference replaced by what it leads to (streams by their decoded
// data), without /Parent and without the annotations (qpdf makes every link to
// a page null). Empty when qpdf cannot read the file.
std::vector<std::string> PageFingerprints(const std::string& path) {
    const Json root = JsonReader(OutputOf("qpdf --json --json-key=pages --json-key=qpdf --decode-level=generalized "
                                          "--json-stream-data=inline " +
                                          ShellQuoted(path) + " 2>/dev/null"))
                          .Read();
    const Json* pages = root.Member("pages");
    const Json* qpdf = root.Member("qpdf");
    if (pages == nullptr || qpdf == nullptr || qpdf->elements.size() < 2) return {};
    const Json& objects = qpdf->elements[1];
    std::function<std::string(const Json&, int)> print = [&](const Json& value, int depth) -> std::string {
        if (depth > 40) return "...";
        switch (value.kind) {
            case Json::kNull: return "null";
            case Json::kScalar: return value.text;
            case Json::kString: {
                const std::string& text = value.text;
                if (text.size() < 5 || text.compare(text.size() - 2, 2, " R") != 0) return text;
                const Json* object = objects.Member("obj:" + text);
                if (object == nullptr) return "missing " + text;
                if (const Json* content = object->Member("value")) return print(*content, depth + 1);
                const Json* stream = object->Member("stream");
                if (stream == nullptr) return "?";
                std::string out = "stream(";
                if (const Json* dictionary = stream->Member("dict")) {
                    for (const auto& [key, entry] : dictionary->members) {
                        if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") {
                            out += key + ":" + print(entry, depth + 1) + " ";
                        }
                    }
                }
                const Json* data = stream->Member("data");
                return out + "data:" + (data ? data->text : std::string("none")) + ")";
            }
            case Json::kArray: {
                std::string out = "[";
                for (const Json& element : value.elements) out += print(element, depth + 1) + " ";
                return out + "]";
            }
            case Json::kObject: {
                std::string out = "{";
                for (const auto& [key, entry] : value.members) {
                    if (key != "/Parent" && key != "/Annots") out += key + ":" + print(entry, depth + 1) + " ";
                }
                return out + "}";
            }
        }
        return "";
    };
    std::vector<std::string> result;
    for (const Json& page : pages->elements) {
        const Json* object = page.Member("object");
        result.push_back(object ? print(*object, 0) : "no object");
    }
    return result;
}

// ---- Editing sequences ----

// A page as qpdf names it: a file and a page number from 1.
using PageOf = std::pair<std::string, int>;

struct Edited {
    std::string saved;          // the path written
    std::vector<PageOf> pages;  // what each page should be
    std::string error;          // of the edits or the save, "" without one
};

// Runs the steps (separated by ";") on a document loaded from a copy of file A:
//   add X k   page k (from 0) of file X (A, B or C as first written)
//   dup i     page i of the document itself
//   del i     deletes page i
//   move i    page i to the end (added from the document, then deleted)
//   merge X   every page of file X
//   self      every page of the document itself
//   rewrite   file C written over the path the document was loaded from, then
//             every page of what is loaded from there
// and saves the document to out (its dates set, so that the bytes depend on
// the steps alone).
Edited RunSteps(const ScratchFolder& folder, const std::string& steps, const std::string& out) {
    Edited result;
    const std::map<std::string, std::string> files = {
        {"A", folder.Write("A.pdf", FileA())},
        {"B", folder.Write("B.pdf", FileB())},
        {"C", folder.Write("C.pdf", FileC())}};
    const std::map<std::string, int> pageCounts = {{"A", 3}, {"B", 2}, {"C", 2}};
    const std::string loaded = folder.Write("loaded.pdf", FileA());
    Factories f;
    result.error = MessageOf([&] {
        CQORPtr<IQORPdfDocumentSp> document = f.Load(loaded);
        for (int i = 0; i < 3; ++i) result.pages.emplace_back(files.at("A"), i + 1);
        std::istringstream list(steps);
        std::string step;
        while (std::getline(list, step, ';')) {
            std::istringstream words(step);
            std::string verb, argument;
            words >> verb >> argument;
            if (verb == "add") {
                int k = 0;
                words >> k;
                document->AddPage(f.Load(files.at(argument))->GetPage(k));
                result.pages.emplace_back(files.at(argument), k + 1);
            } else if (verb == "dup" || verb == "move") {
                const int i = std::stoi(argument);
                document->AddPage(document->GetPage(i));
                result.pages.push_back(result.pages[static_cast<size_t>(i)]);
                if (verb == "move") {
                    document->DeletePage(i);
                    result.pages.erase(result.pages.begin() + i);
                }
            } else if (verb == "del") {
                const int i = std::stoi(argument);
                document->DeletePage(i);
                result.pages.erase(result.pages.begin() + i);
            } else if (verb == "merge" || verb == "rewrite") {
                const std::string name = verb == "merge" ? argument : "C";
                if (verb == "rewrite") folder.Write("loaded.pdf", FileC());
                CQORPtr<IQORPdfDocumentSp> source = f.Load(verb == "merge" ? files.at(name) : loaded);
                document->AddPagesFromDocument(source->GetObject().Get());
                for (int k = 0; k < pageCounts.at(name); ++k) result.pages.emplace_back(files.at(name), k + 1);
            } else if (verb == "self") {
                const std::vector<PageOf> before = result.pages;
                document->AddPagesFromDocument(document->GetObject().Get());
                result.pages.insert(result.pages.end(), before.begin(), before.end());
            }
        }
        document->GetDocumentInfo()->SetCreationDate("D:20240102030405");
        document->GetDocumentInfo()->SetModificationDate("D:20240102030405");
        document->SaveToFile(out);
    });
    if (result.error == "(no exception)") result.error.clear();
    result.saved = out;
    return result;
}

// The same pages put together by qpdf.
std::string QpdfPagesOf(const std::vector<PageOf>& pages, const std::string& out) {
    std::string command = "qpdf --empty --pages";
    for (size_t i = 0; i < pages.size();) {
        command += " " + ShellQuoted(pages[i].first) + " " + std::to_string(pages[i].second);
        size_t j = i + 1;
        for (; j < pages.size() && pages[j].first == pages[i].first; ++j) {
            command += "," + std::to_string(pages[j].second);
        }
        i = j;
    }
    OutputOf(command + " -- " + ShellQuoted(out) + " 2>&1");
    return out;
}

const char* const kSequences[] = {
    "dup 0; del 3",                  // a duplicate taken back
    "dup 0; del 0",                  // the original taken away, its copy kept
    "dup 1; dup 1; del 1; del 2",    // duplicates of duplicates
    "self; del 0; del 0",            // the document merged into itself
    "add B 1; merge B; move 0",      // from another file
    "rewrite",                       // from the file now at the path loaded from
    "merge B; self; del 2; dup 4; rewrite; move 1; add C 0",
    "del 0; del 0; del 0; merge B; dup 0",
};

}  // namespace

TEST(PdfEditing, EditingSequencesGiveThePagesQpdfGivesAndTheSameBytesAgain) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    for (const char* steps : kSequences) {
        SCOPED_TRACE(steps);
        const Edited first = RunSteps(folder, steps, folder / "first.pdf");
        EXPECT_EQ(first.error, "");
        EXPECT_EQ(QpdfCheck(first.saved), "");
        const std::vector<std::string> ours = PageFingerprints(first.saved);
        const std::vector<std::string> theirs = PageFingerprints(QpdfPagesOf(first.pages, folder / "qpdf.pdf"));
        EXPECT_EQ(theirs.size(), first.pages.size());
        EXPECT_EQ(ours, theirs);
        if (!first.error.empty() || ours != theirs) continue;

        // Read back and saved again: the same pages.
        Factories f;
        CQORPtr<IQORPdfDocumentSp> reloaded = f.Load(first.saved);
        EXPECT_EQ(reloaded->GetPageCount(), static_cast<int>(first.pages.size()));
        reloaded->SaveToFile(folder / "again.pdf");
        EXPECT_EQ(QpdfCheck(folder / "again.pdf"), "");
        EXPECT_EQ(PageFingerprints(folder / "again.pdf"), ours);

        // The same steps once more: the same bytes.
        const Edited second = RunSteps(folder, steps, folder / "second.pdf");
        EXPECT_EQ(ScratchFolder::Read(second.saved), ScratchFolder::Read(first.saved));
    }
}

// Another process lays its objects out at other addresses: the bytes stay.
TEST(PdfEditing, TheSameStepsGiveTheSameBytesInEveryProcess) {
    const char* const steps = kSequences[6];
    if (const char* out = std::getenv("TINDRAVEL_PDF_EDITING_OUT")) {
        // The child's part.
        ScratchFolder folder;
        EXPECT_EQ(RunSteps(folder, steps, out).error, "");
        return;
    }
    ScratchFolder folder;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> saved;
    for (const char* name : {"child1.pdf", "child2.pdf"}) {
        saved.push_back(folder / name);
        OutputOf("TINDRAVEL_PDF_EDITING_OUT=" + ShellQuoted(saved.back()) + " " + ShellQuoted(self) +
                 " --gtest_filter=PdfEditing.TheSameStepsGiveTheSameBytesInEveryProcess >/dev/null 2>&1");
    }
    const Edited here = RunSteps(folder, steps, folder / "here.pdf");
    ASSERT_EQ(here.error, "");
    const std::string bytes = ScratchFolder::Read(here.saved);
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(ScratchFolder::Read(saved[0]), bytes);
    EXPECT_EQ(ScratchFolder::Read(saved[1]), bytes);
}

// A save never writes null in place of a page: a page entry whose object the
// document does not write fails the save.
TEST(PdfEditing, ASaveThatWouldWriteAPageAsNullFails) {
    struct Case {
        const char* name;
        std::function<void(QORPDF::CPDFDocument&, QORPDF::CPDFDocument&)> spoil;
    };
    const Case cases[] = {
        {"object taken out of the map",
         [](QORPDF::CPDFDocument& d, QORPDF::CPDFDocument&) { d.RemoveObject(d.GetPageObject(1)->GetObjectNumber()); }},
        {"object of another document",
         [](QORPDF::CPDFDocument& d, QORPDF::CPDFDocument& other) { d.SetPageObject(1, other.GetPageObject(0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedPdf pdf(FileA());
        ParsedPdf other(FileB());
        ASSERT_EQ(pdf.Parse(), "");
        ASSERT_EQ(other.Parse(), "");
        c.spoil(pdf.document, other.document);
        std::ostringstream out;
        EXPECT_EQ(MessageOf([&] { pdf.document.Write(out); }), "Page 2 would be written as null!");
    }
}

// Pages taken in together share one copy of what they share; a link to a page
// leads to that page's copy, or becomes null when the page stays behind.
TEST(PdfEditing, PagesTakenInTogetherAreOneCopy) {
    using namespace QORPDF;
    auto linkTarget = [](CPDFDocument& d) {
        CPDFDictionary* page = GetDictionaryOf(d.GetPageObject(0), true);
        CPDFDictionary* link = GetDictionaryOf(Dereference(page->GetArray("/Annots", true)->GetAt(0)), true);
        return link->GetArray("/Dest", true)->GetAt(0);
    };
    ParsedPdf source(FileA());
    ASSERT_EQ(source.Parse(), "");
    {
        CPDFDocument all;
        all.ImportPages({source.document.GetPage(0), source.document.GetPage(1), source.document.GetPage(2)});
        ClearTransferMap();
        // Three pages, three contents, the font, the form and the link.
        EXPECT_EQ(all.CountOwnObjects(), 9);
        EXPECT_EQ(Dereference(linkTarget(all)), all.GetPageObject(2));
    }
    {
        CPDFDocument one;
        one.ImportPage(source.document.GetPage(0));
        ClearTransferMap();
        // The page, its content, the font, the form and the link: not the page linked to.
        EXPECT_EQ(one.CountOwnObjects(), 5);
        EXPECT_EQ(linkTarget(one)->GetTypeId(), qorPdfNull);
    }
}

// 200 pages sharing a font and a content stream merged: each shared object once,
// as qpdf has it.
TEST(PdfEditing, AMergeCopiesWhatItsPagesShareOnce) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                       StreamBody("BT /F1 12 Tf 10 40 Td (same) Tj ET")};
    std::string kids;
    for (int i = 0; i < 200; ++i) {
        kids += std::to_string(bodies.size() + 1) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << "
                         "/Font << /F1 3 0 R >> >> >>");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 200 >>";
    ScratchFolder folder;
    const std::string path = folder.Write("many.pdf", BuildPdf(bodies));
    Factories f;
    CQORPtr<IQORPdfDocumentSp> merged = f.NewDocument();
    merged->AddPagesFromDocument(f.Load(path)->GetObject().Get());
    merged->SaveToFile(folder / "merged.pdf");
    const std::string bytes = ScratchFolder::Read(folder / "merged.pdf");
    // The pages, the font, the content, the page tree, the catalog and the information.
    EXPECT_EQ(CountOf(bytes, " obj\r\n"), 205);
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    EXPECT_EQ(QpdfCheck(folder / "merged.pdf"), "");
    EXPECT_EQ(PageFingerprints(folder / "merged.pdf"), PageFingerprints(path));
}
