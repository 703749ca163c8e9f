/*
 * Checks the table that maps image format numbers and extensions to load and save providers. Each
 * registry starts with 20 built-in entries; the tests then add single entries or register a whole
 * external list, and read the result back through lookups by format or by extension. The second
 * argument of a lookup decides what a miss does: 1 raises an exception, 0 returns an empty
 * provider of format 0. The filter libraries are made-up addresses, so a test may compare them but
 * must not cause a call through them.
 */
#include "image/format_registry.h"

#include <gtest/gtest.h>

#include "image/import_export_filter_dlls.h"
#include "image/qor_img.h"
#include "image/tests/image_test_support.h"

using namespace QOR;

namespace {

// Stands in for a bound filter library; the registry only keeps its address.
CImportExportFilterDll* FakeDll(int n) { return reinterpret_cast<CImportExportFilterDll*>(static_cast<intptr_t>(0x1000 * n)); }

}  // namespace

TEST(FormatRegistry, BuiltInRows) {
    struct Row {
        qorImgFormat format;
        // The keys sit in one string with a semicolon before and after each, which
        // GetExtensionList splits: ";JPEG;JPG;" gives JPEG and JPG.
        const char* extensions;
        // In these rows 2 stands with a null load provider, so no filter library is involved, and
        // 0 is the value the empty provider also reports, as for loading PDF or saving ICO.
        int load;
        int save;
    } rows[] = {
        {1, ";BMP;", 2, 2},   {3, ";PCX;", 2, 2},  {4, ";JPEG;JPG;", 2, 2}, {5, ";TIF;TIFF;", 2, 2},
        {6, ";PNG;", 2, 2},   {7, ";TGA;", 2, 2},  {8, ";ICO;", 2, 0},      {9, ";CUR;", 2, 0},
        {10, ";PSD;", 2, 2},  {11, ";PDF;", 0, 2}, {12, ";PBM;", 2, 2},     {13, ";PGM;", 2, 2},
        {14, ";PPM;", 2, 2},  {15, ";GIF;", 2, 2}, {16, ";WBMP;", 2, 2},    {17, ";DCX;", 2, 2},
        {18, ";FAX;", 2, 2},  {92, ";PICT;PCT;", 2, 0}, {93, ";WMF;EMF;", 2, 2}, {94, ";JBIG;JBG;BIE;", 2, 2},
    };
    CFileFormatProviders registry;
    EXPECT_EQ(registry.GetProviders().size(), 20u);
    for (const Row& row : rows) {
        // The 1 makes a missing format raise here, so p is used below without a check.
        CFileFormatProvider* p = registry.GetProviderByFormat(row.format, 1);
        EXPECT_EQ(p->GetFormat(), row.format);
        EXPECT_STREQ(p->GetExtensions().GetText(), row.extensions);
        EXPECT_EQ(p->GetLoadMode(), row.load) << row.format;
        EXPECT_EQ(p->GetSaveMode(), row.save) << row.format;
        EXPECT_EQ(p->GetLoadProvider(), nullptr);
    }
    EXPECT_EQ(registry.GetProviderByFormat(4, 0)->GetExtensionList(), (std::vector<std::string>{"JPEG", "JPG"}));
    // The built-in order of registration.
    std::vector<qorImgFormat> order;
    for (const auto& p : registry.GetProviders()) order.push_back(p->GetFormat());
    // The list keeps its own order and is not sorted by number: 9 comes second and 8 sixth. The
    // rows above are sorted, so they cannot serve as the expected order.
    EXPECT_EQ(order, (std::vector<qorImgFormat>{1, 9, 17, 18, 15, 8, 4, 12, 3, 11, 13, 6, 14, 10, 7, 5, 16, 92, 93, 94}));
}

