// Form fields read from files made here, set, written and read back by qpdf.

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_form.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_update.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "pdf/tests/pdf_qpdf_views.h"
#include "platform/tests/cost_in_child.h"

using namespace QORPDF;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChildWithin;

namespace {

// A one-page file whose form has the given field objects (numbered from 4 on);
// /Fields lists the first `top` of them, the page's /Annots holds annotations.
std::string FormFile(const std::vector<std::string>& fields, size_t top, const std::string& annotations = "") {
    std::string list;
    for (size_t i = 0; i < top; ++i) list += std::to_string(4 + i) + " 0 R ";
    std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + list + "] >> >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [" + annotations +
                                        "] >>"};
    bodies.insert(bodies.end(), fields.begin(), fields.end());
    return BuildPdf(bodies);
}

// The terminal fields are widget annotations of the page.
#define WIDGET " /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R"
const std::vector<std::string> kFields = {
    "<< /FT /Tx /T (name) /TU (Your name) /Ff 4096 /V (old) /DV (none)" WIDGET " >>",
    "<< /FT /tx /T (address) /Kids [8 0 R] >>",
    "<< /T (plain) /Ff (12)" WIDGET " >>",
    "<< /FT /Btn /T (check) /V /Off /AP << /N << >> >>" WIDGET " >>",
    "<< /Parent 5 0 R" WIDGET " >>",
};
#undef WIDGET
const char kWidgets[] = "4 0 R 6 0 R 7 0 R 8 0 R";

std::string ValueText(const PDFFieldPtr& field) { return field->GetValue() ? field->GetValue()->ToString() : ""; }

// The form read from path, the read-form flag set.
struct ReadForm {
    QOR::CDataSource source;
    CPDFDocument document;
    explicit ReadForm(const std::string& path) {
        source.OpenFile(path.c_str());
        document.SetDataSource(&source);
        document.SetReadAcroForm(1);
        document.Parse();
    }
    PDFFieldPtr Field(const std::string& name) {
        for (int32_t i = 0; i < document.GetFieldCount(); ++i) {
            if (document.GetField(i)->GetName() == name) return document.GetField(i);
        }
        return PDFFieldPtr();
    }
};

// A page whose widgets are the kids of one text field (object 5), and a blank
// second page; /Fields names the field again and again, until the file is about
// `bytes` long. The field has n widgets named once each, n growing with the
// file (a tree of n fields named n times), or one widget that its /Kids names
// as often as /Fields names the field.
std::string RepeatedTreeFile(size_t bytes, bool oneKidNamedOften) {
    const int kids = oneKidNamedOften ? 1 : static_cast<int>(bytes / 280);
    auto build = [&](size_t repeats) {
        std::string list, kidList;
        for (size_t i = 0; i < repeats; ++i) list += "5 0 R ";
        std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + list + "] >> >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>", ""};
        for (int k = 0; k < kids; ++k) {
            kidList += std::to_string(6 + k) + " 0 R ";
            bodies.push_back("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (" + std::to_string(k) +
                             ") /Rect [0 0 10 10] /P 3 0 R >>");
        }
        bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [" + kidList + "] >>";
        std::string named = kidList;
        for (size_t i = 1; oneKidNamedOften && i < repeats; ++i) named += kidList;
        bodies[4] = "<< /FT /Tx /T (top) /Kids [" + named + "] >>";
        return BuildPdf(bodies);
    };
    const size_t base = build(1).size(), perRepeat = oneKidNamedOften ? 12 : 6;
    return build(1 + (bytes > base ? (bytes - base) / perRepeat : 0));
}

// A form of chain fields listed ahead of the fields holding them, none with a
// /Parent: field i (object 4 + i) holds field i - 1, field 0 the widgets, about
// `bytes` in all. Each field is first read as a field of the form, then again
// as a kid of the next.
std::string ChainListedFromBelowFile(int chain, size_t bytes) {
    const int widgets = static_cast<int>(bytes / 60);
    std::vector<std::string> bodies{"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
    std::string list;
    for (int i = 0; i < chain; ++i) {
        list += std::to_string(4 + i) + " 0 R ";
        std::string kids = std::to_string(3 + i) + " 0 R";
        if (i == 0) {
            kids.clear();
            for (int w = 0; w < widgets; ++w) kids += std::to_string(4 + chain + w) + " 0 R ";
        }
        bodies.push_back("<< /FT /Tx /T (f" + std::to_string(i) + ") /Kids [" + kids + "] >>");
    }
    for (int w = 0; w < widgets; ++w) bodies.push_back("<< /T (w) >>");
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + list + "] >> >>";
    return BuildPdf(bodies);
}

}  // namespace

