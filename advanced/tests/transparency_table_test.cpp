// The table of transparency, drawn from the headers: every public call of the
// image container (image/qor_img.h), of the image-editing object and its aspects
// (objects/ and imageedit/ interfaces) and of the advanced processing object
// (objects/advanced_img_proc_interface.h) that makes or changes a picture has a
// row, run over every way a picture stores transparency (transparency_kinds.h) at
// 1 x 1 and at an odd width; every other public call is named in the list of
// calls that touch no pixels. A call added to a header without either fails the
// test that reads the headers.
//
// A value call keeps each pixel's alpha (transparency stored in values becomes
// the mask first: the one guard of value changes); a geometric call moves it as
// it moves the pixels (the call on the alpha as a grey picture, and ImageMagick's
// same operation); a call that makes a picture makes it with the transparency it
// reads; a refusal is in words and leaves the picture as it was.

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "advanced/tests/header_calls.h"
#include "advanced/tests/transparency_table.h"
#include "image/data_source.h"
#include "image/web_request.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "objects/array_objects.h"
#include "objects/image_edit_mask_interface.h"
#include "platform/ole_stream.h"
#include "platform/tests/scratch_folder.h"

namespace {

using namespace QOR;
using namespace ImageEditTests;
using namespace TransparencyTable;

// ---- Short names for the roads ------------------------------------------------------

CQORImg& Img(IQORImageEditSp* e) { return e->GetImageEditCpp()->GetImage(); }
// Rows are built before a picture exists, so the aspect is asked of the picture inside a row's
// lambda when the row runs, and no row keeps a pointer to it.
IQORImageEditImageProcessingCpp* Processing(IQORImageEditSp* e) { return e->GetImageProcessing(); }
// The smart pointer GetAdvancedImgProc returns is a temporary that ends with this call; only the
// raw pointer goes out. A caller therefore uses it while the picture e is alive and holds the
// object, which is so for the length of a row's call.
IQORAdvancedImgProcSp* Own(IQORImageEditSp* e) { return e->GetAdvancedImgProc().Get(); }
// The other interface of the same picture, reached through its C++ side. As with Own, the raw
// pointer leaves its temporary smart pointer behind and serves only as long as the picture lives.
IQORImageStandardSp* Standard(IQORImageEditSp* e) { return e->GetImageEditCpp()->GetImageStandardSp().Get(); }

// A rectangle inside the picture, inclusive: the middle of a picture of more than
// a pixel, else the pixel.
struct Box {
    // All four edges belong to the box, so its width is right - left + 1. The fields are plain
    // ints because some crop calls take the address of each one; those rows need a box that is not
    // const.
    int left, top, right, bottom;
};
// At 13 x 6 the box is {4, 2, 9, 4}: columns 4 to 9 and rows 2 to 4, six by three pixels, which is
// the size and offset ImageMagick's crop options name in the rows. At 1 x 1 it is {0, 0, 0, 0}.
// The inner box needs a width of at least 8 and a height of at least 4 to hold a pixel, so a new
// entry in kSizes must keep to that or change this rule.
Box BoxOf(IQORImageEditSp* e) {
    const int w = e->GetWidth(), h = e->GetHeight();
    return w > 4 && h > 2 ? Box{4, 2, w - 4, h - 2} : Box{0, 0, w - 1, h - 1};
}

// Lets a row write an array argument as a braced list. Where a call takes its array by non-const
// reference, the result needs a named variable first, since a temporary does not bind to such a
// parameter.
CArraySimple<qlong> Longs(std::vector<qlong> values) { return CArraySimple<qlong>(values); }
// The byte counterpart of Longs, for colour values and for short encoded inputs given to the
// decoders.
CArraySimple<unsigned char> Bytes(std::vector<unsigned char> values) { return CArraySimple<unsigned char>(values); }

// The picture as PNG bytes, as our encoder writes it (its alpha, palette
// transparency and colour key included).
std::vector<BYTE> PngOf(IQORImageEditSp* e) {
    // The copy takes the save, because a save can mark its picture: the Saved rows look for a
    // warning left by one. A warning or another trace of making the test input would otherwise
    // land on the picture whose state is compared afterwards.
    CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
    CArraySimple<unsigned char> bytes;
    copy->SaveToArray(bytes, qorImgFormatPng);
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// The whole pixel block, whatever lies between the end of a row's pixels and the next row
// included, as the calls that take raw pixels expect it. The vector is memory of its own, so a
// call can read from it while it overwrites the picture.
std::vector<BYTE> PixelsOf(IQORImageEditSp* e) {
    const BYTE* data = static_cast<const BYTE*>(e->GetImageMemory());
    return std::vector<BYTE>(data, data + e->GetImageSizeInBytes());
}

// A new picture loaded from bytes.
CQORPtr<IQORImageEditSp> LoadedFrom(IQORImageEditSp* e, const void* data, int size) {
    // The new picture comes from the factory of the picture under test and shares no pixels, mask
    // or palette with it, so the transparency CheckRow finds in it came through the bytes. The
    // format is detected from the bytes, so a save that wrote another format than a row asked for
    // is not caught here.
    CQORPtr<IQORImageEditSp> loaded = e->GetImageFactory()->CreateImageEdit();
    loaded->LoadFromMemory(data, size, qorImgFormatDetect);
    return loaded;
}

// A save into a buffer of GetEncodeBufferSize bytes by save(buffer, size), and
// the picture its first bytes load as.
CQORPtr<IQORImageEditSp> SavedInto(IQORImageEditSp* e, const std::function<int(void*, int)>& save) {
    // The buffer is as large as the picture itself says an encoding needs, so a row with this
    // helper also tries that estimate: a save that finds it too small has no other room.
    std::vector<BYTE> buffer(static_cast<size_t>(e->GetEncodeBufferSize()));
    // The save tells how many bytes it wrote, and only these go to the loader, not the rest of the
    // buffer. The Encode rows drop the picture returned, yet their bytes are loaded all the same.
    const int written = save(buffer.data(), static_cast<int>(buffer.size()));
    return LoadedFrom(e, buffer.data(), written);
}

// A scratch file of the test process.
std::string ScratchFile(const char* name) {
    // The static folder is made on the first call and lives until the process ends. One name gives
    // the same path each time, so a row's file is overwritten for each kind and size; a row writes
    // its file before it reads it and so does not see an earlier one.
    static ScratchFolder folder;
    return folder / name;
}

// Binary mode keeps the bytes as they are.
void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a
    // caller can open the file for reading right after the call.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A web request that answers with the bytes it holds.
class Answer final : public IQORWebRequestSp {
public:
    // Takes the body by value and moves it in, so the request owns its bytes and the PNG vector of
    // the row may go.
    explicit Answer(std::vector<BYTE> body) : body_(std::move(body)) {}
    // The count is atomic, so references may be taken and dropped on different threads. The new
    // value is returned, as reference-counted interfaces commonly do.
    int AddRef() override { return ++count_; }
    // The last reference deletes the object, so an Answer has to be made with new and must not
    // live on the stack or be deleted by hand.
    int Release() override {
        // The new count is kept in a local because count_ is gone once the object has deleted
        // itself; the return below must not touch a member.
        const int left = --count_;
        if (left == 0) delete this;
        return left;
    }
    // A look at the count without a change to it; another thread may have altered it by the time
    // the caller reads the value.
    int GetRefCount() override { return count_; }
    // There is nothing to send: the body was given at construction, so the loader may ask for the
    // answer whether or not it has called this.
    void Execute() override {}
    // HTTP's code for success, so that the loader goes on to the body.
    int GetResponseCode() override { return 200; }
    // The address is dropped, so the rows can pass a placeholder and the test needs no network.
    void SetUrl(const std::string&) override {}
    // A new array is built from the stored bytes on each call, and body_ stays whole, so asking
    // twice gives the same body.
    CArraySimple<unsigned char> GetBody() override { return CArraySimple<unsigned char>(body_); }

private:
    // A new object starts with no reference. The CQORPtr that a row puts around it takes the first
    // one, and its end brings the count back to 0 and frees the object.
    std::atomic<int> count_{0};
    std::vector<BYTE> body_;
};

// An array of one page: the picture itself.
CQORPtr<IQORArrayObjectSp> OnePage(IQORImageEditSp* e) {
    // The array holds the picture's own object and not a copy, so a multi-page save works on the
    // picture under test. The Saved rows depend on that: the warning about a second mask left out
    // is looked for on this picture.
    CQORPtr<IQORArrayObjectSp> pages = e->GetUtilsFactory()->CreateArrayObject();
    pages->SetSize(1);
    pages->SetAt(0, e->GetOwnerObject());
    return pages;
}

// A copy of the picture, opaque: the other picture of the two-picture calls.
CQORPtr<IQORImageEditSp> OpaqueCopy(IQORImageEditSp* e) {
    // Transparency lives in three places, and the copy is cleared of each in turn: the masks, the
    // palette (with its transparent entries), and the fourth bytes at 32 bits. If one were left,
    // the two-picture calls would get an other picture with alpha of its own, and a row that
    // expects Kept could no longer tell whose alpha it sees.
    CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
    // Both masks go here, the second one included.
    copy->GetMask()->FreeMasks();
    // The copy's container is taken once; the palette step and the loop below work on it directly,
    // without an editing call that might itself refuse the depth.
    CQORImg& image = Img(copy.Get());
    DropPaletteTransparency(image);
    if (image.GetBitsPerPixel() == qorBpp32)
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x) image.GetLine(y)[4 * x + 3] = 255;
    // The pixels, palette colours and depth are those of the picture passed in, so the two
    // pictures always fit each other in size and layout.
    return copy;
}

// The planes a picture has once its mask is what mask is (empty: none), its second
// mask and the rest staying.
Planes WithMask(IQORImageEditSp* before, const std::vector<BYTE>& mask) {
    // The work is done on a copy, so the picture given, CheckRow's state from before the call, can
    // serve for further reads.
    CQORPtr<IQORImageEditSp> copy = before->CreateCopy();
    CQORImg& image = Img(copy.Get());
    // The old mask goes first: detaching hands its block to the caller, who has to free it. With
    // an empty mask argument this is all that happens, and the planes are those the rest of the
    // picture still gives.
    Platform::GlobalFree(image.DetachMask());
    if (!mask.empty()) {
        // Memory from GPTR is fixed and zeroed, so the handle is itself the address and the bytes
        // can be copied in without a lock.
        Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, mask.size());
        memcpy(block, mask.data(), mask.size());
        // The block belongs to the picture from here on, so it is not freed in this function.
        image.AttachMask(block, static_cast<int>(mask.size()));
    }
    // The planes are read back through PlanesOf and not put together by hand, so the expected
    // value follows the same reading rules as the picture after the call, for instance a mask of
    // 255 throughout.
    return PlanesOf(image);
}

// The planes after a pixel (x, y) of a 24-bit picture was drawn: opaque there;
// other pictures are not drawn on.
Planes PixelOpaque(IQORImageEditSp* before, int x, int y) {
    // The starting point is the alpha from before the call; only the drawn position is changed in
    // it. A picture without transparency has two empty planes and keeps them, since drawing an
    // opaque pixel on an opaque picture adds nothing.
    Planes planes = PlanesOf(Img(before));
    // At other depths the pixel is not drawn, so the alpha is expected as it was. The rows with
    // this rule list no refusals, so the call must come back without an exception there too.
    if (before->GetBitsPerPixel() != 24) return planes;
    for (std::vector<BYTE>* plane : {&planes.first, &planes.second}) {
        // An empty plane means opaque throughout, and it has no element to set.
        if (plane->empty()) continue;
        (*plane)[static_cast<size_t>(y) * before->GetWidth() + x] = 255;
        // A plane that has become 255 throughout is opaque, and an opaque plane is written as
        // empty. At 1 x 1 the drawn pixel is the whole plane: {0} becomes {255} and then {}.
        if (std::all_of(plane->begin(), plane->end(), [](BYTE a) { return a == 255; })) plane->clear();
    }
    // Both planes get the drawn pixel, so a second mask is expected to turn opaque there just as
    // the first one.
    return planes;
}

// The planes of a picture made of the bytes of before's pixels: opaque, but for
// the alpha a 32-bit picture's fourth bytes hold.
Planes AlphaOfBytes(IQORImageEditSp* before) {
    // Raw bytes carry no mask and no mark on a palette entry, so the expected alpha comes from a
    // copy without either. The fourth bytes of a 32-bit picture are left alone, in contrast to
    // OpaqueCopy, because they travel with the pixels.
    CQORPtr<IQORImageEditSp> bytes = before->CreateCopy();
    bytes->GetMask()->FreeMasks();
    DropPaletteTransparency(Img(bytes.Get()));
    // For layouts below and above 32 bits this gives two empty planes; at 32 bits the first plane
    // is what the fourth bytes say.
    return PlanesOf(Img(bytes.Get()));
}

// Refusal sets of the geometry that serves 1, 8 and 24 bits.
constexpr unsigned kNot1824 = kRgba | kWide;

// ---- What the table leaves out -------------------------------------------------------------

