// The Draw and Clipboard aspects and the drawing slots of an image-editing object:
// pixels and cursors with their limits, rectangles, clipboard round trips, draws
// onto memory canvases, picture objects and window captures.

#include <climits>
#include <future>
#include <thread>

#include "image/qor_img.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "objects/view_layer_interface.h"
#include "platform/clipboard.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/drawing_canvas.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kWhite = 0xFFFFFF;

}  // namespace

TEST_F(ImageEditTest, DrawAspectPixelsByPositionAndCursor) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditDrawCpp* draw = edit->GetDraw();
    EXPECT_EQ(draw, edit->GetDraw());
    ASSERT_EQ(edit->Create(4, 3, 24), 1);
    draw->SetPixelRGB(0, 0, 0x0000FF);
    EXPECT_EQ(draw->GetPixelRGB(0, 0), 0x0000FFu);
    const BYTE* pixels = static_cast<const BYTE*>(edit->GetImageMemory());
    EXPECT_EQ(pixels[0], 0xFF);
    EXPECT_EQ(pixels[1], 0x00);
    EXPECT_EQ(pixels[2], 0x00);

    // A cursor at the start of row 1 writes one pixel and moves on to the next.
    draw->SetPixelRGB(1, 1, 0x123456);
    BYTE* cursor = static_cast<BYTE*>(edit->GetImageMemory()) + edit->GetWidthBytes();
    draw->PokeRGB(&cursor, 0xABCDEF);
    EXPECT_EQ(cursor, static_cast<BYTE*>(edit->GetImageMemory()) + edit->GetWidthBytes() + 3);
    EXPECT_EQ(draw->PeekRGB(&cursor), 0x123456u);
    EXPECT_EQ(draw->GetPixelRGB(0, 1), 0xABCDEFu);

    // 8-bit images through the index operations.
    ASSERT_EQ(edit->Create(3, 2, 8), 1);
    draw->SetPixelIndex(2, 1, 0x1FF);
    EXPECT_EQ(draw->GetPixelIndex(2, 1), 0xFF);
    BYTE* index = static_cast<BYTE*>(edit->GetImageMemory());
    draw->PokeIndex(&index, 7);
    EXPECT_EQ(draw->PeekIndex(&index), 0);
    EXPECT_EQ(draw->GetPixelIndex(0, 0), 7);
}

TEST_F(ImageEditTest, DrawAspectIgnoresPixelsOutsideTheImageOrOfTheOtherDepth) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditDrawCpp* draw = edit->GetDraw();
    // No image at all.
    draw->SetPixelRGB(0, 0, kRed);
    EXPECT_EQ(draw->GetPixelRGB(0, 0), 0u);
    BYTE* none = nullptr;
    draw->PokeRGB(&none, kRed);
    EXPECT_EQ(none, nullptr);

    ASSERT_EQ(edit->Create(4, 3, 24), 1);
    const std::vector<BYTE> before = Pixels(edit);
    struct Case {
        int x, y;
    };
    for (Case c : {Case{-1, 0}, Case{0, -1}, Case{4, 0}, Case{0, 3}, Case{INT32_MIN, INT32_MAX}}) {
        draw->SetPixelRGB(c.x, c.y, kWhite);
        EXPECT_EQ(draw->GetPixelRGB(c.x, c.y), 0u) << c.x << "," << c.y;
        draw->SetPixelIndex(0, 0, 9);  // the wrong depth
    }
    EXPECT_EQ(draw->GetPixelIndex(0, 0), 0);
    // A cursor on the last pixel works; one byte later there is no whole pixel left.
    BYTE* end = static_cast<BYTE*>(edit->GetImageMemory()) + edit->GetImageSizeInBytes();
    BYTE* last = end - 3;
    draw->PokeRGB(&last, kWhite);
    EXPECT_EQ(last, end);
    BYTE* past = end - 2;
    draw->PokeRGB(&past, kWhite);
    EXPECT_EQ(past, end - 2);
    EXPECT_EQ(draw->PeekRGB(&past), 0u);
    BYTE* index = static_cast<BYTE*>(edit->GetImageMemory());
    draw->PokeIndex(&index, 5);  // 8-bit cursor on a 24-bit image
    EXPECT_EQ(index, static_cast<BYTE*>(edit->GetImageMemory()));
    std::vector<BYTE> after = Pixels(edit);
    after[after.size() - 1] = after[after.size() - 2] = after[after.size() - 3] = 0;
    EXPECT_EQ(after, before);
}