// A form whose /Fields names one tree over and over costs what its bytes hold,
// on both roads that walk the form: reading it (each field read once, the
// repeats skipped with a warning), and deleting the page of its widgets and
// saving (each field's verdict found once; the field leaves /Fields).
TEST(PdfForm, ATreeNamedOverAndOverCostsItsSize) {
    for (const size_t kilobytes : {15, 30, 45, 90}) {
        const std::string bytes = RepeatedTreeFile(kilobytes * 1000, false);
        SCOPED_TRACE(std::to_string(kilobytes) + " KB");
        const int kids = static_cast<int>(kilobytes * 1000 / 280);
        const ChildCost read = CostInChildWithin(
            [&](ChildReport& report) {
                ParsedPdf pdf(bytes);
                pdf.document.SetReadAcroForm(1);
                report.SetText(pdf.Parse());
                report.values[0] = pdf.document.GetFieldCount();
                report.values[1] = pdf.document.GetFieldCount() > 0 ? pdf.document.GetField(0)->GetKidCount() : -1;
                report.values[2] = pdf.document.GetParser()->GetWarnings().find(
                                       "Form field met a second time has been skipped (") != std::string::npos;
            },
            1.0, 100);
        EXPECT_CHEAP(read, 1.0, 100);
        EXPECT_STREQ(read.report.text, "");
        EXPECT_EQ(read.report.values[0], 1);
        EXPECT_EQ(read.report.values[1], kids);
        EXPECT_EQ(read.report.values[2], 1);

        ScratchFolder folder;
        const std::string in = folder.Write("in.pdf", RepeatedTreeFile(kilobytes * 1000, true));
        const std::string out = folder / "out.pdf";
        const ChildCost deleted = CostInChildWithin(
            [&](ChildReport& report) {
                QOR::Factories f;
                report.SetText(MessageOf([&] {
                    QOR::CQORPtr<QOR::IQORPdfDocumentSp> document = f.Load(in);
                    document->DeletePage(0);
                    document->SaveToFile(out);
                }));
            },
            1.0, 100);
        // A quarter second: the deletion and save cost under 0.08 s at 90 KB.
        EXPECT_CHEAP(deleted, 0.25, 100);
        EXPECT_STREQ(deleted.report.text, "(no exception)");
        ParsedPdf saved(ScratchFolder::Read(out));
        saved.document.SetReadAcroForm(1);
        EXPECT_EQ(saved.Parse(), "");
        EXPECT_EQ(saved.document.GetPageCount(), 1);
        EXPECT_EQ(saved.document.GetFieldCount(), 0);
    }

    // Fields listed ahead of the fields that hold them are read again as kids,
    // each tree once per level it moves down: at most as many times as a form is
    // deep.
    const std::string chained = ChainListedFromBelowFile(kMaxFieldDepth, 100000);
    const ChildCost read = CostInChildWithin(
        [&](ChildReport& report) {
            ParsedPdf pdf(chained);
            pdf.document.SetReadAcroForm(1);
            report.SetText(pdf.Parse());
            report.values[0] = pdf.document.GetFieldCount();
            PDFFieldPtr field = pdf.document.GetFieldCount() > 0 ? pdf.document.GetField(0) : PDFFieldPtr();
            for (; field && field->GetKidCount() == 1; field = field->GetKid(0)) ++report.values[1];
            report.values[2] = field ? field->GetKidCount() : -1;
        },
        1.0, 100);
    EXPECT_CHEAP(read, 1.0, 100);
    EXPECT_STREQ(read.report.text, "");
    EXPECT_EQ(read.report.values[0], 1);
    EXPECT_EQ(read.report.values[1], kMaxFieldDepth - 1);
    EXPECT_EQ(read.report.values[2], 100000 / 60);
}

TEST(PdfForm, FieldsAreReadWithKindsNamesFlagsAndValues) {
    ParsedPdf pdf(FormFile(kFields, 4, kWidgets));
    pdf.document.SetReadAcroForm(1);
    ASSERT_EQ(pdf.Parse(), "");
    ASSERT_EQ(pdf.document.GetFieldCount(), 4);
    PDFFieldPtr name = pdf.document.GetField(0);
    EXPECT_EQ(name->GetKind(), CPDFAcroForm::kText);
    EXPECT_EQ(name->GetTypeName(), "/Tx");
    EXPECT_EQ(name->GetName(), "name");
    EXPECT_EQ(name->GetAlternateName(), "Your name");
    EXPECT_EQ(name->GetFlags(), 4096);
    EXPECT_EQ(ValueText(name), "(old)");
    EXPECT_EQ(name->GetDefaultValue()->ToString(), "(none)");
    EXPECT_FALSE(name->IsChanged());
    // A field dictionary without /AP keeps none: its appearance waits in memory.
    ASSERT_TRUE(name->GetAppearance());
    EXPECT_EQ(name->GetAppearance()->GetDictionary()->GetCount(), 0);
    EXPECT_FALSE(name->GetDictionary()->HasKey("/AP"));

    PDFFieldPtr address = pdf.document.GetField(1);
    EXPECT_EQ(address->GetKind(), CPDFAcroForm::kText);  // /FT in other letter case
    ASSERT_EQ(address->GetKidCount(), 1);
    PDFFieldPtr street = address->GetKid(0);
    EXPECT_EQ(street->GetKind(), CPDFAcroForm::kText);
    EXPECT_EQ(street->GetName(), "address");
    EXPECT_EQ(street->GetParentField(), address);
    EXPECT_EQ(MessageOf([&] { address->GetKid(1); }), "Kid index out of bounds!");

    PDFFieldPtr plain = pdf.document.GetField(2);
    EXPECT_EQ(plain->GetKind(), CPDFAcroForm::kUntyped);
    EXPECT_EQ(plain->GetTypeName(), "");
    EXPECT_EQ(plain->GetFlags(), 0);  // a string /Ff counts as absent

    PDFFieldPtr check = pdf.document.GetField(3);
    EXPECT_EQ(check->GetKind(), CPDFAcroForm::kButton);
    EXPECT_EQ(ValueText(check), "/Off");
    EXPECT_NE(check->GetNormalAppearance(), nullptr);

    EXPECT_EQ(MessageOf([&] { pdf.document.GetForm()->GetAt(4); }), "Field index out of bounds!");
    std::ostringstream dump;
    pdf.document.GetForm()->Dump(dump);
    EXPECT_NE(dump.str().find("Number of Acro Field 4"), std::string::npos);
}

// UTF-16 names hold 0 bytes: every byte of them is the name.
TEST(PdfForm, Utf16NamesKeepEveryByte) {
    ParsedPdf pdf(FormFile({"<< /FT /Tx /T <FEFF00410042> /TU (\\376\\377\\000C\\000)"
                            " /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>"},
                           1, "4 0 R"));
    pdf.document.SetReadAcroForm(1);
    ASSERT_EQ(pdf.Parse(), "");
    ASSERT_EQ(pdf.document.GetFieldCount(), 1);
    EXPECT_EQ(pdf.document.GetField(0)->GetName(), std::string("\xFE\xFF\0A\0B", 6));
    EXPECT_EQ(pdf.document.GetField(0)->GetAlternateName(), std::string("\xFE\xFF\0C\0", 5));
}

TEST(PdfForm, SetValuesTravelWithTheWrittenDocument) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    ScratchFolder folder;
    std::string path = folder.Write("form.pdf", FormFile(kFields, 4, kWidgets));
    QOR::CDataSource source;
    source.OpenFile(path.c_str());
    CPDFDocument d;
    d.SetDataSource(&source);
    d.SetReadAcroForm(1);
    d.Parse();
    d.GetField(0)->SetValue(NewString(&d, "new value", false));
    d.GetField(0)->SetDefaultValue(NewString(&d, "default", false));
    EXPECT_TRUE(d.GetField(0)->IsChanged());
    d.GetField(1)->GetKid(0)->SetValue(NewString(&d, "Main Street 1", false));
    d.GetField(3)->SetValue(NewName(&d, "/Yes"));
    std::string out = folder / "filled.pdf";
    d.WriteToFile(out);
    EXPECT_EQ(QpdfCheck(out), "");
    std::string json = OutputOf("qpdf --json --json-key=acroform " + ShellQuoted(out) + " 2>&1");
    // One blank for every run of white space.
    std::string compact;
    for (char c : json) {
        bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!space) {
            compact += c;
        } else if (compact.empty() || compact.back() != ' ') {
            compact += ' ';
        }
    }
    json = compact;
    EXPECT_NE(json.find("\"fullname\": \"name\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"value\": \"u:new value\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"defaultvalue\": \"u:default\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"fieldflags\": 4096"), std::string::npos) << json;
    EXPECT_NE(json.find("\"value\": \"u:Main Street 1\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"value\": \"/Yes\""), std::string::npos) << json;
}

