#pragma once
// The dialog's message boxes: a modal window with an icon, the text and buttons.

#include <string>

namespace QOR {

// Caption of the dialog's message boxes.
extern const char* const kApplicationTitle;

class TMessageBox {
public:
    // Shows text with the application title as caption; iconKind and buttonKind as
    // GetMessageBoxStyle takes them. Returns the id of the button pressed.
    static int Show(const std::string& text, int iconKind, int buttonKind);
};

class TErrorBox {
public:
    // Shows text with an error icon and one OK button; caption "Error" when empty.
    static void Show(const std::string& text, const std::string& caption = std::string());
};

}  // namespace QOR
