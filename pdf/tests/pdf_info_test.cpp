/*
 * Tests the document information record and the collector that picks objects by their /Type. The
 * record tests set fields on a fresh CPDFDocument and compare the getters, the refusal messages
 * and the exact bytes of the object built from the record. The collector test fills one document
 * with typed, untyped and removed objects, then runs one collection after another into the same
 * map, so each result also shows that the one before is gone. Expected keys come from the objects'
 * transfer keys, not from fixed text.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_info.h"
#include "pdf/pdf_object.h"
#include "pdf/tests/pdf_test_support.h"

using namespace QORPDF;

namespace {

// Stricter than the record's own setters: exactly "D:" and fourteen digits, 16 characters in all.
// "D:2024010203040Z" fails here although SetCreationDate takes it.
bool IsPdfDate(const std::string& date) {
    if (date.size() != 16 || date.compare(0, 2, "D:") != 0) return false;
    for (size_t i = 2; i < date.size(); ++i) {
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // above 0x7F can have.
        if (!std::isdigit(static_cast<unsigned char>(date[i]))) return false;
    }
    return true;
}

}  // namespace

TEST(PdfInfoRecord, Defaults) {
    CPDFDocument d;
    CPDFInfoRecord& info = d.GetInfoRecord();
    EXPECT_EQ(info.GetVersion(), "1.4");
    EXPECT_EQ(info.GetCreator(), "QORImage Version 5.0");
    EXPECT_TRUE(IsPdfDate(info.GetCreationDate())) << info.GetCreationDate();
    // A new record gives both dates the same text; DateCheckTable relies on this when it compares
    // both with one saved value.
    EXPECT_EQ(info.GetModificationDate(), info.GetCreationDate());
    EXPECT_TRUE(IsPdfDate(MakePdfDate()));
    for (const std::string& empty : {info.GetTitle(), info.GetProducer(), info.GetSpareText(), info.GetAuthor(),
                                     info.GetSubject(), info.GetKeywords()}) {
        EXPECT_EQ(empty, "");
    }
}

// Length and prefix decide: fourteen characters get "D:" put in front, sixteen with "D:" or "d:"
// are stored as given, and the 23 characters of a date with a time zone are refused.
TEST(PdfInfoRecord, DateCheckTable) {
    const char* kMessage = "Invalid PDF date string. A date value has the format 'D:yyyymmddHHMMSS'!";
    const struct {
        const char* given;
        const char* stored;  // null: refused, the old date stays
    } cases[] = {
        {"20240102030405", "D:20240102030405"},
        {"D:20240102030405", "D:20240102030405"},
        {"d:20240102030405", "d:20240102030405"},
        {"D:2024010203040Z", "D:2024010203040Z"},  // the digits are not examined
        {"D:20240102030405+01'00'", nullptr},
        {"2024", nullptr},
        {"", nullptr},
        {"D:", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh document for each row, so a date stored by one row cannot pass for the untouched
        // date of the next.
        CPDFDocument d;
        CPDFInfoRecord& info = d.GetInfoRecord();
        std::string before = info.GetCreationDate();
        if (c.stored) {
            info.SetCreationDate(c.given);
            info.SetModificationDate(c.given);
            EXPECT_EQ(info.GetCreationDate(), c.stored) << c.given;
            EXPECT_EQ(info.GetModificationDate(), c.stored) << c.given;
        } else {
            EXPECT_EQ(MessageOf([&] { info.SetCreationDate(c.given); }), kMessage) << c.given;
            EXPECT_EQ(MessageOf([&] { info.SetModificationDate(c.given); }), kMessage) << c.given;
            // Refusal must leave the record as it was, so the check comes after the exception has
            // been caught.
            EXPECT_EQ(info.GetCreationDate(), before);
            EXPECT_EQ(info.GetModificationDate(), before);
        }
    }
}

TEST(PdfInfoRecord, InfoObjectBytes) {
    CPDFDocument d;
    CPDFInfoRecord& info = d.GetInfoRecord();
    info.SetCreationDate("20240102030405");
    info.SetModificationDate("20250607080910");
    // The object is numbered 0 because it has not been added to the document, and the fields that
    // are still empty get no entry.
    EXPECT_EQ(WrittenBytes(info.MakeInfoObject()),
              "0 0 obj\r\n<<\r\n/Creator (QORImage Version 5.0)\r\n/ModDate (D:20250607080910)\r\n"
              "/CreationDate (D:20240102030405)>>\r\nendobj\r\n");
    EXPECT_EQ(d.GetObjectKeys().size(), 0u);  // made, not registered

    // Backslash and parentheses come out as octal escapes, so "(1)" is written \0501\051; the byte
    // 0xE9 of the author becomes \351.
    info.SetTitle("C:\\pics (1)");
    info.SetProducer("P");
    info.SetAuthor("A\xE9");
    info.SetSubject("S");
    info.SetKeywords("K");
    // The spare text and the version are set to show that neither reaches the written dictionary.
    info.SetSpareText("never written");
    info.SetVersion("1.7");
    PDFValuePtr object = info.AddInfoObject();
    // The number is 1 since MakeInfoObject above used none up.
    EXPECT_EQ(object->GetObjectNumber(), 1);
    EXPECT_EQ(d.FindObjectOf(1, &d), object);
    EXPECT_EQ(WrittenBytes(object),
              "1 0 obj\r\n<<\r\n/Creator (QORImage Version 5.0)\r\n/Title (C:\\134pics \\0501\\051)\r\n"
              "/Producer (P)\r\n/Author (A\\351)\r\n/Subject (S)\r\n/Keywords (K)\r\n"
              "/ModDate (D:20250607080910)\r\n/CreationDate (D:20240102030405)>>\r\nendobj\r\n");
}

TEST(PdfStructureCollector, FindsObjectsByType) {
    CPDFDocument d;
    auto add = [&](const char* type) {
        CPDFDictionary* dictionary = nullptr;
        PDFValuePtr object = NewIndirectObjectWithDictionary(&d, &dictionary);
        if (type) dictionary->SetName("/Type", type);
        return d.AddObject(object);
    };
    PDFValuePtr root = add("/Pages");
    // Lower case on purpose: this node is expected among the /Pages results, so the type is
    // compared without regard to case.
    PDFValuePtr node = add("/pages");
    PDFValuePtr page = add("/Page");
    PDFValuePtr catalog = add("/Catalog");
    PDFValuePtr font = add("/Font");
    PDFValuePtr annotation = add("/Annot");
    PDFValuePtr info = add("/Info");
    add(nullptr);
    d.AddObject(NewName(&d, "/Pages"));  // a name, no dictionary
    d.GetInfoRecord().AddInfoObject();   // no /Type
    // A /Type given through a reference counts with the object's content.
    CPDFDictionary* viaReference = nullptr;
    PDFValuePtr pagesByReference = NewIndirectObjectWithDictionary(&d, &viaReference);
    PDFValuePtr typeName = d.AddObject(NewName(&d, "/Pages"));
    viaReference->SetReference("/Type", typeName->GetObjectNumber(), 0);
    d.AddObject(pagesByReference);
    // Added and removed at once, so it must not turn up in a result; viaReference is only reused
    // to receive the pointer.
    d.RemoveObject(d.AddObject(NewIndirectObjectWithDictionary(&d, &viaReference))->GetObjectNumber());

    // Sorted on both sides, so the test does not depend on the order in which the collector fills
    // the map.
    auto keysOf = [](CPDFObjectMap& map) {
        std::vector<std::string> keys;
        for (const PDFValuePtr& value : map.GetValues()) keys.push_back(value->GetTransferKey());
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    auto sorted = [](std::vector<std::string> keys) {
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    CPDFObjectMap found(100);
    found.Set(CPDFObjectKey(999, d.GetOwnSourceKey()), NewInteger(&d, 1));  // emptied first
    CPDFStructureCollector& collector = d.GetStructureCollector();
    collector.CollectPagesNodes(found);
    EXPECT_EQ(keysOf(found),
              sorted({root->GetTransferKey(), node->GetTransferKey(), pagesByReference->GetTransferKey()}));
    EXPECT_EQ(found.IndexOf(root->GetTransferKey()) >= 0, true);
    collector.CollectPageObjects(found);
    EXPECT_EQ(keysOf(found), sorted({page->GetTransferKey()}));
    collector.CollectCatalogs(found);
    EXPECT_EQ(keysOf(found), sorted({catalog->GetTransferKey()}));
    collector.CollectFonts(found);
    EXPECT_EQ(keysOf(found), sorted({font->GetTransferKey()}));
    collector.CollectAnnotations(found);
    EXPECT_EQ(keysOf(found), sorted({annotation->GetTransferKey()}));
    collector.CollectInfos(found);
    EXPECT_EQ(keysOf(found), sorted({info->GetTransferKey()}));
}