TEST(PdfForm, DamagedForms) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        size_t top;
        std::string message;  // "" when the file is read
        int count;
    };
    const Case cases[] = {
        {"real flags", {"<< /FT /Tx /Ff 1.5 >>"}, 1,
         "Can't parse PDF file! Flags object in dictionary has invalid type (is number but not not integer)", 0},
        {"unknown type", {"<< /FT /Foo >>"}, 1, "Can't parse PDF file! Type of the acro form field is unknown '/Foo'",
         0},
        {"kid no dictionary", {"<< /FT /Tx /Kids [5 0 R] >>", "42"}, 1,
         "Can't parse PDF file! Kid dictionary has invalid object type(is not dictionary)", 0},
        {"kid loop", {"<< /FT /Tx /Kids [5 0 R] >>", "<< /Kids [4 0 R] >>"}, 1,
         "Can't parse PDF file! Form field met a second time", 0},
        {"field no dictionary", {"(text)", "<< /FT /Ch >>"}, 2, "", 1},
        {"missing field object", {"<< /FT /Sig /Kids [] >>"}, 3, "", 1},
    };
    for (const Case& c : cases) {
        ParsedPdf pdf(FormFile(c.fields, c.top));
        pdf.document.SetReadAcroForm(1);
        EXPECT_EQ(pdf.Parse(), c.message) << c.name;
        EXPECT_EQ(pdf.document.GetFieldCount(), c.count) << c.name;
    }
    // A top field and 64 levels of kids below it are read; a deeper tree is
    // refused, not followed.
    for (const int levels : {64, 65, 200}) {
        std::vector<std::string> chain;
        for (int i = 0; i < levels; ++i) chain.push_back("<< /FT /Tx /Kids [" + std::to_string(5 + i) + " 0 R] >>");
        chain.push_back("<< >>");
        ParsedPdf deep(FormFile(chain, 1));
        deep.document.SetReadAcroForm(1);
        EXPECT_EQ(deep.Parse(), levels == 64 ? "" : "Can't parse PDF file! Form field tree is too deep") << levels;
    }
    // Without the flag, or without a form, no form is read.
    ParsedPdf off(FormFile(kFields, 4));
    EXPECT_EQ(off.Parse(), "");
    EXPECT_EQ(off.document.GetFieldCount(), 0);
    ParsedPdf none(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    none.document.SetReadAcroForm(1);
    EXPECT_EQ(none.Parse(), "");
    EXPECT_FALSE(none.document.GetForm());
}

// A field and its kids as "name/Type[kid/Type ...]".
std::string TreeOf(const PDFFieldPtr& field) {
    std::string text = field->GetName() + field->GetTypeName() + "[";
    for (int32_t i = 0; i < field->GetKidCount(); ++i) text += (i > 0 ? " " : "") + TreeOf(field->GetKid(i));
    return text + "]";
}

