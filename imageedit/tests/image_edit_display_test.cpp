// A display leaves the picture as it was: every draw entry (the image-editing
// object's, its interface object's, the standard interface's, the view layer's and
// the container's own drawer) and the device pictures made for one (a bitmap, a
// picture object, a bitmap with alpha), in every draw mode, over every way a
// picture can store transparency and every depth, change no pixel, mask, palette,
// property or setting and announce no change.

#include <string>
#include <vector>

#include "image/qor_img.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "imageedit/tests/transparency_kinds.h"
#include "imageedit/tests/view_host_fake.h"
#include "objects/view_layer_interface.h"

using namespace QOR;
using namespace ImageEditTests;
using TransparencyTable::Kind;

namespace {

// Everything a display could change: the picture (geometry, pixels, palette, both
// masks, properties, resolution, key colour) and the object's display settings.
struct DisplayState {
    // The order of the values has no meaning beyond being the same in every snapshot, because two
    // states are compared element by element. A setting added to this list in StateOf is compared
    // without further work.
    std::vector<long long> numbers;
    std::vector<BYTE> pixels, palette, mask, mask2;
    std::vector<std::string> properties;
    bool operator==(const DisplayState&) const = default;
};

// Copies count elements, not count bytes: two elements of four bytes each give a vector of eight
// bytes.
template <typename T>
std::vector<BYTE> BytesOf(const T* data, int count) {
    // An absent buffer gives an empty vector, so a picture without a mask compares equal to
    // itself, while a mask that appears during a draw makes the states differ.
    if (data == nullptr || count <= 0) return {};
    const BYTE* bytes = reinterpret_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + static_cast<size_t>(count) * sizeof(T));
}

DisplayState StateOf(IQORImageEditSp* edit) {
    // A reference to the object's own image, not a copy, so the snapshot shows what the draws did
    // to that very image.
    CQORImg& image = edit->GetImageEditCpp()->GetImage();
    DisplayState s;
    s.numbers = {image.GetWidth(),        image.GetHeight(),         image.GetBitsPerPixel(),
                 image.GetWidthBytes(),   image.GetDpiX(),           image.GetDpiY(),
                 image.GetMaskSize(),     image.GetMask2Size(),      image.GetMask2Width(),
                 image.GetMask2Height(),  image.GetTransparentColor(), image.GetFrameIndex(),
                 edit->GetDrawMode(),     edit->GetFillBackground(), edit->GetUseCache(),
                 edit->GetUseDrawDib(),   edit->GetBackColor(),      edit->GetAlignment(),
                 edit->GetStretchMode(),  edit->GetProportional(),   edit->GetIgnoreClipping()};
    // The buffers are copied, so a snapshot taken before a draw does not follow later writes to
    // the image.
    s.pixels = BytesOf(image.GetImageMemory(), image.GetImageSizeInBytes());
    s.palette = BytesOf(image.GetPalette().GetEntries(), image.GetPalette().GetCount());
    s.mask = BytesOf(image.GetMask(), image.GetMaskSize());
    s.mask2 = BytesOf(image.GetMask2(), image.GetMask2Size());
    const CNameVariantPairs& properties = image.GetProperties();
    for (int i = 0; i < properties.GetCount(); ++i) {
        const std::string name = properties.GetNameAt(i);
        const CQORVariant& value = properties.Get(name);
        // The kind is part of the text, so a value that changes its type but still prints the same
        // counts as a change. The list keeps the container's order, so reordered properties count
        // too.
        std::string text = name + "=" + std::to_string(value.GetKind()) + ":" + value.AsString();
        // The space before each number keeps byte runs apart: 1, 23 becomes " 1 23" and 12, 3
        // becomes " 12 3".
        for (int b = 0; b < value.Bytes().GetSize(); ++b) text += " " + std::to_string(value.Bytes().GetData()[b]);
        s.properties.push_back(text);
    }
    return s;
}

// The pictures: every kind of stored transparency of the table's fixtures (1, 8,
// grey, 24, 32 and 48 bits), and the depths it has no kind of (16 bits, 8-bit grey
// levels, a plain 1-bit picture of two colours).
struct Picture {
    std::string name;
    CQORPtr<IQORImageEditSp> edit;
};

