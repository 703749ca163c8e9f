// Slot numbers are the order of the virtual operations, with reserved entries
// where operations are missing. The pointer to a virtual member holds, in this
// compiler's ABI, 1 + the operation's byte offset in the table, which gives the
// slot that a caller reaches.

#include <cstdint>
#include <cstring>

#include "imageedit/tests/image_edit_test_support.h"
#include "objects/view_layer_interface.h"
#include "objects/tests/slot_of.h"

using namespace QOR;

// Checks the places of virtual operations in the tables of the image-editing, view-layer, factory
// and advanced-processing interfaces and their aspects, so that callers reaching an operation by
// slot keep reaching the same one. SlotOf turns a pointer to a member into a slot, which is
// compared with a written number; no object is made. With 8-byte entries, slot 7 is byte offset
// 56, held in the pointer as 57. The tests share no state and need no order. The slots of
// IQORImageEditSp are spread over several tests, so one change to it can fail more than one.
TEST(SlotOrder, ImageEditInterface) {
    using I = IQORImageEditSp;
    EXPECT_EQ(SlotOf(&I::GetOwnerObject), 3);
    EXPECT_EQ(SlotOf(&I::GetImageEditCpp), 7);
    // The numbers are samples, and EXPECT_EQ carries on after a mismatch, so one run shows where a
    // shift begins. If slot 12 passes and 15 fails, an operation was added, removed or moved
    // between them.
    EXPECT_EQ(SlotOf(&I::SetEncoderFactory), 12);
    EXPECT_EQ(SlotOf(&I::SetInstanceHandle), 15);
    EXPECT_EQ(SlotOf(&I::AddNotificationListener), 16);
    EXPECT_EQ(SlotOf(&I::SetImageChangedCallback), 21);
    EXPECT_EQ(SlotOf(&I::GetImageProcessing), 26);
    EXPECT_EQ(SlotOf(&I::GetColor), 28);
    EXPECT_EQ(SlotOf(&I::GetFileFormatSettings), 29);
    EXPECT_EQ(SlotOf(&I::GetPalette), 31);
    EXPECT_EQ(SlotOf(&I::GetMask), 32);
    EXPECT_EQ(SlotOf(&I::GetDetectByExtension), 37);
    EXPECT_EQ(SlotOf(&I::GetFileInfoOfMemory), 47);
    EXPECT_EQ(SlotOf(&I::LoadFromFile), 49);
    EXPECT_EQ(SlotOf(&I::LoadFromStream), 53);
    EXPECT_EQ(SlotOf(&I::SaveToFile), 55);
    EXPECT_EQ(SlotOf(&I::CreateDib), 60);
    EXPECT_EQ(SlotOf(&I::SaveToStream), 62);
    EXPECT_EQ(SlotOf(&I::SaveMultiPageToArrayObject), 66);
    EXPECT_EQ(SlotOf(&I::GetWidth), 76);
    EXPECT_EQ(SlotOf(&I::GetHeight), 77);
    EXPECT_EQ(SlotOf(&I::SetFillBackground), 94);
    EXPECT_EQ(SlotOf(&I::GetPlacementRect), 95);
    EXPECT_EQ(SlotOf(&I::Clear), 98);
    EXPECT_EQ(SlotOf(&I::HasImage), 100);
    EXPECT_EQ(SlotOf(&I::IsAdvancedProcessingEnabled), 103);
    EXPECT_EQ(SlotOf(&I::SetUseDrawDib), 110);
    EXPECT_EQ(SlotOf(&I::AttachGlobalMemory), 114);
    EXPECT_EQ(SlotOf(&I::AttachImageOf), 118);
    EXPECT_EQ(SlotOf(&I::CreateCopy), 120);
    EXPECT_EQ(SlotOf(&I::GetImageDataCopy), 124);
    EXPECT_EQ(SlotOf(&I::SetOverlayMode), 127);
    EXPECT_EQ(SlotOf(&I::GetTransparentColor), 133);
    EXPECT_EQ(SlotOf(&I::GetImageProperties), 149);
    EXPECT_EQ(SlotOf(&I::GetLastSaveSize), 151);
    EXPECT_EQ(SlotOf(&I::GetAdvancedImgProc), 152);
    EXPECT_EQ(SlotOf(&I::SetDrawMode), 154);
    EXPECT_EQ(SlotOf(&I::GetFileName), 159);
    // The highest slot checked in this interface. An operation added anywhere before it, with no
    // reserved entry given up in exchange, moves it to 166.
    EXPECT_EQ(SlotOf(&I::GetLayerHostState), 165);
}