// The public calls that neither make nor change a picture: settings, queries,
// detection, conversions of units and coordinates, drawing onto devices,
// notifications and the objects' own plumbing.
const std::set<std::string>& UntouchedCalls() {
    // Each entry has to match the text the header reader makes of a declaration, letter for
    // letter, with no space after the commas and with the parameter types as the header spells
    // them. A slip shows up twice in the header test: the name given is no call of the headers,
    // and the real call has no row. A call that starts to touch pixels has to move from this set
    // into a row, since a name in both places fails as well.
    static const std::set<std::string> calls = {
        "CQORImg::AddImportExportFilterDll(const char*,const char*)",
        "CQORImg::BuildGradationTable(int*,int,int*,int,int)",
        "CQORImg::DetectFileFormat(CDataSource&,qorImgFormat*)",
        "CQORImg::DetectFileFormatByExtension(const char*,qorImgFormat*)",
        "CQORImg::DetectFileFormatOfFile(const char*,qorImgFormat*)",
        "CQORImg::DetectFileFormatOfMemory(const void*,int,qorImgFormat*)", "CQORImg::GetAdvancedImgProc(int)",
        "CQORImg::GetApplyFormatDefaults()", "CQORImg::GetBlendTable(BYTE**)", "CQORImg::GetBmpRleCompression()",
        "CQORImg::GetClassCode()", "CQORImg::GetDetectByExtension()", "CQORImg::GetDrawCacheMemory()",
        "CQORImg::GetDrawer()", "CQORImg::GetEncodeBufferSize()", "CQORImg::GetExrSettings()",
        "CQORImg::GetFastThumbHeight()", "CQORImg::GetFastThumbLoading()", "CQORImg::GetFastThumbWidth()",
        "CQORImg::GetFileFormatProviders()", "CQORImg::GetFileInfoOfFile(const char*,qorImgFormat)",
        "CQORImg::GetFileInfoOfMemory(const void*,int,qorImgFormat)", "CQORImg::GetFileName()",
        "CQORImg::GetFrameCount(CDataSource&,qorImgFormat)",
        "CQORImg::GetFrameCountOfFile(const char*,qorImgFormat)",
        "CQORImg::GetFrameCountOfMemory(const void*,int,qorImgFormat)", "CQORImg::GetGifComments()",
        "CQORImg::GetGifDelay()", "CQORImg::GetGifDisposal()", "CQORImg::GetGifEnabled()",
        "CQORImg::GetGifEncodingMethod()", "CQORImg::GetGifLeft()", "CQORImg::GetGifLocalColorTables()",
        "CQORImg::GetGifLoopCount()", "CQORImg::GetGifTop()", "CQORImg::GetGifTransparentIndex()",
        "CQORImg::GetHdrEnabled()",
        "CQORImg::GetHistogram(CArraySimple<qlong>&,CArraySimple<qlong>&,CArraySimple<qlong>&,CArraySimple<qlong>&,int*)",
        "CQORImg::GetIccEnabled()", "CQORImg::GetIccSourceProfile()", "CQORImg::GetIccTargetProfile()",
        "CQORImg::GetImportExportFilterDlls()", "CQORImg::GetJbig2Settings()", "CQORImg::GetJpeg2000Settings()",
        "CQORImg::GetJpeg2000SettingsRecord()", "CQORImg::GetJpegGrayscale()", "CQORImg::GetJpegProgressive()",
        "CQORImg::GetJpegQuality()", "CQORImg::GetMagickSettings()", "CQORImg::GetOverlayBlendTable(int)",
        "CQORImg::GetOverlayMode()", "CQORImg::GetPdfAuthor()", "CQORImg::GetPdfCreationDate()",
        "CQORImg::GetPdfCreator()", "CQORImg::GetPdfKeywords()", "CQORImg::GetPdfProducer()",
        "CQORImg::GetPdfSubformat()", "CQORImg::GetPdfSubject()", "CQORImg::GetPdfTitle()", "CQORImg::GetPicture()",
        "CQORImg::GetPngColorType()", "CQORImg::GetPngInterlace()", "CQORImg::GetPnmBinary()",
        "CQORImg::GetPsdMaskOption()", "CQORImg::GetPsdReadImageResources()", "CQORImg::GetReservedSetting1()",
        "CQORImg::GetReservedSetting2()", "CQORImg::GetSrgbConversion()", "CQORImg::GetTiffCompression()",
        "CQORImg::GetTiffFaxMode()", "CQORImg::GetTiffGroup3Options()", "CQORImg::GetTiffGroup4Options()",
        "CQORImg::GetTiffPredictor()", "CQORImg::GetTiffRegion()", "CQORImg::GetTransparentColor()",
        "CQORImg::GetWmfBackgroundColor()", "CQORImg::HslBlendCode(int)", "CQORImg::NormalizeAngle(double*)",
        "CQORImg::PsdBlendModeFromKey(const std::string&)", "CQORImg::ReadFileInfo(CDataSource&,qorImgFormat)",
        "CQORImg::RefreshDrawCache(int,int)", "CQORImg::SetApplyFormatDefaults(int)",
        "CQORImg::SetBmpRleCompression(int)", "CQORImg::SetDetectByExtension(int)",
        "CQORImg::SetExrSettings(const CExrSettings&)", "CQORImg::SetFastThumbHeight(int)",
        "CQORImg::SetFastThumbLoading(int)", "CQORImg::SetFastThumbWidth(int)",
        "CQORImg::SetFileName(const std::string&)", "CQORImg::SetGifDelay(int)", "CQORImg::SetGifDisposal(int)",
        "CQORImg::SetGifEnabled(int)", "CQORImg::SetGifEncodingMethod(int)", "CQORImg::SetGifLeft(int)",
        "CQORImg::SetGifLocalColorTables(int)", "CQORImg::SetGifLoopCount(int)", "CQORImg::SetGifTop(int)",
        "CQORImg::SetGifTransparentIndex(int)", "CQORImg::SetHdrEnabled(int)", "CQORImg::SetIccEnabled(int)",
        "CQORImg::SetIccSourceProfile(const String&)", "CQORImg::SetIccTargetProfile(const String&)",
        "CQORImg::SetJbig2Settings(const CJbig2Settings&)", "CQORImg::SetJpeg2000Settings(const CJpeg2000Settings&)",
        "CQORImg::SetJpegGrayscale(int)", "CQORImg::SetJpegProgressive(int)", "CQORImg::SetJpegQuality(int)",
        "CQORImg::SetMagickSettings(const CMagickSettings&)", "CQORImg::SetOverlayMode(int)",
        "CQORImg::SetPdfAuthor(const String&)", "CQORImg::SetPdfCreationDate(const String&)",
        "CQORImg::SetPdfCreator(const String&)", "CQORImg::SetPdfKeywords(const String&)",
        "CQORImg::SetPdfProducer(const String&)", "CQORImg::SetPdfSubformat(int)",
        "CQORImg::SetPdfSubject(const String&)", "CQORImg::SetPdfTitle(const String&)",
        "CQORImg::SetPicture(IPicture*)", "CQORImg::SetPngColorType(int)", "CQORImg::SetPngInterlace(int)",
        "CQORImg::SetPnmBinary(int)", "CQORImg::SetPsdMaskOption(int)", "CQORImg::SetPsdReadImageResources(int)",
        "CQORImg::SetReservedSetting1(int)", "CQORImg::SetReservedSetting2(int)", "CQORImg::SetSrgbConversion(int)",
        "CQORImg::SetTiffCompression(int)", "CQORImg::SetTiffFaxMode(int)", "CQORImg::SetTiffGroup3Options(int)",
        "CQORImg::SetTiffGroup4Options(int)", "CQORImg::SetTiffPredictor(int)",
        "CQORImg::SetTiffRegion(const RECT&)", "CQORImg::SetTransparentColor(COLORREF)",
        "CQORImg::SetWmfBackgroundColor(COLORREF)", "IQORAIPFilterCpp::GetFilterBorder(int,int)",
        "IQORAIPFilterCpp::GetFilterBorderEx(int,int,int,int)", "IQORAIPFilterCpp::GetRoiForFilter(int,int,int)",
        "IQORAIPFilterCpp::GetRoiForFilterEx(int,int,int,int,int)",
        "IQORAIPTransformationCpp::RotateBox(IQORAdvancedImgProcSp*,double)",
        "IQORAIPTransformationCpp::ShearBox(IQORAdvancedImgProcSp*,double,double)",
        "IQORAIPTransformationCpp::WarpPerspectiveBox(IQORAdvancedImgProcSp*,const CArraySimple<double>&)",
        "IQORAIPTransformationCpp::WarpPerspectiveCoefficients(IQORAdvancedImgProcSp*,const CArraySimple<double>&)",
        "IQORAdvancedImgProcSp::AddObject(void*)", "IQORAdvancedImgProcSp::GetAdvancedImgProcCpp()",
        "IQORAdvancedImgProcSp::GetArithmetic()", "IQORAdvancedImgProcSp::GetBitsPerPixel()",
        "IQORAdvancedImgProcSp::GetColorConversion()", "IQORAdvancedImgProcSp::GetFilter()",
        "IQORAdvancedImgProcSp::GetHandle()", "IQORAdvancedImgProcSp::GetHeight()",
        "IQORAdvancedImgProcSp::GetImageMemory()", "IQORAdvancedImgProcSp::GetImageProcessing()",
        "IQORAdvancedImgProcSp::GetImageSizeInBytes()", "IQORAdvancedImgProcSp::GetInstanceHandle()",
        "IQORAdvancedImgProcSp::GetLogic()", "IQORAdvancedImgProcSp::GetOwnerObject()",
        "IQORAdvancedImgProcSp::GetProcessorCodeUsed()", "IQORAdvancedImgProcSp::GetProcessorDetails()",
        "IQORAdvancedImgProcSp::GetProcessorDetected()", "IQORAdvancedImgProcSp::GetScaleFactor()",
        "IQORAdvancedImgProcSp::GetThresholding()", "IQORAdvancedImgProcSp::GetTransformation()",
        "IQORAdvancedImgProcSp::GetVersion()", "IQORAdvancedImgProcSp::GetWidth()",
        "IQORAdvancedImgProcSp::GetWidthBytes()", "IQORAdvancedImgProcSp::RemoveObject(void*)",
        "IQORAdvancedImgProcSp::Reserved10()", "IQORAdvancedImgProcSp::Reserved11()",
        "IQORAdvancedImgProcSp::Reserved12()", "IQORAdvancedImgProcSp::SetInstanceHandle(Platform::HINSTANCE)",
        "IQORAdvancedImgProcSp::SetScaleFactor(int)", "IQORImageEditCnvCpp::HimetricToImagePixels(Platform::SIZE)",
        "IQORImageEditCnvCpp::HimetricToPixels(Platform::HDC,Platform::SIZE)",
        "IQORImageEditCnvCpp::ImagePixelsToHimetric(Platform::SIZE)",
        "IQORImageEditCnvCpp::ImagePixelsToTwips(Platform::SIZE)",
        "IQORImageEditCnvCpp::ImagePointToView(Platform::POINT)",
        "IQORImageEditCnvCpp::ImageRectToView(Platform::RECT)",
        "IQORImageEditCnvCpp::PixelsToHimetric(Platform::HDC,Platform::SIZE)",
        "IQORImageEditCnvCpp::PixelsToTwips(Platform::HDC,Platform::SIZE)",
        "IQORImageEditCnvCpp::TwipsToImagePixels(Platform::SIZE)",
        "IQORImageEditCnvCpp::TwipsToPixels(Platform::HDC,Platform::SIZE)",
        "IQORImageEditCnvCpp::ViewPointToImage(Platform::POINTD)",
        "IQORImageEditCnvCpp::ViewRectToImage(Platform::RECTD)", "IQORImageEditDrawCpp::GetPixelIndex(int,int)",
        "IQORImageEditDrawCpp::GetPixelRGB(int,int)", "IQORImageEditDrawCpp::PeekIndex(BYTE**)",
        "IQORImageEditDrawCpp::PeekRGB(BYTE**)", "IQORImageEditFileFormatSettingsCpp::GetApplyFormatDefaults()",
        "IQORImageEditFileFormatSettingsCpp::GetBmpRle()", "IQORImageEditFileFormatSettingsCpp::GetExrSetting1()",
        "IQORImageEditFileFormatSettingsCpp::GetExrSetting2()",
        "IQORImageEditFileFormatSettingsCpp::GetExrSetting3()",
        "IQORImageEditFileFormatSettingsCpp::GetGifEnabled()", "IQORImageEditFileFormatSettingsCpp::GetJbig2DllId()",
        "IQORImageEditFileFormatSettingsCpp::GetJpeg2000DllId()",
        "IQORImageEditFileFormatSettingsCpp::GetJpegGrayscale()",
        "IQORImageEditFileFormatSettingsCpp::GetJpegProgressive()",
        "IQORImageEditFileFormatSettingsCpp::GetJpegQuality()",
        "IQORImageEditFileFormatSettingsCpp::GetMagickSetting1()",
        "IQORImageEditFileFormatSettingsCpp::GetMagickSetting2()",
        "IQORImageEditFileFormatSettingsCpp::GetMagickSetting3()",
        "IQORImageEditFileFormatSettingsCpp::GetMagickSetting4()",
        "IQORImageEditFileFormatSettingsCpp::GetMagickSetting5()",
        "IQORImageEditFileFormatSettingsCpp::GetMetafileBackColor()",
        "IQORImageEditFileFormatSettingsCpp::GetPdfSubformat()",
        "IQORImageEditFileFormatSettingsCpp::GetPngColorType()",
        "IQORImageEditFileFormatSettingsCpp::GetPngInterlace()", "IQORImageEditFileFormatSettingsCpp::GetPnmPlain()",
        "IQORImageEditFileFormatSettingsCpp::GetPsdReadResources()",
        "IQORImageEditFileFormatSettingsCpp::GetReservedSetting()",
        "IQORImageEditFileFormatSettingsCpp::GetReservedSetting2()",
        "IQORImageEditFileFormatSettingsCpp::GetTiffCompression()",
        "IQORImageEditFileFormatSettingsCpp::GetTiffFaxMode()",
        "IQORImageEditFileFormatSettingsCpp::GetTiffPredictor()",
        "IQORImageEditFileFormatSettingsCpp::GetTiffRegion()",
        "IQORImageEditFileFormatSettingsCpp::GetTiffT4Options()",
        "IQORImageEditFileFormatSettingsCpp::GetTiffT6Options()",
        "IQORImageEditFileFormatSettingsCpp::SetApplyFormatDefaults(int)",
        "IQORImageEditFileFormatSettingsCpp::SetBmpRle(int)",
        "IQORImageEditFileFormatSettingsCpp::SetExrSetting1(double)",
        "IQORImageEditFileFormatSettingsCpp::SetExrSetting2(double)",
        "IQORImageEditFileFormatSettingsCpp::SetExrSetting3(int)",
        "IQORImageEditFileFormatSettingsCpp::SetGifEnabled(int)",
        "IQORImageEditFileFormatSettingsCpp::SetGifSettings(int,const CArrayString&,int,int,int,int,int,int,int)",
        "IQORImageEditFileFormatSettingsCpp::SetJbig2Settings(int,int,int,int,int,int,int,int)",
        "IQORImageEditFileFormatSettingsCpp::SetJpeg2000Data(const CArraySimple<unsigned char>&,const CArraySimple<unsigned char>&,const CArraySimple<unsigned char>&,const std::string&,const CArraySimple<unsigned char>&,const CArrayString&,const std::string&)",
        "IQORImageEditFileFormatSettingsCpp::SetJpeg2000Items(const CArraySimple<qlong>&)",
        "IQORImageEditFileFormatSettingsCpp::SetJpeg2000Settings(int,int,int,int,int,int,int,int,int,double,double,int)",
        "IQORImageEditFileFormatSettingsCpp::SetJpegGrayscale(int)",
        "IQORImageEditFileFormatSettingsCpp::SetJpegProgressive(int)",
        "IQORImageEditFileFormatSettingsCpp::SetJpegQuality(int)",
        "IQORImageEditFileFormatSettingsCpp::SetMagickSetting1(int)",
        "IQORImageEditFileFormatSettingsCpp::SetMagickSetting2(int)",
        "IQORImageEditFileFormatSettingsCpp::SetMagickSetting3(int)",
        "IQORImageEditFileFormatSettingsCpp::SetMagickSetting4(int)",
        "IQORImageEditFileFormatSettingsCpp::SetMagickSetting5(int)",
        "IQORImageEditFileFormatSettingsCpp::SetMetafileBackColor(COLORREF)",
        "IQORImageEditFileFormatSettingsCpp::SetPdfInfo(const std::string&,const std::string&,const std::string&,const std::string&,const std::string&,const std::string&,const std::string&)",
        "IQORImageEditFileFormatSettingsCpp::SetPdfSubformat(int)",
        "IQORImageEditFileFormatSettingsCpp::SetPngColorType(int)",
        "IQORImageEditFileFormatSettingsCpp::SetPngInterlace(int)",
        "IQORImageEditFileFormatSettingsCpp::SetPnmPlain(int)",
        "IQORImageEditFileFormatSettingsCpp::SetPsdReadResources(int)",
        "IQORImageEditFileFormatSettingsCpp::SetReservedSetting(int)",
        "IQORImageEditFileFormatSettingsCpp::SetReservedSetting2(int)",
        "IQORImageEditFileFormatSettingsCpp::SetTiffCompression(int)",
        "IQORImageEditFileFormatSettingsCpp::SetTiffFaxMode(int)",
        "IQORImageEditFileFormatSettingsCpp::SetTiffPredictor(int)",
        "IQORImageEditFileFormatSettingsCpp::SetTiffRegion(const Platform::RECT&)",
        "IQORImageEditFileFormatSettingsCpp::SetTiffT4Options(int)",
        "IQORImageEditFileFormatSettingsCpp::SetTiffT6Options(int)", "IQORImageEditHDRCpp::GetHdrReduce()",
        "IQORImageEditHDRCpp::SetHdrReduce(int)",
        "IQORImageEditHistogramCpp::GetHistograms(CArraySimple<qlong>&,CArraySimple<qlong>&,CArraySimple<qlong>&,CArraySimple<qlong>&)",
        "IQORImageEditHistogramCpp::GetLuminanceHistogram()", "IQORImageEditICCCpp::GetIccDestinationProfile()",
        "IQORImageEditICCCpp::GetIccEnabled()", "IQORImageEditICCCpp::GetIccSourceProfile()",
        "IQORImageEditICCCpp::SetIccDestinationProfile(const std::string&)",
        "IQORImageEditICCCpp::SetIccEnabled(int)", "IQORImageEditICCCpp::SetIccSourceProfile(const std::string&)",
        "IQORImageEditMaskCpp::GetMask()", "IQORImageEditMaskCpp::GetMask2()",
        "IQORImageEditMaskCpp::GetMask2Height()", "IQORImageEditMaskCpp::GetMask2Size()",
        "IQORImageEditMaskCpp::GetMask2Width()", "IQORImageEditMaskCpp::GetMaskHeight()",
        "IQORImageEditMaskCpp::GetMaskSize()", "IQORImageEditMaskCpp::GetMaskWidth()",
        "IQORImageEditMaskCpp::GetPsdMaskSwitch()", "IQORImageEditMaskCpp::HasMask()",
        "IQORImageEditMaskCpp::HasMask2()", "IQORImageEditMaskCpp::SetPsdMaskSwitch(int)",
        "IQORImageEditPaletteCpp::FindNearest(COLORREF)", "IQORImageEditPaletteCpp::GetCount()",
        "IQORImageEditPaletteCpp::GetEntry(int)", "IQORImageEditPaletteCpp::IsGrayRamp()",
        "IQORImageEditPaletteCpp::IsMinIsWhite()", "IQORImageEditShadowCpp::GetAngle()",
        "IQORImageEditShadowCpp::GetBackColor()", "IQORImageEditShadowCpp::GetCompositeKind()",
        "IQORImageEditShadowCpp::GetContour()", "IQORImageEditShadowCpp::GetDistance()",
        "IQORImageEditShadowCpp::GetMaskImage()", "IQORImageEditShadowCpp::GetNoise()",
        "IQORImageEditShadowCpp::GetShadowColor()", "IQORImageEditShadowCpp::GetSize()",
        "IQORImageEditShadowCpp::GetSpread()", "IQORImageEditShadowCpp::SetAngle(int)",
        "IQORImageEditShadowCpp::SetBackColor(COLORREF)", "IQORImageEditShadowCpp::SetCompositeKind(int)",
        "IQORImageEditShadowCpp::SetContour(int)", "IQORImageEditShadowCpp::SetDistance(int)",
        "IQORImageEditShadowCpp::SetNoise(int)", "IQORImageEditShadowCpp::SetShadowColor(COLORREF)",
        "IQORImageEditShadowCpp::SetSize(int)", "IQORImageEditShadowCpp::SetSpread(int)",
        "IQORImageEditSp::AddImportExportDll(const std::string&,const std::string&)",
        "IQORImageEditSp::AddLayer(IQORHostLayerSp*)",
        "IQORImageEditSp::AddNotificationListener(IQORImageEditListener*)", "IQORImageEditSp::ClearLayers()",
        "IQORImageEditSp::CreateBitmap(Platform::HDC)",
        "IQORImageEditSp::DetectFileFormatOfFile(const std::string&,int*)",
        "IQORImageEditSp::DetectFileFormatOfMemory(const void*,int,int*)",
        "IQORImageEditSp::DrawRegionToDC(Platform::HDC,int,int,int,int,int,int,int,int,int)",
        "IQORImageEditSp::DrawRegionToDC2(Platform::HDC,int,int,int,int,int,int,int,int,int)",
        "IQORImageEditSp::DrawToDC(Platform::HDC,int,int,int,int,int)",
        "IQORImageEditSp::DrawToDCClipped(Platform::HDC,int,int,int,int,int,IQORClipRegionHierarchySp*)",
        "IQORImageEditSp::DrawToDCEx(Platform::HDC,int,int,int,int,int)",
        "IQORImageEditSp::DrawToDCWithView(Platform::HDC,int,int,int,int,int,int,int,int)",
        "IQORImageEditSp::DrawToDCWithViewClipped(Platform::HDC,int,int,int,int,int,int,int,int,IQORClipRegionHierarchySp*)",
        "IQORImageEditSp::DrawToDCWithViewEx(Platform::HDC,int,int,int,int,int,int,int,int)",
        "IQORImageEditSp::GetAdvancedImgProc()", "IQORImageEditSp::GetAlignment()",
        "IQORImageEditSp::GetBackColor()", "IQORImageEditSp::GetBitOption()",
        "IQORImageEditSp::GetBitmapHandle(int)", "IQORImageEditSp::GetBitsPerPixel()",
        "IQORImageEditSp::GetClipboard()", "IQORImageEditSp::GetCnv()", "IQORImageEditSp::GetColor()",
        "IQORImageEditSp::GetDetectByExtension()", "IQORImageEditSp::GetDpiX()", "IQORImageEditSp::GetDpiY()",
        "IQORImageEditSp::GetDraw()", "IQORImageEditSp::GetDrawMode()", "IQORImageEditSp::GetEncode()",
        "IQORImageEditSp::GetEncodeBufferSize()", "IQORImageEditSp::GetEncoderFactory()",
        "IQORImageEditSp::GetExif()", "IQORImageEditSp::GetFastThumbHeight()",
        "IQORImageEditSp::GetFastThumbLoading()", "IQORImageEditSp::GetFastThumbWidth()",
        "IQORImageEditSp::GetFileFormatOfArray(CArraySimple<unsigned char>&)",
        "IQORImageEditSp::GetFileFormatOfFile(const std::string&)", "IQORImageEditSp::GetFileFormatSettings()",
        "IQORImageEditSp::GetFileInfoOfArray(CArraySimple<unsigned char>&,int)",
        "IQORImageEditSp::GetFileInfoOfFile(const std::string&,int)",
        "IQORImageEditSp::GetFileInfoOfMemory(const void*,int,int)", "IQORImageEditSp::GetFileName()",
        "IQORImageEditSp::GetFillBackground()", "IQORImageEditSp::GetFilter()",
        "IQORImageEditSp::GetFrameCountOfFile(const std::string&)",
        "IQORImageEditSp::GetFrameCountOfMemory(const void*,int)", "IQORImageEditSp::GetHDR()",
        "IQORImageEditSp::GetHeight()", "IQORImageEditSp::GetHistogram()", "IQORImageEditSp::GetICC()",
        "IQORImageEditSp::GetIgnoreClipping()", "IQORImageEditSp::GetImageDataAsVariant(Platform::VARIANT*)",
        "IQORImageEditSp::GetImageDataCopy()", "IQORImageEditSp::GetImageEditCpp()",
        "IQORImageEditSp::GetImageEditSp()", "IQORImageEditSp::GetImageFactory()",
        "IQORImageEditSp::GetImageMemory()", "IQORImageEditSp::GetImageProcessing()",
        "IQORImageEditSp::GetImageProperties()", "IQORImageEditSp::GetImageSizeInBytes()",
        "IQORImageEditSp::GetImageStandardSp()", "IQORImageEditSp::GetInstanceHandle()",
        "IQORImageEditSp::GetLastSaveSize()", "IQORImageEditSp::GetLayerHost(IQORHostViewSp*)",
        "IQORImageEditSp::GetLayerHostState(IQORHostViewSp*)", "IQORImageEditSp::GetLayersVisible()",
        "IQORImageEditSp::GetLoadTime()", "IQORImageEditSp::GetMask()", "IQORImageEditSp::GetOverlayMode()",
        "IQORImageEditSp::GetOwnerObject()", "IQORImageEditSp::GetPageIndex()", "IQORImageEditSp::GetPalette()",
        "IQORImageEditSp::GetPlacementRect(int,int,int,int,int,int,int,int,int)",
        "IQORImageEditSp::GetProportional()", "IQORImageEditSp::GetShadow()", "IQORImageEditSp::GetStretchMode()",
        "IQORImageEditSp::GetTag()", "IQORImageEditSp::GetTransparentColor()", "IQORImageEditSp::GetUseCache()",
        "IQORImageEditSp::GetUseDrawDib()", "IQORImageEditSp::GetUtilsFactory()", "IQORImageEditSp::GetVersion()",
        "IQORImageEditSp::GetViewLayerSp()", "IQORImageEditSp::GetWidth()", "IQORImageEditSp::GetWidthBytes()",
        "IQORImageEditSp::GetWindowHandle()", "IQORImageEditSp::GetZoom()", "IQORImageEditSp::HasImage()",
        "IQORImageEditSp::IsAdvancedProcessingEnabled()",
        "IQORImageEditSp::PsdBlendKeyToOverlayMode(const std::string&)",
        "IQORImageEditSp::RemoveNotificationListener(IQORImageEditListener*)", "IQORImageEditSp::Reserved101()",
        "IQORImageEditSp::Reserved102()", "IQORImageEditSp::SetAdvancedProcessingEnabled(int)",
        "IQORImageEditSp::SetAlignment(int)", "IQORImageEditSp::SetBackColor(COLORREF)",
        "IQORImageEditSp::SetBeginCallback(qorNotificationCallback)", "IQORImageEditSp::SetBitOption(int)",
        "IQORImageEditSp::SetDetectByExtension(int)", "IQORImageEditSp::SetDpiX(int)",
        "IQORImageEditSp::SetDpiY(int)", "IQORImageEditSp::SetDrawMode(int)",
        "IQORImageEditSp::SetEncoderFactory(IQOREncoderFactorySp*)",
        "IQORImageEditSp::SetEndCallback(qorNotificationCallback)", "IQORImageEditSp::SetFastThumbHeight(int)",
        "IQORImageEditSp::SetFastThumbLoading(int)", "IQORImageEditSp::SetFastThumbWidth(int)",
        "IQORImageEditSp::SetFillBackground(int)", "IQORImageEditSp::SetIgnoreClipping(int)",
        "IQORImageEditSp::SetImageChangedCallback(qorNotificationCallback)",
        "IQORImageEditSp::SetInstanceHandle(Platform::HINSTANCE)", "IQORImageEditSp::SetLayersVisible(int)",
        "IQORImageEditSp::SetOverlayMode(int)", "IQORImageEditSp::SetPageIndex(int)",
        "IQORImageEditSp::SetProgressCallback(qorProgressCallback)", "IQORImageEditSp::SetProportional(int)",
        "IQORImageEditSp::SetStretchMode(int)", "IQORImageEditSp::SetTag(int)",
        "IQORImageEditSp::SetTransparentColor(COLORREF)", "IQORImageEditSp::SetUseCache(int)",
        "IQORImageEditSp::SetUseDrawDib(int)", "IQORImageEditSp::SetUtilsFactory(IQORUtilsFactorySp*)",
        "IQORImageEditSp::SetWindowHandle(qintptr)", "IQORImageEditSp::SetZoom(double)",
        "IQORImageEditSp::TryDetectFileFormatOfFile(const std::string&,int*)",
        "IQORImageEditSp::TryDetectFileFormatOfMemory(const void*,int,int*)",
        "IQORImageStandardPaletteCpp::GetCount()", "IQORImageStandardPaletteCpp::GetEntry(int)",
        "IQORImageStandardSp::CreateBitmap(Platform::HDC)",
        "IQORImageStandardSp::DetectFileFormatOfFile(const std::string&,int*)",
        "IQORImageStandardSp::DetectFileFormatOfMemory(const void*,int,int*)",
        "IQORImageStandardSp::DrawRegionToDC(Platform::HDC,int,int,int,int,int,int,int,int,int)",
        "IQORImageStandardSp::DrawToDC(Platform::HDC,int,int,int,int,int)",
        "IQORImageStandardSp::DrawToDCClipped(Platform::HDC,int,int,int,int,int,IQORClipRegionHierarchySp*)",
        "IQORImageStandardSp::DrawToDCWithView(Platform::HDC,int,int,int,int,int,int,int,int)",
        "IQORImageStandardSp::DrawToDCWithViewClipped(Platform::HDC,int,int,int,int,int,int,int,int,IQORClipRegionHierarchySp*)",
        "IQORImageStandardSp::GetAlignment()", "IQORImageStandardSp::GetBackColor()",
        "IQORImageStandardSp::GetBitOption()", "IQORImageStandardSp::GetBitsPerPixel()",
        "IQORImageStandardSp::GetDetectByExtension()", "IQORImageStandardSp::GetDpiX()",
        "IQORImageStandardSp::GetDpiY()", "IQORImageStandardSp::GetDrawMode()",
        "IQORImageStandardSp::GetFileFormatOfArray(CArraySimple<unsigned char>&)",
        "IQORImageStandardSp::GetFileFormatOfFile(const std::string&)", "IQORImageStandardSp::GetFillBackground()",
        "IQORImageStandardSp::GetHeight()", "IQORImageStandardSp::GetIgnoreClipping()",
        "IQORImageStandardSp::GetImageDataCopy()", "IQORImageStandardSp::GetImageEditCpp()",
        "IQORImageStandardSp::GetImageMemory()", "IQORImageStandardSp::GetImageSizeInBytes()",
        "IQORImageStandardSp::GetInstanceHandle()", "IQORImageStandardSp::GetOwnerObject()",
        "IQORImageStandardSp::GetPlacementRect(int,int,int,int,int,int,int,int,int)",
        "IQORImageStandardSp::GetProportional()", "IQORImageStandardSp::GetStandardPalette()",
        "IQORImageStandardSp::GetStretchMode()", "IQORImageStandardSp::GetTag()",
        "IQORImageStandardSp::GetTransparentColor()", "IQORImageStandardSp::GetUseCache()",
        "IQORImageStandardSp::GetUseDrawDib()", "IQORImageStandardSp::GetViewLayerSp()",
        "IQORImageStandardSp::GetWidth()", "IQORImageStandardSp::GetWidthBytes()", "IQORImageStandardSp::HasImage()",
        "IQORImageStandardSp::SetAlignment(int)", "IQORImageStandardSp::SetBackColor(COLORREF)",
        "IQORImageStandardSp::SetBitOption(int)", "IQORImageStandardSp::SetDetectByExtension(int)",
        "IQORImageStandardSp::SetDpiX(int)", "IQORImageStandardSp::SetDpiY(int)",
        "IQORImageStandardSp::SetDrawMode(int)", "IQORImageStandardSp::SetFillBackground(int)",
        "IQORImageStandardSp::SetIgnoreClipping(int)", "IQORImageStandardSp::SetInstanceHandle(Platform::HINSTANCE)",
        "IQORImageStandardSp::SetProportional(int)", "IQORImageStandardSp::SetStretchMode(int)",
        "IQORImageStandardSp::SetTag(int)", "IQORImageStandardSp::SetTransparentColor(COLORREF)",
        "IQORImageStandardSp::SetUseCache(int)", "IQORImageStandardSp::SetUseDrawDib(int)",
        "IQORImageStandardSp::TryDetectFileFormatOfFile(const std::string&,int*)",
        "IQORImageStandardSp::TryDetectFileFormatOfMemory(const void*,int,int*)",
    };
    // The set is static and handed out by reference, so it is built once however often it is asked
    // for.
    return calls;
}

// ---- The container (image/qor_img.h) ------------------------------------------------------