// Each field dictionary of a form is read once: an element of /Fields naming one
// read already is skipped with a warning, a kid listed in /Fields too joins its
// parent wherever the list names it (elements with a /Parent are read shallowest
// first, and a parent takes in a kid read before it whose /Parent is missing or
// names another field), a kid a /Kids names twice is read once with the same
// warning, and a kid of two parents and a tree that loops are refused.
TEST(PdfForm, EachFieldIsReadOnce) {
    const std::string top = "<< /FT /Tx /T (top) /Kids [5 0 R] >>", kid = "<< /Parent 4 0 R /T (kid) >>";
    const std::string mid = "<< /Parent 4 0 R /T (mid) /Kids [6 0 R] >>", leaf = "<< /Parent 5 0 R /T (leaf) >>";
    const struct {
        const char* name;
        const char* fields;
        std::vector<std::string> bodies;  // objects 4 on
        std::string message;
        const char* first;  // TreeOf the first field, "" for none
        int skipped;
    } cases[] = {
        {"a tree named twice", "4 0 R 4 0 R", {top, kid}, "", "top/Tx[kid/Tx[]]", 1},
        {"a kid after its parent", "4 0 R 5 0 R", {top, kid}, "", "top/Tx[kid/Tx[]]", 1},
        {"a kid before its parent", "5 0 R 4 0 R", {top, kid}, "", "top/Tx[kid/Tx[]]", 1},
        {"two trees", "4 0 R 6 0 R 4 0 R 6 0 R", {top, kid, "<< /FT /Ch /T (other) >>"}, "", "top/Tx[kid/Tx[]]", 2},
        {"a kid before its parent, itself a kid", "6 0 R 5 0 R", {top, mid, leaf}, "", "mid/Tx[leaf/Tx[]]", 1},
        {"three levels listed deepest first", "6 0 R 5 0 R 4 0 R", {top, mid, leaf}, "", "top/Tx[mid/Tx[leaf/Tx[]]]",
         2},
        {"a kid named twice in its /Kids", "4 0 R", {"<< /FT /Tx /T (top) /Kids [5 0 R 5 0 R] >>", kid}, "",
         "top/Tx[kid/Tx[]]", 1},
        {"and the tree named twice", "4 0 R 4 0 R", {"<< /FT /Tx /T (top) /Kids [5 0 R 5 0 R 5 0 R] >>", kid}, "",
         "top/Tx[kid/Tx[]]", 3},
        {"a kid without /Parent before its parent", "5 0 R 4 0 R", {top, "<< /T (kid) >>"}, "", "top/Tx[kid/Tx[]]",
         1},
        {"a kid whose /Parent names its grandparent, before its parent", "6 0 R 5 0 R",
         {top, mid, "<< /Parent 4 0 R /T (leaf) >>"}, "", "mid/Tx[leaf/Tx[]]", 1},
        {"a tree that loops, listed from within", "5 0 R 4 0 R",
         {"<< /FT /Tx /T (a) /Kids [5 0 R] >>", "<< /T (b) /Kids [4 0 R] >>"},
         "Can't parse PDF file! Form field met a second time", "", 0},
        {"a /Parent chain that loops", "4 0 R", {"<< /Parent 5 0 R /T (a) /FT /Ch >>", "<< /Parent 4 0 R /T (b) >>"},
         "", "a/Ch[]", 0},
        {"a kid of two parents", "4 0 R 6 0 R", {top, kid, "<< /FT /Tx /T (second) /Kids [5 0 R] >>"},
         "Can't parse PDF file! Form field met a second time", "", 0},
        {"a kid of two parents, without /Parent and listed first", "5 0 R 4 0 R 6 0 R",
         {top, "<< /T (kid) >>", "<< /FT /Tx /T (second) /Kids [5 0 R] >>"},
         "Can't parse PDF file! Form field met a second time", "", 0},
        {"a kid of two parents, one /Kids naming it twice", "4 0 R 6 0 R",
         {top, kid, "<< /FT /Tx /T (second) /Kids [5 0 R 5 0 R] >>"},
         "Can't parse PDF file! Form field met a second time", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" +
                                            std::string(c.fields) + "] >> >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
        bodies.insert(bodies.end(), c.bodies.begin(), c.bodies.end());
        ParsedPdf pdf(BuildPdf(bodies));
        pdf.document.SetReadAcroForm(1);
        EXPECT_EQ(pdf.Parse(), c.message);
        EXPECT_EQ(pdf.document.GetFieldCount() > 0 ? TreeOf(pdf.document.GetField(0)) : "", c.first);
        const std::string warnings = pdf.document.GetParser()->GetWarnings();
        const std::string expected = c.skipped == 0   ? ""
                                     : c.skipped == 1 ? "Form field met a second time has been skipped\n"
                                                      : "Form field met a second time has been skipped (" +
                                                            std::to_string(c.skipped) + " times)\n";
        EXPECT_EQ(warnings, expected);
    }
}

// The forms of a kid listed before its parent that is a kid itself (top > mid >
// leaf, /Fields [leaf mid]) or that has no /Parent, and of a /Kids naming its
// kid twice are read with their pages, and a value set in them reaches the saved
// file.
TEST(PdfForm, OddFieldListsAreRead) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 100 20] /P 3 0 R";
    const struct {
        const char* name;
        const char* fields;
        std::vector<std::string> bodies;  // objects 4 on; the page's widget is 6
        const char* field;                // qpdf's full name of the widget's field
    } cases[] = {
        {"a kid before its parent, itself a kid", "6 0 R 5 0 R",
         {"<< /FT /Tx /T (top) /Kids [5 0 R] >>", "<< /Parent 4 0 R /T (mid) /Kids [6 0 R] >>",
          "<< /Parent 5 0 R /T (leaf) /V (old)" + widget + " >>"},
         "top.mid.leaf"},
        {"a kid named twice", "4 0 R",
         {"<< /FT /Tx /T (top) /Kids [6 0 R 6 0 R] >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Parent 4 0 R /T (leaf) /V (old)" + widget + " >>"},
         "top.leaf"},
        {"a kid without /Parent before its parent", "6 0 R 4 0 R",
         {"<< /FT /Tx /T (top) /Kids [6 0 R] >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /T (leaf) /V (old)" + widget + " >>"},
         "leaf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" +
                                            std::string(c.fields) + "] >> >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [6 0 R] >>"};
        bodies.insert(bodies.end(), c.bodies.begin(), c.bodies.end());
        ReadForm form(folder.Write("form.pdf", BuildPdf(bodies)));
        ASSERT_EQ(form.document.GetPageCount(), 1);
        ASSERT_EQ(form.document.GetFieldCount(), 1);
        PDFFieldPtr field = form.document.GetField(0);
        while (field->HasKids()) field = field->GetKid(0);
        EXPECT_EQ(field->GetKind(), CPDFAcroForm::kText);
        field->SetValue(NewString(&form.document, "new", false));
        const std::string saved = folder / "saved.pdf";
        form.document.WriteToFile(saved);
        EXPECT_EQ(QpdfCheck(saved), "");
        std::map<std::string, std::string> states = QpdfFieldStates(saved);
        EXPECT_EQ(states.size(), 2u);
        const auto found = std::find_if(states.begin(), states.end(), [&](const auto& entry) {
            return entry.first.rfind(c.field + std::string("@"), 0) == 0;
        });
        ASSERT_NE(found, states.end());
        EXPECT_EQ(found->second, "u:new ");
    }
}

TEST(PdfForm, SettingWithoutDictionaryKeepsTheValue) {
    CPDFDocument d;
    CPDFAcroText field(0, PDFFieldPtr());
    PDFValuePtr value = NewString(&d, "x", false);
    EXPECT_EQ(MessageOf([&] { field.SetValue(value); }), "No dictionary is present. Can't set value anywhere");
    EXPECT_EQ(field.GetValue(), value);
    EXPECT_EQ(MessageOf([&] { CPDFAppearanceDict appearance(nullptr); }), "Appearance dict needs a dictionary");
}