// Fills gaps the test above leaves in the same table: 5 lies between its 3 and 7, and 34 and 35
// between its 32 and 37.
TEST(SlotOrder, ImageEditViewAndDrawingSlots) {
    using I = IQORImageEditSp;
    EXPECT_EQ(SlotOf(&I::GetViewLayerSp), 5);
    EXPECT_EQ(SlotOf(&I::GetDraw), 34);
    EXPECT_EQ(SlotOf(&I::GetClipboard), 35);
    // The drawing operations fill 68 to 75 without a gap, up to GetWidth at 76. Each is checked
    // because swapping two of them would move nothing after them, so no later number would show
    // it.
    EXPECT_EQ(SlotOf(&I::DrawRegionToDC), 68);
    EXPECT_EQ(SlotOf(&I::DrawToDC), 69);
    EXPECT_EQ(SlotOf(&I::DrawToDCWithView), 70);
    EXPECT_EQ(SlotOf(&I::DrawToDCClipped), 71);
    EXPECT_EQ(SlotOf(&I::DrawToDCWithViewClipped), 72);
    EXPECT_EQ(SlotOf(&I::DrawRegionToDC2), 73);
    EXPECT_EQ(SlotOf(&I::DrawToDCEx), 74);
    EXPECT_EQ(SlotOf(&I::DrawToDCWithViewEx), 75);
    EXPECT_EQ(SlotOf(&I::GetBitmapHandle), 96);
    EXPECT_EQ(SlotOf(&I::LoadFromPicture), 97);
    // The two reserved entries keep the distance between HasImage at 100 and
    // IsAdvancedProcessingEnabled at 103. Without them the latter would drop to 101, and
    // GetLayerHostState from 165 to 163.
    EXPECT_EQ(SlotOf(&I::Reserved101), 101);
    EXPECT_EQ(SlotOf(&I::Reserved102), 102);
    EXPECT_EQ(SlotOf(&I::CaptureWindow), 113);
    EXPECT_EQ(SlotOf(&I::GetZoom), 155);
    EXPECT_EQ(SlotOf(&I::SetZoom), 156);
    EXPECT_EQ(SlotOf(&I::GetLayersVisible), 160);
    EXPECT_EQ(SlotOf(&I::SetLayersVisible), 161);
    EXPECT_EQ(SlotOf(&I::GetLayerHost), 162);
    EXPECT_EQ(SlotOf(&I::ClearLayers), 163);
    EXPECT_EQ(SlotOf(&I::AddLayer), 164);

    using S = IQORImageStandardSp;
    // The standard interface has a table of its own: GetViewLayerSp is 4 here and 5 in
    // IQORImageEditSp. A slot number holds for one interface only.
    EXPECT_EQ(SlotOf(&S::GetViewLayerSp), 4);
    EXPECT_EQ(SlotOf(&S::LoadFromResource), 19);
    EXPECT_EQ(SlotOf(&S::CreateBitmap), 20);
    // These five keep the order they have in IQORImageEditSp, 47 slots lower (68 to 21, 72 to 25).
    // GetWidth follows at once at 26, since the three further drawing operations at 73 to 75 there
    // have no place here.
    EXPECT_EQ(SlotOf(&S::DrawRegionToDC), 21);
    EXPECT_EQ(SlotOf(&S::DrawToDC), 22);
    EXPECT_EQ(SlotOf(&S::DrawToDCWithView), 23);
    EXPECT_EQ(SlotOf(&S::DrawToDCClipped), 24);
    EXPECT_EQ(SlotOf(&S::DrawToDCWithViewClipped), 25);

    // The aspects begin with their own operations at slot 0. A virtual destructor declared first
    // would take two entries in this ABI and move GetPixelRGB to 2.
    EXPECT_EQ(SlotOf(&IQORImageEditDrawCpp::GetPixelRGB), 0);
    EXPECT_EQ(SlotOf(&IQORImageEditDrawCpp::PokeRGB), 3);
    EXPECT_EQ(SlotOf(&IQORImageEditDrawCpp::PokeIndex), 7);
    EXPECT_EQ(SlotOf(&IQORImageEditDrawCpp::DrawLine), 9);
    EXPECT_EQ(SlotOf(&IQORImageEditClipboardCpp::PasteFromClipboard), 0);
    EXPECT_EQ(SlotOf(&IQORImageEditClipboardCpp::CopyToClipboard), 1);
}