// Builds new objects at each call, so a caller may change their settings without affecting the
// pictures of another call.
std::vector<Picture> Pictures(IQORImageFactorySp* factory) {
    std::vector<Picture> pictures;
    for (Kind kind : TransparencyTable::kEveryKind)
        pictures.push_back({TransparencyTable::NameOf(kind), TransparencyTable::MakePicture(factory, kind)});
    // A depth of 9 is only a marker in this helper: the picture is created with 8 bits and then
    // turned into grey levels. The other values are real depths.
    const auto plain = [&](const char* name, int bits) {
        CQORPtr<IQORImageEditSp> edit = factory->CreateImageEdit();
        CQORImg& image = edit->GetImageEditCpp()->GetImage();
        EXPECT_EQ(image.Create(TransparencyTable::kWidth, TransparencyTable::kHeight, bits == 9 ? 8 : bits), 1);
        const std::vector<BYTE> values = RasterTest::RandomBytes(image.GetImageSizeInBytes(), 7);
        std::copy(values.begin(), values.end(), image.GetImageMemory());
        // The conversion follows the fill, so it works on the random values and not on a newly
        // created picture.
        if (bits == 9) image.ConvertToGray8();
        if (bits == 1) {
            // RGBQUAD stores blue, green, red: index 0 is a red (220, 20, 20) and index 1 a blue
            // (20, 20, 220).
            const RGBQUAD colours[2] = {{20, 20, 220, 0}, {220, 20, 20, 0}};
            image.GetPalette().SetEntries(colours, 2);
        }
        pictures.push_back({name, edit});
    };
    plain("16 bits", 16);
    plain("8-bit grey levels", 9);
    plain("1 bit of two colours", 1);
    return pictures;
}

}  // namespace