std::vector<Row> ContainerRows() {
    // Makes a Call out of a change to the container. The lambda is held by value, because the rows
    // outlive this function.
    const auto img = [](std::function<void(CQORImg&)> change) {
        // Img finds the container when the row runs, and InPlace returns the picture it was given,
        // so CheckRow compares the planes of the same object it made.
        return InPlace([change](IQORImageEditSp* e) { change(Img(e)); });
    };
    // The table is static, so the pointer returned stays good for the whole call that reads it; a
    // local array would be gone by then.
    const auto lut = [] {
        static BYTE table[256];
        // A falling curve: entry 0 gives 255, entry 2 gives 254, entry 255 gives 128. The results
        // stay between 128 and 255, so dark values change strongly and a table applied to a mask
        // by mistake would be seen.
        for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(255 - i / 2);
        return table;
    };
    // One curve that sends each of the 256 levels to 128. The row passes it for the first ink and
    // empty curves for the other three. The lambda copies it, since this local ends with the
    // function.
    const std::vector<int> curve(256, 128);
    // Static, so the lambdas below can use it without a capture after this function has returned.
    // Only the first eight counts are given; the language sets the remaining 248 to 0.
    static const int bars[256] = {3, 1, 4, 1, 5, 9, 2, 6};
    // The braces fill Row in the order of its fields: key, what becomes of the alpha, the call,
    // the layouts refused, then the grey model, ImageMagick's options and the rule for Own. A row
    // that needs a later field writes nullptr for those it skips. A layout named as refused must
    // throw with a text and leave the picture's state equal to the one before; a layout not named
    // must not throw.
    return {
        {"CQORImg::AdaptiveThreshold(int,int,int)", Becomes::Kept, img([](CQORImg& i) { i.AdaptiveThreshold(std::min(3, i.GetWidth()), std::min(3, i.GetHeight()), 2); }),
         kOneBit | kRgb | kRgba | kWide},
        {"CQORImg::AdjustBrightnessContrast(double,double)", Becomes::Kept,
         img([](CQORImg& i) { i.AdjustBrightnessContrast(20, 30); }), kOneBit | kRgba},
        {"CQORImg::AdjustHSV(int,int,int)", Becomes::Kept, img([](CQORImg& i) { i.AdjustHSV(40, 10, -10); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::ApplyFormatDefaults(qorImgFormat)", Becomes::Kept,
         img([](CQORImg& i) { i.ApplyFormatDefaults(qorImgFormatPng); })},
        {"CQORImg::ApplyLookUpTable(const BYTE*)", Becomes::Kept, img([lut](CQORImg& i) { i.ApplyLookUpTable(lut()); }),
         kOneBit | kRgba | kWide},
        {"CQORImg::ApplyMatrixFilter(double,int)", Becomes::Kept, img([](CQORImg& i) { i.ApplyMatrixFilter(60, 0); }),
         kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::ApplyMultitone(const std::vector<int>&,COLORREF,const std::vector<int>&,COLORREF,const std::vector<int>&,COLORREF,const std::vector<int>&,COLORREF)",
         Becomes::Kept, img([curve](CQORImg& i) { i.ApplyMultitone(curve, 0x2040FF, {}, 0, {}, 0, {}, 0); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::ApplyUserMatrix(const std::vector<int>&,int,int,int,double,int,int)", Becomes::Kept,
         img([](CQORImg& i) { i.ApplyUserMatrix({0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 3, 3, 100, 0, 0); }),
         kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::Assign(const CQORImgBase&)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // The source has to be a second picture, because the next line empties the one under
             // test.
             CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
             // The picture is emptied first, so the transparency found afterwards can only have
             // come through Assign and is not left over from before.
             Img(e).Clear();
             // With the target empty, size, pixels, palette and both planes have to arrive from
             // the copy for Kept to hold.
             Img(e).Assign(Img(copy.Get()));
         })},
        {"CQORImg::AutoLevels(double,double)", Becomes::Kept, img([](CQORImg& i) { i.AutoLevels(2, 2); }),
         kOneBit | kRgba},
        {"CQORImg::AutoScaleHdr()", Becomes::Kept, img([](CQORImg& i) { i.AutoScaleHdr(); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba},
        {"CQORImg::Blur(double)", Becomes::Kept, img([](CQORImg& i) { i.Blur(50); }), kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::CaptureWindow(Platform::HWND,int,int,int,int)", Becomes::Opaque,
         img([](CQORImg& i) { i.CaptureWindow(nullptr, 0, 0, 3, 2); })},
        {"CQORImg::Clear()", Becomes::Opaque, img([](CQORImg& i) { i.Clear(); })},
        {"CQORImg::ConvertBitDepth(int,int,int)", Becomes::Kept, img([](CQORImg& i) { i.ConvertBitDepth(24, 0, 0); })},
        {"CQORImg::ConvertToAllowedBitDepth(const CSet<qorBitsPerPixel>&)", Becomes::Kept,
         img([](CQORImg& i) { i.ConvertToAllowedBitDepth({qorBpp8Gray, qorBpp24}); })},
        {"CQORImg::ConvertToBlackWhite()", Becomes::Kept, img([](CQORImg& i) { i.ConvertToBlackWhite(); }),
         kOneBit | kRgba | kWide},
        {"CQORImg::ConvertToGray8()", Becomes::Kept, img([](CQORImg& i) { i.ConvertToGray8(); }), kRgba},
        {"CQORImg::ConvertToGrayscale()", Becomes::Kept, img([](CQORImg& i) { i.ConvertToGrayscale(); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::CopyForSave(CQORImg&)", Becomes::Kept, [](IQORImageEditSp* e) {
             // The result is a picture of its own, so this row is a plain Call and not InPlace:
             // CheckRow reads the planes of the copy returned here.
             CQORPtr<IQORImageEditSp> copy = e->GetImageFactory()->CreateImageEdit();
             Img(e).CopyForSave(Img(copy.Get()));
             // Kept covers both planes, so a second mask has to be in the copy as well; leaving it
             // out is a matter for the encoder that comes later.
             return copy;
         }},
        {"CQORImg::CopyToClipboard()", Becomes::Unchanged, img([](CQORImg& i) { i.CopyToClipboard(); })},
        {"CQORImg::CreateDIBWithAlpha(CGlobalHandle&,bool)", Becomes::Unchanged, img([](CQORImg& i) {
             // The handle object frees the block when the lambda ends. The row asks only that
             // making the block leaves pixels, palette and alpha of the picture as they were.
             CGlobalHandle dib;
             i.CreateDIBWithAlpha(dib, true);
         })},
        {"CQORImg::CreateContour(int,const CArraySimple<unsigned char>&)", Becomes::Kept,
         img([](CQORImg& i) { i.CreateContour(2, Bytes({0, 128, 255})); }), kOneBit | kRgb | kRgba | kWide},
        {"CQORImg::CreateFromDIB(Platform::HGLOBAL)", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             // The block is made from the picture before the picture is overwritten with it, and
             // the handle object keeps it until the call is over. As a Loaded row it expects the
             // first plane to make the trip and the second to be gone.
             CGlobalHandle dib(e->CreateDib());
             Img(e).CreateFromDIB(dib.Get());
         })},
        {"CQORImg::CreateHistogramImage(const int*,int,int)", Becomes::Opaque,
         img([](CQORImg& i) { i.CreateHistogramImage(bars, 256, 20); })},
        {"CQORImg::CreateHistogramImage(const int*,int,int,int)", Becomes::Opaque,
         img([](CQORImg& i) { i.CreateHistogramImage(bars, 256, 20, 10); })},
        {"CQORImg::Decode(CDataSource&,qorImgFormat)", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             // The PNG is made before Clear, since the picture is its only source. The vector has
             // to outlive Decode as well: the data source is opened on its memory.
             std::vector<BYTE> png = PngOf(e);
             CDataSource source;
             source.OpenMemory(png.data(), static_cast<int>(png.size()));
             // After this nothing of the old picture is left, so the alpha found at the end was
             // decoded from the PNG.
             Img(e).Clear();
             Img(e).Decode(source, qorImgFormatPng);
         })},
        {"CQORImg::Despeckle(int,int)", Becomes::Kept, img([](CQORImg& i) { i.Despeckle(30, 2); }),
         kOneBit | kRgba | kWide},
        // A drawn pixel is opaque: the same drawing in 255 on the alpha as grey.
        {"CQORImg::DrawLine(int,int,int,int,COLORREF)", Becomes::Moved,
         img([](CQORImg& i) { i.DrawLine(0, 0, i.GetWidth() - 1, i.GetHeight() - 1, 0x0000FF); }), kRgba | kWide,
         img([](CQORImg& i) { i.DrawLine(0, 0, i.GetWidth() - 1, i.GetHeight() - 1, 255); })},
        {"CQORImg::DrawPixel(int,int,COLORREF)", Becomes::Own, img([](CQORImg& i) { i.DrawPixel(0, 0, 0x00FF00); }),
         0, nullptr, nullptr, [](IQORImageEditSp* before) { return PixelOpaque(before, 0, 0); }},
        {"CQORImg::DrawRectangle(int,int,int,int,COLORREF)", Becomes::Moved,
         img([](CQORImg& i) { i.DrawRectangle(0, 0, 2, 2, 0xFF0000); }), kRgba | kWide,
         img([](CQORImg& i) { i.DrawRectangle(0, 0, 2, 2, 255); }), "-fill white -draw 'rectangle 0,0 1,1'"},
        // The codecs' own calls write the picture as it is, with the settings it
        // has (no defaults, nothing readied): the picture stays.
        {"CQORImg::Encode(CDataSource&,qorImgFormat,int*)", Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
             // The picture SavedInto loads is dropped: this row is about the source, which must be
             // the same after the write. InPlace returns the source to the check.
             SavedInto(e, [&](void* buffer, int size) {
                 CDataSource target;
                 // The data source writes into SavedInto's buffer and is given its size, so the
                 // encoder has a fixed room to work in.
                 target.OpenMemoryForWrite(buffer, size);
                 // The count comes back through the last argument and goes on to SavedInto as the
                 // length to load; starting at 0 keeps it defined if the encoder does not set it.
                 int written = 0;
                 Img(e).Encode(target, qorImgFormatPng, &written);
                 return written;
             });
         }),
         kGreyLevels | kOneBit | kPalette | kRgba},
        {"CQORImg::EncodeMultiPage(CQORImg**,int,CDataSource&,qorImgFormat,int,int*)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             // The same road as the Encode row, with the picture as the only page of a TIFF. No
             // layout is refused here, while the PNG row above refuses four.
             SavedInto(e, [&](void* buffer, int size) {
                 CDataSource target;
                 target.OpenMemoryForWrite(buffer, size);
                 // The page list holds the address of the container under test itself, so a change
                 // the encoder makes to its page is a change this row sees.
                 CQORImg* pages[1] = {&Img(e)};
                 int written = 0;
                 Img(e).EncodeMultiPage(pages, 1, target, qorImgFormatTiff, 0, &written);
                 return written;
             });
         })},
        {"CQORImg::FlipHorizontal()", Becomes::Moved, img([](CQORImg& i) { i.FlipHorizontal(); }), kRgba | kWide, nullptr,
         "-flop"},
        {"CQORImg::FlipVertical()", Becomes::Moved, img([](CQORImg& i) { i.FlipVertical(); }), kRgba | kWide, nullptr,
         "-flip"},
        {"CQORImg::InvalidateCaches()", Becomes::Unchanged, img([](CQORImg& i) { i.InvalidateCaches(); })},
        {"CQORImg::Invert()", Becomes::Kept, img([](CQORImg& i) { i.Invert(); }), kRgba | kWide},
        {"CQORImg::InvertPalette()", Becomes::Kept, img([](CQORImg& i) { i.InvertPalette(); })},
        {"CQORImg::LabelRegions(int,int,std::vector<double>&)", Becomes::Unchanged, img([](CQORImg& i) {
             // The features found are dropped; labelling only measures, and the row checks that it
             // leaves the picture as it was.
             std::vector<double> features;
             i.LabelRegions(0, 10, features);
         }),
         kOneBit | kRgb | kRgba | kWide},
        {"CQORImg::LoadFromUrl(IQORWebRequestSp*,const char*,qorImgFormat,int)", Becomes::Loaded,
         InPlace([](IQORImageEditSp* e) {
             // PngOf runs before the load starts, so the answer holds the picture's bytes even
             // though the load replaces the picture. The smart pointer keeps the request alive
             // until the end of the lambda.
             CQORPtr<Answer> request(new Answer(PngOf(e)));
             Img(e).LoadFromUrl(request.Get(), "http://example.invalid/picture.png", qorImgFormatDetect, 0);
         })},
        {"CQORImg::LoadFromBitmapHandle(Platform::HBITMAP,int*,int*,Platform::HPALETTE)", Becomes::Opaque,
         InPlace([](IQORImageEditSp* e) {
             // A bitmap handle belongs to whoever asked for it, so it is deleted below once the
             // container has read it. It carries colours only, which is why the picture is
             // expected to be opaque afterwards.
             Platform::HBITMAP bitmap = e->CreateBitmap(nullptr);
             // The call reports a size through these two; the row has no use for it and checks the
             // alpha alone.
             int w = 0, h = 0;
             Img(e).LoadFromBitmapHandle(bitmap, &w, &h, nullptr);
             // The delete comes after the load, because the container reads the pixels from this
             // handle.
             Platform::DeleteObject(bitmap);
         }),
         kWide},
        {"CQORImg::LoadFromFile(const char*,qorImgFormat)", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             // The file is written from the picture first and then read back into it, with the
             // format left to detection.
             const std::string path = ScratchFile("load.png");
             WriteFile(path, PngOf(e));
             Img(e).LoadFromFile(path.c_str(), qorImgFormatDetect);
         })},
        {"CQORImg::LoadFromFileAt(const char*,qorImgFormat,int)", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             const std::string path = ScratchFile("load-at.png");
             // Seven filler bytes stand in front of the PNG, so its signature begins at byte 7,
             // the offset given below. A loader that ignored the offset would meet the filler and
             // fail.
             std::vector<BYTE> bytes(7, 'x');
             const std::vector<BYTE> png = PngOf(e);
             bytes.insert(bytes.end(), png.begin(), png.end());
             WriteFile(path, bytes);
             // The format is named here, not detected: the file's own first bytes belong to no
             // picture.
             Img(e).LoadFromFileAt(path.c_str(), qorImgFormatPng, 7);
         })},
        {"CQORImg::LoadFromMemory(const void*,int,qorImgFormat)", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             const std::vector<BYTE> png = PngOf(e);
             Img(e).LoadFromMemory(png.data(), static_cast<int>(png.size()), qorImgFormatDetect);
         })},
        {"CQORImg::LoadFromPicture(Platform::IUnknown*)", Becomes::Own, InPlace([](IQORImageEditSp* e) {
             // A 48-bit picture gives null here. The null goes into the call on purpose, and the
             // row's rule expects such a picture to keep its planes; the other depths come back
             // opaque.
             Platform::IPictureDisp* picture = e->GetBitmapHandle(0);
             Img(e).LoadFromPicture(picture);
             // The reference belongs to this lambda and is given back once the load is over; with
             // null there is none to give back.
             if (picture != nullptr) picture->Release();
         }),
         0, nullptr, nullptr, [](IQORImageEditSp* before) {
             // A 48-bit picture has no bitmap picture of its own: nothing happens.
             return before->GetBitsPerPixel() == 48 ? PlanesOf(Img(before)) : Planes{};
         }},
        {"CQORImg::LoadFromStream(IStream*,qorImgFormat)", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             const std::vector<BYTE> png = PngOf(e);
             // Memory that may be moved has a handle which is not its address, so the bytes are
             // copied between GlobalLock and GlobalUnlock.
             Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_MOVEABLE, png.size());
             memcpy(Platform::GlobalLock(block), png.data(), png.size());
             Platform::GlobalUnlock(block);
             Platform::IStream* stream = nullptr;
             // With true the stream owns the block and frees it with its last Release. So there is
             // no GlobalFree in this lambda; one more would free the block twice.
             Platform::CreateStreamOnHGlobal(block, true, &stream);
             Img(e).LoadFromStream(stream, qorImgFormatDetect);
             // This ends the stream and its block together, so it has to come after the load.
             stream->Release();
         })},
        {"CQORImg::LoadPictureFile(const char*)", Becomes::Opaque, InPlace([](IQORImageEditSp* e) {
             // The file is a BMP of a 24-bit copy, so it holds three bytes a pixel and no alpha,
             // and the picture loaded from it is opaque whatever the kind was.
             const std::string path = ScratchFile("picture.bmp");
             CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
             // The copy is converted, not the picture: depths the file could not hold as wanted
             // are brought to 24 bits first, and the picture under test changes only through the
             // load.
             copy->GetColor()->ConvertBitDepth(24, 0, 0);
             copy->SaveToFile(path, qorImgFormatBmp);
             Img(e).LoadPictureFile(path.c_str());
         })},
        {"CQORImg::MakeMinIsBlack()", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // A min-is-white picture's entries exchanged.
             Img(e).MakeMinIsWhite();
             // The line before makes the picture min-is-white, so that this call has entries to
             // exchange for the layouts it concerns. Without it the call might find nothing to do
             // and the row would show little.
             Img(e).MakeMinIsBlack();
         })},
        {"CQORImg::MakeMinIsWhite()", Becomes::Kept, img([](CQORImg& i) { i.MakeMinIsWhite(); })},
        {"CQORImg::Median()", Becomes::Kept, img([](CQORImg& i) { i.Median(); }), kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::OverlayBlackWhite(const BYTE*,int,int,int,int,COLORREF)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // The source is a copy of the picture's pixels, so the overlay reads from other
             // memory than it writes to. Its size is the picture's own and it lies at (0, 0), so
             // it covers the picture fully.
             const std::vector<BYTE> source = PixelsOf(e);
             Img(e).OverlayBlackWhite(source.data(), e->GetWidth(), e->GetHeight(), 0, 0, 0xFFFFFF);
         }),
         kGreyLevels | kPalette | kRgba | kWide},
        {"CQORImg::OverlayGray(const BYTE*,int,int,const BYTE*,int,int)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // Source and alpha plane are separate blocks, in the picture's own layout and size
             // for the pixels and one byte a pixel for the plane.
             const std::vector<BYTE> source = PixelsOf(e);
             // The plane is 100 throughout: between 0 and 255, so the colours are mixed and
             // neither side simply wins. The mixing alpha must not end up in the picture's own
             // transparency, which is what Kept checks.
             const std::vector<BYTE> alpha(static_cast<size_t>(e->GetWidth()) * e->GetHeight(), 100);
             Img(e).OverlayGray(source.data(), e->GetWidth(), e->GetHeight(), alpha.data(), 0, 0);
         }),
         kOneBit | kRgba | kWide},
        {"CQORImg::OverlayImage(const BYTE*,int,int,int,int,double,int,COLORREF)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) {
             std::vector<BYTE> source = PixelsOf(e);
             // The inverted bytes make the source differ from the picture, so the overlay does
             // change colours while the alpha has to stay.
             for (BYTE& b : source) b = static_cast<BYTE>(255 - b);
             Img(e).OverlayImage(source.data(), e->GetWidth(), e->GetHeight(), 0, 0, 50, 0, 0x010203);
         }),
         kOneBit | kRgba | kWide},
        {"CQORImg::OverlayRGBA(const BYTE*,int,int,int,int,double,int)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             std::vector<BYTE> source = PixelsOf(e);
             // At 32 bits the fourth bytes are inverted along with the colours, so the source's
             // alpha differs from the picture's too; Kept then shows that it does not replace the
             // picture's.
             for (BYTE& b : source) b = static_cast<BYTE>(255 - b);
             Img(e).OverlayRGBA(source.data(), e->GetWidth(), e->GetHeight(), 0, 0, 50, 0);
         }),
         kWide},
        {"CQORImg::PasteFromClipboard()", Becomes::Loaded, img([](CQORImg& i) {
             // Copy, empty, paste: with the picture cleared in between, what is compared
             // afterwards came from the clipboard. Loaded expects the first plane alone, so a
             // second mask is not among what the clipboard gives back.
             i.CopyToClipboard();
             i.Clear();
             i.PasteFromClipboard();
         })},
        {"CQORImg::ReadExifFromFile(const char*,std::vector<std::string>&)", Becomes::Unchanged,
         img([](CQORImg& i) {
             std::vector<std::string> entries;
             const std::string path = std::string(TINDRAVEL_TEST_DATA) + "/../../samples/landscape.jpg";
             // The reading is done by a container of its own, so the picture under test cannot be
             // touched by it. The row lists each layout as refusing: the call is expected to throw
             // with a text for this file, whatever the picture's kind.
             CQORImg reader;
             reader.ReadExifFromFile(path.c_str(), entries);
             (void)i;
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba | kWide},
        {"CQORImg::ReadExifFromMemory(const BYTE*,int,std::vector<std::string>&)", Becomes::Unchanged,
         img([](CQORImg& i) {
             std::vector<std::string> entries;
             // Four zero bytes are no file with metadata.
             const std::vector<BYTE> none(4, 0);
             // MessageOf takes up an exception if there is one, so the row accepts both a refusal
             // and a quiet return. What it insists on is that the picture is the same afterwards.
             MessageOf([&] { i.ReadExifFromMemory(none.data(), 4, entries); });
         })},
        {"CQORImg::ReplaceColor(COLORREF,COLORREF,int,int,COLORREF)", Becomes::Kept,
         img([](CQORImg& i) { i.ReplaceColor(0x1E0C8A, 0x00FF00, 3000, 0, 0); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::Reset()", Becomes::Unchanged, img([](CQORImg& i) { i.Reset(); })},
        {"CQORImg::Resize(int,int,int)", Becomes::Moved, img([](CQORImg& i) { i.Resize(2 * i.GetWidth(), 3, 0); }),
         kRgba | kWide},
        {"CQORImg::Rotate(double)", Becomes::Moved, img([](CQORImg& i) { i.Rotate(90); }),
         kOneBit | kRgba | kWide, nullptr, "-rotate 90"},
        {"CQORImg::RotateKeepingDpi(double)", Becomes::Moved, img([](CQORImg& i) { i.RotateKeepingDpi(270); }),
         kOneBit | kRgba | kWide, nullptr, "-rotate 270"},
        {"CQORImg::SaveMultiPageToArray(CQORImg**,int,CArraySimple<unsigned char>&,qorImgFormat,int*)",
         Becomes::Saved,
         [](IQORImageEditSp* e) {
             // The page is the container under test and not a copy, because a Saved row looks for
             // the warning about a second mask on the picture it was given.
             CQORImg* pages[1] = {&Img(e)};
             CArraySimple<unsigned char> bytes;
             // The count is not asked for: the array knows its own size, which the loader uses in
             // the next line.
             Img(e).SaveMultiPageToArray(pages, 1, bytes, qorImgFormatTiff, nullptr);
             return LoadedFrom(e, bytes.GetData(), bytes.GetSize());
         }},
        {"CQORImg::SaveMultiPageToFile(CQORImg**,int,const char*,qorImgFormat,int,int*)", Becomes::Saved,
         [](IQORImageEditSp* e) {
             // The name differs from those of other rows, so a file left by another call cannot
             // stand in for one this call failed to write.
             const std::string path = ScratchFile("pages.tif");
             CQORImg* pages[1] = {&Img(e)};
             Img(e).SaveMultiPageToFile(pages, 1, path.c_str(), qorImgFormatTiff, 0, nullptr);
             // The file is read back as raw bytes and loaded from memory, so the row tests the
             // save and leaves the loading from files to the rows for those calls.
             const std::string bytes = ScratchFolder::Read(path);
             return LoadedFrom(e, bytes.data(), static_cast<int>(bytes.size()));
         }},
        {"CQORImg::SaveMultiPageToMemory(CQORImg**,int,void*,int,qorImgFormat,int*)", Becomes::Saved,
         [](IQORImageEditSp* e) {
             // The page list lives outside the inner lambda, which runs within SavedInto while
             // this frame still exists; taking everything by reference is fine for that reason.
             CQORImg* pages[1] = {&Img(e)};
             return SavedInto(e, [&](void* buffer, int size) {
                 int written = 0;
                 Img(e).SaveMultiPageToMemory(pages, 1, buffer, size, qorImgFormatTiff, &written);
                 return written;
             });
         }},
        {"CQORImg::SaveToArray(CArraySimple<unsigned char>&,qorImgFormat,int*)", Becomes::Saved,
         [](IQORImageEditSp* e) {
             // The result is the picture loaded from the bytes, so CheckRow compares the alpha
             // read back from the PNG, and separately checks that the picture saved is unchanged.
             CArraySimple<unsigned char> bytes;
             Img(e).SaveToArray(bytes, qorImgFormatPng, nullptr);
             return LoadedFrom(e, bytes.GetData(), bytes.GetSize());
         }},
        {"CQORImg::SaveToFile(const char*,qorImgFormat,int*)", Becomes::Saved, [](IQORImageEditSp* e) {
             // The PNG goes through a scratch file and back. Reading it only after SaveToFile has
             // returned relies on the save having closed its file.
             const std::string path = ScratchFile("save.png");
             Img(e).SaveToFile(path.c_str(), qorImgFormatPng, nullptr);
             const std::string bytes = ScratchFolder::Read(path);
             return LoadedFrom(e, bytes.data(), static_cast<int>(bytes.size()));
         }},
        {"CQORImg::SaveToMemory(void*,int,qorImgFormat,int*)", Becomes::Saved, [](IQORImageEditSp* e) {
             // SavedInto supplies the buffer and its size; the count the call reports decides how
             // much of the buffer is loaded.
             return SavedInto(e, [&](void* buffer, int size) {
                 int written = 0;
                 Img(e).SaveToMemory(buffer, size, qorImgFormatPng, &written);
                 return written;
             });
         }},
        {"CQORImg::SaveToStream(IStream*,qorImgFormat,int*)", Becomes::Saved, [](IQORImageEditSp* e) {
             // The block gets the size the picture names for an encoding, so the stream has its
             // room before the first write.
             const int size = e->GetEncodeBufferSize();
             Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_MOVEABLE, static_cast<size_t>(size));
             Platform::IStream* stream = nullptr;
             Platform::CreateStreamOnHGlobal(block, true, &stream);
             int written = 0;
             Img(e).SaveToStream(stream, qorImgFormatPng, &written);
             // The block is read through its handle while the stream still exists, and only as far
             // as the save says it wrote.
             CQORPtr<IQORImageEditSp> loaded = LoadedFrom(e, Platform::GlobalLock(block), written);
             Platform::GlobalUnlock(block);
             // The release comes last because the stream owns the block: freed any earlier, the
             // loader would read memory that is gone. The loaded picture has been decoded by then
             // and no longer needs it.
             stream->Release();
             return loaded;
         }},
        {"CQORImg::ScaleHdrToBits(int)", Becomes::Kept, img([](CQORImg& i) { i.ScaleHdrToBits(12); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba},
        {"CQORImg::ScaleHdrToRange(int,int)", Becomes::Kept, img([](CQORImg& i) { i.ScaleHdrToRange(1000, 60000); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba},
        {"CQORImg::Sharpen(double)", Becomes::Kept, img([](CQORImg& i) { i.Sharpen(80); }),
         kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::SmoothBlackWhite()", Becomes::Kept, img([](CQORImg& i) { i.SmoothBlackWhite(); }),
         kGreyLevels | kPalette | kRgb | kRgba | kWide},
        {"CQORImg::SmoothWeighted()", Becomes::Kept, img([](CQORImg& i) { i.SmoothWeighted(); }),
         kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::Soften(double)", Becomes::Kept, img([](CQORImg& i) { i.Soften(70); }),
         kOneBit | kPalette | kRgba | kWide},
        {"CQORImg::StretchHistogram(double,double)", Becomes::Kept, img([](CQORImg& i) { i.StretchHistogram(1, 1); }),
         kOneBit | kRgba},
        {"CQORImg::TurnUpright(int)", Becomes::Moved, img([](CQORImg& i) { i.TurnUpright(6); }), 0, nullptr,
         "-rotate 90"},
    };
}


// ---- The image-editing object (objects/image_edit_interface.h, image_standard_interface.h) --

// The rows of IQORImageEditSp's and IQORImageStandardSp's calls of one name that
// behave alike.
std::vector<Row> ImageEditRows() {
    // Makes a row's Call out of a save into an array: the save fills the bytes, and the picture
    // loaded from them is the result. That is what a Saved row needs, since it compares the alpha
    // of the result and the state of the original.
    const auto saved = [](std::function<void(IQORImageEditSp*, CArraySimple<unsigned char>&)> save) {
        return [save](IQORImageEditSp* e) {
            CArraySimple<unsigned char> bytes;
            save(e, bytes);
            return LoadedFrom(e, bytes.GetData(), bytes.GetSize());
        };
    };
    // Makes a Call out of a load: the picture is written as PNG first, then the load gets these
    // bytes and overwrites the picture. The vector is passed by non-const reference because some
    // calls need an array built from it.
    const auto loaded = [](std::function<void(IQORImageEditSp*, std::vector<BYTE>&)> load) {
        return InPlace([load](IQORImageEditSp* e) {
            // Made before load runs, because the load replaces the picture the bytes come from.
            std::vector<BYTE> png = PngOf(e);
            load(e, png);
        });
    };
    // Gives the overlay rows their second picture: an opaque copy, mirrored, so its colours differ
    // from those beneath it while size and layout are the same.
    const auto overlay = [](std::function<void(IQORImageEditSp*, IQORImageEditSp*)> call) {
        return InPlace([call](IQORImageEditSp* e) {
            CQORPtr<IQORImageEditSp> other = OpaqueCopy(e);
            // The flip refuses 32- and 48-bit pictures, as its own row says, so a row built on
            // this helper has to name kRgba and kWide among its refusals. The picture under test
            // is not yet touched at this point.
            other->GetImageProcessing()->FlipHorizontal();
            call(e, other.Get());
        });
    };
    // The vector is not const, since the calls common to both interfaces are appended in a loop
    // below. It starts with the calls that need a body of their own or exist on one interface
    // only.
    std::vector<Row> rows = {
        {"IQORImageEditSp::ApplyGradation(CArraySimple<qlong>&,int)", Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
             // A named variable, because the call takes its array by non-const reference.
             CArraySimple<qlong> points = Longs({0, 50, 100});
             e->ApplyGradation(points, 1);
         })},
        {"IQORImageEditSp::AttachImageOf(IQORImageStandardSp*)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // The copy carries the transparency over to the emptied picture, as in the
             // container's Assign row.
             CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
             e->Clear();
             // The argument is the copy's standard interface, so this row also crosses from one
             // interface of a picture to the other.
             e->AttachImageOf(Standard(copy.Get()));
         })},
        {"IQORImageEditSp::CaptureWindow(Platform::HWND,int,int,int,int)", Becomes::Opaque,
         InPlace([](IQORImageEditSp* e) { MessageOf([&] { e->CaptureWindow(nullptr, 0, 0, 2, 2); }); })},
        {"IQORImageEditSp::CreateCopy()", Becomes::Kept, [](IQORImageEditSp* e) { return e->CreateCopy(); }},
        {"IQORImageEditSp::CreateCopyEx(int)", Becomes::Kept, [](IQORImageEditSp* e) { return e->CreateCopyEx(1); }},
        {"IQORImageEditSp::CreateDib()", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) { Platform::GlobalFree(e->CreateDib()); })},
        {"IQORImageEditSp::CreateFromDib(Platform::HGLOBAL)", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             // The handle object keeps the block through the call and frees it afterwards.
             CGlobalHandle dib(e->CreateDib());
             e->CreateFromDib(dib.Get());
         })},
        {"IQORImageEditSp::CreateHistogramImage(CArraySimple<qlong>&,int)", Becomes::Opaque,
         InPlace([](IQORImageEditSp* e) {
             // 256 counts, one for each level.
             CArraySimple<qlong> values(256, 1);
             // The counts run 0 to 6 and start again, so the chart has bars of different heights.
             // The chart is a new picture, hence opaque.
             for (int i = 0; i < 256; ++i) values.GetData()[i] = i % 7;
             e->CreateHistogramImage(values, 30);
         })},
        {"IQORImageEditSp::CreateLike(IQORImageEditSp*,int,int,int)", Becomes::Opaque, InPlace([](IQORImageEditSp* e) {
             // The pattern is a copy that still has its transparency. The new picture takes its
             // layout but a size of 4 x 3, and a mask or transparent entry taken over from the
             // pattern would break the row's Opaque.
             CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
             e->CreateLike(copy, 4, 3, copy->GetBitsPerPixel());
         })},
        {"IQORImageEditSp::LoadFromArray(CArraySimple<unsigned char>&,int)", Becomes::Loaded,
         loaded([](IQORImageEditSp* e, std::vector<BYTE>& png) {
             // The array is a named variable because LoadFromArray takes it by non-const
             // reference.
             CArraySimple<unsigned char> bytes(png);
             e->LoadFromArray(bytes, qorImgFormatDetect);
         })},
        {"IQORImageEditSp::LoadFromResource(Platform::HINSTANCE,const std::string&,int,int)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) {
             // No module and a resource name that leads nowhere, so the load is refused for each
             // layout. The row is there for the other half of the check: a failed load must leave
             // the old picture whole.
             e->LoadFromResource(nullptr, "PICTURE", 10, qorImgFormatDetect);
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba | kWide},
        {"IQORImageEditSp::LoadFromStream(Platform::IStream*,int)", Becomes::Loaded,
         loaded([](IQORImageEditSp* e, std::vector<BYTE>& png) {
             // The same steps as in the container's stream row, with the PNG that the helper has
             // already made: fill the movable block under a lock, then hand it to a stream that
             // owns it.
             Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_MOVEABLE, png.size());
             memcpy(Platform::GlobalLock(block), png.data(), png.size());
             Platform::GlobalUnlock(block);
             Platform::IStream* stream = nullptr;
             Platform::CreateStreamOnHGlobal(block, true, &stream);
             e->LoadFromStream(stream, qorImgFormatDetect);
             // Frees the stream and with it the block, so no GlobalFree follows.
             stream->Release();
         })},
        {"IQORImageEditSp::LoadFromUrl(IQORWebRequestSp*,const std::string&,int,int)", Becomes::Loaded,
         InPlace([](IQORImageEditSp* e) {
             // The request answers with the picture's own PNG, made before the load begins, and
             // ignores the address.
             CQORPtr<Answer> request(new Answer(PngOf(e)));
             e->LoadFromUrl(request.Get(), "http://example.invalid/picture.png", qorImgFormatDetect, 0);
         })},
        {"IQORImageEditSp::LoadFromPicture(Platform::IUnknown*)", Becomes::Own, InPlace([](IQORImageEditSp* e) {
             // May be null, at 48 bits, and is passed on as it is; the rule of this row then
             // expects the planes from before.
             Platform::IPictureDisp* picture = e->GetBitmapHandle(0);
             e->LoadFromPicture(picture);
             if (picture != nullptr) picture->Release();
         }),
         0, nullptr, nullptr, [](IQORImageEditSp* before) {
             // A 48-bit picture has no bitmap picture of its own: nothing happens.
             return before->GetBitsPerPixel() == 48 ? PlanesOf(Img(before)) : Planes{};
         }},
        {"IQORImageEditSp::Overlay(IQORImageEditSp*,int,int,double,int)", Becomes::Kept,
         overlay([](IQORImageEditSp* e, IQORImageEditSp* o) { e->Overlay(o, 0, 0, 60, 0); }), kRgba | kWide},
        {"IQORImageEditSp::OverlayAlpha(IQORImageEditSp*,int,int,double,int,int)", Becomes::Kept,
         overlay([](IQORImageEditSp* e, IQORImageEditSp* o) { e->OverlayAlpha(o, 0, 0, 60, 0, -1); }),
         kRgba | kWide},
        {"IQORImageEditSp::OverlayMem(IQORImageEditSp*,int,int,int)", Becomes::Kept,
         overlay([](IQORImageEditSp* e, IQORImageEditSp* o) { e->OverlayMem(o, 0, 0, 0); }),
         kGreyLevels | kPalette | kRgba | kWide},
        {"IQORImageEditSp::OverlayWithMask(IQORImageEditSp*,IQORImageEditSp*,int,int)", Becomes::Kept,
         overlay([](IQORImageEditSp* e, IQORImageEditSp* o) {
             // The mask is a separate 8-bit picture of the other picture's size, one level for
             // each pixel. It steers the mixing only: the alpha of the picture under test is
             // expected to stay what it was.
             CQORPtr<IQORImageEditSp> mask = e->GetImageFactory()->CreateImageEdit();
             mask->Create(o->GetWidth(), o->GetHeight(), 8);
             e->OverlayWithMask(o, mask, 0, 0);
         }),
         kOneBit | kRgba | kWide},
        {"IQORImageEditSp::SaveMultiPageToArray(IQORArrayObjectSp*,CArraySimple<unsigned char>&,int)", Becomes::Saved,
         saved([](IQORImageEditSp* e, CArraySimple<unsigned char>& bytes) {
             // OnePage wraps the picture itself, and its smart pointer lives until the end of this
             // statement, so through the whole save.
             e->SaveMultiPageToArray(OnePage(e), bytes, qorImgFormatTiff);
         })},
        {"IQORImageEditSp::SaveMultiPageToArrayObject(IQORArrayObjectSp*,int)", Becomes::Saved,
         saved([](IQORImageEditSp* e, CArraySimple<unsigned char>& bytes) {
             // The call returns a byte array object, while the saved helper wants a plain array;
             // the lines below move the bytes across.
             CQORPtr<IQORArrayByteSp> array = e->SaveMultiPageToArrayObject(OnePage(e), qorImgFormatTiff);
             // The size is set before the loop, which writes straight into the array's memory.
             bytes.SetSize(array->GetSize());
             for (int i = 0; i < array->GetSize(); ++i) bytes.GetData()[i] = array->GetAt(i);
         })},
        {"IQORImageEditSp::SaveMultiPageToFile(IQORArrayObjectSp*,const std::string&,int,int)", Becomes::Saved,
         [](IQORImageEditSp* e) {
             const std::string path = ScratchFile("pages-edit.tif");
             // The picture is the only page and is written through its edit interface; the file is
             // then read back and loaded as in the container's row.
             e->SaveMultiPageToFile(OnePage(e), path, qorImgFormatTiff, 0);
             const std::string bytes = ScratchFolder::Read(path);
             return LoadedFrom(e, bytes.data(), static_cast<int>(bytes.size()));
         }},
        {"IQORImageEditSp::SaveMultiPageToMemory(IQORArrayObjectSp*,void*,int,int)", Becomes::Saved,
         [](IQORImageEditSp* e) {
             return SavedInto(e, [&](void* buffer, int size) {
                 // This form returns no count of its own, so the line below asks the picture for
                 // the size of its last save. Nothing may save this picture in between.
                 e->SaveMultiPageToMemory(OnePage(e), buffer, size, qorImgFormatTiff);
                 // SavedInto loads just this many bytes of its buffer.
                 return e->GetLastSaveSize();
             });
         }},
        {"IQORImageEditSp::SaveToArray(CArraySimple<unsigned char>&,int)", Becomes::Saved,
         saved([](IQORImageEditSp* e, CArraySimple<unsigned char>& bytes) { e->SaveToArray(bytes, qorImgFormatPng); })},
        {"IQORImageEditSp::SaveToArrayObject(int)", Becomes::Saved,
         saved([](IQORImageEditSp* e, CArraySimple<unsigned char>& bytes) {
             // The array object is released by its smart pointer; the bytes have been copied out
             // before that happens.
             CQORPtr<IQORArrayByteSp> array = e->SaveToArrayObject(qorImgFormatPng);
             bytes.SetSize(array->GetSize());
             for (int i = 0; i < array->GetSize(); ++i) bytes.GetData()[i] = array->GetAt(i);
         })},
        {"IQORImageEditSp::SaveToFile(const std::string&,int)", Becomes::Saved, [](IQORImageEditSp* e) {
             const std::string path = ScratchFile("save-edit.png");
             // The name is not the one the container's SaveToFile row uses, so each of the two
             // rows reads what its own call wrote.
             e->SaveToFile(path, qorImgFormatPng);
             const std::string bytes = ScratchFolder::Read(path);
             return LoadedFrom(e, bytes.data(), static_cast<int>(bytes.size()));
         }},
        {"IQORImageEditSp::SaveToMemory(void*,int,int)", Becomes::Saved, [](IQORImageEditSp* e) {
             // Only the buffer and its size go to the call. How much was written has to be asked
             // for afterwards, as in the multi-page row.
             return SavedInto(e, [&](void* buffer, int size) {
                 e->SaveToMemory(buffer, size, qorImgFormatPng);
                 return e->GetLastSaveSize();
             });
         }},
        {"IQORImageEditSp::SaveToStream(Platform::IStream*,int)", Becomes::Saved, [](IQORImageEditSp* e) {
             const int size = e->GetEncodeBufferSize();
             // Movable memory, as a stream on global memory needs it; it is owned by the stream
             // from CreateStreamOnHGlobal on.
             Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_MOVEABLE, static_cast<size_t>(size));
             Platform::IStream* stream = nullptr;
             Platform::CreateStreamOnHGlobal(block, true, &stream);
             e->SaveToStream(stream, qorImgFormatPng);
             // The call reports no length here, so the whole block is given to the loader. That
             // works because a PNG marks its own end with a closing chunk, and a decoder need not
             // read what follows it.
             CQORPtr<IQORImageEditSp> loaded = LoadedFrom(e, Platform::GlobalLock(block), size);
             Platform::GlobalUnlock(block);
             // After the load, because this frees the block the loader was reading.
             stream->Release();
             return loaded;
         }},
        {"IQORImageEditSp::SetImageData(const void*,int,int,int,int)", Becomes::Own, InPlace([](IQORImageEditSp* e) {
             // The pixels are copied out first, so the call does not get the picture's own memory
             // as its source while it replaces that memory.
             const std::vector<BYTE> pixels = PixelsOf(e);
             // Size, width, height and depth are the picture's own, so only what raw bytes cannot
             // carry is lost. AlphaOfBytes works that out: masks and palette transparency go, and
             // the fourth bytes of 32 bits stay.
             e->SetImageData(pixels.data(), static_cast<int>(pixels.size()), e->GetWidth(), e->GetHeight(),
                             e->GetBitsPerPixel());
         }),
         0, nullptr, nullptr, AlphaOfBytes},
        {"IQORImageEditSp::SetImageDataFromVariant(const Platform::VARIANT*,int,int,int)", Becomes::Own,
         InPlace([](IQORImageEditSp* e) {
             // The variant is initialised before use and cleared at the end, as variants have to
             // be; without the clear the data it holds would leak.
             Platform::VARIANT value;
             Platform::VariantInit(&value);
             // The picture fills the variant itself, so the row tries both directions of the
             // conversion, and the value has exactly the form the setter is meant to take.
             e->GetImageDataAsVariant(&value);
             e->SetImageDataFromVariant(&value, e->GetWidth(), e->GetHeight(), e->GetBitsPerPixel());
             // Cleared after the setter has returned, since it reads the variant's data.
             Platform::VariantClear(&value);
         }),
         0, nullptr, nullptr, AlphaOfBytes},
    };
    // The calls both interfaces have, each through its own slot.
    for (const char* face : {"IQORImageEditSp", "IQORImageStandardSp"}) {
        // Decides once for each turn of the loop which interface the rows of this turn go through;
        // the lambdas keep a copy of the choice.
        const bool edit = std::string(face) == "IQORImageEditSp";
        // Gives the standard interface, or null for the edit interface. The rows below test the
        // pointer and call through one or the other, since the two are unrelated types to the
        // compiler and each call has to be written out for both.
        const auto either = [edit](IQORImageEditSp* e) -> IQORImageStandardSp* { return edit ? nullptr : Standard(e); };
        // A string, so that the keys below can be joined with +.
        const std::string f = face;
        // The key changes with the interface, and so each of the two declarations in the headers
        // gets its own row.
        rows.push_back({f + "::AttachGlobalMemory(Platform::HGLOBAL,int,int,int,int)", Becomes::Own,
                        InPlace([either](IQORImageEditSp* e) {
                            // The copy is a block of this lambda's own, in the form the attach
                            // call takes.
                            Platform::HGLOBAL block = e->GetImageDataCopy();
                            // Attaching hands the block over, so it is not freed here. The bytes
                            // are the picture's, but they come without mask or marked palette
                            // entries, which is why the expected alpha is AlphaOfBytes.
                            if (IQORImageStandardSp* s = either(e))
                                s->AttachGlobalMemory(block, e->GetImageSizeInBytes(), e->GetWidth(), e->GetHeight(),
                                                      e->GetBitsPerPixel());
                            else
                                e->AttachGlobalMemory(block, e->GetImageSizeInBytes(), e->GetWidth(), e->GetHeight(),
                                                      e->GetBitsPerPixel());
                        }),
                        0, nullptr, nullptr, AlphaOfBytes});
        // An emptied picture has no pixels and no masks, so both planes have to be empty; a mask
        // that survived the clear would show up here.
        rows.push_back({f + "::Clear()", Becomes::Opaque, InPlace([either](IQORImageEditSp* e) {
                            if (IQORImageStandardSp* s = either(e)) s->Clear();
                            else e->Clear();
                        })});
        // The new size, 5 x 4, is neither of the sizes the rows run at, and the depth is kept. A
        // mask left from the old picture would therefore not fit, and the row expects none.
        rows.push_back({f + "::Create(int,int,int)", Becomes::Opaque, InPlace([either](IQORImageEditSp* e) {
                            // The depth is read from the picture before Create replaces it, as an
                            // argument is worked out before the call begins.
                            if (IQORImageStandardSp* s = either(e)) s->Create(5, 4, e->GetBitsPerPixel());
                            else e->Create(5, 4, e->GetBitsPerPixel());
                        })});
        // Detaching gives the pixel block away, so the lambda frees it. The picture stays behind
        // without pixels.
        rows.push_back({f + "::DetachImageMemory()", Becomes::Own, InPlace([either](IQORImageEditSp* e) {
                            IQORImageStandardSp* s = either(e);
                            // Only one of the two calls is made, through the interface of this
                            // turn, and the block it returns is freed on the spot.
                            Platform::GlobalFree(s != nullptr ? s->DetachImageMemory() : e->DetachImageMemory());
                        }),
                        0, nullptr, nullptr, [](IQORImageEditSp* before) {
                            // No pixels, so no alpha of theirs; a second mask stays with the geometry.
                            return Planes{{}, PlanesOf(Img(before)).second};
                        }});
        // The cache holds nothing of the picture itself: pixels, palette and alpha must be the
        // same after it is dropped.
        rows.push_back({f + "::FreeCache()", Becomes::Unchanged, InPlace([either](IQORImageEditSp* e) {
                            if (IQORImageStandardSp* s = either(e)) s->FreeCache();
                            else e->FreeCache();
                        })});
        // Both interfaces use one scratch file, which each run writes anew before it loads it.
        rows.push_back({f + "::LoadFromFile(const std::string&,int)", Becomes::Loaded,
                        loaded([either](IQORImageEditSp* e, std::vector<BYTE>& png) {
                            const std::string path = ScratchFile("load-edit.png");
                            // The PNG was made by the loaded helper from the same picture, so the
                            // alpha expected is the first plane from before.
                            WriteFile(path, png);
                            if (IQORImageStandardSp* s = either(e)) s->LoadFromFile(path, qorImgFormatDetect);
                            else e->LoadFromFile(path, qorImgFormatDetect);
                        })});
        // The bytes lie in the helper's vector, which lives until the load has returned.
        rows.push_back({f + "::LoadFromMemory(const void*,int,int)", Becomes::Loaded,
                        loaded([either](IQORImageEditSp* e, std::vector<BYTE>& png) {
                            if (IQORImageStandardSp* s = either(e))
                                s->LoadFromMemory(png.data(), static_cast<int>(png.size()), qorImgFormatDetect);
                            else
                                e->LoadFromMemory(png.data(), static_cast<int>(png.size()), qorImgFormatDetect);
                        })});
    }
    // Outside the loop, since the edit interface's call of this name already has its row in the
    // list above; a second plain row for one key fails the header test.
    rows.push_back({"IQORImageStandardSp::LoadFromArray(CArraySimple<unsigned char>&,int)", Becomes::Loaded,
                    loaded([](IQORImageEditSp* e, std::vector<BYTE>& png) {
                        // Named, because the call wants a non-const reference.
                        CArraySimple<unsigned char> bytes(png);
                        Standard(e)->LoadFromArray(bytes, qorImgFormatDetect);
                    })});
    // Also outside the loop for that reason. As with the edit interface's row, the load is refused
    // for each layout and the old picture has to survive it.
    rows.push_back({"IQORImageStandardSp::LoadFromResource(Platform::HINSTANCE,const std::string&,int,int)",
                    Becomes::Kept, InPlace([](IQORImageEditSp* e) {
                        Standard(e)->LoadFromResource(nullptr, "PICTURE", 10, qorImgFormatDetect);
                    }),
                    kGreyLevels | kOneBit | kPalette | kRgb | kRgba | kWide});
    // The crop family of the standard interface: the ImageProcessing aspect's.
    const char* crop = "-crop 6x3+4+2 +repage";
    // The four edges go in by address, so the box is a local that may be changed by the call. The
    // options compared with ImageMagick name the same six by three pixels at (4, 2) that BoxOf
    // gives at 13 x 6.
    rows.push_back({"IQORImageStandardSp::Crop(int*,int*,int*,int*)", Becomes::Moved, InPlace([](IQORImageEditSp* e) {
                        Box b = BoxOf(e);
                        Standard(e)->Crop(&b.left, &b.top, &b.right, &b.bottom);
                    }),
                    kRgba | kWide, nullptr, crop});
    // The rectangle's right and bottom edges go in as BoxOf gives them, inclusive, although a
    // Windows RECT usually leaves its right and bottom out. The expected size shows it: 9 - 4 + 1
    // is 6 columns, as the crop options say.
    rows.push_back({"IQORImageStandardSp::CropRect(const Platform::RECT*)", Becomes::Moved, InPlace([](IQORImageEditSp* e) {
                        const Box b = BoxOf(e);
                        const Platform::RECT rect{b.left, b.top, b.right, b.bottom};
                        Standard(e)->CropRect(&rect);
                    }),
                    kRgba | kWide, nullptr, crop});
    // The part goes into a new memory block, and the picture is left alone, so the row checks the
    // whole state. Reading a part is allowed at 32 bits, where the crop in place is refused.
    rows.push_back({"IQORImageStandardSp::CropEx(int*,int*,int*,int*,Platform::HGLOBAL*,int*)", Becomes::Unchanged,
                    InPlace([](IQORImageEditSp* e) {
                        Box b = BoxOf(e);
                        // Set to null and 0 first, so that the values are defined whatever the
                        // call does with them.
                        Platform::HGLOBAL memory = nullptr;
                        int size = 0;
                        Standard(e)->CropEx(&b.left, &b.top, &b.right, &b.bottom, &memory, &size);
                        // The block was made for the caller, who has to free it; its content is
                        // not compared here.
                        Platform::GlobalFree(memory);
                    }),
                    kWide});
    // The same as CropEx with the edges in one rectangle, passed by address and not changed.
    rows.push_back({"IQORImageStandardSp::CropToMemory(const Platform::RECT*,Platform::HGLOBAL*,int*)",
                    Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
                        const Box b = BoxOf(e);
                        const Platform::RECT rect{b.left, b.top, b.right, b.bottom};
                        Platform::HGLOBAL memory = nullptr;
                        int size = 0;
                        Standard(e)->CropToMemory(&rect, &memory, &size);
                        // Again the caller's block, released once the call has filled it.
                        Platform::GlobalFree(memory);
                    }),
                    kWide});
    // Here the part is a new picture, so the row returns it instead of the picture it was given,
    // and the moved alpha is looked for in the part.
    rows.push_back({"IQORImageStandardSp::CropToImage(int,int,int,int)", Becomes::Moved,
                    [](IQORImageEditSp* e) {
                        const Box b = BoxOf(e);
                        CQORPtr<IQORImageStandardSp> part = Standard(e)->CropToImage(b.left, b.top, b.right, b.bottom);
                        // A Call has to give an edit interface, so the new picture is asked for
                        // it. The pointer returned is a reference of its own, and the part lives
                        // on when the local one ends.
                        return QueryInterfacePtr<IQORImageEditSp>(part.Get());
                    },
                    kWide, nullptr, crop});
    // The rectangle form of CropToImage, with the same box, the same inclusive edges and therefore
    // the same expected plane.
    rows.push_back({"IQORImageStandardSp::CropRectToImage(const Platform::RECT*)", Becomes::Moved,
                    [](IQORImageEditSp* e) {
                        const Box b = BoxOf(e);
                        const Platform::RECT rect{b.left, b.top, b.right, b.bottom};
                        // The original is only read, so the alpha is compared on the part alone.
                        CQORPtr<IQORImageStandardSp> part = Standard(e)->CropRectToImage(&rect);
                        return QueryInterfacePtr<IQORImageEditSp>(part.Get());
                    },
                    kWide, nullptr, crop});
    // Built anew for each caller; the header test reads the keys and the table test runs the
    // calls.
    return rows;
}