// Checks two separate tables, that of the interface and that of the CQORViewLayerBase class. An
// operation of the same name has a different slot in each.
TEST(SlotOrder, ViewLayerInterface) {
    using V = IQORViewLayerSp;
    EXPECT_EQ(SlotOf(&V::GetOwnerObject), 3);
    EXPECT_EQ(SlotOf(&V::DrawLayer), 4);
    EXPECT_EQ(SlotOf(&V::GetLayerHostValue), 5);
    // A placeholder that counts as an entry like any other: if it went, DrawInView would move from
    // 7 to 6. EmptySlot9 and EmptySlot38 hold GetVisible at 10 and GetMemoryUsage at 39 in the
    // same way.
    EXPECT_EQ(SlotOf(&V::EmptySlot6), 6);
    EXPECT_EQ(SlotOf(&V::DrawInView), 7);
    EXPECT_EQ(SlotOf(&V::EmptySlot9), 9);
    EXPECT_EQ(SlotOf(&V::GetVisible), 10);
    EXPECT_EQ(SlotOf(&V::SetViewOption24), 17);
    EXPECT_EQ(SlotOf(&V::GetRange1Min), 18);
    EXPECT_EQ(SlotOf(&V::SetRange2Second), 25);
    EXPECT_EQ(SlotOf(&V::HasContent), 28);
    EXPECT_EQ(SlotOf(&V::GetWorldRect), 31);
    EXPECT_EQ(SlotOf(&V::SetWorldRect), 32);
    EXPECT_EQ(SlotOf(&V::GetName), 33);
    EXPECT_EQ(SlotOf(&V::GetParentLayer), 35);
    EXPECT_EQ(SlotOf(&V::EmptySlot38), 38);
    EXPECT_EQ(SlotOf(&V::GetMemoryUsage), 39);
    EXPECT_EQ(SlotOf(&V::FreeCache), 42);
    EXPECT_EQ(SlotOf(&V::GetViewOption128), 43);
    EXPECT_EQ(SlotOf(&V::SetRect2), 46);

    // The view-layer base's own order of virtual operations.
    EXPECT_EQ(SlotOf(&CQORViewLayerBase::GetVisible), 0);
    // No fixed distance turns a slot of this table into one of the interface: GetVisible is 0
    // against 10, HasContent 8 against 28 and FreeCache 20 against 42. Both lists have to be kept
    // by hand.
    EXPECT_EQ(SlotOf(&CQORViewLayerBase::SetZoom), 3);
    EXPECT_EQ(SlotOf(&CQORViewLayerBase::HasContent), 8);
    EXPECT_EQ(SlotOf(&CQORViewLayerBase::SetWorldRect), 12);
    EXPECT_EQ(SlotOf(&CQORViewLayerBase::GetParentLayer), 13);
    EXPECT_EQ(SlotOf(&CQORViewLayerBase::GetMemoryUsage), 17);
    EXPECT_EQ(SlotOf(&CQORViewLayerBase::FreeCache), 20);
}

