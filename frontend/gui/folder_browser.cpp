/*
 * Asks for a directory through FLTK's native chooser, blocking until it closes.
 */
#include "frontend/gui/folder_browser.h"

#include <FL/Fl_Native_File_Chooser.H>

namespace QOR {

void TUtils::BrowseForFolder(const std::string& root, const char* title, std::string& path) {
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    chooser.title(title);
    chooser.directory(root.c_str());
    if (chooser.show() != 0) return;  // 1: cancelled, -1: failed
    const char* chosen = chooser.filename();
    // The text belongs to chooser, so it is copied before chooser is destroyed.
    if (chosen != nullptr) path = chosen;
}

}  // namespace QOR