TEST(FormatRegistry, LookupsAndTheEmptyProvider) {
    CFileFormatProviders registry;
    struct Case {
        const char* extension;
        // 0 means that the lookup ended at the empty provider. Keys match by exact case: JPG finds
        // 4 while jpg finds nothing.
        qorImgFormat format;
    } cases[] = {{"JPG", 4}, {"JPEG", 4}, {"TIF", 5}, {"TIFF", 5}, {"PCT", 92}, {"EMF", 93}, {"BIE", 94},
                 {"jpg", 0}, {"XYZ", 0},  {"", 0},    {"DIB", 0}};
    for (const Case& c : cases) EXPECT_EQ(registry.GetProviderByExtension(c.extension, 0)->GetFormat(), c.format) << c.extension;

    // A miss with 0 still returns an object whose modes and extension list can be read, so the
    // caller needs no null check.
    CFileFormatProvider* empty = registry.GetProviderByFormat(qorImgFormatDib, 0);
    EXPECT_EQ(empty->GetFormat(), 0);
    EXPECT_EQ(empty->GetLoadMode(), 0);
    EXPECT_EQ(empty->GetSaveMode(), 0);
    EXPECT_TRUE(empty->GetExtensionList().empty());
    // The same kind of miss with 1 raises, and the message carries the key that was asked for.
    EXPECT_EQ(MessageOf([&] { registry.GetProviderByFormat(2, 1); }), "Provider for format '2' not found!");
    EXPECT_EQ(MessageOf([&] { registry.GetProviderByExtension("XYZ", 1); }),
              "Provider for file extension 'XYZ' not found!");
}

TEST(FormatRegistry, AddingAKnownFormatMergesOnlyItsModes) {
    CFileFormatProviders registry;
    // Format 8 exists already, so the new entry is merged by side. Its load mode is 0, so load
    // mode 2 and the null loader stay although a library is passed; its save mode 4 replaces 0 and
    // brings FakeDll(2) along. Its extensions are dropped.
    registry.AddOwned(new CFileFormatProvider(8, ";ICON;ICO2;", 0, FakeDll(1), 4, FakeDll(2)));
    CFileFormatProvider* ico = registry.GetProviderByFormat(8, 1);
    EXPECT_EQ(ico->GetLoadMode(), 2);
    EXPECT_EQ(ico->GetLoadProvider(), nullptr);
    EXPECT_EQ(ico->GetSaveMode(), 4);
    EXPECT_EQ(ico->GetSaveProvider(), FakeDll(2));
    EXPECT_STREQ(ico->GetExtensions().GetText(), ";ICO;");
    EXPECT_EQ(registry.GetProviderByExtension("ICON", 0)->GetFormat(), 0);
    EXPECT_EQ(registry.GetProviders().size(), 20u);

    // Both numbers are refused before any key is entered, which is why BAD still finds nothing
    // afterwards.
    for (qorImgFormat bad : {0, 255}) {
        EXPECT_EQ(MessageOf([&] { registry.AddOwned(new CFileFormatProvider(bad, ";BAD;", 4, 4)); }),
                  "Invalid imageformat for provider!");
    }
    EXPECT_EQ(registry.GetProviderByExtension("BAD", 0)->GetFormat(), 0);

    // A new format takes the keys it names, also from another format.
    registry.AddOwned(new CFileFormatProvider(101, ";JP2;JPG;", 4, FakeDll(1), 4, FakeDll(1)));
    // Keys move one by one: 101 names JPG but not JPEG, so format 4 loses the first and keeps the
    // second.
    EXPECT_EQ(registry.GetProviderByExtension("JP2", 0)->GetFormat(), 101);
    EXPECT_EQ(registry.GetProviderByExtension("JPG", 0)->GetFormat(), 101);
    EXPECT_EQ(registry.GetProviderByExtension("JPEG", 0)->GetFormat(), 4);
}