TEST(SlotOrder, ImageStandardInterface) {
    using I = IQORImageStandardSp;
    EXPECT_EQ(SlotOf(&I::GetOwnerObject), 3);
    EXPECT_EQ(SlotOf(&I::GetImageEditCpp), 5);
    EXPECT_EQ(SlotOf(&I::LoadFromFile), 16);
    EXPECT_EQ(SlotOf(&I::GetWidth), 26);
    EXPECT_EQ(SlotOf(&I::GetPlacementRect), 44);
    // Cropping belongs to this interface itself, whereas for the image-editing object
    // CropRectToImage is slot 10 of the image-processing aspect.
    EXPECT_EQ(SlotOf(&I::Crop), 45);
    EXPECT_EQ(SlotOf(&I::CropRectToImage), 50);
    EXPECT_EQ(SlotOf(&I::Clear), 51);
    EXPECT_EQ(SlotOf(&I::Create), 58);
    EXPECT_EQ(SlotOf(&I::GetStandardPalette), 64);
    EXPECT_EQ(SlotOf(&I::SetIgnoreClipping), 74);
}

// Every aspect counts its slots from 0 in its own table, so adding an operation to one leaves the
// numbers of the others alone.
TEST(SlotOrder, ImageFactoryAndAspects) {
    EXPECT_EQ(SlotOf(&IQORImageFactorySp::CreateImageEdit), 10);

    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::ConvertBitDepth), 0);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::ConvertToGrayscale), 3);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::ConvertToGray8), 4);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::SmoothBlackWhite), 7);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::MakeMinIsBlack), 8);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::ConvertToAllowedBitDepth), 10);

    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::Resize), 0);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::ResizeToDpi), 2);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::CopyRectToMemory), 8);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::CropRectToImage), 10);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::FlipVertical), 12);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::ApplyTransparency), 24);

    using F = IQORImageEditFileFormatSettingsCpp;
    EXPECT_EQ(SlotOf(&F::SetApplyFormatDefaults), 1);
    EXPECT_EQ(SlotOf(&F::SetJpegQuality), 4);
    EXPECT_EQ(SlotOf(&F::SetJpeg2000Settings), 29);
    EXPECT_EQ(SlotOf(&F::GetJbig2DllId), 34);
    EXPECT_EQ(SlotOf(&F::ApplyPdfDefaults), 42);
    EXPECT_EQ(SlotOf(&F::SetGifSettings), 43);
    EXPECT_EQ(SlotOf(&F::SetTiffRegion), 65);

    EXPECT_EQ(SlotOf(&IQORImageEditPaletteCpp::IsMinIsWhite), 9);
    EXPECT_EQ(SlotOf(&IQORImageEditPaletteCpp::CopyPaletteTo), 11);
    EXPECT_EQ(SlotOf(&IQORImageStandardPaletteCpp::CopyPaletteToStandard), 4);

    EXPECT_EQ(SlotOf(&IQORImageEditMaskCpp::AttachMask), 8);
    EXPECT_EQ(SlotOf(&IQORImageEditMaskCpp::HasMask2), 13);
    EXPECT_EQ(SlotOf(&IQORImageEditMaskCpp::FreeMasks), 24);
    // ApplyTransparency is also an operation of the image-processing aspect, at slot 24. The class
    // named in the member pointer decides which table is measured.
    EXPECT_EQ(SlotOf(&IQORImageEditMaskCpp::ApplyTransparency), 28);
}