// ---- The aspects (imageedit/ and objects/ interfaces) -----------------------------------

std::vector<Row> AspectRows() {
    // This helper and those that follow turn a call on one aspect of the picture into a Call. The
    // aspect is fetched inside the lambda, when there is a picture, and the inner call is held by
    // value because the rows outlive this function.
    const auto color = [](std::function<void(IQORImageEditColorCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e->GetColor()); });
    };
    // Used by the matrix and median rows; they refuse 1 bit, palettes of colours, 32 and 48 bits
    // alike, which leaves grey levels and 24 bits to work on.
    const auto filter = [](std::function<void(IQORImageEditFilterCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e->GetFilter()); });
    };
    // The calls made through this helper need nothing but the aspect; a row that needs the
    // picture's size as well uses InPlace directly.
    const auto processing = [](std::function<void(IQORImageEditImageProcessingCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e->GetImageProcessing()); });
    };
    // Passes the picture along with the aspect, because many mask calls need its width and height
    // to make a plane that fits.
    const auto mask = [](std::function<void(IQORImageEditSp*, IQORImageEditMaskCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e, e->GetMask()); });
    };
    // For calls that change palette entries and no pixel. The rows made with it refuse no layout,
    // so they also run on pictures of 24 bits and more.
    const auto palette = [](std::function<void(IQORImageEditPaletteCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e->GetPalette()); });
    };
    // Passes the picture too, since the line rows draw from corner to corner and the poke rows
    // start at its pixel memory.
    const auto draw = [](std::function<void(IQORImageEditSp*, IQORImageEditDrawCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e, e->GetDraw()); });
    };
    // The encoders return their bytes, which these rows drop; what counts is the picture after the
    // call.
    const auto encode = [](std::function<void(IQORImageEditEncodeCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e->GetEncode()); });
    };
    // The rows with this helper refuse every layout but 48 bits.
    const auto hdr = [](std::function<void(IQORImageEditHDRCpp*)> call) {
        return InPlace([call](IQORImageEditSp* e) { call(e->GetHDR()); });
    };
    // The shadow calls give a new picture, so the helper returns what the inner call gives. It
    // sets the aspect up first: a mask picture that names the object, then the distance, and only
    // then the question.
    const auto shadow = [](std::function<CQORPtr<IQORImageEditSp>(IQORImageEditShadowCpp*)> result) {
        return [result](IQORImageEditSp* e) {
            CQORPtr<IQORImageEditSp> object = e->GetImageFactory()->CreateImageEdit();
            // The object's mask is an 8-bit picture of the same size as the picture, so its pixels
            // lie one to one over it.
            object->Create(e->GetWidth(), e->GetHeight(), 8);
            // The object is a small white square in the corner. The right and bottom edges are
            // left out when drawing: (0, 0, 2, 2) covers pixels 0 and 1 each way, as ImageMagick's
            // options in the container's rectangle row show. At 1 x 1 the whole picture is the
            // object.
            object->GetImageEditCpp()->GetImage().DrawRectangle(0, 0, 2, 2, 255);
            e->GetShadow()->SetMaskImage(object);
            // A distance of one pixel, small enough to matter even in a picture of 13 x 6.
            e->GetShadow()->SetDistance(1);
            // The results depend on the mask and distance set just above, so this has to be the
            // last step. Where a result is refused, the exception passes through to CheckRow.
            return result(e->GetShadow());
        };
    };
    // One value, 128, for each of the 256 levels, copied into the lambda that builds the arrays.
    const std::vector<qlong> flat(256, 128);
    // BoxOf's box at 13 x 6 in ImageMagick's words: width 6, height 3, starting at column 4 and
    // row 2; +repage drops the offset the crop would otherwise keep.
    const char* crop = "-crop 6x3+4+2 +repage";
    // The fields stand in Row's order, as in the container's list. The small lambdas take auto:
    // the helper's std::function fixes the aspect type, so the rows need not name it.
    std::vector<Row> rows = {
        // Color
        {"IQORImageEditColorCpp::AdjustHSV(int,int,int)", Becomes::Kept, color([](auto c) { c->AdjustHSV(40, 10, -10); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditColorCpp::ApplyMultitone(const CArraySimple<qlong>&,COLORREF,const CArraySimple<qlong>&,COLORREF,const CArraySimple<qlong>&,COLORREF,const CArraySimple<qlong>&,COLORREF)",
         Becomes::Kept, color([flat](auto c) {
             // Only the first ink has a curve; the other three get empty arrays and the colour 0.
             c->ApplyMultitone(Longs(flat), 0x2040FF, Longs({}), 0, Longs({}), 0, Longs({}), 0);
         }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditColorCpp::ConvertBitDepth(int,int,int)", Becomes::Kept, color([](auto c) { c->ConvertBitDepth(8, 2, 1); })},
        {"IQORImageEditColorCpp::ConvertToAllowedBitDepth(const CArraySimple<qlong>&)", Becomes::Kept,
         color([](auto c) { c->ConvertToAllowedBitDepth(Longs({1})); })},
        {"IQORImageEditColorCpp::ConvertToBlackWhite()", Becomes::Kept, color([](auto c) { c->ConvertToBlackWhite(); }),
         kOneBit | kRgba | kWide},
        {"IQORImageEditColorCpp::ConvertToGray8()", Becomes::Kept, color([](auto c) { c->ConvertToGray8(); }), kRgba},
        {"IQORImageEditColorCpp::ConvertToGrayscale()", Becomes::Kept, color([](auto c) { c->ConvertToGrayscale(); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditColorCpp::MakeMinIsBlack()", Becomes::Kept, color([](auto c) {
             // First to min-is-white, so that the call under test has something to turn back; both
             // calls have to keep the alpha for the row to pass.
             c->MakeMinIsWhite();
             c->MakeMinIsBlack();
         })},
        {"IQORImageEditColorCpp::MakeMinIsWhite()", Becomes::Kept, color([](auto c) { c->MakeMinIsWhite(); })},
        {"IQORImageEditColorCpp::ReplaceColor(COLORREF,COLORREF,int,int,COLORREF)", Becomes::Kept,
         color([](auto c) { c->ReplaceColor(0x1E0C8A, 0x00FF00, 3000, 1, 0x0000FF); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditColorCpp::SmoothBlackWhite()", Becomes::Kept, color([](auto c) { c->SmoothBlackWhite(); }),
         kGreyLevels | kPalette | kRgb | kRgba | kWide},
        // Draw
        {"IQORImageEditDrawCpp::DrawLine(int,int,int,int,COLORREF)", Becomes::Moved,
         draw([](IQORImageEditSp* e, auto d) { d->DrawLine(0, e->GetHeight() - 1, e->GetWidth() - 1, 0, 0x808080); }),
         kRgba | kWide,
         draw([](IQORImageEditSp* e, auto d) { d->DrawLine(0, e->GetHeight() - 1, e->GetWidth() - 1, 0, 255); })},
        {"IQORImageEditDrawCpp::DrawRectangle(int,int,int,int,COLORREF)", Becomes::Moved,
         draw([](IQORImageEditSp*, auto d) { d->DrawRectangle(1, 0, 3, 9, 0x00FF00); }), kRgba | kWide,
         draw([](IQORImageEditSp*, auto d) { d->DrawRectangle(1, 0, 3, 9, 255); })},
        {"IQORImageEditDrawCpp::PokeIndex(BYTE**,int)", Becomes::Kept, draw([](IQORImageEditSp* e, auto d) {
             // The draw calls take the address of a cursor into the pixel memory, so a local
             // pointer is needed to hand over.
             BYTE* cursor = static_cast<BYTE*>(e->GetImageMemory());
             // The peek is an argument and so is finished before the poke begins. The index
             // written is one the picture already holds, hence valid for its palette.
             d->PokeIndex(&cursor, d->PeekIndex(&cursor));
         })},
        {"IQORImageEditDrawCpp::PokeRGB(BYTE**,COLORREF)", Becomes::Kept, draw([](IQORImageEditSp* e, auto d) {
             // The poke gets an address and no coordinates. The row expects the alpha as it was,
             // in contrast to SetPixelRGB, after which pixel (0, 0) of a 24-bit picture is opaque.
             BYTE* cursor = static_cast<BYTE*>(e->GetImageMemory());
             d->PokeRGB(&cursor, 0x123456);
         })},
        {"IQORImageEditDrawCpp::SetPixelIndex(int,int,int)", Becomes::Kept,
         draw([](IQORImageEditSp*, auto d) { d->SetPixelIndex(0, 0, d->GetPixelIndex(0, 0)); })},
        {"IQORImageEditDrawCpp::SetPixelRGB(int,int,COLORREF)", Becomes::Own,
         draw([](IQORImageEditSp*, auto d) { d->SetPixelRGB(0, 0, 0x00FF00); }), 0, nullptr, nullptr,
         [](IQORImageEditSp* before) { return PixelOpaque(before, 0, 0); }},
        // Encode: the picture itself stays (a 1-bit one made min-is-white).
        {"IQORImageEditEncodeCpp::DecodeCcitt(int,int,int,int,CArraySimple<unsigned char>&)", Becomes::Unchanged,
         encode([](auto c) {
             // An empty input: the decoder gets no data, must not throw, and must leave the
             // picture as it was.
             CArraySimple<unsigned char> none;
             c->DecodeCcitt(8, 1, 1, -1, none);
         })},
        {"IQORImageEditEncodeCpp::DecodeDeflate(int,int,int,CArraySimple<unsigned char>&)", Becomes::Unchanged,
         encode([](auto c) {
             // Empty again, for the deflate decoder, with the same demand: no exception and no
             // change.
             CArraySimple<unsigned char> none;
             c->DecodeDeflate(8, 1, 8, none);
         })},
        {"IQORImageEditEncodeCpp::DecodeFormat(int,int,int,int,CArraySimple<unsigned char>&)", Becomes::Loaded,
         InPlace([](IQORImageEditSp* e) {
             // The PNG is made from the picture before the decoder replaces it, and stands in a
             // named array as the call requires.
             CArraySimple<unsigned char> png(PngOf(e));
             // The picture's size and 24 bits are passed along with the format. The alpha is still
             // expected to be the PNG's own, which the row's Loaded checks against the plane from
             // before.
             e->GetEncode()->DecodeFormat(e->GetWidth(), e->GetHeight(), 24, qorImgFormatPng, png);
         })},
        {"IQORImageEditEncodeCpp::DecodeJbig2(int,int,int,CArraySimple<unsigned char>&)", Becomes::Kept,
         encode([](auto c) {
             // Three bytes that are no stream of this format. The decoder has to refuse them in
             // words for each layout and leave the old picture.
             CArraySimple<unsigned char> bytes = Bytes({1, 2, 3});
             c->DecodeJbig2(8, 1, 1, bytes);
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba | kWide},
        {"IQORImageEditEncodeCpp::DecodeJpeg(int,int,int,CArraySimple<unsigned char>&)", Becomes::Opaque,
         InPlace([](IQORImageEditSp* e) {
             // The JPEG is saved from a copy, because a save can leave a mark on its picture, and
             // the picture under test should change through the decoder alone.
             CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
             CArraySimple<unsigned char> jpeg;
             // JPEG stores no alpha, so whatever the kind was, the bytes decode to an opaque
             // picture.
             copy->SaveToArray(jpeg, qorImgFormatJpeg);
             e->GetEncode()->DecodeJpeg(e->GetWidth(), e->GetHeight(), 24, jpeg);
         })},
        {"IQORImageEditEncodeCpp::DecodeJpeg2000(int,int,int,CArraySimple<unsigned char>&)", Becomes::Kept,
         encode([](auto c) {
             // Like the JBIG2 row: bytes of no valid stream, a refusal for each layout, and the
             // picture as before.
             CArraySimple<unsigned char> bytes = Bytes({1, 2, 3});
             c->DecodeJpeg2000(8, 1, 24, bytes);
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba | kWide},
        {"IQORImageEditEncodeCpp::DecodeLzw(int,int,int,CArraySimple<unsigned char>&)", Becomes::Unchanged,
         encode([](auto c) {
             // No data for the LZW decoder; the picture must come out of it unchanged.
             CArraySimple<unsigned char> none;
             c->DecodeLzw(8, 1, 8, none);
         })},
        {"IQORImageEditEncodeCpp::DecodePackBits(int,int,int,CArraySimple<unsigned char>&)", Becomes::Unchanged,
         encode([](auto c) {
             // A complete PackBits packet: the header 1 says that 1 + 1 = 2 literal bytes follow,
             // and these are 7 and 9. They are just the two pixels of the 2 x 1 picture at 8 bits
             // asked for. The row expects that decoding gives its result back and does not touch
             // the picture.
             CArraySimple<unsigned char> bytes = Bytes({1, 7, 9});
             c->DecodePackBits(2, 1, 8, bytes);
         })},
        {"IQORImageEditEncodeCpp::DecodePngPredictor(int,int,int,int,CArraySimple<unsigned char>&)", Becomes::Unchanged,
         encode([](auto c) {
             // Empty input for the predictor as well, with nothing to undo and nothing to change.
             CArraySimple<unsigned char> none;
             c->DecodePngPredictor(8, 1, 8, 10, none);
         })},
        {"IQORImageEditEncodeCpp::EncodeFormat(int)", Becomes::Saved, [](IQORImageEditSp* e) {
             // The encoder returns a byte array object. Its bytes are copied into a vector and
             // loaded, so the row compares the alpha as the TIFF carries it.
             CQORPtr<IQORArrayByteSp> bytes = e->GetEncode()->EncodeFormat(qorImgFormatTiff);
             std::vector<BYTE> data(static_cast<size_t>(bytes->GetSize()));
             // The object gives out one byte at a time, so a loop does the copying.
             for (int i = 0; i < bytes->GetSize(); ++i) data[static_cast<size_t>(i)] = bytes->GetAt(i);
             return LoadedFrom(e, data.data(), static_cast<int>(data.size()));
         }},
        {"IQORImageEditEncodeCpp::EncodeJbig2()", Becomes::Unchanged, encode([](auto c) { c->EncodeJbig2(); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba | kWide},
        {"IQORImageEditEncodeCpp::EncodeJpeg()", Becomes::Unchanged, encode([](auto c) { c->EncodeJpeg(); })},
        {"IQORImageEditEncodeCpp::EncodeJpeg2000()", Becomes::Unchanged, encode([](auto c) { c->EncodeJpeg2000(); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba | kWide},
        {"IQORImageEditEncodeCpp::EncodePackBits()", Becomes::Unchanged, encode([](auto c) { c->EncodePackBits(); })},
        {"IQORImageEditEncodeCpp::EncodePngIdat()", Becomes::Unchanged, encode([](auto c) { c->EncodePngIdat(); })},
        {"IQORImageEditEncodeCpp::EncodeTiffStrips()", Becomes::Kept, encode([](auto c) { c->EncodeTiffStrips(); })},
        {"IQORImageEditEncodeCpp::EncodeTiffStrips2()", Becomes::Kept, encode([](auto c) { c->EncodeTiffStrips2(); })},
        {"IQORImageEditEncodeCpp::EncodeTiffStrips3()", Becomes::Kept, encode([](auto c) { c->EncodeTiffStrips3(); })},
        // Exif: a file without a thumbnail leaves the picture.
        {"IQORImageEditExifCpp::ReadExifFromFile(const std::string&)", Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
             // The file is the picture's own PNG, so it can be read as a picture but has no
             // thumbnail to offer.
             const std::string path = ScratchFile("exif.png");
             WriteFile(path, PngOf(e));
             // A text, if the reader throws one, is caught and dropped: the row passes with or
             // without it, as long as the picture is unchanged.
             MessageOf([&] { e->GetExif()->ReadExifFromFile(path); });
         })},
        {"IQORImageEditExifCpp::ReadExifFromFileTo(const std::string&,std::vector<std::string>&)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             // A file of its own name, so this row and the one before do not share a file.
             const std::string path = ScratchFile("exif-to.png");
             WriteFile(path, PngOf(e));
             // The entries are not looked at; the list is there because this form writes into one.
             std::vector<std::string> entries;
             MessageOf([&] { e->GetExif()->ReadExifFromFileTo(path, entries); });
         })},
        {"IQORImageEditExifCpp::ReadExifFromMemory(const void*,int)", Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
             // The bytes come from PngOf's copy, so the picture is not touched before the call
             // under test.
             const std::vector<BYTE> png = PngOf(e);
             MessageOf([&] { e->GetExif()->ReadExifFromMemory(png.data(), static_cast<int>(png.size())); });
         })},
        {"IQORImageEditExifCpp::ReadExifFromMemoryTo(const void*,int,std::vector<std::string>&)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             // The memory form with a list for the entries; again only the picture's state counts.
             const std::vector<BYTE> png = PngOf(e);
             std::vector<std::string> entries;
             MessageOf([&] { e->GetExif()->ReadExifFromMemoryTo(png.data(), static_cast<int>(png.size()), entries); });
         })},
        // File format settings: the defaults convert to a depth the format holds.
        {"IQORImageEditFileFormatSettingsCpp::ApplyFormatDefaults(int)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { e->GetFileFormatSettings()->ApplyFormatDefaults(qorImgFormatTga); })},
        {"IQORImageEditFileFormatSettingsCpp::ApplyPdfDefaults()", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { e->GetFileFormatSettings()->ApplyPdfDefaults(); }),
         kRgba},
        // Filter
        {"IQORImageEditFilterCpp::ApplyUserMatrix(const CArraySimple<qlong>&,int,int,int,double,int,int)", Becomes::Kept,
         filter([](auto f) { f->ApplyUserMatrix(Longs({1, 2, 1, 2, 4, 2, 1, 2, 1}), 16, 3, 3, 100, 0, 0); }),
         kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditFilterCpp::Median()", Becomes::Kept, filter([](auto f) { f->Median(); }), kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditFilterCpp::Sharpen(double)", Becomes::Kept, filter([](auto f) { f->Sharpen(80); }), kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditFilterCpp::Smooth()", Becomes::Kept, filter([](auto f) { f->Smooth(); }), kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditFilterCpp::Soften(double)", Becomes::Kept, filter([](auto f) { f->Soften(60); }), kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditFilterCpp::SubtractLaplacian(double)", Becomes::Kept, filter([](auto f) { f->SubtractLaplacian(60); }),
         kOneBit | kPalette | kRgba | kWide},
        // HDR: 16- and 48-bit pictures only.
        {"IQORImageEditHDRCpp::AutoScaleHdr()", Becomes::Kept, hdr([](auto h) { h->AutoScaleHdr(); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba},
        {"IQORImageEditHDRCpp::ScaleHdrToBits(int)", Becomes::Kept, hdr([](auto h) { h->ScaleHdrToBits(14); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba},
        {"IQORImageEditHDRCpp::ScaleHdrToRange(int,int)", Becomes::Kept, hdr([](auto h) { h->ScaleHdrToRange(0, 40000); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kRgba},
        // Histogram charts overlaid on the picture, whose alpha stays (an overlay's).
        {"IQORImageEditHistogramCpp::DrawHistograms(int,int)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { e->GetHistogram()->DrawHistograms(20, 1); }), kOneBit | kRgba | kWide},
        // ImageProcessing
        {"IQORImageEditImageProcessingCpp::AdaptiveThreshold(int,int,int)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) {
             // The window must fit into the picture, so it is 3 x 3 at 13 x 6 and 1 x 1 for the
             // single pixel.
             Processing(e)->AdaptiveThreshold(std::min(3, e->GetWidth()), std::min(3, e->GetHeight()), 2);
         }), kOneBit | kRgb | kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::AdjustBrightnessContrast(double,double)", Becomes::Kept,
         processing([](auto p) { p->AdjustBrightnessContrast(-20, 40); }), kOneBit | kRgba},
        {"IQORImageEditImageProcessingCpp::ApplyLookUpTable(const CArraySimple<unsigned char>&)", Becomes::Kept,
         processing([](auto p) {
             // The table needs an entry for each of the 256 levels.
             CArraySimple<unsigned char> table(256, 1);
             // A rising curve from 60 at level 0 to 187 at level 255 (127 + 60), so no entry lies
             // outside a byte. As neither end maps to itself, an alpha of 0 or 255 sent through
             // the table by mistake would be noticed.
             for (int i = 0; i < 256; ++i) table.GetData()[i] = static_cast<unsigned char>(i / 2 + 60);
             p->ApplyLookUpTable(table);
         }),
         kOneBit | kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::ApplyTransparency(double)", Becomes::Kept,
         processing([](auto p) { p->ApplyTransparency(50); }), kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::AutoLevels(double,double)", Becomes::Kept,
         processing([](auto p) { p->AutoLevels(1, 1); }), kOneBit | kRgba},
        {"IQORImageEditImageProcessingCpp::CopyRectToMemory(const Platform::RECT&,Platform::HGLOBAL*,int*)",
         Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
             // The box is read before the call; the part goes into a block of its own.
             const Box b = BoxOf(e);
             Platform::HGLOBAL memory = nullptr;
             int size = 0;
             Processing(e)->CopyRectToMemory(Platform::RECT{b.left, b.top, b.right, b.bottom}, &memory, &size);
             // The caller owns the block the call has made, so it is freed here, after the
             // picture's state can no longer depend on it.
             Platform::GlobalFree(memory);
         }),
         kWide},
        {"IQORImageEditImageProcessingCpp::CopyToMemory(int*,int*,int*,int*,Platform::HGLOBAL*,int*)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             // Not const, since the edges go in by address.
             Box b = BoxOf(e);
             Platform::HGLOBAL memory = nullptr;
             int size = 0;
             // The picture is only read, so 32 bits are served too, and 48 bits are the one layout
             // refused.
             Processing(e)->CopyToMemory(&b.left, &b.top, &b.right, &b.bottom, &memory, &size);
             Platform::GlobalFree(memory);
         }),
         kWide},
        {"IQORImageEditImageProcessingCpp::CreateContour(int,const CArraySimple<unsigned char>&)", Becomes::Kept,
         processing([](auto p) { p->CreateContour(1, Bytes({0, 255})); }), kOneBit | kRgb | kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::Crop(int*,int*,int*,int*)", Becomes::Moved, InPlace([](IQORImageEditSp* e) {
             // The aspect's crop with edges by address; the result is compared with the same crop
             // of the alpha as a grey picture.
             Box b = BoxOf(e);
             Processing(e)->Crop(&b.left, &b.top, &b.right, &b.bottom);
         }),
         kRgba | kWide, nullptr, crop},
        {"IQORImageEditImageProcessingCpp::CropRect(const Platform::RECT&)", Becomes::Moved, InPlace([](IQORImageEditSp* e) {
             // The same box in a rectangle with inclusive edges, so the same six by three pixels
             // remain.
             const Box b = BoxOf(e);
             Processing(e)->CropRect(Platform::RECT{b.left, b.top, b.right, b.bottom});
         }),
         kRgba | kWide, nullptr, crop},
        {"IQORImageEditImageProcessingCpp::CropRectToImage(const Platform::RECT&)", Becomes::Moved,
         [](IQORImageEditSp* e) {
             // The part is returned as a new picture, and the lambda's result is what CheckRow
             // reads the planes from.
             const Box b = BoxOf(e);
             return Processing(e)->CropRectToImage(Platform::RECT{b.left, b.top, b.right, b.bottom});
         },
         kWide, nullptr, crop},
        {"IQORImageEditImageProcessingCpp::CropToImage(int,int,int,int)", Becomes::Moved,
         [](IQORImageEditSp* e) {
             // The four numbers instead of a rectangle; this interface returns an edit picture
             // directly, so no change of interface is needed as it was for the standard one.
             const Box b = BoxOf(e);
             return Processing(e)->CropToImage(b.left, b.top, b.right, b.bottom);
         },
         kWide, nullptr, crop},
        {"IQORImageEditImageProcessingCpp::Despeckle(int,int)", Becomes::Kept, processing([](auto p) { p->Despeckle(3, 40); }),
         kOneBit | kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::ExtendBorders(int)", Becomes::Moved,
         [](IQORImageEditSp* e) { return Processing(e)->ExtendBorders(3); }, kWide, nullptr,
         "-filter point -virtual-pixel edge -set option:distort:viewport 19x12-3-3 -distort SRT 0 +repage"},
        {"IQORImageEditImageProcessingCpp::FlipHorizontal()", Becomes::Moved, processing([](auto p) { p->FlipHorizontal(); }),
         kRgba | kWide, nullptr, "-flop"},
        {"IQORImageEditImageProcessingCpp::FlipVertical()", Becomes::Moved, processing([](auto p) { p->FlipVertical(); }),
         kRgba | kWide, nullptr, "-flip"},
        {"IQORImageEditImageProcessingCpp::Invert()", Becomes::Kept, processing([](auto p) { p->Invert(); }), kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::LabelRegions(int,int)", Becomes::Unchanged,
         processing([](auto p) { p->LabelRegions(0, 10); }), kOneBit | kRgb | kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::MirrorTile()", Becomes::Moved,
         [](IQORImageEditSp* e) { return Processing(e)->MirrorTile(); }, kRgba | kWide, nullptr,
         "\\( +clone -flop \\) +append \\( +clone -flip \\) -append"},
        {"IQORImageEditImageProcessingCpp::Resize(int,int,int)", Becomes::Moved,
         processing([](auto p) { p->Resize(27, 2, 0); }), kRgba | kWide},
        {"IQORImageEditImageProcessingCpp::ResizeCanvas(int,int,COLORREF,int)", Becomes::Moved,
         processing([](auto p) { p->ResizeCanvas(17, 10, 0x0000FF, 5); }), kOneBit | kRgba | kWide,
         processing([](auto p) { p->ResizeCanvas(17, 10, 0xFFFFFF, 5); }),
         "-background red -compose copy -gravity south -extent 17x10"},
        {"IQORImageEditImageProcessingCpp::ResizeToDpi(int,int)", Becomes::Moved, InPlace([](IQORImageEditSp* e) {
             // Both resolutions are set to 72 first, so the targets 144 and 216 are two and three
             // times the start. Different factors make a mix-up of the two axes visible in the
             // plane's size.
             e->SetDpiX(72);
             e->SetDpiY(72);
             Processing(e)->ResizeToDpi(144, 216);
         }),
         kRgba | kWide,
         InPlace([](IQORImageEditSp* e) {
             // Resampled smoothly through the colour road (an 8-bit grey picture
             // goes through its palette, which rounds between the passes); 1 bit
             // as it is, nearest.
             const bool oneBit = e->GetBitsPerPixel() == 1;
             // Has to come before the resize, because the colour road is what the picture's masks
             // are resampled by, and the last bits of the result depend on the road taken.
             if (!oneBit) e->GetColor()->ConvertBitDepth(24, 0, 0);
             // The grey picture is made anew from the plane and knows nothing of the resolution
             // set on the picture, so the model sets the same start values itself.
             e->SetDpiX(72);
             e->SetDpiY(72);
             Processing(e)->ResizeToDpi(144, 216);
             // Back to 8 bits of grey, since MovedPlane reads levels only from such a picture and
             // reports a model that ends at 24 bits as a failure.
             if (!oneBit) e->GetColor()->ConvertToGray8();
         })},
        {"IQORImageEditImageProcessingCpp::Rotate(double)", Becomes::Moved, processing([](auto p) { p->Rotate(180); }),
         kOneBit | kRgba | kWide, nullptr, "-rotate 180"},
        {"IQORImageEditImageProcessingCpp::RotateKeepingDpi(double)", Becomes::Moved,
         processing([](auto p) { p->RotateKeepingDpi(90); }), kOneBit | kRgba | kWide, nullptr, "-rotate 90"},
        {"IQORImageEditImageProcessingCpp::StretchHistogram(double,double)", Becomes::Kept,
         processing([](auto p) { p->StretchHistogram(2, 2); }), kOneBit | kRgba},
        // Mask: the calls that work on the alpha itself.
        {"IQORImageEditMaskCpp::ApplyTransparency(double)", Becomes::Kept,
         mask([](IQORImageEditSp*, auto m) { m->ApplyTransparency(80); }), kRgba | kWide},
        {"IQORImageEditMaskCpp::AttachMask(Platform::HGLOBAL,int)", Becomes::Own,
         mask([](IQORImageEditSp* e, auto m) {
             // A mask has one byte for each pixel and no filling at the ends of rows, so width
             // times height is its exact size.
             const int pixels = e->GetWidth() * e->GetHeight();
             // Fixed memory, so the handle can be written through directly.
             Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(pixels));
             // The value 77 stands for a mask neither opaque nor transparent; finding it in the
             // plane shows that this very block is in use.
             memset(block, 77, static_cast<size_t>(pixels));
             // The old mask is taken off and freed first, so that the new one does not meet a mask
             // already in place and the old block is not lost.
             Platform::GlobalFree(m->DetachMask());
             // The picture owns the block only if the call says so. On a 0 it still belongs to
             // this lambda, which then frees it.
             if (!m->AttachMask(block, pixels)) Platform::GlobalFree(block);
         }),
         0, nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // Built through WithMask on the copy from before, so a second mask is expected to
             // stay and the first to be 77 throughout.
             return WithMask(before, std::vector<BYTE>(static_cast<size_t>(before->GetWidth()) * before->GetHeight(), 77));
         }},
        {"IQORImageEditMaskCpp::AttachMask2(Platform::HGLOBAL,int)", Becomes::Own,
         mask([](IQORImageEditSp* e, auto m) {
             // The second mask's size follows the same rule: one byte a pixel.
             const int pixels = e->GetWidth() * e->GetHeight();
             Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(pixels));
             // Another value than in the first mask's row, so the two cannot be confused in a
             // failure's text.
             memset(block, 66, static_cast<size_t>(pixels));
             // The old second mask goes first, as in the row for the first one.
             Platform::GlobalFree(m->DetachMask2());
             // The same rule of ownership: a block the picture did not take is freed here.
             if (!m->AttachMask2(block, pixels)) Platform::GlobalFree(block);
         }),
         0, nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // The first plane is expected to stay as it was, and the second to be 66 throughout;
             // the two masks are independent of each other.
             return Planes{PlanesOf(Img(before)).first,
                           std::vector<BYTE>(static_cast<size_t>(before->GetWidth()) * before->GetHeight(), 66)};
         }},
        {"IQORImageEditMaskCpp::CopyMask()", Becomes::Unchanged,
         mask([](IQORImageEditSp*, auto m) { Platform::GlobalFree(m->CopyMask()); })},
        {"IQORImageEditMaskCpp::CopyMask2()", Becomes::Unchanged,
         mask([](IQORImageEditSp*, auto m) { Platform::GlobalFree(m->CopyMask2()); })},
        {"IQORImageEditMaskCpp::CreateMask(int)", Becomes::Own, mask([](IQORImageEditSp*, auto m) { m->CreateMask(90); }),
         0, nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // The argument fills the whole mask, so the plane is 90 at each pixel, whether or not
             // there was a mask before.
             return WithMask(before, std::vector<BYTE>(static_cast<size_t>(before->GetWidth()) * before->GetHeight(), 90));
         }},
        {"IQORImageEditMaskCpp::CreateMaskFromTransparentColor(COLORREF)", Becomes::Own,
         mask([](IQORImageEditSp*, auto m) { m->CreateMaskFromTransparentColor(0x1E0C8A); }), kRgba | kWide, nullptr,
         nullptr,
         [](IQORImageEditSp* before) {
             // 255 where a pixel has the colour, 0 elsewhere: the mask of what the
             // call itself makes of a copy.
             CQORPtr<IQORImageEditSp> copy = before->CreateCopy();
             // The old masks are removed from the copy, so the one read below was made by the call
             // and by nothing else.
             copy->GetMask()->FreeMasks();
             copy->GetMask()->CreateMaskFromTransparentColor(0x1E0C8A);
             // The bytes are copied into a vector while the copy still exists, as the pointer
             // leads into the copy's own mask.
             std::vector<BYTE> made(copy->GetMask()->GetMask(), copy->GetMask()->GetMask() + copy->GetMask()->GetMaskSize());
             // The mask found is put on the untouched picture from before, so the second mask,
             // which the copy has lost, is part of what is expected.
             return WithMask(before, made);
         }},
        {"IQORImageEditMaskCpp::DetachMask()", Becomes::Own,
         mask([](IQORImageEditSp*, auto m) { Platform::GlobalFree(m->DetachMask()); }), 0, nullptr, nullptr,
         [](IQORImageEditSp* before) { return WithMask(before, {}); }},
        {"IQORImageEditMaskCpp::DetachMask2()", Becomes::Own,
         mask([](IQORImageEditSp*, auto m) { Platform::GlobalFree(m->DetachMask2()); }), 0, nullptr, nullptr,
         [](IQORImageEditSp* before) { return Planes{PlanesOf(Img(before)).first, {}}; }},
        {"IQORImageEditMaskCpp::FreeMasks()", Becomes::Own, mask([](IQORImageEditSp*, auto m) { m->FreeMasks(); }), 0,
         nullptr, nullptr, [](IQORImageEditSp* before) { return Planes{WithMask(before, {}).first, {}}; }},
        // The masks as pictures of their own (refused for a picture without one).
        {.key = "IQORImageEditMaskCpp::GetMask2AsImage()",
         .becomes = Becomes::Opaque,
         .call = [](IQORImageEditSp* e) { return e->GetMask()->GetMask2AsImage(); },
         .refuses = kOneBit | kPalette | kGreyLevels | kRgba | kWide,
         .refusesKinds = {Kind::Opaque, Kind::Mask, Kind::RgbKey, Kind::Transparent}},
        {.key = "IQORImageEditMaskCpp::GetMaskAsImage()",
         .becomes = Becomes::Opaque,
         .call = [](IQORImageEditSp* e) { return e->GetMask()->GetMaskAsImage(); },
         .refuses = kOneBit | kPalette | kGreyLevels | kRgba,
         .refusesKinds = {Kind::Opaque, Kind::SecondMask}},
        {"IQORImageEditMaskCpp::InvertMask()", Becomes::Own, mask([](IQORImageEditSp*, auto m) { m->InvertMask(); }), 0,
         nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // Taken from the copy made before the call, so this mask has not been inverted yet.
             IQORImageEditMaskCpp* m = before->GetMask();
             // Without a mask there is nothing to invert, and the alpha stored in a palette entry,
             // a colour key or a fourth byte is expected to stay.
             if (m->GetMaskSize() <= 0) return PlanesOf(Img(before));
             std::vector<BYTE> inverted(m->GetMask(), m->GetMask() + m->GetMaskSize());
             // Each value becomes its distance from 255: 90 turns into 165, 0 into 255.
             for (BYTE& a : inverted) a = static_cast<BYTE>(255 - a);
             // Goes through WithMask, so a mask that comes out as 255 throughout is read the way
             // such a mask on a picture is read.
             return WithMask(before, inverted);
         }},
        {"IQORImageEditMaskCpp::OverlayMask(IQORImageEditSp*,int,int,double)", Becomes::Own,
         mask([](IQORImageEditSp* e, auto m) {
             // The plane laid over the mask is a picture of its own, of the same size and with 8
             // bits.
             CQORPtr<IQORImageEditSp> plane = e->GetImageFactory()->CreateImageEdit();
             plane->Create(e->GetWidth(), e->GetHeight(), 8);
             // At (0, 0) and with the picture's size the plane covers the mask fully, and 100 is
             // the full opacity.
             m->OverlayMask(plane, 0, 0, 100);
         }),
         0, nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // Blend mode 1 of an all-0 plane at full opacity into the mask alone.
             IQORImageEditMaskCpp* m = before->GetMask();
             // A picture without a mask gives the call nothing to work on, so the planes from
             // before are expected.
             if (m->GetMaskSize() <= 0) return PlanesOf(Img(before));
             // The expected values come from running the call on a copy. The row thus shows that
             // the call acts on the mask and on nothing beside it, and that it does the same
             // twice; it does not check the mixing formula itself.
             CQORPtr<IQORImageEditSp> copy = before->CreateCopy();
             CQORPtr<IQORImageEditSp> plane = before->GetImageFactory()->CreateImageEdit();
             plane->Create(before->GetWidth(), before->GetHeight(), 8);
             copy->GetMask()->OverlayMask(plane, 0, 0, 100);
             return PlanesOf(Img(copy.Get()));
         }},
        {"IQORImageEditMaskCpp::SetMask2Height(int)", Becomes::Own, mask([](IQORImageEditSp*, auto m) {
             // The height is set to the value it already has, so the geometry stays true to the
             // mask's size and both planes must read as before.
             m->SetMask2Height(m->GetMask2Height());
         }),
         0, nullptr, nullptr, [](IQORImageEditSp* before) { return PlanesOf(Img(before)); }},
        {"IQORImageEditMaskCpp::SetMask2Width(int)", Becomes::Own, mask([](IQORImageEditSp*, auto m) {
             // The same for the width. Another value would no longer describe the bytes the mask
             // holds.
             m->SetMask2Width(m->GetMask2Width());
         }),
         0, nullptr, nullptr, [](IQORImageEditSp* before) { return PlanesOf(Img(before)); }},
        {"IQORImageEditMaskCpp::SetMaskFromImage(IQORImageEditSp*)", Becomes::Own,
         mask([](IQORImageEditSp* e, auto m) {
             // The plane that becomes the mask: 8 bits and one level a pixel, of the picture's own
             // size.
             CQORPtr<IQORImageEditSp> plane = e->GetImageFactory()->CreateImageEdit();
             plane->Create(e->GetWidth(), e->GetHeight(), 8);
             // Fills the whole block, the ends of the rows included, so the loop over pixels is
             // spared; the call takes only the picture's columns from it.
             memset(plane->GetImageMemory(), 44, static_cast<size_t>(plane->GetImageSizeInBytes()));
             m->SetMaskFromImage(plane);
         }),
         0, nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // The old mask is replaced, not mixed with: 44 at each pixel, and the second mask as
             // before.
             return WithMask(before, std::vector<BYTE>(static_cast<size_t>(before->GetWidth()) * before->GetHeight(), 44));
         }},
        // Palette: the entries change, the indexes and so their transparency stay.
        {"IQORImageEditPaletteCpp::CopyPaletteTo(IQORQueryInterfaceSp*)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // A copy lends its palette, so the entries written are equal to those in place and
             // only the transparency could suffer from the transfer.
             CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
             copy->GetPalette()->CopyPaletteTo(e);
         })},
        {"IQORImageEditPaletteCpp::InvertPalette()", Becomes::Kept, palette([](auto p) { p->InvertPalette(); })},
        {"IQORImageEditPaletteCpp::SetBlackWhite()", Becomes::Kept, palette([](auto p) { p->SetBlackWhite(); })},
        {"IQORImageEditPaletteCpp::SetCount(int)", Becomes::Kept, palette([](auto p) { p->SetCount(p->GetCount()); })},
        {"IQORImageEditPaletteCpp::SetEntry(int,COLORREF)", Becomes::Kept, palette([](auto p) { p->SetEntry(0, 0x00FFFF); })},
        {"IQORImageEditPaletteCpp::SetGrayRamp()", Becomes::Kept, palette([](auto p) { p->SetGrayRamp(); })},
        {"IQORImageEditPaletteCpp::SetWhiteBlack()", Becomes::Kept, palette([](auto p) { p->SetWhiteBlack(); })},
        {"IQORImageStandardPaletteCpp::CopyPaletteToStandard(IQORImageStandardSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) {
             // The same transfer through the standard interface: source is the copy's standard
             // palette, target the picture's own standard interface.
             CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
             copy->GetImageEditCpp()->GetStandardPalette()->CopyPaletteToStandard(Standard(e));
         })},
        {"IQORImageStandardPaletteCpp::SetCount(int)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // The pointer is fetched once, as both the question and the setting go through it.
             IQORImageStandardPaletteCpp* p = e->GetImageEditCpp()->GetStandardPalette();
             // The count is set to itself, so no entry is added or dropped, and an entry marked
             // transparent has to survive the call.
             p->SetCount(p->GetCount());
         })},
        {"IQORImageStandardPaletteCpp::SetEntry(int,COLORREF)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { e->GetImageEditCpp()->GetStandardPalette()->SetEntry(1, 0x404040); })},
        // Clipboard: the picture pasted is the picture copied (a second mask stays behind).
        {"IQORImageEditClipboardCpp::CopyToClipboard()", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) { e->GetClipboard()->CopyToClipboard(); })},
        {"IQORImageEditClipboardCpp::PasteFromClipboard()", Becomes::Loaded, InPlace([](IQORImageEditSp* e) {
             // Copy, empty, paste, as in the container's row, here through the clipboard aspect.
             e->GetClipboard()->CopyToClipboard();
             // Without this the old picture could pass for a pasted one.
             e->Clear();
             e->GetClipboard()->PasteFromClipboard();
         })},
        // Shadow: new pictures of the object the mask image names and of its
        // shadow; the results hold no transparency of their own.
        {"IQORImageEditShadowCpp::Invalidate()", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) { e->GetShadow()->Invalidate(); })},
        {"IQORImageEditShadowCpp::SetMaskImage(IQORImageEditSp*)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) { e->GetShadow()->SetMaskImage(OpaqueCopy(e)); })},
        {"IQORImageEditShadowCpp::GetComposite()", Becomes::Opaque, shadow([](auto s) { return s->GetComposite(); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide},
        {"IQORImageEditShadowCpp::GetObjectImage()", Becomes::Kept, shadow([](auto s) { return s->GetObjectImage(); }),
         0},
        {"IQORImageEditShadowCpp::GetObjectMask()", Becomes::Opaque, shadow([](auto s) { return s->GetObjectMask(); }),
         0},
        {"IQORImageEditShadowCpp::GetShadowImage()", Becomes::Opaque, shadow([](auto s) { return s->GetShadowImage(); }),
         0},
        {"IQORImageEditShadowCpp::GetShadowMask()", Becomes::Opaque, shadow([](auto s) { return s->GetShadowMask(); }),
         0},
        {"IQORImageEditShadowCpp::GetShadowMask2()", Becomes::Opaque, shadow([](auto s) { return s->GetShadowMask2(); }),
         0},
    };
    // The calls that take the advanced library while the picture's flag is on.
    // The library refuses a 32-bit picture's resampling and turns; it flips and
    // inverts every depth.
    const std::map<std::string, unsigned> library = {{"Resize(int,int,int)", kRgba},
                                                     {"ResizeToDpi(int,int)", kRgba},
                                                     {"Rotate(double)", kRgba},
                                                     {"FlipHorizontal()", 0},
                                                     {"FlipVertical()", 0},
                                                     {"Invert()", 0}};
    // Goes over the rows built so far, before the variants are added below. The test for a variant
    // keeps the rule right if this loop should ever come after them: a variant names its own two
    // fields.
    for (Row& row : rows)
        for (const auto& [call, refused] : library)
            if (row.key == "IQORImageEditImageProcessingCpp::" + call && row.variant == nullptr) {
                // From now on RunRows takes the row twice for each kind and size, with the
                // advanced processing off and on.
                row.advancedToo = true;
                // A 0 here is not the same as no value: with no value CheckRow falls back to the
                // layouts of refuses, while 0 says that nothing is refused. So FlipVertical
                // refuses 32 and 48 bits with the flag off, and neither with it on.
                row.advancedRefuses = refused;
            }
    // More arguments: a smooth resize, a turn that uncovers corners, and the
    // canvas at every alignment (column alignment / 3, row alignment % 3).
    rows.push_back({.key = "IQORImageEditImageProcessingCpp::Resize(int,int,int)",
                    .becomes = Becomes::Moved,
                    .call = processing([](auto p) { p->Resize(20, 9, 1); }),
                    .refuses = kRgba | kWide,
                    .model = InPlace([](IQORImageEditSp* e) {
                        // The colour road (an 8-bit grey picture is resampled
                        // through its palette, which rounds between the passes);
                        // 1 bit is resampled as it is, nearest.
                        if (e->GetBitsPerPixel() != 1) e->GetColor()->ConvertBitDepth(24, 0, 0);
                        // The same arguments as the picture's call, on a picture that has been
                        // brought to 24 bits unless it has one bit.
                        Processing(e)->Resize(20, 9, 1);
                        // The depth is asked for again after the resize: a 24-bit result goes back
                        // to grey levels for MovedPlane, and a 1-bit one is left to the conversion
                        // MovedPlane does itself.
                        if (e->GetBitsPerPixel() != 1) e->GetColor()->ConvertToGray8();
                    }),
                    .variant = "smooth",
                    .advancedToo = true,
                    .advancedRefuses = kRgba});
    // An angle that is no quarter turn gives a larger box with uncovered corners. A single pixel
    // is refused at this angle, though the right-angle rows accept it, which is what the rule on
    // the width says. There is no separate model: the same call runs on the alpha as grey.
    rows.push_back({.key = "IQORImageEditImageProcessingCpp::Rotate(double)",
                    .becomes = Becomes::Moved,
                    .call = processing([](auto p) { p->Rotate(33); }),
                    .refuses = kOneBit | kRgba | kWide,
                    .variant = "33 degrees",
                    .refusesAt = [](int width) { return width == 1; }});
    // The place in the list is column * 3 + row, each counted from 0. So 5 is column 1, row 2: 5 /
    // 3 = 1, 5 % 3 = 2, the middle at the bottom, hence south; and 7 is column 2, row 1, hence
    // east. The order must not change, since the loop below uses the index as the alignment it
    // passes.
    static const char* const gravities[9] = {"northwest", "west", "southwest", "north", "center",
                                             "south",     "northeast", "east", "southeast"};
    // A row keeps bare pointers to its options, so the strings have to outlive this function. Each
    // call of AspectRows assigns them again, so the rows of an earlier call should no longer be in
    // use by then.
    static std::string magick[9];
    // Text for the failures, one name for each alignment; a row holds only the pointer.
    static const char* const names[9] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
    // Adds two rows for each alignment, one to a larger canvas and one to a smaller one. Both
    // share a key with the plain row above, which the header test allows because they name a
    // variant.
    for (int alignment = 0; alignment < 9; ++alignment) {
        // At 13 x 6 the canvas grows by four columns and four rows, so the three positions on each
        // axis differ: the picture starts at column 0, 2 or 4, and likewise for the rows.
        magick[alignment] = std::string("-background red -compose copy -gravity ") + gravities[alignment] +
                            " -extent 17x10";
        // The picture gets red as its new ground and the grey model white, because the added
        // canvas is opaque and opaque is 255 in the alpha. The colour itself has no part in the
        // comparison.
        rows.push_back({.key = "IQORImageEditImageProcessingCpp::ResizeCanvas(int,int,COLORREF,int)",
                        .becomes = Becomes::Moved,
                        .call = processing([alignment](auto p) { p->ResizeCanvas(17, 10, 0x0000FF, alignment); }),
                        .refuses = kOneBit | kRgba | kWide,
                        .model = processing([alignment](auto p) { p->ResizeCanvas(17, 10, 0xFFFFFF, alignment); }),
                        .magick = magick[alignment].c_str(),
                        .variant = names[alignment]});
        // At 13 x 6 a canvas of 9 x 4 cuts, and the alignment decides which part stays. At 1 x 1
        // the same canvas is an enlargement. No ImageMagick options are given, so this row is
        // checked against the grey model alone.
        rows.push_back({.key = "IQORImageEditImageProcessingCpp::ResizeCanvas(int,int,COLORREF,int)",
                        .becomes = Becomes::Moved,
                        .call = processing([alignment](auto p) { p->ResizeCanvas(9, 4, 0x00FF00, alignment); }),
                        .refuses = kOneBit | kRgba | kWide,
                        .model = processing([alignment](auto p) { p->ResizeCanvas(9, 4, 0xFFFFFF, alignment); }),
                        .variant = "smaller"});
    }
    // The order of the rows has no meaning: each run makes a new picture, so no row sees what
    // another did.
    return rows;
}


// ---- The advanced processing object (objects/advanced_img_proc_interface.h) ------------

// The own object of the picture: its value operations keep each pixel's alpha
// (the one guard of value changes; a 32-bit picture's alpha the library leaves
// alone); its image-edit forms carry the transparency as the container's calls
// do; its handle forms write pixels only, the picture's transparency staying
// where it is.
std::vector<Row> AdvancedRows() {
    using AipCall = std::function<void(IQORImageEditSp*, IQORAdvancedImgProcSp*)>;
    // Makes a Call from a call on the picture's own processing object. Own is asked when the row
    // runs; the picture is passed on as well, for the rows that need its size or its memory.
    const auto aip = [](AipCall call) { return InPlace([call](IQORImageEditSp* e) { call(e, Own(e)); }); };
    // The other picture of a handle form: an opaque copy's object.
    const auto withCopy = [](std::function<void(IQORImageEditSp*, IQORAdvancedImgProcSp*, IQORAdvancedImgProcSp*)> call) {
        // The outer lambda keeps the inner call by value, since it runs long after this function
        // has returned.
        return InPlace([call](IQORImageEditSp* e) {
            // The copy has to live until the call is over, because the processing object handed on
            // works on its pixels.
            CQORPtr<IQORImageEditSp> copy = OpaqueCopy(e);
            // The smart pointer to the copy's object is a temporary, which lasts to the end of
            // this statement and so through the whole call. The raw pointer in the row is not to
            // be kept beyond it.
            call(e, Own(e), copy->GetAdvancedImgProc().Get());
        });
    };
    // Nine weights for a 3 x 3 window; they add up to 10 (eight times 1, and 2 in the middle),
    // which is the last argument of the FilterUserDefined rows. The erode and dilate rows use the
    // same nine as their window.
    const auto kernel3 = Longs({1, 1, 1, 1, 2, 1, 1, 1, 1});
    // Three places on the scale of levels, to be read together with the three values below. The
    // two arrays must be of equal length.
    const auto levels = Longs({0, 128, 255});
    // The values for the levels above: 0 goes with 255, 128 with 64 and 255 with 0. The curve
    // falls, so an alpha sent through it by mistake would be turned round.
    const auto values = Longs({255, 64, 0});
    // A lambda run on the spot, so that the matrix can be const although it is filled in a loop.
    const CArraySimple<double> shift = [] {
        CArraySimple<double> c(9, 1);
        // Read by rows, this moves a point half a pixel along x and a quarter along y; the last
        // row, 0 0 1, leaves the perspective out. Parts of a pixel make the resampling mix
        // neighbours.
        const double m[9] = {1, 0, 0.5, 0, 1, 0.25, 0, 0, 1};
        for (int i = 0; i < 9; ++i) c.GetData()[i] = m[i];
        return c;
    }();
    // The name stands for the layouts and not for a count. Only the constant forms use it; the
    // other rows write the same two layouts out.
    const unsigned bytes = kOneBit | kWide;  // the library's byte-sample operations refuse these
    // Filled one row at a time, as many of the rows are made in loops over the names of calls.
    std::vector<Row> rows;
    // Takes the row by value and moves it in, so a braced list can be passed as it stands, by
    // position or with named fields.
    const auto add = [&rows](Row row) { rows.push_back(std::move(row)); };
    // Arithmetic and logic with another picture, a constant, or on their own.
    for (const char* name : {"Add", "Subtract", "Multiply", "Divide"}) {
        // A string of the loop's own turn; each lambda copies it, since it is compared when the
        // row runs and the loop is long over.
        const std::string n = name;
        // The parameter's type picks the overload: with an edit picture these four names lead to
        // the image-edit forms. Exactly one of the four tests is true in each turn.
        const auto two = [n](IQORAdvancedImgProcSp* own, IQORImageEditSp* other) {
            IQORAIPArithmeticCpp* a = own->GetArithmetic();
            if (n == "Add") a->Add(other);
            if (n == "Subtract") a->Subtract(other);
            if (n == "Multiply") a->Multiply(other);
            if (n == "Divide") a->Divide(other);
        };
        // The same four names with a processing object, which leads to the handle forms. They are
        // separate declarations in the header and so have rows of their own.
        const auto twoHandles = [n](IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
            IQORAIPArithmeticCpp* a = own->GetArithmetic();
            if (n == "Add") a->Add(other);
            if (n == "Subtract") a->Subtract(other);
            if (n == "Multiply") a->Multiply(other);
            if (n == "Divide") a->Divide(other);
        };
        // The constant forms. The numbers are small enough to leave differences between pixels,
        // and the divisor is not 0.
        const auto constant = [n](IQORAdvancedImgProcSp* own) {
            IQORAIPArithmeticCpp* a = own->GetArithmetic();
            if (n == "Add") a->AddConstant(40);
            if (n == "Subtract") a->SubtractConstant(40);
            if (n == "Multiply") a->MultiplyConstant(2);
            if (n == "Divide") a->DivideConstant(2);
        };
        // No layout is refused by the image-edit form, so it has to work for each kind and keep
        // both planes.
        add({"IQORAIPArithmeticCpp::" + n + "(IQORImageEditSp*)", Becomes::Kept, InPlace([two](IQORImageEditSp* e) {
                 // The other picture is opaque, so an alpha that was added or divided along with
                 // the colours would come out different from the one before.
                 CQORPtr<IQORImageEditSp> other = OpaqueCopy(e);
                 two(Own(e), other.Get());
             })});
        // The handle form refuses only 1 bit. The other operand is the opaque copy's object, which
        // the helper keeps alive.
        add({"IQORAIPArithmeticCpp::" + n + "(IQORAdvancedImgProcSp*)", Becomes::Kept,
             withCopy([twoHandles](IQORImageEditSp*, IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
                 twoHandles(own, other);
             }),
             kOneBit});
        // The key is put together from the operation and the word Constant, as the header declares
        // it.
        add({"IQORAIPArithmeticCpp::" + n + "Constant(int)", Becomes::Kept,
             aip([constant](IQORImageEditSp*, IQORAdvancedImgProcSp* own) { constant(own); }), bytes});
    }
    for (const char* name : {"And", "Or", "Xor"}) {
        const std::string n = name;
        // The image-edit form, which refuses no layout.
        add({"IQORAIPLogicCpp::" + n + "(IQORImageEditSp*)", Becomes::Kept, InPlace([n](IQORImageEditSp* e) {
                 CQORPtr<IQORImageEditSp> other = OpaqueCopy(e);
                 IQORAIPLogicCpp* l = Own(e)->GetLogic();
                 // What is neither And nor Or is Xor, so a name added to the loop would need a
                 // branch of its own here. Get passes a plain pointer and so settles which
                 // overload is meant.
                 n == "And" ? l->And(other.Get()) : n == "Or" ? l->Or(other.Get()) : l->Xor(other.Get());
             })});
        // The handle form of the same three, refused at 1 bit only.
        add({"IQORAIPLogicCpp::" + n + "(IQORAdvancedImgProcSp*)", Becomes::Kept,
             withCopy([n](IQORImageEditSp*, IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
                 IQORAIPLogicCpp* l = own->GetLogic();
                 // The parameter is a processing object here, so the same text reaches the other
                 // overloads.
                 n == "And" ? l->And(other) : n == "Or" ? l->Or(other) : l->Xor(other);
             }),
             kOneBit});
        // Each operation has its own constant, a pattern for each of the three colour bytes. The
        // top byte is 0 in all three, and the alpha of a 32-bit picture has to stay in each case.
        add({"IQORAIPLogicCpp::" + n + "Constant(int)", Becomes::Kept, aip([n](IQORImageEditSp*, IQORAdvancedImgProcSp* own) {
                 IQORAIPLogicCpp* l = own->GetLogic();
                 n == "And" ? l->AndConstant(0xF0F0F0) : n == "Or" ? l->OrConstant(0x0F0F0F) : l->XorConstant(0xFFFFFF);
             }),
             bytes});
    }
    // The result goes into the picture under test, from two other pictures, and still the
    // picture's own alpha is expected to be kept.
    add({"IQORAIPArithmeticCpp::Difference(IQORImageEditSp*,IQORImageEditSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> a = OpaqueCopy(e), b = OpaqueCopy(e);
             // Mirrored, so the two sources differ and the difference is more than 0 throughout.
             // The flip refuses 32 and 48 bits, as its own row states, and this row lists the same
             // two layouts.
             b->GetImageProcessing()->FlipVertical();
             Own(e)->GetArithmetic()->Difference(a.Get(), b.Get());
         }),
         kRgba | kWide});
    // The handle form with the picture's object as both the first source and the target, so it
    // also tries a call that writes over what it reads.
    add({"IQORAIPArithmeticCpp::Difference(IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*)", Becomes::Kept,
         withCopy([](IQORImageEditSp*, IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
             own->GetArithmetic()->Difference(own, other);
         }),
         kOneBit});
    // The source is an opaque copy and the target the picture, with no layout refused.
    add({"IQORAIPArithmeticCpp::DifferenceConstant(IQORImageEditSp*,int)", Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> other = OpaqueCopy(e);
             Own(e)->GetArithmetic()->DifferenceConstant(other.Get(), 90);
         }),
         0});
    // Source and target are the same object here.
    add({"IQORAIPArithmeticCpp::DifferenceConstant(IQORAdvancedImgProcSp*,int)", Becomes::Kept,
         aip([](IQORImageEditSp*, IQORAdvancedImgProcSp* own) { own->GetArithmetic()->DifferenceConstant(own, 90); }),
         kOneBit | kWide});
    // No refusal for any layout, while the container's Invert refuses 32 and 48 bits: the
    // processing object has its own road for them.
    add({"IQORAIPLogicCpp::Invert()", Becomes::Kept, aip([](IQORImageEditSp*, auto own) { own->GetLogic()->Invert(); })});
    // The one layout left out of the refusals is 48 bits, so this row really runs for that kind
    // only and checks a refusal for the others.
    add({"IQORAIPLogicCpp::Scale(int,int,int,int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetLogic()->Scale(1, 1, 1, 1); }), kGreyLevels | kOneBit | kPalette | kRgb | kRgba});
    // Colour conversion.
    add({"IQORAIPColorConversionCpp::RGBtoCMY()", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetColorConversion()->RGBtoCMY(); }),
         kGreyLevels | kOneBit | kWide});
    // The way back, with the same layouts refused. It runs on the picture as it is and not on a
    // result of RGBtoCMY, since each row starts with a new picture.
    add({"IQORAIPColorConversionCpp::CMYtoRGB()", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetColorConversion()->CMYtoRGB(); }),
         kGreyLevels | kOneBit | kWide});
    // Seven conversions with one signature, taken in one loop; they read from another object and
    // write into the picture's own.
    for (const char* name : {"RGBtoYUV", "YUVtoRGB", "RGBtoXYZ", "XYZtoRGB", "RGBtoYCC", "YCCtoRGB", "HDRScaleDown"}) {
        // Copied into the lambda, as for the arithmetic names.
        const std::string n = name;
        // Six of the seven refuse what has no three byte colours a pixel. HDRScaleDown is expected
        // to refuse each layout here, because source and target always have the same depth in this
        // helper.
        add({"IQORAIPColorConversionCpp::" + n + "(IQORAdvancedImgProcSp*)", Becomes::Kept,
             withCopy([n](IQORImageEditSp*, IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
                 // Exactly one of the tests below is true for a given row. A name added to the
                 // loop without a test would call nothing and pass unnoticed where it is not
                 // refused.
                 IQORAIPColorConversionCpp* c = own->GetColorConversion();
                 if (n == "RGBtoYUV") c->RGBtoYUV(other);
                 if (n == "YUVtoRGB") c->YUVtoRGB(other);
                 if (n == "RGBtoXYZ") c->RGBtoXYZ(other);
                 if (n == "XYZtoRGB") c->XYZtoRGB(other);
                 if (n == "RGBtoYCC") c->RGBtoYCC(other);
                 if (n == "YCCtoRGB") c->YCCtoRGB(other);
                 if (n == "HDRScaleDown") c->HDRScaleDown(other);
             }),
             n == "HDRScaleDown" ? kEveryLayout : kOneBit | kPalette | kGreyLevels | kWide});
    }
    // The picture is both the source and the owner of the target, so the call replaces its colours
    // by grey ones in place.
    add({"IQORAIPColorConversionCpp::Grayscale(IQORImageEditSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetColorConversion()->Grayscale(e); }),
         kOneBit | kWide});
    // The handle form with the object as its own source.
    add({"IQORAIPColorConversionCpp::Grayscale(IQORAdvancedImgProcSp*)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetColorConversion()->Grayscale(own); }),
         kOneBit | kWide});
    // The image-edit form makes an 8-bit picture of each layout, with no refusal, and the alpha
    // has to go along into the new depth.
    add({"IQORAIPColorConversionCpp::Grayscale8Bit(IQORImageEditSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetColorConversion()->Grayscale8Bit(e); }), 0});
    // The target of this handle form has to be an 8-bit picture, so the row makes one, and the
    // picture under test serves as the source only.
    add({"IQORAIPColorConversionCpp::Grayscale8Bit(IQORAdvancedImgProcSp*)", Becomes::Kept,
         withCopy([](IQORImageEditSp* e, IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
             (void)other;
             // The size is the source's, as the target of a handle form is not resized for it.
             CQORPtr<IQORImageEditSp> grey = e->GetImageFactory()->CreateImageEdit();
             grey->Create(e->GetWidth(), e->GetHeight(), 8);
             // Here the roles are exchanged: the call is made on the new picture's object, and Own
             // is the source that is to keep its alpha.
             grey->GetAdvancedImgProc()->GetColorConversion()->Grayscale8Bit(own);
         }),
         0});
    // The picture becomes black and white with 128 as the threshold. As no layout is refused, each
    // form of transparency has to survive the step down to one bit.
    add({"IQORAIPColorConversionCpp::ConvertTo1Bit(IQORImageEditSp*,int)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetColorConversion()->ConvertTo1Bit(e, 128); }), 0});
    // The handle form writes into a 1-bit picture made for it. The picture under test is read
    // only, so its whole state is compared and not just its alpha.
    add({"IQORAIPColorConversionCpp::ConvertTo1Bit(IQORAdvancedImgProcSp*,int)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> bits = e->GetImageFactory()->CreateImageEdit();
             bits->Create(e->GetWidth(), e->GetHeight(), 1);
             // The temporary smart pointer to the new picture's object lasts to the end of this
             // statement, which covers the call.
             bits->GetAdvancedImgProc()->GetColorConversion()->ConvertTo1Bit(Own(e), 128);
         }),
         0});
    // Works from the picture into itself, for each layout.
    add({"IQORAIPColorConversionCpp::ScaleToGray(IQORImageEditSp*,int)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetColorConversion()->ScaleToGray(e, 1); }),
         0});
    // The target is a separate 8-bit picture, as in the Grayscale8Bit row; the source must come
    // out of it unchanged.
    add({"IQORAIPColorConversionCpp::ScaleToGray(IQORAdvancedImgProcSp*,int)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> grey = e->GetImageFactory()->CreateImageEdit();
             grey->Create(e->GetWidth(), e->GetHeight(), 8);
             grey->GetAdvancedImgProc()->GetColorConversion()->ScaleToGray(Own(e), 1);
         }),
         0});
    // Gamma changes middle levels and would leave an alpha of 0 or 255 alone; the kinds with
    // values in between show whether the alpha was spared.
    add({"IQORAIPColorConversionCpp::GammaCorrection(int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetColorConversion()->GammaCorrection(150); }), kOneBit | kWide});
    // The call works on two buffers of the caller and not on the picture, so it is no surprise
    // that no layout is refused; the row makes sure the picture is left out of it.
    add({"IQORAIPColorConversionCpp::RGBtoBGR(const void*,int,void*,int,int,int,int)", Becomes::Kept,
         aip([](IQORImageEditSp* e, auto own) {
             // One row of pixels with three bytes each: 39 bytes at a width of 13. The target has
             // the same size.
             std::vector<BYTE> rgb(3 * static_cast<size_t>(e->GetWidth()), 9), bgr(rgb.size());
             own->GetColorConversion()->RGBtoBGR(rgb.data(), static_cast<int>(rgb.size()), bgr.data(),
                                                 static_cast<int>(bgr.size()), e->GetWidth(), 1, 0);
         })});
    // The same for four bytes a pixel, 52 at a width of 13.
    add({"IQORAIPColorConversionCpp::RGBAtoBGRA(const void*,int,void*,int,int,int,int)", Becomes::Kept,
         aip([](IQORImageEditSp* e, auto own) {
             // Source and target are separate buffers of equal length, since the call is given
             // both addresses and both sizes.
             std::vector<BYTE> rgba(4 * static_cast<size_t>(e->GetWidth()), 9), bgra(rgba.size());
             own->GetColorConversion()->RGBAtoBGRA(rgba.data(), static_cast<int>(rgba.size()), bgra.data(),
                                                   static_cast<int>(bgra.size()), e->GetWidth(), 1, 0);
         })});
    // Thresholds.
    add({"IQORAIPThresholdingCpp::ThresholdGT(int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetThresholding()->ThresholdGT(100); }), kOneBit | kWide});
    add({"IQORAIPThresholdingCpp::ThresholdLT(int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetThresholding()->ThresholdLT(100); }), kOneBit | kWide});
    // The threshold and, as the second argument, the value to write; 255 would make a fourth byte
    // opaque if it were written there.
    add({"IQORAIPThresholdingCpp::ThresholdGTVal(int,int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetThresholding()->ThresholdGTVal(100, 255); }), kOneBit | kWide});
    // The value to write is 0 here, so a fourth byte treated like a colour would turn transparent.
    add({"IQORAIPThresholdingCpp::ThresholdLTVal(int,int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetThresholding()->ThresholdLTVal(100, 0); }), kOneBit | kWide});
    // Two thresholds in one call, 60 and 200, each followed by its value, 0 and 255.
    add({"IQORAIPThresholdingCpp::ThresholdLTValGTVal(int,int,int,int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetThresholding()->ThresholdLTValGTVal(60, 0, 200, 255); }), kOneBit | kWide});
    // Filters.
    add({"IQORAIPFilterCpp::Filter(int,IQORImageEditSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetFilter()->Filter(3, e); }), 0});
    // The handle form refuses 1 and 48 bits, which the image-edit form does not. The object is its
    // own source.
    add({"IQORAIPFilterCpp::Filter(int,IQORAdvancedImgProcSp*)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetFilter()->Filter(3, own); }), kOneBit | kWide});
    // The window of nine weights is given with its size, 3 x 3, the position 1, 1 and the number
    // 10, the sum of the weights.
    add({"IQORAIPFilterCpp::FilterUserDefined(IQORImageEditSp*,const CArraySimple<qlong>&,int,int,int,int,int)",
         Becomes::Kept, InPlace([kernel3](IQORImageEditSp* e) {
             Own(e)->GetFilter()->FilterUserDefined(e, kernel3, 3, 3, 1, 1, 10);
         }),
         0});
    // The same arguments for the handle form, with the layouts refused that the other handle
    // filters refuse.
    add({"IQORAIPFilterCpp::FilterUserDefined(IQORAdvancedImgProcSp*,const CArraySimple<qlong>&,int,int,int,int,int)",
         Becomes::Kept, aip([kernel3](IQORImageEditSp*, auto own) {
             own->GetFilter()->FilterUserDefined(own, kernel3, 3, 3, 1, 1, 10);
         }),
         kOneBit | kWide});
    // The image-edit form, without a refusal.
    add({"IQORAIPFilterCpp::Antialias(IQORImageEditSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetFilter()->Antialias(e); }), 0});
    // The handle form in place, again without 1 and 48 bits.
    add({"IQORAIPFilterCpp::Antialias(IQORAdvancedImgProcSp*)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetFilter()->Antialias(own); }), kOneBit | kWide});
    // Transformations: the image-edit forms move the alpha with the pixels.
    add({"IQORAIPTransformationCpp::MirrorHorizontal()", Becomes::Moved,
         aip([](IQORImageEditSp*, auto own) { own->GetTransformation()->MirrorHorizontal(); }), 0, nullptr, "-flop"});
    // The same from top to bottom, which ImageMagick calls -flip.
    add({"IQORAIPTransformationCpp::MirrorVertical()", Becomes::Moved,
         aip([](IQORImageEditSp*, auto own) { own->GetTransformation()->MirrorVertical(); }), 0, nullptr, "-flip"});
    // Twice the size both ways without mixing: each pixel of the plane becomes a block of 2 x 2,
    // so the 13 x 6 plane becomes 26 x 12, and ImageMagick's -sample gives the same values
    // exactly.
    add({"IQORAIPTransformationCpp::Resize(IQORImageEditSp*,int,int,int)", Becomes::Moved,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Resize(e, 2 * e->GetWidth(), 2 * e->GetHeight(), 4); }),
         0, nullptr, "-sample 200%"});
    // A quarter turn exchanges width and height and uncovers nothing, so it can be compared with
    // ImageMagick to the byte.
    add({"IQORAIPTransformationCpp::Rotate(IQORImageEditSp*,double,int)", Becomes::Moved,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Rotate(e, 90, 1); }), 0, nullptr,
         "-rotate 90"});
    // Turns that uncover corners (transparent in the masks: the grey model's back
    // colour 0) and resamples that mix neighbours.
    const auto blackCorners = [](std::function<void(IQORImageEditSp*)> call) {
        // The helper is for models only. The picture's own call runs with the back colour it has;
        // the model has to state its own.
        return InPlace([call](IQORImageEditSp* e) {
            // Set before the call, as the turn fills the uncovered corners with it. In the alpha
            // as grey a filling of 0 means transparent, which is what the corners of the picture
            // have to be.
            e->SetBackColor(0);
            call(e);
        });
    };
    // A second right angle, under the same key as the row for 90 degrees, and therefore with a
    // variant to tell them apart.
    add({.key = "IQORAIPTransformationCpp::Rotate(IQORImageEditSp*,double,int)",
         .becomes = Becomes::Moved,
         .call = InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Rotate(e, 270, 0); }),
         .refuses = 0,
         .magick = "-rotate 270",
         .variant = "270"});
    // A turn that uncovers corners. The grey model runs the same call with the back colour 0. No
    // ImageMagick options are given, so the model is the only measure.
    add({.key = "IQORAIPTransformationCpp::Rotate(IQORImageEditSp*,double,int)",
         .becomes = Becomes::Moved,
         .call = InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Rotate(e, 30, 0); }),
         .refuses = 0,
         .model = blackCorners([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Rotate(e, 30, 0); }),
         .variant = "30 degrees"});
    // The centre (6, 3) is the middle of 13 x 6, with halves rounded down as integers. In the
    // single pixel's picture that point lies outside, and the call is expected to refuse there.
    add({.key = "IQORAIPTransformationCpp::RotateCenter(IQORImageEditSp*,double,int,int,int)",
         .becomes = Becomes::Moved,
         .call = InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->RotateCenter(e, 45, 6, 3, 0); }),
         .refuses = 0,
         .variant = "45 degrees",
         .refusesAt = [](int width) { return width == 1; }});
    // Sheared along both axes at once, to go beyond the plain row, which shears along one.
    add({.key = "IQORAIPTransformationCpp::Shear(IQORImageEditSp*,double,double,int)",
         .becomes = Becomes::Moved,
         .call = InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Shear(e, 0.5, 0.25, 0); }),
         .refuses = 0,
         .variant = "both ways"});
    // 29 x 11 is no whole multiple of 13 x 6, so the samples fall between pixels and neighbours
    // are mixed in the alpha as in the colours.
    add({.key = "IQORAIPTransformationCpp::Resize(IQORImageEditSp*,int,int,int)",
         .becomes = Becomes::Moved,
         .call = InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Resize(e, 29, 11, 0); }),
         .refuses = 0,
         .variant = "bilinear"});
    // The row without a variant for this call. Each call needs a row, and only one of its rows may
    // go without a variant. It runs at 1 x 1 too, as the centre (0, 0) lies in a picture of any
    // size.
    add({"IQORAIPTransformationCpp::RotateCenter(IQORImageEditSp*,double,int,int,int)", Becomes::Moved,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->RotateCenter(e, 180, 0, 0, 0); }), 0});
    // Sheared along one axis only; the second factor is 0.
    add({"IQORAIPTransformationCpp::Shear(IQORImageEditSp*,double,double,int)", Becomes::Moved,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetTransformation()->Shear(e, 0.5, 0, 0); }), 0});
    // The matrix is copied into the lambda. Its shift by parts of a pixel makes the warp resample,
    // and the grey model takes the same matrix.
    add({"IQORAIPTransformationCpp::WarpPerspective(IQORImageEditSp*,const CArraySimple<double>&,int)", Becomes::Moved,
         InPlace([shift](IQORImageEditSp* e) { Own(e)->GetTransformation()->WarpPerspective(e, shift, 0); }),
         0});
    // The handle forms write the own pixels from another object's and carry no
    // transparency: here, a copy of the picture put back where it was.
    const auto fromCopy = [](std::function<void(IQORAdvancedImgProcSp*, IQORAdvancedImgProcSp*)> call) {
        // The call given here writes into the picture's own object and reads from the copy's.
        return InPlace([call](IQORImageEditSp* e) {
            // A full copy, transparency included, so source and target are equal. With an
            // operation that changes nothing the picture has to be the same to the last byte,
            // which is what Unchanged compares.
            CQORPtr<IQORImageEditSp> copy = e->CreateCopy();
            // The order of the arguments is target first, then source; both are valid until the
            // end of this statement.
            call(Own(e), copy->GetAdvancedImgProc().Get());
        });
    };
    // The matrix that maps each point to itself, built on the spot like shift.
    const CArraySimple<double> identity = [] {
        CArraySimple<double> c(9, 1);
        const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i) c.GetData()[i] = m[i];
        return c;
    }();
    // A resize to the size the picture already has, so that the pixels come back as they were. The
    // handle form writes into the picture's existing memory and so cannot change its size.
    add({"IQORAIPTransformationCpp::Resize(IQORAdvancedImgProcSp*,int,int,int)", Becomes::Unchanged,
         fromCopy([](auto own, auto other) { own->GetTransformation()->Resize(other, own->GetWidth(), own->GetHeight(), 4); }),
         0});
    // A turn by 0 degrees, for the same reason.
    add({"IQORAIPTransformationCpp::Rotate(IQORAdvancedImgProcSp*,double,int)", Becomes::Unchanged,
         fromCopy([](auto own, auto other) { own->GetTransformation()->Rotate(other, 0, 0); }), 0});
    // Turned by 0 degrees about the middle: the centre has no effect at this angle, but it must
    // lie inside the picture, and halving the size gives such a point even at 1 x 1.
    add({"IQORAIPTransformationCpp::RotateCenter(IQORAdvancedImgProcSp*,double,int,int,int)", Becomes::Unchanged,
         fromCopy([](auto own, auto other) {
             own->GetTransformation()->RotateCenter(other, 0, own->GetWidth() / 2, own->GetHeight() / 2, 0);
         }),
         0});
    // Both factors 0, which leaves each pixel in its place.
    add({"IQORAIPTransformationCpp::Shear(IQORAdvancedImgProcSp*,double,double,int)", Becomes::Unchanged,
         fromCopy([](auto own, auto other) { own->GetTransformation()->Shear(other, 0, 0, 0); }), 0});
    // With the identity matrix the warp has to give the source back exactly, without rounding.
    add({"IQORAIPTransformationCpp::WarpPerspective(IQORAdvancedImgProcSp*,const CArraySimple<double>&,int)",
         Becomes::Unchanged,
         fromCopy([identity](auto own, auto other) { own->GetTransformation()->WarpPerspective(other, identity, 0); }),
         0});
    // Image processing: copies and cuts of the image-edit forms move the alpha.
    add({"IQORAIPImageProcessingCpp::Crop(IQORImageEditSp*,int,int,int,int)", Becomes::Moved,
         InPlace([](IQORImageEditSp* e) {
             const Box b = BoxOf(e);
             // The edges are inclusive here too, as the size ImageMagick is asked for shows.
             Own(e)->GetImageProcessing()->Crop(e, b.left, b.top, b.right, b.bottom);
         }),
         0, nullptr, "-crop 6x3+4+2 +repage"});
    // The 4 and the 2 are what the size grows by in all: two columns on each side and one row
    // above and below, which ImageMagick writes as a border of 2x1. So 13 x 6 becomes 17 x 8.
    add({"IQORAIPImageProcessingCpp::CopyWithConstBorder(IQORImageEditSp*,int,int,int)", Becomes::Moved,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetImageProcessing()->CopyWithConstBorder(e, 4, 2, 0x000000); }),
         0,
         // The border is new, opaque: white on the alpha as grey.
         InPlace([](IQORImageEditSp* e) {
             // The alpha of the 1-bit kind comes as a black and white picture; as 8 bits of grey
             // it can take the value 255 for the border, and the result is in the form MovedPlane
             // reads.
             e->GetColor()->ConvertToGray8();
             // 255, not the 0 of the picture's call: there the number is a colour, black; here it
             // is an alpha, opaque.
             Own(e)->GetImageProcessing()->CopyWithConstBorder(e, 4, 2, 255);
         }),
         "-compose copy -bordercolor red -border 2x1"});
    // The border repeats the edge pixels, so the alpha does the same and needs no model of its
    // own. The options ask for the same frame: 13 + 4 = 17 columns and 6 + 2 = 8 rows, starting
    // two columns and one row outside the picture.
    add({"IQORAIPImageProcessingCpp::CopyWithReplicateBorder(IQORImageEditSp*,int,int)", Becomes::Moved,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetImageProcessing()->CopyWithReplicateBorder(e, 4, 2); }), 0,
         nullptr, "-filter point -virtual-pixel edge -set option:distort:viewport 17x8-2-1 -distort SRT 0 +repage"});
    // Source and target are the same picture, so the copy must cope with reading what it replaces
    // and keep the transparency.
    add({"IQORAIPImageProcessingCpp::Copy(IQORImageEditSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetImageProcessing()->Copy(e); }), 0});
    // The handle form, from an equal copy, with nothing to be seen of it afterwards.
    add({"IQORAIPImageProcessingCpp::Copy(IQORAdvancedImgProcSp*)", Becomes::Unchanged,
         fromCopy([](auto own, auto other) { own->GetImageProcessing()->Copy(other); })});
    // The whole picture as the box: the edges are inclusive, so the last column is width - 1 and
    // the last row height - 1.
    add({"IQORAIPImageProcessingCpp::Crop(IQORAdvancedImgProcSp*,int,int,int,int)", Becomes::Unchanged,
         fromCopy([](auto own, auto other) {
             own->GetImageProcessing()->Crop(other, 0, 0, own->GetWidth() - 1, own->GetHeight() - 1);
         }),
         kOneBit});
    // This form takes a width and a height where Crop takes the last column and row, so the full
    // size is passed without the - 1; the two numbers at the end are the place in the target.
    add({"IQORAIPImageProcessingCpp::CropTo(IQORAdvancedImgProcSp*,int,int,int,int,int,int)", Becomes::Unchanged,
         fromCopy([](auto own, auto other) {
             own->GetImageProcessing()->CropTo(other, 0, 0, own->GetWidth(), own->GetHeight(), 0, 0);
         }),
         kOneBit});
    // The target has to be larger than the source, so it is a new picture, and the picture under
    // test is the source that must not change.
    add({"IQORAIPImageProcessingCpp::CopyWithConstBorder(IQORAdvancedImgProcSp*,int,int,int)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> bordered = e->GetImageFactory()->CreateImageEdit();
             // Two columns and two rows more, to match the 2 and 2 of the call: one pixel on each
             // side. The depth is that of the source.
             bordered->Create(e->GetWidth() + 2, e->GetHeight() + 2, e->GetBitsPerPixel());
             bordered->GetAdvancedImgProc()->GetImageProcessing()->CopyWithConstBorder(Own(e), 2, 2, 0);
         }),
         kOneBit});
    // The same arrangement for the border that repeats the edge.
    add({"IQORAIPImageProcessingCpp::CopyWithReplicateBorder(IQORAdvancedImgProcSp*,int,int)", Becomes::Unchanged,
         InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> bordered = e->GetImageFactory()->CreateImageEdit();
             bordered->Create(e->GetWidth() + 2, e->GetHeight() + 2, e->GetBitsPerPixel());
             // The call is made on the new picture's object; Own is only read.
             bordered->GetAdvancedImgProc()->GetImageProcessing()->CopyWithReplicateBorder(Own(e), 2, 2);
         }),
         kOneBit});
    // Copies the colours of another picture where the plane allows it.
    add({"IQORAIPImageProcessingCpp::CopyWithMask(IQORImageEditSp*,IQORAdvancedImgProcSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> plane = e->GetImageFactory()->CreateImageEdit();
             plane->Create(e->GetWidth(), e->GetHeight(), 8);
             // 255 throughout lets each pixel be copied, so the picture's colours are replaced
             // entirely while its own alpha has to stay.
             memset(plane->GetImageMemory(), 255, static_cast<size_t>(plane->GetImageSizeInBytes()));
             CQORPtr<IQORImageEditSp> other = OpaqueCopy(e);
             // The mask is passed as a processing object although the source is an edit picture,
             // as this overload declares it.
             Own(e)->GetImageProcessing()->CopyWithMask(other.Get(), plane->GetAdvancedImgProc().Get());
         }),
         0});
    // The handle form of the same call, refused at 1 and 48 bits; the other picture comes from the
    // helper.
    add({"IQORAIPImageProcessingCpp::CopyWithMask(IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*)", Becomes::Kept,
         withCopy([](IQORImageEditSp* e, IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
             CQORPtr<IQORImageEditSp> plane = e->GetImageFactory()->CreateImageEdit();
             plane->Create(e->GetWidth(), e->GetHeight(), 8);
             // The plane lives in this lambda and the call is finished before it ends.
             own->GetImageProcessing()->CopyWithMask(other, plane->GetAdvancedImgProc().Get());
         }),
         kOneBit | kWide});
    // One colour for the whole picture and no layout refused. The colours are all alike
    // afterwards, yet each pixel keeps the alpha it had.
    add({"IQORAIPImageProcessingCpp::Fill(int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->Fill(0x336699); })});
    // Starts at (0, 0), a point that exists at both sizes, and may spread over neighbouring
    // pixels; wherever it goes, the alpha stays.
    add({"IQORAIPImageProcessingCpp::FloodFill(int,int,int,int,int,int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->FloodFill(0, 0, 0x00FF00, 40, 1, 0); }),
         kOneBit | kWide});
    // Takes the least value of a neighbourhood, as erosion is defined, and would spread a
    // transparent fourth byte if it did not leave the alpha out.
    add({"IQORAIPImageProcessingCpp::Erode()", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->Erode(); }), kOneBit | kWide});
    // The greatest value of a neighbourhood, which in the same way would spread the opaque ones.
    add({"IQORAIPImageProcessingCpp::Dilate()", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->Dilate(); }), kOneBit | kWide});
    // The window is given by the caller here, the nine numbers of kernel3 with their size 3 x 3.
    add({"IQORAIPImageProcessingCpp::ErodeEx(const CArraySimple<qlong>&,int,int)", Becomes::Kept,
         aip([kernel3](IQORImageEditSp*, auto own) { own->GetImageProcessing()->ErodeEx(kernel3, 3, 3); }), kOneBit | kWide});
    // The counterpart of ErodeEx with the same window.
    add({"IQORAIPImageProcessingCpp::DilateEx(const CArraySimple<qlong>&,int,int)", Becomes::Kept,
         aip([kernel3](IQORImageEditSp*, auto own) { own->GetImageProcessing()->DilateEx(kernel3, 3, 3); }), kOneBit | kWide});
    // One curve for the samples, given as levels and values of equal length; the picture is source
    // and target.
    add({"IQORAIPImageProcessingCpp::LookUpTable8Bit(IQORImageEditSp*,const CArraySimple<qlong>&,const CArraySimple<qlong>&,int)",
         Becomes::Kept, InPlace([levels, values](IQORImageEditSp* e) {
             Own(e)->GetImageProcessing()->LookUpTable8Bit(e, levels, values, 1);
         }),
         kOneBit | kWide});
    // The handle form with the same curve, refused for the same layouts as the image-edit form.
    add({"IQORAIPImageProcessingCpp::LookUpTable8Bit(IQORAdvancedImgProcSp*,const CArraySimple<qlong>&,const CArraySimple<qlong>&,int)",
         Becomes::Kept, aip([levels, values](IQORImageEditSp*, auto own) {
             own->GetImageProcessing()->LookUpTable8Bit(own, levels, values, 1);
         }),
         kOneBit | kWide});
    // Three pairs of levels and values, one for each colour channel; the row uses the same pair
    // three times. Grey levels and palettes are refused along with 1 and 48 bits, as the call
    // needs three channels.
    add({"IQORAIPImageProcessingCpp::LookUpTable(IQORImageEditSp*,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,int)",
         Becomes::Kept, InPlace([levels, values](IQORImageEditSp* e) {
             Own(e)->GetImageProcessing()->LookUpTable(e, levels, values, levels, values, levels, values, 1);
         }),
         kGreyLevels | kOneBit | kPalette | kWide});
    // The handle form in place, with the same three pairs and the same refusals.
    add({"IQORAIPImageProcessingCpp::LookUpTable(IQORAdvancedImgProcSp*,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,const CArraySimple<qlong>&,int)",
         Becomes::Kept, aip([levels, values](IQORImageEditSp*, auto own) {
             own->GetImageProcessing()->LookUpTable(own, levels, values, levels, values, levels, values, 1);
         }),
         kGreyLevels | kOneBit | kPalette | kWide});
    // The new order 2, 1, 0 exchanges the first and the third channel and leaves the middle one.
    // Only 24 bits are served; a 32-bit picture, with its fourth channel, is refused.
    add({"IQORAIPImageProcessingCpp::SwapChannels(IQORImageEditSp*,const CArraySimple<qlong>&)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) { Own(e)->GetImageProcessing()->SwapChannels(e, Longs({2, 1, 0})); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide});
    // The handle form with the object as its own source.
    add({"IQORAIPImageProcessingCpp::SwapChannels(IQORAdvancedImgProcSp*,const CArraySimple<qlong>&)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->SwapChannels(own, Longs({2, 1, 0})); }),
         kGreyLevels | kOneBit | kPalette | kRgba | kWide});
    // Channels: split into new grey pictures (no alpha of their own), joined
    // back into the picture, whose alpha stays; RGBA's fourth channel is its alpha.
    add({"IQORAIPImageProcessingCpp::SplitChannels(IQORImageEditSp*,IQORImageEditSp*,IQORImageEditSp*)", Becomes::Opaque,
         [](IQORImageEditSp* e) {
             // The three targets start as empty pictures; the image-edit form gives them their
             // size and depth.
             CQORPtr<IQORImageEditSp> r = e->GetImageFactory()->CreateImageEdit(), g = e->GetImageFactory()->CreateImageEdit(),
                                       b = e->GetImageFactory()->CreateImageEdit();
             Own(e)->GetImageProcessing()->SplitChannels(r.Get(), g.Get(), b.Get());
             // One channel's picture stands for the three: it is new and must not have taken over
             // the mask of the picture it was split from.
             return r;
         },
         kGreyLevels | kOneBit | kPalette | kWide});
    add({"IQORAIPImageProcessingCpp::SplitChannels(IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*)",
         Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
             // Three new pictures again, but for the handle form, which writes into memory that
             // has to be there already.
             CQORPtr<IQORImageEditSp> r = e->GetImageFactory()->CreateImageEdit(), g = e->GetImageFactory()->CreateImageEdit(),
                                       b = e->GetImageFactory()->CreateImageEdit();
             // So each gets the picture's size and 8 bits before the call.
             for (IQORImageEditSp* c : {r.Get(), g.Get(), b.Get()}) c->Create(e->GetWidth(), e->GetHeight(), 8);
             // The picture under test is the source, and its whole state is compared afterwards.
             Own(e)->GetImageProcessing()->SplitChannels(r->GetAdvancedImgProc().Get(), g->GetAdvancedImgProc().Get(),
                                                         b->GetAdvancedImgProc().Get());
         }),
         kGreyLevels | kOneBit | kPalette | kWide});
    add({"IQORAIPImageProcessingCpp::SplitChannelsRGBA(IQORImageEditSp*,IQORImageEditSp*,IQORImageEditSp*,IQORImageEditSp*)",
         Becomes::Opaque, [](IQORImageEditSp* e) {
             // One picture for each of the four channels, the alpha last.
             CQORPtr<IQORImageEditSp> c[4];
             for (auto& p : c) p = e->GetImageFactory()->CreateImageEdit();
             Own(e)->GetImageProcessing()->SplitChannelsRGBA(c[0].Get(), c[1].Get(), c[2].Get(), c[3].Get());
             // The alpha channel's picture is the result checked: it shows the alpha as grey
             // levels and has no transparency itself.
             return c[3];
         },
         kGreyLevels | kOneBit | kPalette | kRgb | kWide});
    add({"IQORAIPImageProcessingCpp::SplitChannelsRGBA(IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*)",
         Becomes::Unchanged, InPlace([](IQORImageEditSp* e) {
             // As in the handle form for three channels, with a fourth target for the alpha.
             CQORPtr<IQORImageEditSp> c[4];
             for (auto& p : c) {
                 p = e->GetImageFactory()->CreateImageEdit();
                 // Made before the call, since a handle form creates no picture.
                 p->Create(e->GetWidth(), e->GetHeight(), 8);
             }
             // Of the layouts only 32 bits are not refused here, as only they have a fourth
             // channel to split off.
             Own(e)->GetImageProcessing()->SplitChannelsRGBA(c[0]->GetAdvancedImgProc().Get(), c[1]->GetAdvancedImgProc().Get(),
                                                             c[2]->GetAdvancedImgProc().Get(), c[3]->GetAdvancedImgProc().Get());
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kWide});
    add({"IQORAIPImageProcessingCpp::FromChannels(IQORImageEditSp*,IQORImageEditSp*,IQORImageEditSp*)", Becomes::Kept,
         InPlace([](IQORImageEditSp* e) {
             // The channels are taken from the picture itself, so they fit it in size.
             CQORPtr<IQORImageEditSp> c[3];
             for (auto& p : c) p = e->GetImageFactory()->CreateImageEdit();
             Own(e)->GetImageProcessing()->SplitChannels(c[0].Get(), c[1].Get(), c[2].Get());
             // Joined in the reverse order, so the colours do change and the row is no mere copy.
             // The alpha is not among the three channels and has to be the one the picture had.
             Own(e)->GetImageProcessing()->FromChannels(c[2].Get(), c[1].Get(), c[0].Get());
         }),
         kGreyLevels | kOneBit | kPalette | kWide});
    add({"IQORAIPImageProcessingCpp::FromChannels(IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*)",
         Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> c[3];
             for (auto& p : c) p = e->GetImageFactory()->CreateImageEdit();
             // The split is done with the image-edit form, which leaves the three pictures ready
             // in size and depth for the handle form tested in the next line.
             Own(e)->GetImageProcessing()->SplitChannels(c[0].Get(), c[1].Get(), c[2].Get());
             // Again in reverse order, to make the write visible in the colours.
             Own(e)->GetImageProcessing()->FromChannels(c[2]->GetAdvancedImgProc().Get(), c[1]->GetAdvancedImgProc().Get(),
                                                        c[0]->GetAdvancedImgProc().Get());
         }),
         kGreyLevels | kOneBit | kPalette | kWide});
    add({"IQORAIPImageProcessingCpp::FromChannelsRGBA(IQORImageEditSp*,IQORImageEditSp*,IQORImageEditSp*,IQORImageEditSp*)",
         Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             // Four channels, so that the alpha takes part in the join.
             CQORPtr<IQORImageEditSp> c[4];
             for (auto& p : c) p = e->GetImageFactory()->CreateImageEdit();
             Own(e)->GetImageProcessing()->SplitChannelsRGBA(c[0].Get(), c[1].Get(), c[2].Get(), c[3].Get());
             // The three colours are reversed, but the alpha goes back into the fourth place. It
             // is therefore the same as before, and Kept is the right outcome although the call
             // writes it.
             Own(e)->GetImageProcessing()->FromChannelsRGBA(c[2].Get(), c[1].Get(), c[0].Get(), c[3].Get());
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kWide});
    add({"IQORAIPImageProcessingCpp::FromChannelsRGBA(IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*)",
         Becomes::Kept, InPlace([](IQORImageEditSp* e) {
             CQORPtr<IQORImageEditSp> c[4];
             for (auto& p : c) p = e->GetImageFactory()->CreateImageEdit();
             // Split with the image-edit form, as a preparation for the handle form below.
             Own(e)->GetImageProcessing()->SplitChannelsRGBA(c[0].Get(), c[1].Get(), c[2].Get(), c[3].Get());
             // The alpha channel stays last here too; in any other place the alpha would become a
             // colour and the row would fail.
             Own(e)->GetImageProcessing()->FromChannelsRGBA(c[2]->GetAdvancedImgProc().Get(), c[1]->GetAdvancedImgProc().Get(),
                                                            c[0]->GetAdvancedImgProc().Get(), c[3]->GetAdvancedImgProc().Get());
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kWide});
    // Alpha operations: the picture as 32 bits, its alpha the fourth byte.
    add({"IQORAIPImageProcessingCpp::AlphaPremultiply()", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->AlphaPremultiply(); }), 0});
    // The same with a given factor instead of the alpha, which is likewise left as it is.
    add({"IQORAIPImageProcessingCpp::AlphaPremultiplyWithConstant(int)", Becomes::Kept,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->AlphaPremultiplyWithConstant(128); }), 0});
    // One value for the alpha of the whole picture. Except at 32 bits the call is refused, because
    // there is no fourth byte to write.
    add({"IQORAIPImageProcessingCpp::ApplyAlphaChannelConstant(int)", Becomes::Own,
         aip([](IQORImageEditSp*, auto own) { own->GetImageProcessing()->ApplyAlphaChannelConstant(99); }),
         kGreyLevels | kOneBit | kPalette | kRgb | kWide, nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // The alpha expected is 99 for each pixel, whatever it was; the second mask is no
             // concern of the call and stays.
             return Planes{std::vector<BYTE>(static_cast<size_t>(before->GetWidth()) * before->GetHeight(), 99),
                           PlanesOf(Img(before)).second};
         }});
    // The alpha comes from another picture's levels, one for each pixel.
    add({"IQORAIPImageProcessingCpp::ApplyAlphaChannel(IQORAdvancedImgProcSp*)", Becomes::Own,
         aip([](IQORImageEditSp* e, auto own) {
             CQORPtr<IQORImageEditSp> plane = e->GetImageFactory()->CreateImageEdit();
             plane->Create(e->GetWidth(), e->GetHeight(), 8);
             // Filled with one value, 33, so the expected plane can be written down without a loop
             // over the rows.
             memset(plane->GetImageMemory(), 33, static_cast<size_t>(plane->GetImageSizeInBytes()));
             own->GetImageProcessing()->ApplyAlphaChannel(plane->GetAdvancedImgProc().Get());
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kWide, nullptr, nullptr,
         [](IQORImageEditSp* before) {
             // 33 throughout in the first plane, and the second as before.
             return Planes{std::vector<BYTE>(static_cast<size_t>(before->GetWidth()) * before->GetHeight(), 33),
                           PlanesOf(Img(before)).second};
         }});
    // The result of the overlay goes into the picture under test, while both sources are separate
    // pictures.
    add({"IQORAIPImageProcessingCpp::AlphaOverlay(IQORImageEditSp*,IQORImageEditSp*,int)", Becomes::Own,
         InPlace([](IQORImageEditSp* e) {
             // Over an opaque picture: opaque.
             CQORPtr<IQORImageEditSp> top = e->CreateCopy(), under = OpaqueCopy(e);
             // The top picture has the transparency and the lower one is opaque, so the outcome
             // has no transparent pixel left.
             Own(e)->GetImageProcessing()->AlphaOverlay(top.Get(), under.Get(), 0);
         }),
         0, nullptr, nullptr,
         // Its alpha is the overlay's fourth byte; a second mask is no part of it.
         [](IQORImageEditSp* before) { return Planes{{}, PlanesOf(Img(before)).second}; }});
    // The handle form, open to 32 bits only, since both sources need their own fourth byte.
    add({"IQORAIPImageProcessingCpp::AlphaOverlay(IQORAdvancedImgProcSp*,IQORAdvancedImgProcSp*,int)", Becomes::Kept,
         aip([](IQORImageEditSp* e, auto own) {
             // Over nothing (alpha 0 throughout): the picture itself.
             CQORPtr<IQORImageEditSp> none = e->GetImageFactory()->CreateImageEdit();
             // Always 32 bits, independent of the picture, because the lower picture must have an
             // alpha that can be 0.
             none->Create(e->GetWidth(), e->GetHeight(), 32);
             CQORPtr<IQORImageEditSp> top = e->CreateCopy();
             // The top picture lies over nothing, so its alpha goes into the result unchanged; as
             // it is a copy of the picture, the plane has to be the one from before.
             own->GetImageProcessing()->AlphaOverlay(top->GetAdvancedImgProc().Get(), none->GetAdvancedImgProc().Get(), 0);
         }),
         kGreyLevels | kOneBit | kPalette | kRgb | kWide});
    // Two constants take the place of the alpha of the two pictures, here 255 for both.
    add({"IQORAIPImageProcessingCpp::AlphaOverlayWithConstant(IQORImageEditSp*,int,IQORImageEditSp*,int,int)",
         Becomes::Own, InPlace([](IQORImageEditSp* e) {
             // Both sources are opaque, so alpha of their own cannot play a part beside the
             // constants.
             CQORPtr<IQORImageEditSp> top = OpaqueCopy(e), under = OpaqueCopy(e);
             Own(e)->GetImageProcessing()->AlphaOverlayWithConstant(top.Get(), 255, under.Get(), 255, 0);
         }),
         0, nullptr, nullptr, [](IQORImageEditSp* before) {
             // At 32 bits the alpha is the overlay's (opaque here); below, the
             // colours mix and the picture's alpha stays.
             const Planes planes = PlanesOf(Img(before));
             // The rule depends on the depth: an empty first plane at 32 bits, where the fourth
             // byte is written, and the planes from before at the others.
             return before->GetBitsPerPixel() == 32 ? Planes{{}, planes.second} : planes;
         }});
    // The handle form. The opaque copy serves as both sources, which is allowed as they are only
    // read.
    add({"IQORAIPImageProcessingCpp::AlphaOverlayWithConstant(IQORAdvancedImgProcSp*,int,IQORAdvancedImgProcSp*,int,int)",
         Becomes::Own, withCopy([](IQORImageEditSp*, IQORAdvancedImgProcSp* own, IQORAdvancedImgProcSp* other) {
             own->GetImageProcessing()->AlphaOverlayWithConstant(other, 255, other, 255, 0);
         }),
         kOneBit | kWide, nullptr, nullptr, [](IQORImageEditSp* before) {
             // At 32 bits the alpha is the overlay's: opaque; below, the picture's stays.
             const Planes planes = PlanesOf(Img(before));
             // As in the image-edit form: opaque at 32 bits, and the picture's own alpha below
             // that.
             return before->GetBitsPerPixel() == 32 ? Planes{{}, planes.second} : planes;
         }});
    // The object's own calls.
    add({"IQORAdvancedImgProcSp::AttachImage()", Becomes::Unchanged, aip([](IQORImageEditSp*, auto own) { own->AttachImage(); })});
    // The object is put on the picture's own memory by address, and as the name says does not free
    // it; the picture remains the owner. Size and depth have to describe that memory truly.
    add({"IQORAdvancedImgProcSp::AttachNoFree(void*,int,int,int,int)", Becomes::Unchanged,
         aip([](IQORImageEditSp* e, auto own) {
             own->AttachNoFree(e->GetImageMemory(), e->GetImageSizeInBytes(), e->GetWidth(), e->GetHeight(),
                               e->GetBitsPerPixel());
         })});
    // The same with the length of a row in bytes given as well, taken from the picture, so rows
    // with filling at their end are described correctly.
    add({"IQORAdvancedImgProcSp::AttachNoFreeEx(void*,int,int,int,int,int)", Becomes::Unchanged,
         aip([](IQORImageEditSp* e, auto own) {
             own->AttachNoFreeEx(e->GetImageMemory(), e->GetImageSizeInBytes(), e->GetWidth(), e->GetHeight(),
                                 e->GetBitsPerPixel(), e->GetWidthBytes());
         })});
    // Clearing empties the object and must not reach the picture's pixels.
    add({"IQORAdvancedImgProcSp::Clear()", Becomes::Unchanged, aip([](IQORImageEditSp*, auto own) {
             own->Clear();
             // Connects the object to the picture again before the check, so that the picture is
             // left with the object in its usual state.
             own->AttachImage();
         })});
    // The object gets memory of its own, in a size and depth unlike the picture's, and the
    // picture's pixels have to stay untouched by that.
    add({"IQORAdvancedImgProcSp::Create(int,int,int)", Becomes::Unchanged, aip([](IQORImageEditSp*, auto own) {
             own->Create(3, 2, 24);
             // Leads the object back from its own memory to the picture's.
             own->AttachImage();
         })});
    // About half of the list comes from the loops over names; the header test checks that the keys
    // put together there are spelled as declared.
    return rows;
}

}  // namespace

