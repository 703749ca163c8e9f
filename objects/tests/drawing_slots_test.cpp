// Slot numbers of the drawing interfaces and the style component they call.

#include <gtest/gtest.h>

#include "objects/tests/slot_of.h"
#include "objects/utils_factory.h"

using namespace QOR;

// Pins chosen virtual methods to literal slot numbers. Adding, removing or moving a virtual method
// ahead of one of them shifts its slot and fails the test.
TEST(DrawingSlots, DeviceContextClipFontAndCast) {
    using D = IQORDeviceContextSp;
    EXPECT_EQ(SlotOf(&D::DrawPoint), 3);
    EXPECT_EQ(SlotOf(&D::DrawPolygonWithHoles), 6);
    EXPECT_EQ(SlotOf(&D::DrawText), 11);
    EXPECT_EQ(SlotOf(&D::DrawImage), 15);
    EXPECT_EQ(SlotOf(&D::NoOp), 16);
    EXPECT_EQ(SlotOf(&D::RestoreDC), 18);
    using C = IQORClipRegionHierarchySp;
    EXPECT_EQ(SlotOf(&C::PushRect), 3);
    EXPECT_EQ(SlotOf(&C::Pop), 4);
    EXPECT_EQ(SlotOf(&C::GetBoundingRect), 7);
    using F = IQORFontSp;
    EXPECT_EQ(SlotOf(&F::GetOwnerObject), 3);
    EXPECT_EQ(SlotOf(&F::DeleteHandle), 12);
    EXPECT_EQ(SlotOf(&F::GetHandleForDC), 14);
    using K = IQORCastSp;
    // IsImageEdit at 3 and IsArrayByte at 19 span 17 slots, and ToImageStandard follows at 20. One
    // more virtual method between the first two would push ToImageStandard to 21.
    EXPECT_EQ(SlotOf(&K::IsImageEdit), 3);
    EXPECT_EQ(SlotOf(&K::IsArrayByte), 19);
    EXPECT_EQ(SlotOf(&K::ToImageStandard), 20);
    EXPECT_EQ(SlotOf(&K::ToImageEdit), 21);
    EXPECT_EQ(SlotOf(&K::ToInterface100), 33);
    EXPECT_EQ(SlotOf(&K::ToObject3), 36);
    EXPECT_EQ(SlotOf(&K::ToArrayByte), 39);
    using U = IQORUtilsFactorySp;
    EXPECT_EQ(SlotOf(&U::CreateVersionCheck), 42);
    EXPECT_EQ(SlotOf(&U::CreateClipRegionHierarchy), 43);
    EXPECT_EQ(SlotOf(&U::CreateGdiPlusDeviceContext), 45);
    EXPECT_EQ(SlotOf(&U::CreateFont), 47);
    using S = IQORImageStandardSp;
    // These two are neighbours, so swapping their declarations would fail both checks.
    EXPECT_EQ(SlotOf(&S::DrawToDCWithView), 23);
    EXPECT_EQ(SlotOf(&S::DrawToDCClipped), 24);
}

TEST(DrawingSlots, StyleComponent) {
    EXPECT_EQ(SlotOf(&IQORDrawStyleSp::GetBackgroundMode), 14);
    EXPECT_EQ(SlotOf(&IQORDrawStyleSp::GetBackgroundColor), 16);
    // Thirteen slots, 17 to 29, lie between GetBackgroundColor and GetPen. Their number must stay
    // the same even though they are not named here.
    EXPECT_EQ(SlotOf(&IQORDrawStyleSp::GetPen), 30);
    EXPECT_EQ(SlotOf(&IQORDrawStyleSp::GetFont), 32);
    EXPECT_EQ(SlotOf(&IQORPenStyleSp::GetHandle), 5);
    EXPECT_EQ(SlotOf(&IQORPenStyleSp::GetWidth), 9);
    EXPECT_EQ(SlotOf(&IQORPenStyleSp::GetColor), 11);
    EXPECT_EQ(SlotOf(&IQORPenStyleSp::GetSymbol), 18);
    // GetHandle sits at 6 here, at 5 in the pen interface and at 30 in the font interface, so a
    // slot number belongs to one interface and can't be carried over.
    EXPECT_EQ(SlotOf(&IQORBrushStyleSp::GetHandle), 6);
    EXPECT_EQ(SlotOf(&IQORBrushStyleSp::GetKind), 8);
    EXPECT_EQ(SlotOf(&IQORBrushStyleSp::GetColor), 10);
    EXPECT_EQ(SlotOf(&IQORFontStyleSp::GetHandle), 30);
    EXPECT_EQ(SlotOf(&IQORFontStyleSp::GetAlternateHandle), 32);
}
