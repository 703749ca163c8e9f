#include "frontend/gui/tindravel_form.h"

#include <algorithm>
#include <exception>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "foundation/text_exception.h"
#include "frontend/gui/folder_browser.h"
#include "frontend/gui/message_box_dialog.h"
#include "frontend/system_utils.h"

namespace QOR {

namespace {

constexpr int kClientWidth = 402;
constexpr int kClientHeight = 277;

// Where the folder choosers start: the whole file system.
const char* const kBrowseRoot = "/";

// A label sized for its text at (x, y, w, h). The layout was made for a narrower
// font than most here: the box reaches from the window's left edge to the column
// of the controls, the text is right-aligned in it, and a text still too wide gets
// a smaller font.
Fl_Box* AddLabel(int x, int y, int w, int h, const char* text) {
    constexpr int kLeftEdge = 2;
    constexpr int kRightEdge = 130;
    constexpr int kSmallestSize = 8;
    Fl_Box* label = new Fl_Box(kLeftEdge, y, std::max(x + w, kRightEdge) - kLeftEdge, h, text);
    label->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    int size = label->labelsize();
    fl_font(label->labelfont(), size);
    // An aligned label keeps 3 pixels free on either side.
    while (size > kSmallestSize && fl_width(text) > label->w() - 6) fl_font(label->labelfont(), --size);
    label->labelsize(size);
    return label;
}

template <void (TForm1::*Handler)()>
void Call(Fl_Widget*, void* form) {
    (static_cast<TForm1*>(form)->*Handler)();
}

}  // namespace

TForm1::TForm1() : Fl_Double_Window(kClientWidth, kClientHeight, "Tindravel Thumbnail Gallery Creator") {
    color(FL_WHITE);
    fl_open_display();  // labels measure their texts
    AddLabel(80, 11, 52, 13, "Gallerytype");
    cbGalleryType = new Fl_Input_Choice(136, 6, 105, 21);
    AddLabel(64, 35, 66, 13, "Source Folder");
    edSourcePath = new Fl_Input(136, 32, 225, 21);
    butBrowseSourcePath = new Fl_Button(368, 32, 25, 22, "...");
    AddLabel(43, 59, 85, 13, "Destination Folder");
    edDstFolder = new Fl_Input(136, 56, 225, 21);
    butBrowseDestPath = new Fl_Button(368, 56, 25, 22, "...");
    AddLabel(88, 83, 41, 13, "Filemask");
    edFileMask = new Fl_Input(136, 80, 225, 21);
    AddLabel(72, 112, 58, 13, "Jpeg Quality");
    // The track bar's slot in the middle of its 45 pixels, beside its label.
    tbJpeg = new Fl_Slider(136, 108, 225, 22);
    tbJpeg->type(FL_HOR_NICE_SLIDER);
    tbJpeg->color(FL_WHITE);
    AddLabel(8, 155, 119, 13, "Maximum Thumbnail Size");
    edMaxThumbSize = new Fl_Input(136, 152, 41, 21);
    AddLabel(8, 179, 103, 13, "Maximum Picture Size");
    edMaxPicSize = new Fl_Input(136, 176, 41, 21);
    cbReencode = new Fl_Check_Button(136, 208, 137, 17, "Reencode all pictures");
    butGo = new Fl_Button(264, 240, 99, 25, "Create Gallery");
    end();

    butBrowseSourcePath->callback(Call<&TForm1::butBrowseSourcePathClick>, this);
    butBrowseDestPath->callback(Call<&TForm1::butBrowseDestPathClick>, this);
    butGo->callback(Call<&TForm1::butGoClick>, this);
    callback(OnWindowClose, this);
    FormCreate();
}

void TForm1::FormCreate() {
    tbJpeg->bounds(kJpegQualityMin, kJpegQualityMax);
    tbJpeg->step(1);
    SetValues(GetFormDefaults(TSystemUtils::GetExeFolder()));
    edSourcePath->tooltip("Folder inclusive filemask of pictures to process");
    edDstFolder->tooltip("Gallery output folder");
    edFileMask->tooltip("You can flter input pictures using this filemask");
    tbJpeg->tooltip("jpeg quality ranging from 0 to 100");
    edMaxThumbSize->tooltip("Maximum size of the created thumbnail");
    edMaxPicSize->tooltip("Maximum size of the created pictures");
    cbReencode->tooltip("Reads and writes out all picture files no matter if they are already in jpeg or gif format");
    cbGalleryType->tooltip("Type of the gallery");
}

CGalleryFormValues TForm1::GetValues() const {
    CGalleryFormValues values;
    for (int i = 0; i < cbGalleryType->menubutton()->size() - 1; ++i) {
        const char* item = cbGalleryType->menubutton()->text(i);
        if (item != nullptr) values.galleryTypes.push_back(item);
    }
    values.galleryType = cbGalleryType->value();
    values.sourcePath = edSourcePath->value();
    values.dstFolder = edDstFolder->value();
    values.fileMask = edFileMask->value();
    values.jpegQuality = static_cast<int>(tbJpeg->value());
    values.maxThumbSize = edMaxThumbSize->value();
    values.maxPicSize = edMaxPicSize->value();
    values.reencode = cbReencode->value() != 0;
    return values;
}

void TForm1::SetValues(const CGalleryFormValues& values) {
    cbGalleryType->clear();
    for (const std::string& item : values.galleryTypes) cbGalleryType->add(item.c_str());
    cbGalleryType->value(values.galleryType.c_str());
    edSourcePath->value(values.sourcePath.c_str());
    edDstFolder->value(values.dstFolder.c_str());
    edFileMask->value(values.fileMask.c_str());
    tbJpeg->value(values.jpegQuality);
    edMaxThumbSize->value(values.maxThumbSize.c_str());
    edMaxPicSize->value(values.maxPicSize.c_str());
    cbReencode->value(values.reencode ? 1 : 0);
}

void TForm1::butBrowseSourcePathClick() {
    std::string path;
    TUtils::BrowseForFolder(kBrowseRoot, "Choose source folder...", path);
    if (!path.empty()) edSourcePath->value(path.c_str());
}

void TForm1::butBrowseDestPathClick() {
    std::string path;
    TUtils::BrowseForFolder(kBrowseRoot, "Choose destination folder...", path);
    if (!path.empty()) edDstFolder->value(path.c_str());
}

void TForm1::butGoClick() {
    // Every failure ends in an error box; the window stays open with its values.
    try {
        std::string message = StartGalleryBatch(GetValues(), TSystemUtils::GetExeFolder());
        TMessageBox::Show(message, 1, 0);
    } catch (const CTextException& error) {
        TErrorBox::Show(error.GetText());
    } catch (const std::exception& error) {
        TErrorBox::Show(error.what());
    }
}

void TForm1::OnWindowClose(Fl_Widget* widget, void*) {
    // Escape would close the window and lose what was typed: only the window's
    // close button ends the program.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    widget->hide();
}

}  // namespace QOR