TEST(FormatRegistry, ExternalListChangesTheBuiltInEntries) {
    CFileFormatProviders registry;
    registry.RegisterExternalFormats(FakeDll(1));
    // 20 built-in + 72 rows, less the rows merged into an entry: 11, 92 and the second 89.
    EXPECT_EQ(registry.GetProviders().size(), 20u + 72u - 3u);
    // A row for a known format changes only the sides it supplies. 11 gains load mode 3 with the
    // library and keeps save mode 2 without one; 92 is the reverse. 4 stays as built in.
    struct Case {
        qorImgFormat format;
        int load;
        CImportExportFilterDll* loader;
        int save;
        CImportExportFilterDll* saver;
    } cases[] = {
        {11, 3, FakeDll(1), 2, nullptr},       {92, 2, nullptr, 3, FakeDll(1)}, {2, 3, FakeDll(1), 3, FakeDll(1)},
        {32, 0, nullptr, 3, FakeDll(1)},       {19, 3, FakeDll(1), 0, nullptr}, {89, 3, FakeDll(1), 3, FakeDll(1)},
        {4, 2, nullptr, 2, nullptr},
    };
    for (const Case& c : cases) {
        CFileFormatProvider* p = registry.GetProviderByFormat(c.format, 1);
        EXPECT_EQ(p->GetLoadMode(), c.load) << c.format;
        EXPECT_EQ(p->GetLoadProvider(), c.loader) << c.format;
        EXPECT_EQ(p->GetSaveMode(), c.save) << c.format;
        EXPECT_EQ(p->GetSaveProvider(), c.saver) << c.format;
    }
    struct Key {
        const char* extension;
        // A new format takes over a shared key here too: EMF moves from 93 to 28 while WMF stays
        // with 93. 0 marks keys that find nothing even with the list registered.
        qorImgFormat format;
    } keys[] = {{"EMF", 28}, {"WMF", 93}, {"M2V", 51}, {"MPG", 50}, {"XCF", 89}, {"XPM", 0}, {"PM", 0},
                {"DIB", 2},  {"RAS", 78}, {"PDF", 11}, {"PCT", 92}, {"CMYKA", 24}};
    for (const Key& k : keys) EXPECT_EQ(registry.GetProviderByExtension(k.extension, 0)->GetFormat(), k.format) << k.extension;
    for (qorImgFormat unused : {43, 44, 46, 63, 86}) EXPECT_EQ(registry.GetProviderByFormat(unused, 0)->GetFormat(), 0);

    // A second library with the list becomes the provider of every listed side.
    registry.RegisterExternalFormats(FakeDll(2));
    // The count stays at 20 + 72 - 3 = 89 because each row now meets an entry of its own format
    // and merges into it.
    EXPECT_EQ(registry.GetProviders().size(), 89u);
    EXPECT_EQ(registry.GetProviderByFormat(11, 1)->GetLoadProvider(), FakeDll(2));
    EXPECT_EQ(registry.GetProviderByFormat(11, 1)->GetSaveMode(), 2);
    EXPECT_EQ(registry.GetProviderByFormat(21, 1)->GetSaveProvider(), FakeDll(2));
}

TEST(FormatRegistry, ImageMakesItsRegistryOnceAndLibrariesOutsideItsListLoadNothing) {
    CQORImg image;
    CFileFormatProviders* registry = image.GetFileFormatProviders();
    // Repeated calls must give the same registry; otherwise the formats registered through this
    // pointer would be unknown to the load and the save below.
    EXPECT_EQ(image.GetFileFormatProviders(), registry);
    registry->RegisterExternalFormats(FakeDll(1));
    std::string bytes = "anything";
    // The provider names a library the image's list does not hold: it is never
    // called, and the load or save fails with the list's (empty) error text.
    EXPECT_EQ(MessageOf([&] { image.LoadFromMemory(bytes.data(), 8, 19); }), "Error loading the file!; ");
    // Gives the save some pixels, so that an empty image is ruled out as the cause of the failure.
    image.Create(2, 2, 24);
    image.SetApplyFormatDefaults(0);
    char block[64];
    EXPECT_EQ(MessageOf([&] { image.SaveToMemory(block, 64, 21, nullptr); }), "Error saving to memory!; ");
}
