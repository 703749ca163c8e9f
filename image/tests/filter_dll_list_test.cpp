#include "image/import_export_filter_dlls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "image/qor_img.h"
#include "image/tests/image_test_support.h"

using namespace QOR;

namespace {

int Claims(const void*, int size, char*) { return size == 3; }
// A library without formats of its own naming what it recognised.
int ClaimsAsPng(const void*, int, char* named) {
    strcpy(named, "png");
    return 1;
}
int ClaimsAsUnknown(const void*, int, char* named) {
    strcpy(named, "PAM");
    return 1;
}
int Refuses(const void*, int, char* error) {
    memset(error, 'r', kFilterErrorBufferSize);  // a text without an end
    return 0;
}

IProgressNotification* g_Notified = nullptr;
int Notify(IProgressNotification* sink) {
    g_Notified = sink;
    return 1;
}

int g_SettingsExport = 0;

std::unique_ptr<CImportExportFilterDll> MakeDll(int position, bool jpeg2000, bool jbig2) {
    auto dll = std::make_unique<CImportExportFilterDll>(position, "");
    dll->GetExports().jpeg2000Settings = jpeg2000 ? &g_SettingsExport : nullptr;
    dll->GetExports().jbig2Settings = jbig2 ? &g_SettingsExport : nullptr;
    return dll;
}

}  // namespace

TEST(FilterDllList, EmptyListAnswersNone) {
    CQORImg image;
    CImportExportFilterDlls& list = image.GetImportExportFilterDlls();
    qorImgFormat format = 7;
    EXPECT_EQ(list.IsFileFormatFromFile("x.jp2", &format), 0);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(list.GetJpeg2000DllId(), -1);
    EXPECT_EQ(list.GetJbig2DllId(), -1);
    EXPECT_EQ(list.Contains(nullptr), 0);
}

TEST(FilterDllList, SettingsLibrariesAreFoundInListOrder) {
    CQORImg image;
    CImportExportFilterDlls& list = image.GetImportExportFilterDlls();
    list.Append(MakeDll(1, false, true));
    list.Append(MakeDll(2, true, false));
    list.Append(MakeDll(3, true, true));
    EXPECT_EQ(list.GetJpeg2000DllId(), 102);
    EXPECT_EQ(list.GetJbig2DllId(), 101);
}

TEST(FilterDllList, MemoryDetectionAsksEachLibraryWithTheSink) {
    RecordingSink sink;
    CQORImg image(&sink);
    auto refusing = MakeDll(1, false, false);
    refusing->GetExports().isFileFormatFromMem = &Refuses;
    CImportExportFilterDll* first = refusing.get();
    auto claiming = MakeDll(2, false, false);
    claiming->GetExports().isFileFormatFromMem = &Claims;
    claiming->GetExports().setNotification = &Notify;
    image.GetFileFormatProviders()->AddOwned(
        new CFileFormatProvider(102, ";ABC;", kProviderFilterOwn, claiming.get(), kProviderFilterOwn, claiming.get()));
    image.GetImportExportFilterDlls().Append(std::move(refusing));
    image.GetImportExportFilterDlls().Append(std::move(claiming));

    qorImgFormat format = 0;
    image.DetectFileFormatOfMemory("abc", 3, &format);
    EXPECT_EQ(format, 102);
    EXPECT_EQ(g_Notified, &sink);
    // The refusing library's unterminated text is kept up to its buffer's last byte.
    EXPECT_EQ(first->GetErrorText().GetLength(), kFilterErrorBufferSize - 1);
    EXPECT_EQ(image.GetImportExportFilterDlls().Contains(first), 1);
}

// A claim under an id the image has no provider for would end every load in "No
// format provider found.": such a library (the Magick option's serves the external
// list, not its own id) answers the format it named, or is passed over.
TEST(FilterDllList, LibrariesWithoutAProviderAnswerTheFormatTheyNameOrArePassedOver) {
    CQORImg image;
    CImportExportFilterDlls& list = image.GetImportExportFilterDlls();
    auto unknown = MakeDll(1, false, false);
    unknown->GetExports().isFileFormatFromMem = &ClaimsAsUnknown;
    auto silent = MakeDll(2, false, false);
    silent->GetExports().isFileFormatFromMem = &Claims;
    auto naming = MakeDll(3, false, false);
    naming->GetExports().isFileFormatFromMem = &ClaimsAsPng;
    list.Append(std::move(unknown));
    list.Append(std::move(silent));
    list.Append(std::move(naming));
    qorImgFormat format = 0;
    EXPECT_EQ(list.IsFileFormatFromMem(&image, "abc", 3, &format), 1);
    EXPECT_EQ(format, 6);

    // None left that names a format with a provider: the content probes decide.
    CQORImg other;
    auto onlySilent = MakeDll(1, false, false);
    onlySilent->GetExports().isFileFormatFromMem = &Claims;
    other.GetImportExportFilterDlls().Append(std::move(onlySilent));
    EXPECT_EQ(other.GetImportExportFilterDlls().IsFileFormatFromMem(&other, "abc", 3, &format), 0);
    EXPECT_EQ(format, 0);
}

TEST(FilterDllList, ClearDropsTheLinkToLibraryProperties) {
    CQORImg image;
    image.GetImportExportFilterDlls().Append(MakeDll(1, false, false));
    CNameVariantPairs libraryProperties(10);
    image.SetDllImageProperties(&libraryProperties);
    image.GetImportExportFilterDlls().Clear();
    EXPECT_EQ(image.GetDllImageProperties(), nullptr);
    EXPECT_EQ(image.GetImportExportFilterDlls().GetCount(), 0);
}