TEST(SlotOrder, OverlayAndMaskOperations) {
    EXPECT_EQ(SlotOf(&IQORImageEditSp::PsdBlendKeyToOverlayMode), 128);
    EXPECT_EQ(SlotOf(&IQORImageEditSp::Overlay), 129);
    EXPECT_EQ(SlotOf(&IQORImageEditSp::OverlayWithMask), 132);
    // Slot 133 is checked in the first test too; here it closes the overlay group, showing that
    // nothing comes between it and OverlayWithMask at 132.
    EXPECT_EQ(SlotOf(&IQORImageEditSp::GetTransparentColor), 133);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::ResizeCanvas), 1);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::CreateContour), 15);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::Despeckle), 20);
    EXPECT_EQ(SlotOf(&IQORImageEditImageProcessingCpp::ExtendBorders), 23);
    EXPECT_EQ(SlotOf(&IQORImageEditMaskCpp::CreateMask), 9);
    EXPECT_EQ(SlotOf(&IQORImageEditMaskCpp::InvertMask), 12);
    EXPECT_EQ(SlotOf(&IQORImageEditMaskCpp::CreateMaskFromTransparentColor), 27);
}

TEST(SlotOrder, ToneOperations) {
    EXPECT_EQ(SlotOf(&IQORImageEditSp::CreateHistogramImage), 117);
    EXPECT_EQ(SlotOf(&IQORImageEditSp::ApplyGradation), 150);
    // With the factory and aspects test, this accounts for slots 0 to 8 of the colour aspect: 1
    // and 2 fit between ConvertBitDepth at 0 and ConvertToGrayscale at 3, and 5 and 6 between
    // ConvertToGray8 at 4 and SmoothBlackWhite at 7.
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::ConvertToBlackWhite), 1);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::ReplaceColor), 2);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::AdjustHSV), 5);
    EXPECT_EQ(SlotOf(&IQORImageEditColorCpp::ApplyMultitone), 6);
    using P = IQORImageEditImageProcessingCpp;
    EXPECT_EQ(SlotOf(&P::AdjustBrightnessContrast), 13);
    EXPECT_EQ(SlotOf(&P::Invert), 14);
    EXPECT_EQ(SlotOf(&P::ApplyLookUpTable), 16);
    EXPECT_EQ(SlotOf(&P::StretchHistogram), 17);
    EXPECT_EQ(SlotOf(&P::AutoLevels), 18);
    EXPECT_EQ(SlotOf(&P::AdaptiveThreshold), 19);
    EXPECT_EQ(SlotOf(&IQORImageEditPaletteCpp::InvertPalette), 10);
}

TEST(SlotOrder, AdvancedImgProcInterfaces) {
    using I = IQORAdvancedImgProcSp;
    EXPECT_EQ(SlotOf(&I::GetOwnerObject), 3);
    EXPECT_EQ(SlotOf(&I::RemoveObject), 9);
    EXPECT_EQ(SlotOf(&I::Create), 13);
    EXPECT_EQ(SlotOf(&I::AttachImage), 17);
    EXPECT_EQ(SlotOf(&I::GetThresholding), 28);
    EXPECT_EQ(SlotOf(&I::GetImageMemory), 36);
    // The cast picks one overload by its exact signature, as the bare name of an overloaded member
    // is ambiguous. Overloads have a slot each, and if this signature changes the line stops
    // compiling rather than failing when run.
    EXPECT_EQ(SlotOf(static_cast<void (IQORAIPArithmeticCpp::*)(IQORAdvancedImgProcSp*, int)>(
                  &IQORAIPArithmeticCpp::DifferenceConstant)),
              15);
    EXPECT_EQ(SlotOf(&IQORAIPLogicCpp::Scale), 10);
    EXPECT_EQ(SlotOf(&IQORAIPColorConversionCpp::RGBAtoBGRA), 19);
    EXPECT_EQ(SlotOf(&IQORAIPThresholdingCpp::ThresholdLTValGTVal), 4);
    EXPECT_EQ(SlotOf(&IQORAIPFilterCpp::GetFilterBorderEx), 9);
    // The commas of the parameter list stand inside the parentheses of SlotOf, so EXPECT_EQ still
    // sees two arguments.
    EXPECT_EQ(SlotOf(static_cast<void (IQORAIPTransformationCpp::*)(IQORAdvancedImgProcSp*, const CArraySimple<double>&,
                                                                     int)>(&IQORAIPTransformationCpp::WarpPerspective)),
              15);
    EXPECT_EQ(SlotOf(&IQORAIPImageProcessingCpp::Erode), 25);
    EXPECT_EQ(SlotOf(static_cast<void (IQORAIPImageProcessingCpp::*)(IQORImageEditSp*, const CArraySimple<qlong>&)>(
                  &IQORAIPImageProcessingCpp::SwapChannels)),
              38);
}

