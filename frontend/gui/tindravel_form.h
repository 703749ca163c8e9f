#pragma once
// TForm1: the one window of the dialog program "Tindravel Thumbnail Gallery Creator".

#include <FL/Fl_Double_Window.H>

#include "frontend/gallery_form.h"

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Input;
class Fl_Input_Choice;
class Fl_Slider;
class Fl_Widget;

namespace QOR {

class TForm1 : public Fl_Double_Window {
public:
    TForm1();

    // Control values: reading them is what "Create Gallery" works on.
    CGalleryFormValues GetValues() const;
    void SetValues(const CGalleryFormValues& values);

private:
    void FormCreate();
    void butBrowseSourcePathClick();
    void butBrowseDestPathClick();
    void butGoClick();
    // Shows the track bar's position beside it.
    void tbJpegChange();

    static void OnWindowClose(Fl_Widget* widget, void* data);

    Fl_Input_Choice* cbGalleryType = nullptr;
    Fl_Input* edSourcePath = nullptr;
    Fl_Button* butBrowseSourcePath = nullptr;
    Fl_Input* edDstFolder = nullptr;
    Fl_Button* butBrowseDestPath = nullptr;
    Fl_Input* edFileMask = nullptr;
    Fl_Slider* tbJpeg = nullptr;
    Fl_Box* lbJpegValue = nullptr;
    Fl_Input* edMaxThumbSize = nullptr;
    Fl_Input* edMaxPicSize = nullptr;
    Fl_Check_Button* cbReencode = nullptr;
    Fl_Button* butGo = nullptr;
};

}  // namespace QOR
