#include "frontend/gui/tindravel_form.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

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
#include "frontend/label_column.h"
#include "frontend/system_utils.h"

namespace QOR {

namespace {

constexpr int kClientWidth = 402;
// The quality row is as tall as the other rows, so the rows below it follow
// without a gap.
constexpr int kClientHeight = 253;

// Where the folder choosers start: the whole file system.
const char* const kBrowseRoot = "/";

// The label column: from the window's left edge to the controls. It is at least
// as wide as the layout was drawn for and widens for the widest label, so that
// every label keeps the one normal font size; only when that would crowd the
// controls out do all labels get a smaller size together.
constexpr int kLabelLeft = 2;
constexpr int kLabelPadding = 3;  // an aligned label keeps this much free on either side
constexpr int kLabelTextMin = 122;
constexpr int kLabelTextMax = 160;
constexpr int kSmallestLabelSize = 8;
constexpr int kControlGap = 6;
// Right edges of the wide controls and of the "..." buttons.
constexpr int kControlRight = 361;
constexpr int kButtonLeft = 368;

// The labels, each right-aligned in the column beside the control of its row.
struct CLabelRow {
    const char* text;
    int y, h;
};
constexpr CLabelRow kLabelRows[] = {
    {"Gallerytype", 6, 21},         {"Source Folder", 32, 21},          {"Destination Folder", 56, 21},
    {"Filemask", 80, 21},           {"Jpeg Quality", 104, 22},          {"Maximum Thumbnail Size", 128, 21},
    {"Maximum Picture Size", 152, 21},
};

CLabelColumn MeasureLabelColumn() {
    std::vector<std::string> texts;
    for (const CLabelRow& row : kLabelRows) texts.push_back(row.text);
    return FitLabelColumn(texts, FL_NORMAL_SIZE, kSmallestLabelSize, kLabelTextMin, kLabelTextMax,
                          [](const std::string& text, int size) {
                              fl_font(FL_HELVETICA, size);
                              return static_cast<int>(std::ceil(fl_width(text.c_str())));
                          });
}

void AddLabel(const CLabelColumn& column, const CLabelRow& row) {
    Fl_Box* label = new Fl_Box(kLabelLeft, row.y, column.width + 2 * kLabelPadding, row.h, row.text);
    label->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    label->labelfont(FL_HELVETICA);
    label->labelsize(column.fontSize);
}

template <void (TForm1::*Handler)()>
void Call(Fl_Widget*, void* form) {
    (static_cast<TForm1*>(form)->*Handler)();
}

}  // namespace

TForm1::TForm1() : Fl_Double_Window(kClientWidth, kClientHeight, "Tindravel Thumbnail Gallery Creator") {
    color(FL_WHITE);
    fl_open_display();  // labels measure their texts
    CLabelColumn column = MeasureLabelColumn();
    const int left = kLabelLeft + column.width + 2 * kLabelPadding + kControlGap;
    const int wide = kControlRight - left;
    // Labels take no focus: made first, they leave the controls' tab order as it is.
    for (const CLabelRow& row : kLabelRows) AddLabel(column, row);
    cbGalleryType = new Fl_Input_Choice(left, 6, 105, 21);
    edSourcePath = new Fl_Input(left, 32, wide, 21);
    butBrowseSourcePath = new Fl_Button(kButtonLeft, 32, 25, 22, "...");
    edDstFolder = new Fl_Input(left, 56, wide, 21);
    butBrowseDestPath = new Fl_Button(kButtonLeft, 56, 25, 22, "...");
    edFileMask = new Fl_Input(left, 80, wide, 21);
    tbJpeg = new Fl_Slider(left, 104, wide, 22);
    tbJpeg->type(FL_HOR_NICE_SLIDER);
    tbJpeg->color(FL_WHITE);
    // The position as a number, in the column of the "..." buttons.
    lbJpegValue = new Fl_Box(kButtonLeft, 104, kClientWidth - kButtonLeft, 22);
    lbJpegValue->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    lbJpegValue->labelfont(FL_HELVETICA);
    lbJpegValue->labelsize(column.fontSize);
    edMaxThumbSize = new Fl_Input(left, 128, 41, 21);
    edMaxPicSize = new Fl_Input(left, 152, 41, 21);
    cbReencode = new Fl_Check_Button(left, 184, 137, 17, "Reencode all pictures");
    butGo = new Fl_Button(264, 216, 99, 25, "Create Gallery");
    end();

    butBrowseSourcePath->callback(Call<&TForm1::butBrowseSourcePathClick>, this);
    butBrowseDestPath->callback(Call<&TForm1::butBrowseDestPathClick>, this);
    butGo->callback(Call<&TForm1::butGoClick>, this);
    tbJpeg->callback(Call<&TForm1::tbJpegChange>, this);
    tbJpeg->when(FL_WHEN_CHANGED);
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
    tbJpeg->tooltip("jpeg quality ranging from 10 to 100");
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
    tbJpegChange();
    edMaxThumbSize->value(values.maxThumbSize.c_str());
    edMaxPicSize->value(values.maxPicSize.c_str());
    cbReencode->value(values.reencode ? 1 : 0);
}

void TForm1::tbJpegChange() {
    lbJpegValue->copy_label(std::to_string(static_cast<int>(tbJpeg->value())).c_str());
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