namespace {

// The headers the table is drawn from, and the classes of each whose public calls
// it lists.
struct Header {
    // Relative to the root of the sources, which HeaderCallSet puts in front.
    const char* path;
    // A pattern for the names of the classes to read. In the interface headers it ends in Cpp
    // where only the aspects are wanted, and it is a single name where the header declares other
    // classes the table does not cover.
    const char* classes;
};
// A new interface header has to be added here before its calls are asked for; a header not in the
// list is not missed by the test. Each entry must give at least one call, so a pattern that no
// longer fits is reported.
constexpr Header kHeaders[] = {
    {"image/qor_img.h", "CQORImg"},
    {"objects/image_edit_interface.h", "IQORImageEditSp"},
    {"objects/image_standard_interface.h", "IQORImageStandardSp"},
    {"objects/image_edit_color_interface.h", "IQOR\\w+Cpp"},
    {"objects/image_edit_mask_interface.h", "IQOR\\w+Cpp"},
    {"objects/image_edit_palette_interface.h", "IQOR\\w+Cpp"},
    {"objects/advanced_img_proc_interface.h", "IQOR\\w+"},
    {"imageedit/image_edit_clipboard.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_cnv.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_draw.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_encode.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_exif.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_file_format_settings.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_filter.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_hdr.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_histogram.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_icc.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_image_processing.h", "IQOR\\w+Cpp"},
    {"imageedit/image_edit_shadow.h", "IQOR\\w+Cpp"},
};

// The set joins the calls of all the headers listed. Its texts are what the keys of the rows and
// the names in UntouchedCalls are compared with.
std::set<std::string> HeaderCallSet() {
    // The root is two folders above the test data, so the headers are read from the source tree at
    // run time, not from what the compiler saw.
    const std::filesystem::path root = std::filesystem::path(TINDRAVEL_TEST_DATA).parent_path().parent_path();
    std::set<std::string> calls;
    for (const Header& header : kHeaders) {
        // Reads the declarations of the matching classes and gives each as class, name and
        // parameter types in one text.
        const std::set<std::string> found = HeaderCalls::PublicCallsOf((root / header.path).string(), header.classes);
        // An empty result would let the whole header drop out of the comparison without a word,
        // for instance after a class was renamed; so it counts as a failure, with the header's
        // path.
        EXPECT_FALSE(found.empty()) << header.path;
        calls.insert(found.begin(), found.end());
    }
    // As a set it holds a call once, even if two headers should give the same text.
    return calls;
}

// The fixture of the four table tests. It brings the factory of ImageEditTest and the path to the
// advanced library, which the rows with the processing object need.
class TransparencyTableTest : public ImageEditTest {
protected:
    // A member, so the variable is set before a test's body runs and stays set until the fixture
    // ends. It names the folder of the library file, not the file, as that variable holds folders
    // to search.
    ScopedEnv libraries_{"LD_LIBRARY_PATH",
                         std::filesystem::path(TINDRAVEL_AIP_LIBRARY).parent_path().string().c_str()};
};

}  // namespace