TEST_F(ImageEditTest, DrawAspectRectanglesAreCutToTheImage) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditDrawCpp* draw = edit->GetDraw();
    ASSERT_EQ(edit->Create(20, 20, 24), 1);
    draw->DrawRectangle(15, 15, 10, 10, kRed);
    int red = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) red += draw->GetPixelRGB(x, y) == kRed;
    EXPECT_EQ(red, 25);
    EXPECT_EQ(draw->GetPixelRGB(15, 15), kRed);
    EXPECT_EQ(draw->GetPixelRGB(19, 19), kRed);

    const std::vector<BYTE> before = Pixels(edit);
    draw->DrawRectangle(2, 2, 0, 5, kBlue);
    draw->DrawRectangle(2, 2, 5, 0, kBlue);
    EXPECT_EQ(Pixels(edit), before);

    EXPECT_EQ(draw->DrawLine(0, 0, 19, 0, kBlue), 1);
    EXPECT_EQ(draw->GetPixelRGB(10, 0), kBlue);
    edit->Clear();
    EXPECT_EQ(draw->DrawLine(0, 0, 5, 5, kBlue), 0);
}

// Lines whose end points lie at the ends of the coordinate range, through the Draw
// aspect and through the image container, cost no more than their visible part.
TEST_F(ImageEditTest, FarLinesCostOnlyTheirVisiblePart) {
    struct Case {
        const char* name;
        bool aspect;  // through the Draw aspect, else CQORImg::DrawLine
        int bits;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"Draw aspect, diagonal", true, 24, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {"Draw aspect, steep", true, 8, 20, INT_MAX, 21, INT_MIN},
        {"container, diagonal", false, 24, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {"container, 1 bit", false, 1, INT_MIN, 19, INT_MAX, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORPtr<IQORImageEditSp> edit = NewEdit();
                CQORImg image;
                if (edit->Create(40, 40, c.bits) != 1 || !image.Create(40, 40, c.bits)) return;
                if (c.aspect) {
                    report.code = edit->GetDraw()->DrawLine(c.x1, c.y1, c.x2, c.y2, kWhite);
                } else {
                    image.DrawLine(c.x1, c.y1, c.x2, c.y2, kWhite);
                    report.code = 1;
                }
                // The middle pixel's byte of row 20 (a bit for 1-bit pictures).
                const BYTE* memory =
                    c.aspect ? static_cast<const BYTE*>(edit->GetImageMemory()) : image.GetImageMemory();
                const BYTE* row = memory + 20 * (c.aspect ? edit->GetWidthBytes() : image.GetWidthBytes());
                report.values[0] = c.bits == 1 ? (row[20 / 8] >> (7 - 20 % 8)) & 1 : row[20 * c.bits / 8] != 0;
            }, 0.2, 20,
            std::chrono::seconds(30));
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_EQ(cost.report.code, 1);
        EXPECT_EQ(cost.report.values[0], 1);  // the line crosses the middle
        EXPECT_CHEAP(cost, 0.2, 20);
    }
}

TEST_F(ImageEditTest, ClipboardRoundTripAndEmptyClipboard) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    FillRgb(source, 5, 3);
    CQORPtr<IQORImageEditSp> target = NewEdit();
    IQORImageEditClipboardCpp* clipboard = source->GetClipboard();
    EXPECT_EQ(clipboard, source->GetClipboard());
    clipboard->CopyToClipboard();
    EXPECT_NE(target->GetClipboard()->PasteFromClipboard(), 0);
    EXPECT_EQ(target->GetWidth(), 5);
    EXPECT_EQ(target->GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(target->GetDraw()->GetPixelRGB(x, y), source->GetDraw()->GetPixelRGB(x, y)) << x << "," << y;

    ASSERT_TRUE(Platform::OpenClipboard(nullptr));
    Platform::EmptyClipboard();
    Platform::CloseClipboard();
    EXPECT_EQ(MessageOf([&] { target->GetClipboard()->PasteFromClipboard(); }), "Can't paste Clipboard content!");

    // A clipboard held open by another thread can neither take the image nor give
    // one, and the error says so; once it is closed the copy goes through.
    source->GetClipboard()->CopyToClipboard();
    std::promise<void> opened, done;
    std::thread holder([&] {
        Platform::OpenClipboard(nullptr);
        opened.set_value();
        done.get_future().wait();
        Platform::CloseClipboard();
    });
    opened.get_future().wait();
    EXPECT_EQ(MessageOf([&] { source->GetClipboard()->CopyToClipboard(); }),
              "Error copying to the Clipboard! The Clipboard is in use: another caller has it open.");
    EXPECT_EQ(MessageOf([&] { target->GetClipboard()->PasteFromClipboard(); }),
              "Can't paste Clipboard content! The Clipboard is in use: another caller has it open.");
    done.set_value();
    holder.join();
    EXPECT_EQ(MessageOf([&] { source->GetClipboard()->CopyToClipboard(); }), "(no exception)");
}

