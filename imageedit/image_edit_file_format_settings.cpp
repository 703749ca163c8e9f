/*
 * Gives callers one place to read and change the format settings that the owner's image keeps. The
 * object stores nothing but the owner pointer, so values set here are the ones the image itself
 * uses, and a change made directly on the image shows up in the next getter. Most methods forward
 * one value; the grouped setters build a block or update part of one before handing it over.
 * ApplyPdfDefaults goes further, picking a set of values from the picture's depth and the filter
 * libraries that are bound. The owner must outlive this object.
 */
#include "imageedit/image_edit_file_format_settings.h"

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"

namespace QOR {

int CQORImageEditFileFormatSettings::GetApplyFormatDefaults() { return owner_->GetImage().GetApplyFormatDefaults(); }
void CQORImageEditFileFormatSettings::SetApplyFormatDefaults(int value) {
    owner_->GetImage().SetApplyFormatDefaults(value);
}
void CQORImageEditFileFormatSettings::ApplyFormatDefaults(int format) { owner_->GetImage().ApplyFormatDefaults(format); }
int CQORImageEditFileFormatSettings::GetJpegQuality() { return owner_->GetImage().GetJpegQuality(); }
void CQORImageEditFileFormatSettings::SetJpegQuality(int value) { owner_->GetImage().SetJpegQuality(value); }
int CQORImageEditFileFormatSettings::GetJpegProgressive() { return owner_->GetImage().GetJpegProgressive(); }
void CQORImageEditFileFormatSettings::SetJpegProgressive(int value) { owner_->GetImage().SetJpegProgressive(value); }
int CQORImageEditFileFormatSettings::GetJpegGrayscale() { return owner_->GetImage().GetJpegGrayscale(); }
void CQORImageEditFileFormatSettings::SetJpegGrayscale(int value) { owner_->GetImage().SetJpegGrayscale(value); }
int CQORImageEditFileFormatSettings::GetBmpRle() { return owner_->GetImage().GetBmpRleCompression(); }
void CQORImageEditFileFormatSettings::SetBmpRle(int value) { owner_->GetImage().SetBmpRleCompression(value); }
int CQORImageEditFileFormatSettings::GetTiffCompression() { return owner_->GetImage().GetTiffCompression(); }
void CQORImageEditFileFormatSettings::SetTiffCompression(int value) { owner_->GetImage().SetTiffCompression(value); }
int CQORImageEditFileFormatSettings::GetTiffPredictor() { return owner_->GetImage().GetTiffPredictor(); }
void CQORImageEditFileFormatSettings::SetTiffPredictor(int value) { owner_->GetImage().SetTiffPredictor(value); }
// T4 options and Group 3 options are two names for the same TIFF field, so this pair maps to the
// image's Group3 accessors.
int CQORImageEditFileFormatSettings::GetTiffT4Options() { return owner_->GetImage().GetTiffGroup3Options(); }
void CQORImageEditFileFormatSettings::SetTiffT4Options(int value) { owner_->GetImage().SetTiffGroup3Options(value); }
// As with T4, the TIFF field T6 options is also known as Group 4 options, the name the image uses.
int CQORImageEditFileFormatSettings::GetTiffT6Options() { return owner_->GetImage().GetTiffGroup4Options(); }
void CQORImageEditFileFormatSettings::SetTiffT6Options(int value) { owner_->GetImage().SetTiffGroup4Options(value); }
int CQORImageEditFileFormatSettings::GetTiffFaxMode() { return owner_->GetImage().GetTiffFaxMode(); }
void CQORImageEditFileFormatSettings::SetTiffFaxMode(int value) { owner_->GetImage().SetTiffFaxMode(value); }
int CQORImageEditFileFormatSettings::GetPngColorType() { return owner_->GetImage().GetPngColorType(); }
void CQORImageEditFileFormatSettings::SetPngColorType(int value) { owner_->GetImage().SetPngColorType(value); }
int CQORImageEditFileFormatSettings::GetPngInterlace() { return owner_->GetImage().GetPngInterlace(); }
void CQORImageEditFileFormatSettings::SetPngInterlace(int value) { owner_->GetImage().SetPngInterlace(value); }
// Stored as the image's ReservedSetting1, a value separate from the one behind
// GetReservedSetting2.
int CQORImageEditFileFormatSettings::GetReservedSetting() { return owner_->GetImage().GetReservedSetting1(); }
void CQORImageEditFileFormatSettings::SetReservedSetting(int value) { owner_->GetImage().SetReservedSetting1(value); }
int CQORImageEditFileFormatSettings::GetPsdReadResources() { return owner_->GetImage().GetPsdReadImageResources(); }
void CQORImageEditFileFormatSettings::SetPsdReadResources(int value) {
    owner_->GetImage().SetPsdReadImageResources(value);
}

// Replaces the whole settings block: there is no way here to change one value and keep the others,
// so a caller must supply all twelve.
void CQORImageEditFileFormatSettings::SetJpeg2000Settings(int i1, int i2, int i3, int i4, int i5, int i6, int i7,
                                                          int i8, int i9, double d1, double d2, int last) {
    CJpeg2000Settings settings;
    // Position is what counts: i1 becomes element 0 and i9 element 8, and a filter library gets
    // them in that order. Swapping two arguments gives no compile error, since they share a type.
    settings.ints = {i1, i2, i3, i4, i5, i6, i7, i8, i9};
    settings.doubles = {d1, d2};
    settings.last = last;
    owner_->GetImage().SetJpeg2000Settings(settings);
}

void CQORImageEditFileFormatSettings::SetJpeg2000Data(const CArraySimple<unsigned char>& bytes1,
                                                      const CArraySimple<unsigned char>& bytes2,
                                                      const CArraySimple<unsigned char>& bytes3,
                                                      const std::string& text1,
                                                      const CArraySimple<unsigned char>& bytes4,
                                                      const CArrayString& texts, const std::string& text2) {
    // Works on the image's own record through the reference returned, so no write-back step is
    // needed. Set also empties the item list, so SetJpeg2000Items has to be called after this
    // method, not before it.
    owner_->GetImage().GetJpeg2000SettingsRecord().Set(bytes1, bytes2, bytes3, text1, bytes4, texts, text2);
}

void CQORImageEditFileFormatSettings::SetJpeg2000Items(const CArraySimple<qlong>& items) {
    // The record takes its items as a std::vector, so the array is converted first; an empty array
    // therefore leaves the record with an empty list.
    std::vector<qlong> values;
    CopyLongArrayToVector(items, values);
    owner_->GetImage().GetJpeg2000SettingsRecord().SetItems(values);
}

void CQORImageEditFileFormatSettings::SetJbig2Settings(int v1, int v2, int v3, int v4, int v5, int v6, int v7,
                                                       int v8) {
    // Aggregate order ties v1 to the first member and v8 to the last, so the member order of
    // CJbig2Settings must match this parameter list.
    owner_->GetImage().SetJbig2Settings(CJbig2Settings{v1, v2, v3, v4, v5, v6, v7, v8});
}

// Asks the image's filter library list at the time of the call; nothing is cached, so binding a
// library later changes the answer. ApplyPdfDefaults tests the result for a negative value.
int CQORImageEditFileFormatSettings::GetJpeg2000DllId() {
    return owner_->GetImage().GetImportExportFilterDlls().GetJpeg2000DllId();
}
int CQORImageEditFileFormatSettings::GetJbig2DllId() {
    return owner_->GetImage().GetImportExportFilterDlls().GetJbig2DllId();
}
COLORREF CQORImageEditFileFormatSettings::GetMetafileBackColor() { return owner_->GetImage().GetWmfBackgroundColor(); }
void CQORImageEditFileFormatSettings::SetMetafileBackColor(COLORREF color) {
    owner_->GetImage().SetWmfBackgroundColor(color);
}
int CQORImageEditFileFormatSettings::GetReservedSetting2() { return owner_->GetImage().GetReservedSetting2(); }
void CQORImageEditFileFormatSettings::SetReservedSetting2(int value) { owner_->GetImage().SetReservedSetting2(value); }

// All seven texts are overwritten on each call. An empty argument is passed on like any other and
// does not mean "keep the old value", so a caller changing one text must supply the other six
// again.
void CQORImageEditFileFormatSettings::SetPdfInfo(const std::string& creator, const std::string& creationDate,
                                                 const std::string& author, const std::string& producer,
                                                 const std::string& title, const std::string& subject,
                                                 const std::string& keywords) {
    CQORImg& image = owner_->GetImage();
    image.SetPdfCreator(String(creator));
    image.SetPdfCreationDate(String(creationDate));
    image.SetPdfAuthor(String(author));
    image.SetPdfProducer(String(producer));
    image.SetPdfTitle(String(title));
    image.SetPdfSubject(String(subject));
    image.SetPdfKeywords(String(keywords));
}

// The value is either a fixed number, such as the 4 and 5 set by ApplyPdfDefaults, or the format
// id of a bound filter library.
int CQORImageEditFileFormatSettings::GetPdfSubformat() { return owner_->GetImage().GetPdfSubformat(); }
void CQORImageEditFileFormatSettings::SetPdfSubformat(int value) { owner_->GetImage().SetPdfSubformat(value); }

// Through this aspect's own operations, so a caller's view of the settings stays
// the one place they change.
void CQORImageEditFileFormatSettings::ApplyPdfDefaults() {
    // The depth is read once and decides the branch. An unsupported depth throws before any
    // setting is touched, so a failed call leaves the settings as they were.
    const int bits = owner_->GetBitsPerPixel();
    if (bits == qorBpp1) {
        const int jbig2 = GetJbig2DllId();
        // Negative means that no JBIG2 library is bound; an id of 0 or more counts as found. With
        // -1 the result is subformat 5, compression 4, fax mode 1 and T6 options 0.
        if (jbig2 < 0) {
            SetPdfSubformat(5);
            SetTiffCompression(4);
            SetTiffFaxMode(1);
            SetTiffT6Options(0);
        } else {
            // The library's format id itself becomes the subformat: an id of 700 would give
            // subformat 700. The TIFF compression, fax mode and T6 options keep their earlier
            // values in this branch.
            SetPdfSubformat(jbig2);
            // Overwrites the whole JBIG2 block, so custom JBIG2 settings have to be made after
            // ApplyPdfDefaults, not before it.
            SetJbig2Settings(0, 100, 20, 0, 0, 0, 1, 5);
        }
    } else if (bits == qorBpp8 || bits == qorBpp16) {
        // A page of 16-bit grey is written as 8 bits.
        SetPdfSubformat(5);
        // The TIFF predictor is not set here, so a value chosen earlier stays in force.
        SetTiffCompression(5);
    } else if (bits == qorBpp24 || bits == qorBpp48) {
        const int jpeg2000 = GetJpeg2000DllId();
        // The same test as for JBIG2: -1 gives subformat 4, and any id from 0 up is used as the
        // subformat. Neither case changes the JPEG quality or the JPEG 2000 settings block.
        SetPdfSubformat(jpeg2000 < 0 ? 4 : jpeg2000);
    } else {
        // Reached for depths outside the five sizes tested above, for example a 32-bit picture;
        // the message carries the depth found.
        ThrowTextExceptionFormat("Invalid bit depth %d!", bits);
    }
}

// Sets the whole GIF block at once, so values from an earlier call do not survive. These are
// settings of one image; in a multi-page save each page object has its own.
void CQORImageEditFileFormatSettings::SetGifSettings(int coder, const CArrayString& comments, int transparentIndex,
                                                     int delay, int disposal, int left, int top, int loopCount,
                                                     int localPalettes) {
    CQORImg& image = owner_->GetImage();
    image.SetGifEncodingMethod(coder);
    // GetGifComments gives access to the image's own list, which the copy fills in place; there is
    // no setter call for the comments as there is for the other values.
    CopyStringArrayToVector(comments, image.GetGifComments());
    image.SetGifTransparentIndex(transparentIndex);
    image.SetGifDelay(delay);
    image.SetGifDisposal(disposal);
    image.SetGifLeft(left);
    image.SetGifTop(top);
    image.SetGifLoopCount(loopCount);
    image.SetGifLocalColorTables(localPalettes);
}

// Returns PnmBinary without inverting it, so 1 means binary output and 0 plain text. Adding a
// negation here would reverse the meaning for existing callers, and would have to be matched in
// the setter.
int CQORImageEditFileFormatSettings::GetPnmPlain() { return owner_->GetImage().GetPnmBinary(); }
void CQORImageEditFileFormatSettings::SetPnmPlain(int value) { owner_->GetImage().SetPnmBinary(value); }
int CQORImageEditFileFormatSettings::GetGifEnabled() { return owner_->GetImage().GetGifEnabled(); }
void CQORImageEditFileFormatSettings::SetGifEnabled(int value) { owner_->GetImage().SetGifEnabled(value); }

double CQORImageEditFileFormatSettings::GetExrSetting1() { return owner_->GetImage().GetExrSettings().first; }
void CQORImageEditFileFormatSettings::SetExrSetting1(double value) {
    // The image takes the three EXR values as one block. Reading the block, changing one member
    // and storing it again keeps the other two; starting from a fresh CExrSettings would reset
    // them.
    CExrSettings settings = owner_->GetImage().GetExrSettings();
    settings.first = value;
    owner_->GetImage().SetExrSettings(settings);
}
double CQORImageEditFileFormatSettings::GetExrSetting2() { return owner_->GetImage().GetExrSettings().second; }
void CQORImageEditFileFormatSettings::SetExrSetting2(double value) {
    CExrSettings settings = owner_->GetImage().GetExrSettings();
    settings.second = value;
    owner_->GetImage().SetExrSettings(settings);
}
int CQORImageEditFileFormatSettings::GetExrSetting3() { return owner_->GetImage().GetExrSettings().last; }
// The third EXR value is an int kept in the member named last, while the first two are doubles;
// the update follows the same read, change and store steps.
void CQORImageEditFileFormatSettings::SetExrSetting3(int value) {
    CExrSettings settings = owner_->GetImage().GetExrSettings();
    settings.last = value;
    owner_->GetImage().SetExrSettings(settings);
}

// Shared by the five numbered getters. index counts from 0 and is not range-checked here, so it
// must be 0 to 4, the values those getters pass.
int CQORImageEditFileFormatSettings::GetMagickSetting(int index) {
    return owner_->GetImage().GetMagickSettings()[static_cast<size_t>(index)];
}
void CQORImageEditFileFormatSettings::SetMagickSetting(int index, int value) {
    // Changes one element in a copy of the block and stores the copy, so the other elements keep
    // their values. With index 2, SetMagickSetting3 replaces the third element and nothing else.
    CMagickSettings settings = owner_->GetImage().GetMagickSettings();
    settings[static_cast<size_t>(index)] = value;
    owner_->GetImage().SetMagickSettings(settings);
}
// The public names count from 1 and the block from 0, so setting n is element n - 1: setting 1 is
// element 0 and setting 5 is element 4.
int CQORImageEditFileFormatSettings::GetMagickSetting1() { return GetMagickSetting(0); }
void CQORImageEditFileFormatSettings::SetMagickSetting1(int value) { SetMagickSetting(0, value); }
int CQORImageEditFileFormatSettings::GetMagickSetting2() { return GetMagickSetting(1); }
void CQORImageEditFileFormatSettings::SetMagickSetting2(int value) { SetMagickSetting(1, value); }
int CQORImageEditFileFormatSettings::GetMagickSetting3() { return GetMagickSetting(2); }
void CQORImageEditFileFormatSettings::SetMagickSetting3(int value) { SetMagickSetting(2, value); }
int CQORImageEditFileFormatSettings::GetMagickSetting4() { return GetMagickSetting(3); }
void CQORImageEditFileFormatSettings::SetMagickSetting4(int value) { SetMagickSetting(3, value); }
int CQORImageEditFileFormatSettings::GetMagickSetting5() { return GetMagickSetting(4); }
void CQORImageEditFileFormatSettings::SetMagickSetting5(int value) { SetMagickSetting(4, value); }

Platform::RECT CQORImageEditFileFormatSettings::GetTiffRegion() { return owner_->GetImage().GetTiffRegion(); }
// The region is stored as given, with no check against the picture's size. Both corners belong to
// it, so (0, 0, 9, 9) stands for 10 x 10 pixels. It stays set for later TIFF loads until it is
// replaced, for instance by (0, 0, -1, -1) to turn it off.
void CQORImageEditFileFormatSettings::SetTiffRegion(const Platform::RECT& region) {
    owner_->GetImage().SetTiffRegion(region);
}

}  // namespace QOR
