#pragma once
// The folder chooser of the dialog's "..." buttons.

#include <string>

namespace QOR {

class TUtils {
public:
    // Shows a folder chooser titled title that starts at root. path receives the
    // chosen folder; after a cancel, or when the chooser cannot be shown, path is
    // unchanged.
    static void BrowseForFolder(const std::string& root, const char* title, std::string& path);
};

}  // namespace QOR