// Runs each entry on each picture in each draw mode and compares a snapshot from before the draws
// with one from after them. What lands on the canvas is not checked here.
TEST_F(ImageEditTest, NoDisplayChangesThePicture) {
    Platform::TestCanvas canvas(40, 20);
    ImageEditTests::FakeView view(40, 20, 2.0);
    const int origin[2] = {0, 0};
    struct Entry {
        const char* name;
        std::function<void(IQORImageEditSp*)> draw;
    };
    // The entries capture this handle, the view and the origin by reference, so all of these have
    // to be declared before the list and outlive it.
    const Platform::HDC dc = canvas.dc;
    const std::vector<Entry> entries = {
        {"DrawToDC", [&](IQORImageEditSp* e) { e->DrawToDC(dc, 5, 0, 0, 30, 15); }},
        {"DrawToDC natural", [&](IQORImageEditSp* e) { e->DrawToDC(dc, 5, 1, 1, -1, -1); }},
        {"DrawToDCWithView", [&](IQORImageEditSp* e) { e->DrawToDCWithView(dc, 5, 0, 0, 30, 15, 1, 4, 3); }},
        {"DrawToDCClipped", [&](IQORImageEditSp* e) { e->DrawToDCClipped(dc, 5, 0, 0, 30, 15, nullptr); }},
        {"DrawToDCWithViewClipped",
         [&](IQORImageEditSp* e) { e->DrawToDCWithViewClipped(dc, 5, 0, 0, 30, 15, 1, 4, 3, nullptr); }},
        {"DrawRegionToDC", [&](IQORImageEditSp* e) { e->DrawRegionToDC(dc, 0, 0, 26, 12, 5, 0, 0, -1, -1); }},
        {"DrawRegionToDC2", [&](IQORImageEditSp* e) { e->DrawRegionToDC2(dc, 2, 2, 20, 9, 5, 1, 1, 8, 4); }},
        {"DrawToDCEx", [&](IQORImageEditSp* e) { e->DrawToDCEx(dc, 5, 0, 0, 30, 15); }},
        {"DrawToDCWithViewEx", [&](IQORImageEditSp* e) { e->DrawToDCWithViewEx(dc, 0, 0, 30, 15, 5, 0, 4, 3); }},
        {"standard DrawToDC", [&](IQORImageEditSp* e) { e->GetImageStandardSp()->DrawToDC(dc, 5, 0, 0, 30, 15); }},
        {"standard DrawRegionToDC",
         [&](IQORImageEditSp* e) { e->GetImageStandardSp()->DrawRegionToDC(dc, 0, 0, 26, 12, 5, 0, 0, -1, -1); }},
        {"standard DrawToDCWithView",
         [&](IQORImageEditSp* e) { e->GetImageStandardSp()->DrawToDCWithView(dc, 5, 0, 0, 30, 15, 0, 4, 3); }},
        {"standard DrawToDCClipped",
         [&](IQORImageEditSp* e) { e->GetImageStandardSp()->DrawToDCClipped(dc, 5, 0, 0, 30, 15, nullptr); }},
        {"standard DrawToDCWithViewClipped",
         [&](IQORImageEditSp* e) {
             e->GetImageStandardSp()->DrawToDCWithViewClipped(dc, 5, 0, 0, 30, 15, 0, 4, 3, nullptr);
         }},
        {"view layer DrawLayer",
         [&](IQORImageEditSp* e) {
             e->GetViewLayerSp()->DrawLayer(view.canvas.dc, 0, 0, &view, origin, 0, nullptr, 0, 0, 0);
         }},
        {"container drawer DrawToDC",
         [&](IQORImageEditSp* e) {
             CQORImgDrawerWithAntialiasing& drawer = e->GetImageEditCpp()->GetImage().GetDrawer();
             // This drawer is called directly, without the object's own draw methods, so the mode
             // under test is handed to it here.
             drawer.drawMode = e->GetDrawMode();
             drawer.DrawToDC(dc, 0, 0, 30, 15, 5, nullptr);
         }},
        {"CreateBitmap",
         [&](IQORImageEditSp* e) {
             // Refused ("Error") at the depths a device bitmap has no place for.
             Platform::HBITMAP bitmap = nullptr;
             // The handle is declared outside the lambda and starts as null, so after a refusal
             // there is nothing to delete. MessageOf catches the exception, and its text is not
             // needed.
             MessageOf([&] { bitmap = e->CreateBitmap(dc); });
             if (bitmap != nullptr) Platform::DeleteObject(bitmap);
         }},
        {"GetBitmapHandle",
         [&](IQORImageEditSp* e) {
             // The caller owns a reference to the returned picture object and has to release it;
             // null means none was made.
             if (Platform::IPictureDisp* picture = e->GetBitmapHandle(0)) picture->Release();
         }},
        {"container CreateBitmapFromRGBA",
         [&](IQORImageEditSp* e) {
             Platform::HBITMAP bitmap = nullptr;
             MessageOf([&] { e->GetImageEditCpp()->GetImage().CreateBitmapFromRGBA(dc, bitmap); });
             if (bitmap != nullptr) Platform::DeleteObject(bitmap);
         }},
        {"container drawer DrawRegionToDC",
         [&](IQORImageEditSp* e) {
             CQORImgDrawerWithAntialiasing& drawer = e->GetImageEditCpp()->GetImage().GetDrawer();
             drawer.drawMode = e->GetDrawMode();
             drawer.DrawRegionToDC(dc, 0, 0, 26, 12, 5, 0, 0, -1, -1);
         }},
    };
    int changes = 0;
    static int* counter;
    // The callback lambda captures nothing and can reach only a static. The pointer is set in its
    // own statement because a static initializer would run just once and keep the address from the
    // first run.
    counter = &changes;
    for (int mode = 0; mode <= 6; ++mode) {
        // The pictures are made anew for each mode, so settings from one mode cannot carry over
        // into the next.
        for (const Picture& picture : Pictures(factory)) {
            IQORImageEditSp* edit = picture.edit.Get();
            // A key colour the picture holds: its first pixel's (an index below 8
            // bits), so that the transparent draw mode has pixels to leave out.
            const CQORImg& image = edit->GetImageEditCpp()->GetImage();
            const int bits = image.GetBitsPerPixel();
            // At 1 bit the leftmost pixel is the top bit of the first byte: 0xA0 >> 7 gives index
            // 1.
            edit->SetTransparentColor(bits == 1   ? (image.GetLine(0)[0] >> 7)
                                      : bits == 8 ? image.GetLine(0)[0]
                                                  : image.GetPixelRGB(0, 0));
            edit->SetDrawMode(mode);
            edit->SetStretchMode(3);
            edit->SetImageChangedCallback([] { ++*counter; });
            for (const Entry& entry : entries) {
                // Taken after the setup above, since choosing a draw mode can itself change other
                // settings, such as the background fill. A fresh snapshot for each entry keeps one
                // entry's change from being blamed on the next.
                const DisplayState before = StateOf(edit);
                changes = 0;
                // Two draws in a row, so that the second one meets whatever the first left behind
                // in the object.
                entry.draw(edit);
                entry.draw(edit);
                // The expectation does not stop the test, so one run reports each failing
                // combination by picture, mode and entry.
                EXPECT_TRUE(StateOf(edit) == before) << picture.name << ", mode " << mode << ": " << entry.name;
                EXPECT_EQ(changes, 0) << picture.name << ", mode " << mode << ": " << entry.name;
            }
            // The callback writes through a pointer to a local of this test, so it is taken off
            // before the picture goes.
            edit->SetImageChangedCallback(nullptr);
        }
    }
}