TEST_F(ImageEditTest, DrawingSlotsPaintTheImageOntoADeviceContext) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    ASSERT_EQ(edit->Create(2, 2, 24), 1);
    edit->GetDraw()->DrawRectangle(0, 0, 1, 2, kRed);
    edit->GetDraw()->DrawRectangle(1, 0, 1, 2, kBlue);
    edit->SetBackColor(0x00FF00);
    // Straight blits: the DrawDib helper library is the drawer's own concern.
    edit->SetUseDrawDib(0);
    // At the screen's resolution the image's own size is its pixel size.
    edit->SetDpiX(96);
    edit->SetDpiY(96);
    Platform::TestCanvas canvas(8, 4);

    // DrawToDC stretches into the inclusive rectangle (1, 0)-(4, 1).
    edit->SetStretchMode(3);
    edit->DrawToDC(canvas.dc, 5, 1, 0, 4, 1);
    EXPECT_EQ(canvas.Picture(kRed),
              ".##.....\n"
              ".##.....\n"
              "........\n"
              "........\n");
    EXPECT_EQ(canvas.Count(kBlue), 4);

    // -1, -1: the image's own size at (5, 2); the three region slots alike.
    canvas.Clear();
    edit->DrawToDCEx(canvas.dc, 5, 5, 2, -1, -1);
    EXPECT_EQ(canvas.At(5, 2), kRed);
    EXPECT_EQ(canvas.At(7, 3), kBlue);
    EXPECT_EQ(canvas.At(4, 2), kWhite);
    EXPECT_EQ(canvas.At(5, 1), kWhite);
    CQORPtr<IQORImageStandardSp> standard = edit->GetImageStandardSp();
    for (int which = 0; which < 3; ++which) {
        canvas.Clear();
        int result = which == 0   ? edit->DrawRegionToDC(canvas.dc, 0, 0, 4, 2, 5, 0, 0, -1, -1)
                     : which == 1 ? edit->DrawRegionToDC2(canvas.dc, 0, 0, 4, 2, 5, 0, 0, -1, -1)
                                  : standard->DrawRegionToDC(canvas.dc, 0, 0, 4, 2, 5, 0, 0, -1, -1);
        EXPECT_EQ(result, 1) << which;
        EXPECT_EQ(canvas.Picture(kRed),
                  "##......\n"
                  "##......\n"
                  "........\n"
                  "........\n")
            << which;
    }

    // With view values the call's own placement: no stretch, centred.
    canvas.Clear();
    edit->DrawToDCWithView(canvas.dc, 5, 0, 0, 7, 3, 0, 4, 0);
    EXPECT_EQ(canvas.At(3, 1), kRed);
    EXPECT_EQ(canvas.At(4, 2), kBlue);
    EXPECT_EQ(canvas.Count(0x00FF00), 28);
    EXPECT_EQ(edit->GetStretchMode(), 3);
    canvas.Clear();
    EXPECT_EQ(standard->DrawToDCWithView(canvas.dc, 5, 0, 0, 7, 3, 0, 4, 0), 1);
    EXPECT_EQ(canvas.At(3, 1), kRed);
    canvas.Clear();
    edit->DrawToDCWithViewEx(canvas.dc, 0, 0, 7, 3, 5, 0, 4, 0);
    EXPECT_EQ(canvas.At(4, 2), kBlue);

    // No image: nothing drawn.
    edit->Clear();
    canvas.Clear();
    EXPECT_EQ(edit->DrawRegionToDC(canvas.dc, 0, 0, 4, 2, 5, 0, 0, -1, -1), 0);
    EXPECT_EQ(standard->DrawToDCClipped(canvas.dc, 5, 0, 0, 3, 3, nullptr), 0);
    EXPECT_EQ(canvas.CountNot(kWhite), 0);
}