// The dictionaries of changed fields, kids first, as objects of an update.
TEST(PdfForm, ChangedFieldsAreWrittenAsObjects) {
    ParsedPdf pdf(FormFile(kFields, 4, kWidgets));
    pdf.document.SetReadAcroForm(1);
    ASSERT_EQ(pdf.Parse(), "");
    PDFFieldPtr address = pdf.document.GetField(1);
    PDFFieldPtr street = address->GetKid(0);
    street->SetValue(NewString(&pdf.document, "here", false));
    std::ostringstream out;
    CPDFCrt table;
    WriteChangedFields(out, pdf.document.GetField(0), table);
    EXPECT_EQ(out.str(), "");  // unchanged
    WriteChangedFields(out, address, table);
    EXPECT_TRUE(address->IsChanged());
    std::string bytes = out.str();
    // The file's numbers: the street is object 8 of the file, the address 5, and
    // the form's flag goes with them (in the catalog, object 1, that holds it).
    const int32_t streetNumber = 8, addressNumber = 5;
    size_t streetAt = bytes.find("\r\n8 0 obj");
    size_t addressAt = bytes.find("\r\n5 0 obj");
    ASSERT_NE(streetAt, std::string::npos) << bytes;
    EXPECT_LT(streetAt, addressAt);
    EXPECT_EQ(table.GetEntryOffset(streetNumber), static_cast<int64_t>(streetAt + 2));
    EXPECT_NE(bytes.find("/V (here)"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("/Parent 5 0 R"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("/Kids [8 0 R]"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\r\n1 0 obj"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("/NeedAppearances true"), std::string::npos) << bytes;
    EXPECT_EQ(table.GetEntryCount(), 3);
    // A second call writes nothing the table has already.
    WriteChangedFields(out, address, table);
    EXPECT_EQ(out.str(), bytes);
    // Offsets are those of the whole file, past 4 GiB too, and refused where a
    // table's ten digits cannot hold them.
    for (const int64_t base : {int64_t{5} << 30, CPDFCrt::kMaxOffset - 1}) {
        CPDFOffsetStringBuf buffer(base);
        std::ostream far(&buffer);
        CPDFCrt farTable;
        const std::string message = MessageOf([&] { WriteChangedFields(far, address, farTable); });
        if (base > CPDFCrt::kMaxOffset - 100) {
            EXPECT_NE(message.find("beyond the 9999999999 a cross-reference table can hold!"), std::string::npos)
                << message;
            EXPECT_EQ(farTable.GetEntryCount(), 0);
            continue;
        }
        EXPECT_EQ(message, "(no exception)");
        const std::string written = buffer.str();
        EXPECT_EQ(farTable.GetEntryOffset(streetNumber),
                  base + static_cast<int64_t>(written.find(std::to_string(streetNumber) + " 0 obj")));
        EXPECT_EQ(farTable.GetEntryOffset(addressNumber),
                  base + static_cast<int64_t>(written.find(std::to_string(addressNumber) + " 0 obj")));
    }
    CPDFAcroText loose(0, PDFFieldPtr());
    loose.SetChanged(true);
    EXPECT_EQ(MessageOf([&] { WriteChangedFields(out, std::make_shared<CPDFAcroText>(loose), table); }),
              "AcroForm does not have any dict asociated");
}

namespace {

// A page of fields drawn by a viewer: a text field without appearance (its
// value drawn from /DA), a check box and a radio group of two, whose states
// have appearances, and a text field whose appearance shows its value.
// Objects: 4 text, 5 check box, 8 radio group (kids 9 and 10), 11 old text.
std::vector<std::string> ShownFormObjects() {
    const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R /F 4";
    const std::string states = " 6 0 R /Off 7 0 R >> >>";
    return {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 8 0 R 11 0 R] /DA (/Helv 12 Tf 0 g) /DR "
        "<< /Font << /Helv 12 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R 5 0 R 9 0 R 10 0 R 11 0 R] >>",
        "<< /FT /Tx /T (text) /V (Hello World) /Rect [10 150 290 180]" + widget + " >>",
        "<< /FT /Btn /T (check) /V /Off /AS /Off /Rect [10 100 30 120] /AP << /N << /Yes" + states + widget + " >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 18 >>\nstream\n0 g 0 0 20 20 re f\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
        "<< /FT /Btn /Ff 49152 /T (radio) /V /A /Kids [9 0 R 10 0 R] >>",
        "<< /Parent 8 0 R /AS /A /Rect [50 100 70 120] /AP << /N << /A" + states + widget + " >>",
        "<< /Parent 8 0 R /AS /Off /Rect [80 100 100 120] /AP << /N << /B" + states + widget + " >>",
        "<< /FT /Tx /T (old) /V (Old value) /DA (/Helv 12 Tf 0 g) /Rect [10 50 290 80] /AP << /N 13 0 R >>" + widget +
            " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 280 30] /Resources << /Font << /Helv 12 0 R >> >> /Length 39 "
        ">>\nstream\nBT /Helv 12 Tf 2 8 Td (Old value) Tj ET\nendstream"};
}

std::string ShownFormFile() { return BuildPdf(ShownFormObjects()); }

}  // namespace

// Reading a form changes nothing: a field without appearance gets no /AP (a
// viewer would draw an empty one as nothing), no dictionary is marked changed,
// and a whole save shows every field as before. An appearance set later puts /AP
// into the field.
TEST(PdfForm, ReadingAFormChangesNothing) {
    if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
    ScratchFolder folder;
    ReadForm form(folder.Write("form.pdf", ShownFormFile()));
    ASSERT_EQ(form.document.GetFieldCount(), 4);
    for (int32_t i = 0; i < form.document.GetFieldCount(); ++i) {
        std::vector<PDFFieldPtr> fields{form.document.GetField(i)};
        for (int32_t k = 0; k < fields.front()->GetKidCount(); ++k) fields.push_back(fields.front()->GetKid(k));
        for (const PDFFieldPtr& field : fields) {
            SCOPED_TRACE(field->GetName());
            EXPECT_FALSE(field->IsChanged());
            EXPECT_FALSE(field->GetDictionary()->IsChanged());
            EXPECT_FALSE(field->GetDictionary()->GetParent()->HasChanges());
        }
    }
    PDFFieldPtr text = form.Field("text");
    EXPECT_FALSE(text->GetDictionary()->HasKey("/AP"));
    const std::string saved = folder / "saved.pdf";
    form.document.WriteToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    const std::string shown = OutputOf("pdftotext " + ShellQuoted(saved) + " - 2>&1");
    EXPECT_NE(shown.find("Hello World"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Old value"), std::string::npos) << shown;
    EXPECT_EQ(QpdfFieldStates(saved)["needappearances"], "false");

    auto appearance = std::make_shared<CPDFObject>(&form.document);
    appearance->SetValue(NewDictionary(&form.document));
    text->SetNormalAppearance(NewReferenceTo(&form.document, form.document.AddObject(appearance)));
    ASSERT_TRUE(text->GetDictionary()->HasKey("/AP"));
    EXPECT_TRUE(text->GetDictionary()->GetDictionary("/AP", true)->HasKey("/N"));
    EXPECT_EQ(text->GetNormalAppearance(), CastToDictionary(appearance->GetValue()));
}

// A value set asks viewers to draw the fields anew (/NeedAppearances true), and a
// button's widgets show the value where they have that state, /Off where they
// have others; text fields are drawn from their new value.
TEST(PdfForm, SettingAValueAsksForNewAppearances) {
    if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
    ScratchFolder folder;
    ReadForm form(folder.Write("form.pdf", ShownFormFile()));
    form.Field("old")->SetValue(NewString(&form.document, "New value", false));
    form.Field("check")->SetValue(NewName(&form.document, "/Yes"));
    PDFFieldPtr radio = form.Field("radio");
    radio->SetValue(NewName(&form.document, "/B"));
    EXPECT_TRUE(radio->GetKid(0)->IsChanged() && radio->GetKid(1)->IsChanged());
    const std::string saved = folder / "saved.pdf";
    form.document.WriteToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    std::map<std::string, std::string> states = QpdfFieldStates(saved);
    EXPECT_EQ(states["needappearances"], "true");
    std::vector<std::string> seen;
    for (const auto& [field, state] : states) seen.push_back(field.substr(0, field.find('@')) + " " + state);
    EXPECT_EQ(seen, (std::vector<std::string>{"check /Yes /Yes", "needappearances true", "old u:New value ",
                                              "radio /B /Off", "radio /B /B", "text u:Hello World "}));
    const std::string shown = OutputOf("pdftotext " + ShellQuoted(saved) + " - 2>&1");
    EXPECT_NE(shown.find("New value"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Old value"), std::string::npos) << shown;
}

namespace {

// Choice fields as viewers draw them (items of 13 points from the top of their
// rectangles, which start 10 points below the page's top): a list box (object 4),
// a multi-select list whose options are pairs of export value and shown text
// (5), a list without /I (7) and a list whose value and options are its
// parent's, the widget below it a kid (8, kid 9); between them a combo box with
// /I (10) and a signature field not signed (11). Poppler draws the selection
// from /I where a field has it.
std::string ChoiceFormFile() {
    const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g)";
    return BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 7 0 R 8 0 R 10 0 R 11 0 R] /DA (/Helv 12 "
         "Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R 5 0 R 7 0 R 9 0 R 10 0 R 11 0 R] >>",
         "<< /FT /Ch /T (list) /Opt [(apple) (banana) (cherry)] /V (apple) /I [0] /Rect [10 130 140 190]" + widget +
             " >>",
         "<< /FT /Ch /Ff 2097152 /T (multi) /Opt [[(e1) (m1)] [(e2) (m2)] [(e3) (m3)]] /V [(e1)] /I [0] /Rect [160 130 "
         "290 190]" +
             widget + " >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         "<< /FT /Ch /T (plain) /Opt [(x) (y)] /V (x) /Rect [10 30 140 90]" + widget + " >>",
         "<< /FT /Ch /T (parent) /Opt [(p) (q) (r)] /V (p) /I [0] /Kids [9 0 R] >>",
         "<< /Parent 8 0 R /Rect [160 30 290 90]" + widget + " >>",
         "<< /FT /Ch /Ff 131072 /T (combo) /Opt [(c1) (c2)] /V (c1) /I [0] /Rect [10 100 140 120]" + widget + " >>",
         "<< /FT /Sig /T (sign) /Rect [160 100 290 120]" + widget + " >>"});
}

// A value made of strings: the one item, or an array of them.
PDFValuePtr ChoiceValue(CPDFDocument* document, const std::vector<std::string>& items, bool array) {
    if (!array) return NewString(document, items.front(), false);
    PDFValuePtr value = NewArray(document);
    for (const std::string& item : items) CastToArray(value)->Add(NewString(document, item, false));
    return value;
}

// Which of the three items of a list box from x, top, a viewer shows selected:
// "#" for a dark item, "." for a light one.
std::string SelectedItems(const RenderedPage& page, int x, int top) {
    std::string items;
    for (int i = 0; i < 3; ++i) items += page.At(x, top + 6 + 13 * i)[0] < 128 ? '#' : '.';
    return items;
}

}  // namespace

// A choice field's selected indices (/I) follow a value set: the sorted indices of
// the value's items in /Opt (export values of pairs), or none where an item is not
// an option; a field without /I gets none, and reading leaves /I as it is.
TEST(PdfForm, SelectedIndicesFollowTheValue) {
    if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
    ScratchFolder folder;
    const std::string file = folder.Write("choice.pdf", ChoiceFormFile());
    struct Set {
        const char* field;
        std::vector<std::string> items;
        bool array;
    };
    // Where each list box is drawn, and what each save gives it: /I as qpdf
    // reads it ("" without one) and the items a viewer shows selected.
    const struct {
        const char* field;
        int x, top;
    } boxes[] = {{"list", 130, 10}, {"multi", 280, 10}, {"plain", 130, 110}, {"parent", 280, 110}};
    const struct {
        std::vector<Set> sets;
        std::map<std::string, std::pair<std::string, std::string>> expected;
    } saves[] = {
        {{},
         {{"list", {"[0]", "#.."}}, {"multi", {"[0]", "#.."}}, {"plain", {"", "#.."}}, {"parent", {"[0]", "#.."}}}},
        {{{"list", {"cherry"}, false},
          {"multi", {"e3", "e2"}, true},
          {"plain", {"y"}, false},
          {"parent", {"q"}, false}},
         {{"list", {"[2]", "..#"}}, {"multi", {"[1 2]", ".##"}}, {"plain", {"", ".#."}}, {"parent", {"[1]", ".#."}}}},
        {{{"list", {"none"}, false}, {"multi", {"e2", "zzz"}, true}, {"parent", {}, true}},
         {{"list", {"", "..."}}, {"multi", {"", ".#."}}, {"plain", {"", "#.."}}, {"parent", {"[]", "..."}}}},
    };
    for (size_t i = 0; i < std::size(saves); ++i) {
        SCOPED_TRACE("save " + std::to_string(i));
        ReadForm form(file);
        for (const Set& set : saves[i].sets) {
            ASSERT_TRUE(form.Field(set.field));
            form.Field(set.field)->SetValue(ChoiceValue(&form.document, set.items, set.array));
        }
        const std::string saved = folder / "saved.pdf";
        form.document.WriteToFile(saved);
        EXPECT_EQ(QpdfCheck(saved), "");
        std::map<std::string, std::string> indices = QpdfFieldEntries(saved, "/I");
        const RenderedPage page(folder, saved, 1);
        for (const auto& box : boxes) {
            const auto& [wantedIndices, wantedItems] = saves[i].expected.at(box.field);
            EXPECT_EQ(indices[box.field], wantedIndices) << box.field;
            EXPECT_EQ(SelectedItems(page, box.x, box.top), wantedItems) << box.field;
        }
    }
}

namespace {

// Appends to the file at path an update section made of what WriteChangedFields
// writes for the document's fields: their objects, a table of them and a
// trailer whose /Prev leads to the file's newest section.
void AppendChangedFields(const std::string& path, CPDFDocument& document) {
    const std::string file = ScratchFolder::Read(path);
    const long previous = NumberAfter(file, "startxref", file.rfind("startxref"));
    const long root = NumberAfter(file, "/Root ", file.rfind("/Root "));
    CPDFOffsetStringBuf buffer(static_cast<int64_t>(file.size()));
    std::ostream out(&buffer);
    CPDFCrt table;
    for (int32_t i = 0; i < document.GetFieldCount(); ++i) WriteChangedFields(out, document.GetField(i), table);
    const int64_t xref = CPDFCrt::PositionOf(out);
    table.Write(out);
    const long size =
        std::max<long>(NumberAfter(file, "/Size ", file.rfind("/Size ")), table.GetNextFreeObjectNumber());
    out << "trailer\r\n<< /Size " << size << " /Root " << root << " 0 R /Prev " << previous << " >>\r\nstartxref\r\n"
        << xref << "\r\n%%EOF\r\n";
    std::ofstream(path, std::ios::binary | std::ios::app) << buffer.str();
}

}  // namespace

// An update made of what WriteChangedFields writes changes the file as a whole
// save does: each field under the file's own number and generation, with
// references in the file's numbering, the form's /NeedAppearances, and the new
// objects a field now refers to (an appearance, a signature). It holds for
// fields of every kind, kids that inherit their type and value, and fields kept
// in object streams; qpdf, pdftotext and pdftoppm read the values set.
TEST(PdfForm, ChangedFieldsReachTheFileAsAnUpdate) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "a tool is missing";
    ScratchFolder folder;
    // The file as it is, with its fields kept in object streams, with the text
    // field's object of generation 1, with the form's dictionary an object of
    // its own, and with the document saved whole elsewhere first (its catalog and
    // page tree are then objects of its own, which stand for the file's).
    for (const char* kind : {"classic", "packed", "generation 1", "form object", "saved whole"}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> objects = ShownFormObjects();
        if (kind[0] == 'f') {
            const size_t form = objects[0].find("/AcroForm ") + 10;
            objects.push_back(objects[0].substr(form, objects[0].rfind(">>") - form));
            objects[0] = objects[0].substr(0, form) + "14 0 R >>";
        }
        std::string bytes = kind[0] == 'p' ? BuildPdf15(objects, {4, 5, 8, 9, 10, 11, 12}) : BuildPdf(objects);
        std::string text = "4 0 R";
        if (kind[0] == 'g') {
            const size_t at = bytes.find("\n4 0 obj") + 1;
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n", at);
            bytes.replace(bytes.find(entry) + 11, 5, "00001");
            bytes.replace(at, 7, "4 1 obj");
            for (size_t r = bytes.find("4 0 R"); r != std::string::npos; r = bytes.find("4 0 R", r)) bytes[r + 2] = '1';
            text = "4 1 R";
        }
        const std::string path = folder.Write("shown.pdf", bytes);
        ReadForm form(path);
        form.Field("text")->SetValue(NewString(&form.document, "Hello Update", false));
        form.Field("old")->SetValue(NewString(&form.document, "New value", false));
        form.Field("check")->SetValue(NewName(&form.document, "/Yes"));
        form.Field("radio")->SetValue(NewName(&form.document, "/B"));
        // A new appearance of the old text field, made in memory.
        auto drawn = std::make_shared<CPDFObject>(&form.document);
        drawn->SetValue(NewDictionary(&form.document));
        CastToDictionary(drawn->GetValue())->SetName("/Subtype", "/Form");
        drawn->SetStream(reinterpret_cast<const unsigned char*>("% drawn anew\n"), 13);
        form.Field("old")->SetNormalAppearance(NewReferenceTo(&form.document, form.document.AddObject(drawn)));
        if (kind[0] == 's') form.document.WriteToFile(folder / "copy.pdf");
        AppendChangedFields(path, form.document);

        const std::string updated = ScratchFolder::Read(path);
        EXPECT_EQ(updated.compare(0, bytes.size(), bytes), 0);
        EXPECT_EQ(QpdfCheck(path), "");
        EXPECT_NE(QpdfCatalog(path).find("/Pages 2 0 R"), std::string::npos) << QpdfCatalog(path);
        // Each widget under the file's number.
        EXPECT_EQ(QpdfFieldStates(path), (std::map<std::string, std::string>{{"check@5 0 R", "/Yes /Yes"},
                                                                             {"needappearances", "true"},
                                                                             {"old@11 0 R", "u:New value "},
                                                                             {"radio@9 0 R", "/B /Off"},
                                                                             {"radio@10 0 R", "/B /B"},
                                                                             {"text@" + text, "u:Hello Update "}}));
        const std::string shown = OutputOf("pdftotext " + ShellQuoted(path) + " - 2>&1");
        EXPECT_NE(shown.find("Hello Update"), std::string::npos) << shown;
        EXPECT_NE(shown.find("New value"), std::string::npos) << shown;
        const std::string appearance = QpdfFieldEntries(path, "/AP")["old"];
        const long normal = NumberAfter(appearance, "/N:");
        EXPECT_EQ(OutputOf("qpdf --show-object=" + std::to_string(normal) + " --filtered-stream-data " +
                           ShellQuoted(path) + " 2>&1"),
                  "% drawn anew\n")
            << appearance;
    }

    // Choice fields of every kind and a signature field.
    const std::string path = folder.Write("choice.pdf", ChoiceFormFile());
    ReadForm form(path);
    form.Field("list")->SetValue(ChoiceValue(&form.document, {"cherry"}, false));
    form.Field("multi")->SetValue(ChoiceValue(&form.document, {"e2"}, true));
    form.Field("parent")->SetValue(ChoiceValue(&form.document, {"r"}, false));
    form.Field("combo")->SetValue(ChoiceValue(&form.document, {"c2"}, false));
    CPDFDictionary* signature = nullptr;
    PDFValuePtr signed_ = form.document.AddObject(NewIndirectObjectWithDictionary(&form.document, &signature));
    signature->SetName("/Type", "/Sig");
    signature->Set("/Contents", NewString(&form.document, std::string(8, '\0'), true));
    form.Field("sign")->SetValue(NewReferenceTo(&form.document, signed_));
    AppendChangedFields(path, form.document);
    EXPECT_EQ(QpdfCheck(path), "");
    std::map<std::string, std::string> indices = QpdfFieldEntries(path, "/I");
    EXPECT_EQ(indices["list"], "[2]");
    EXPECT_EQ(indices["multi"], "[1]");
    EXPECT_EQ(indices["parent"], "[2]");
    EXPECT_EQ(indices["combo"], "[1]");
    const RenderedPage page(folder, path, 1);
    EXPECT_EQ(SelectedItems(page, 130, 10), "..#");
    EXPECT_EQ(SelectedItems(page, 280, 10), ".#.");
    EXPECT_EQ(SelectedItems(page, 280, 110), "..#");
    const std::string value = QpdfFieldEntries(path, "/V")["sign"];
    EXPECT_NE(QpdfObject(path, std::to_string(std::atol(value.c_str()))).find("/Type /Sig"), std::string::npos)
        << value;
}

namespace {

// A signed hybrid form: a signature field (4) whose value (5) covers bytes of the
// file and whose widget is its kid (10, without a type of its own), a text field
// (6), a signature field not signed (7), and XFA data (9) beside the fields.
// Without signed, field 4 has no value either.
std::string SignedFormFile(bool isSigned) {
    const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R /F 4";
    return BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 7 0 R] /SigFlags 3 /XFA [(datasets) 9 0 "
         "R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 8 0 R >> >> >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [10 0 R 6 0 R 7 0 R] >>",
         std::string("<< /FT /Sig /T (Signature1)") + (isSigned ? " /V 5 0 R" : "") + " /Kids [10 0 R] >>",
         "<< /Type /Sig /ByteRange [0 100 300 50] /Contents <00112233> >>",
         "<< /FT /Tx /T (name) /V (old) /Rect [10 150 290 180]" + widget + " >>",
         "<< /FT /Sig /T (Empty) /Rect [10 50 100 80]" + widget + " >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         StreamBody("<xfa:datasets><name>old</name></xfa:datasets>"),
         "<< /Parent 4 0 R /Rect [10 100 100 130]" + widget + " >>"});
}

const char kSignatureWarning[] =
    "The document is signed: saved whole, it is no longer covered by its signature, which viewers then report as "
    "invalid (an incremental update keeps a signature valid)";

}  // namespace

// A whole save of a signed document warns that its signature no longer covers
// it (the signature is kept byte for byte); an incremental update and a file
// without a signature value give no warning. A value set removes the form's XFA
// data, which viewers that prefer it would show with the old values; reading
// keeps it.
TEST(PdfForm, SignedAndHybridForms) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    ScratchFolder folder;
    const std::string signedFile = folder.Write("signed.pdf", SignedFormFile(true));
    const std::string unsignedFile = folder.Write("unsigned.pdf", SignedFormFile(false));
    const std::string saved = folder / "saved.pdf";
    // The whole save's warnings, and whether the saved form keeps its XFA data.
    auto form = [&](const std::string& catalog) {
        const size_t at = catalog.find("/AcroForm");
        return at == std::string::npos ? std::string("no form")
                                       : catalog.find("/XFA", at) == std::string::npos ? "no XFA" : "XFA";
    };
    const struct {
        const char* name;
        const std::string& file;
        bool readForm;
        bool setValue;
        std::vector<std::string> warnings;
        const char* xfa;
    } cases[] = {
        {"signed, read", signedFile, false, false, {kSignatureWarning}, "XFA"},
        {"signed, form read", signedFile, true, false, {kSignatureWarning}, "XFA"},
        {"signed, value set", signedFile, true, true, {kSignatureWarning}, "no XFA"},
        {"not signed, value set", unsignedFile, true, true, {}, "no XFA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QOR::CDataSource source;
        source.OpenFile(c.file.c_str());
        CPDFDocument document;
        document.SetDataSource(&source);
        document.SetReadAcroForm(c.readForm ? 1 : 0);
        document.Parse();
        if (c.setValue) document.GetField(1)->SetValue(NewString(&document, "new", false));
        document.WriteToFile(saved);
        EXPECT_EQ(document.GetSaveWarnings(), c.warnings);
        EXPECT_EQ(QpdfCheck(saved), "");
        EXPECT_EQ(form(QpdfCatalog(saved)), c.xfa);
        if (c.file == signedFile) {
            // The signature as it was: its byte range now names other bytes.
            const std::string value = QpdfFieldEntries(saved, "/V")["Signature1"];
            EXPECT_NE(QpdfObject(saved, std::to_string(std::atol(value.c_str())))
                          .find("/ByteRange [ 0 100 300 50 ] /Contents <00112233>"),
                      std::string::npos)
                << value;
        }
    }

    // An update made of the changed fields keeps the signed bytes and drops the
    // XFA data too.
    const std::string updated = folder.Write("updated.pdf", SignedFormFile(true));
    {
        ReadForm read(updated);
        read.document.GetField(1)->SetValue(NewString(&read.document, "new", false));
        AppendChangedFields(updated, read.document);
    }
    EXPECT_EQ(QpdfCheck(updated), "");
    EXPECT_EQ(ScratchFolder::Read(updated).compare(0, SignedFormFile(true).size(), SignedFormFile(true)), 0);
    EXPECT_EQ(form(QpdfCatalog(updated)), "no XFA");
    EXPECT_EQ(QpdfFieldEntries(updated, "/V")["name"], "u:new");

    // The document object: a whole save warns in its log, an append to a signed
    // file does not and keeps the file's bytes.
    QOR::Factories f;
    const std::string log = folder / "log.txt";
    QOR::CQORPtr<QOR::IQORPdfDocumentSp> document = f.Load(signedFile);
    document->SetLogFile(log);
    document->SaveToFile(saved);
    EXPECT_NE(ScratchFolder::Read(log).find(kSignatureWarning), std::string::npos);
    const std::string target = folder.Write("target.pdf", SignedFormFile(true));
    QOR::CQORPtr<QOR::IQORPdfDocumentSp> pages = f.Load(unsignedFile);
    pages->SetLogFile(log);
    std::ofstream(log, std::ios::trunc).close();
    pages->AppendDocumentToFile(target, pages->GetObject().Get());
    EXPECT_EQ(ScratchFolder::Read(log), "");
    EXPECT_EQ(ScratchFolder::Read(target).compare(0, SignedFormFile(true).size(), SignedFormFile(true)), 0);
    EXPECT_EQ(QpdfPages(target), 2);
}
