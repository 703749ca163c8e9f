// tindravel-gui: collects the gallery settings and runs the generator through a
// batch file beside this program.

#include <FL/Fl.H>

#include "frontend/gui/tindravel_form.h"

int main(int argc, char** argv) {
    FL_NORMAL_SIZE = 11;
    Fl::scheme("gtk+");
    QOR::TForm1 form;
    form.show(argc, argv);
    return Fl::run();
}