TEST(SlotOrder, DataTransferAndSmallAspects) {
    using I = IQORImageEditSp;
    // Slots 22 to 25 close the gap between SetImageChangedCallback at 21 and GetImageProcessing at
    // 26 in the first test.
    EXPECT_EQ(SlotOf(&I::GetICC), 22);
    EXPECT_EQ(SlotOf(&I::GetHistogram), 23);
    EXPECT_EQ(SlotOf(&I::GetExif), 24);
    EXPECT_EQ(SlotOf(&I::GetCnv), 25);
    EXPECT_EQ(SlotOf(&I::GetEncode), 30);
    EXPECT_EQ(SlotOf(&I::GetHDR), 33);
    EXPECT_EQ(SlotOf(&I::LoadFromResource), 54);
    EXPECT_EQ(SlotOf(&I::CreateBitmap), 61);
    EXPECT_EQ(SlotOf(&I::SetImageDataFromVariant), 115);
    EXPECT_EQ(SlotOf(&I::GetImageDataAsVariant), 123);

    EXPECT_EQ(SlotOf(&IQORImageEditICCCpp::SetIccEnabled), 1);
    EXPECT_EQ(SlotOf(&IQORImageEditICCCpp::SetIccSourceProfile), 5);
    EXPECT_EQ(SlotOf(&IQORImageEditHistogramCpp::GetHistograms), 1);
    EXPECT_EQ(SlotOf(&IQORImageEditHistogramCpp::DrawHistograms), 2);
    EXPECT_EQ(SlotOf(&IQORImageEditExifCpp::ReadExifFromFileTo), 1);
    EXPECT_EQ(SlotOf(&IQORImageEditExifCpp::ReadExifFromMemoryTo), 3);
    EXPECT_EQ(SlotOf(&IQORImageEditCnvCpp::HimetricToPixels), 0);
    EXPECT_EQ(SlotOf(&IQORImageEditCnvCpp::ImagePixelsToTwips), 7);
    EXPECT_EQ(SlotOf(&IQORImageEditCnvCpp::ImageRectToView), 8);
    EXPECT_EQ(SlotOf(&IQORImageEditCnvCpp::ViewPointToImage), 11);
    using E = IQORImageEditEncodeCpp;
    // The encoding operations come first and the decoding ones start at 9, with pairs nine apart:
    // EncodePackBits 0 and DecodePackBits 9, EncodeFormat 4 and DecodeFormat 13. An encoder
    // inserted among the first nine would push DecodeFormat to 14.
    EXPECT_EQ(SlotOf(&E::EncodePackBits), 0);
    EXPECT_EQ(SlotOf(&E::EncodeFormat), 4);
    EXPECT_EQ(SlotOf(&E::EncodeTiffStrips3), 7);
    EXPECT_EQ(SlotOf(&E::EncodePngIdat), 8);
    EXPECT_EQ(SlotOf(&E::DecodePackBits), 9);
    EXPECT_EQ(SlotOf(&E::DecodeFormat), 13);
    EXPECT_EQ(SlotOf(&E::DecodeCcitt), 14);
    EXPECT_EQ(SlotOf(&E::DecodePngPredictor), 17);
    EXPECT_EQ(SlotOf(&IQORImageEditHDRCpp::SetHdrReduce), 1);
    EXPECT_EQ(SlotOf(&IQORImageEditHDRCpp::AutoScaleHdr), 3);
    EXPECT_EQ(SlotOf(&IQORImageEditHDRCpp::ScaleHdrToRange), 4);
}
