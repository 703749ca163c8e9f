// Form fields read from files made here, set, written and read back by qpdf.

#include <string>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_form.h"
#include "pdf/pdf_scalars.h"
#include "pdf/tests/pdf_file_fixtures.h"

using namespace QORPDF;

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

}  // namespace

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
    // A field dictionary without /AP gets an empty one.
    ASSERT_TRUE(name->GetAppearance());
    EXPECT_EQ(name->GetDictionary()->GetDictionary("/AP", true)->GetCount(), 0);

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
    // A tree of kids deeper than the bound is refused, not followed.
    std::vector<std::string> chain;
    for (int i = 0; i < 200; ++i) chain.push_back("<< /FT /Tx /Kids [" + std::to_string(5 + i) + " 0 R] >>");
    chain.push_back("<< >>");
    ParsedPdf deep(FormFile(chain, 1));
    deep.document.SetReadAcroForm(1);
    EXPECT_EQ(deep.Parse(), "Can't parse PDF file! Form field tree is too deep");
    // Without the flag, or without a form, no form is read.
    ParsedPdf off(FormFile(kFields, 4));
    EXPECT_EQ(off.Parse(), "");
    EXPECT_EQ(off.document.GetFieldCount(), 0);
    ParsedPdf none(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    none.document.SetReadAcroForm(1);
    EXPECT_EQ(none.Parse(), "");
    EXPECT_FALSE(none.document.GetForm());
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
    int32_t streetNumber = street->GetDictionary()->GetParent()->GetObjectNumber();
    int32_t addressNumber = address->GetDictionary()->GetParent()->GetObjectNumber();
    size_t streetAt = bytes.find(std::to_string(streetNumber) + " 0 obj");
    size_t addressAt = bytes.find(std::to_string(addressNumber) + " 0 obj");
    ASSERT_NE(streetAt, std::string::npos) << bytes;
    EXPECT_LT(streetAt, addressAt);
    EXPECT_EQ(table.GetEntryOffset(streetNumber), static_cast<int32_t>(streetAt));
    EXPECT_NE(bytes.find("/V (here)"), std::string::npos) << bytes;
    CPDFAcroText loose(0, PDFFieldPtr());
    loose.SetChanged(true);
    EXPECT_EQ(MessageOf([&] { WriteChangedFields(out, std::make_shared<CPDFAcroText>(loose), table); }),
              "AcroForm does not have any dict asociated");
}