// Every public call of the headers has a row or is named as touching no pixels,
// and every row and name is a call the headers declare.
TEST(TransparencyTable, EveryCallOfTheHeadersHasARow) {
    // What the headers declare at this moment; the two sets below collect what the table says
    // about it.
    const std::set<std::string> calls = HeaderCallSet();
    // Each key with a row of any sort, and later the untouched names too, so that it ends as the
    // full list of calls accounted for.
    std::set<std::string> listed;
    // Only the keys of rows without a variant, to find two plain rows for one call.
    std::set<std::string> plain;
    for (const auto& rows : {ContainerRows(), ImageEditRows(), AspectRows(), AdvancedRows()})
        for (const Row& row : rows) {
            // Rows with a variant repeat their key, so a second insertion is normal here and is
            // not checked.
            listed.insert(row.key);
            if (row.variant == nullptr) {
                // Insert tells by its second value whether the key was new. Two plain rows could
                // not be told apart in a failure, so the second needs a variant.
                EXPECT_TRUE(plain.insert(row.key).second) << "two rows for " << row.key;
            }
        }
    // The names go into the set that already holds the rows, so a call that is in both places is
    // caught by the insertion itself.
    for (const std::string& call : UntouchedCalls())
        EXPECT_TRUE(listed.insert(call).second) << call << " has a row and is named as touching no pixels";
    // First direction: a call the headers declare and the table does not know, which is what
    // happens when a call is added or its parameters change.
    for (const std::string& call : calls) EXPECT_TRUE(listed.count(call)) << "no row for " << call;
    // Second direction: an entry for a call that no longer exists or is misspelled. A changed
    // signature thus fails in both directions, once with the new text and once with the old.
    for (const std::string& call : listed) EXPECT_TRUE(calls.count(call)) << call << " is no call of the headers";
}

// The rows are built inside the test, after the fixture has set the library path. RunRows goes on
// after a failure, so one run lists each row, kind and size that fails.
TEST_F(TransparencyTableTest, TheContainer) { RunRows(factory.Get(), ContainerRows()); }
// The edit interface and the standard interface are run together, since their rows come from one
// list.
TEST_F(TransparencyTableTest, TheImageEditingObject) { RunRows(factory.Get(), ImageEditRows()); }
// Holds the rows that run with advanced processing both off and on, so this test takes the
// advanced library's road too.
TEST_F(TransparencyTableTest, TheAspects) { RunRows(factory.Get(), AspectRows()); }
// These rows call the processing object directly, so they do not depend on the picture's flag for
// advanced processing, and run once for each kind and size.
TEST_F(TransparencyTableTest, TheAdvancedObject) { RunRows(factory.Get(), AdvancedRows()); }