// Draw mode 5 draws the key colour transparent and leaves the picture as it was:
// a white picture with a red square, white the key colour, shows the square over
// what was there, and a save after the display still writes the white.
TEST_F(ImageEditTest, TransparentDrawModeLeavesTheKeyColourOutAndThePictureAsItWas) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    ASSERT_EQ(edit->Create(4, 3, 24), 1);
    edit->GetDraw()->DrawRectangle(0, 0, 4, 3, kWhite);
    edit->GetDraw()->DrawRectangle(1, 1, 2, 1, kRed);
    edit->SetDpiX(96);
    edit->SetDpiY(96);
    int changes = 0;
    static int* counter;
    counter = &changes;
    edit->SetImageChangedCallback([] { ++*counter; });
    edit->SetFillBackground(1);
    edit->SetDrawMode(5);
    EXPECT_EQ(changes, 1);
    edit->SetDrawMode(5);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit->GetFillBackground(), 0);
    EXPECT_EQ(edit->GetUseCache(), 1);
    EXPECT_EQ(edit->GetUseDrawDib(), 0);

    Platform::TestCanvas canvas(6, 4);
    Platform::RECT all{0, 0, 6, 4};
    Platform::HBRUSH green = Platform::CreateSolidBrush(0x00FF00);
    for (int draw = 0; draw < 2; ++draw) {
        Platform::FillRect(canvas.dc, &all, green);
        edit->DrawToDC(canvas.dc, 5, 1, 0, -1, -1);
        EXPECT_EQ(canvas.Picture(kRed),
                  "......\n"
                  "..##..\n"
                  "......\n"
                  "......\n")
            << draw;
        EXPECT_EQ(canvas.Count(0x00FF00), 22) << draw;
    }
    Platform::DeleteObject(green);
    EXPECT_EQ(edit->GetDrawMode(), 5);
    EXPECT_EQ(edit->GetMask()->HasMask(), 0);
    EXPECT_EQ(changes, 1);
    edit->SetImageChangedCallback(nullptr);

    CArraySimple<unsigned char> png;
    edit->SaveToArray(png, qorImgFormatPng);
    CQORPtr<IQORImageEditSp> saved = NewEdit();
    saved->LoadFromArray(png, qorImgFormatPng);
    EXPECT_EQ(saved->GetMask()->HasMask(), 0);
    EXPECT_EQ(Pixels(saved), Pixels(edit));
}

TEST_F(ImageEditTest, PictureObjectsOfTheImage) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    EXPECT_EQ(edit->GetBitmapHandle(0), nullptr);
    FillRgb(edit, 6, 4);
    Platform::IPictureDisp* made = edit->GetBitmapHandle(1);
    ASSERT_NE(made, nullptr);
    int16_t type = 0;
    made->get_Type(&type);
    EXPECT_EQ(type, Platform::PICTYPE_BITMAP);

    // The picture becomes another object's image, which then keeps it.
    CQORPtr<IQORImageEditSp> other = NewEdit();
    other->LoadFromPicture(made);
    EXPECT_EQ(other->GetWidth(), 6);
    EXPECT_EQ(other->GetHeight(), 4);
    EXPECT_EQ(other->GetDraw()->GetPixelRGB(5, 3), edit->GetDraw()->GetPixelRGB(5, 3));
    Platform::IPictureDisp* kept = other->GetBitmapHandle(1);
    EXPECT_EQ(kept, made);
    Platform::IPictureDisp* fresh = other->GetBitmapHandle(0);
    EXPECT_NE(fresh, made);
    fresh->Release();
    kept->Release();
    made->Release();
}

TEST_F(ImageEditTest, CaptureWindowTakesTheWindowsPixels) {
    Platform::HWND window = Platform::CreateMessageWindow(&Platform::DefWindowProc, nullptr);
    ASSERT_NE(window, nullptr);
    Platform::HDC dc = Platform::GetDC(window);
    Platform::RECT box{100, 100, 104, 102};
    Platform::HBRUSH brush = Platform::CreateSolidBrush(kRed);
    Platform::FillRect(dc, &box, brush);
    Platform::DeleteObject(brush);
    Platform::ReleaseDC(window, dc);

    CQORPtr<IQORImageEditSp> edit = NewEdit();
    edit->CaptureWindow(window, 99, 100, 6, 2);
    EXPECT_EQ(edit->GetWidth(), 6);
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
    EXPECT_EQ(edit->GetDraw()->GetPixelRGB(1, 0), kRed);
    EXPECT_EQ(edit->GetDraw()->GetPixelRGB(4, 1), kRed);
    EXPECT_NE(edit->GetDraw()->GetPixelRGB(5, 1), kRed);
    Platform::DestroyWindow(window);
}
