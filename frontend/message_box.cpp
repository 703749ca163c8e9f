/*
 * Turns the numeric icon and button kinds of a message box into a style and cuts texts to their
 * limits, without touching a widget.
 */
#include "frontend/message_box.h"

namespace QOR {

const char* const cNewLine = "\n";
const char* const kErrorCaption = "Error";

CMessageBoxStyle GetMessageBoxStyle(int iconKind, int buttonKind) {
    CMessageBoxStyle style;
    // Information, kind 1, has no case of its own and is reached through the default.
    switch (iconKind) {
        case 0: style.icon = MessageBoxIcon::Warning; break;
        case 2: style.icon = MessageBoxIcon::Question; break;
        case 3: style.icon = MessageBoxIcon::Error; break;
        default: style.icon = MessageBoxIcon::Information; break;
    }
    switch (buttonKind) {
        case 1:
            style.buttons = {{"OK", kIdOk}, {"Cancel", kIdCancel}};
            style.closeAnswer = kIdCancel;
            break;
        case 2:
            style.buttons = {{"Retry", kIdRetry}, {"Cancel", kIdCancel}};
            style.closeAnswer = kIdCancel;
            break;
        case 3:
            style.buttons = {{"Yes", kIdYes}, {"No", kIdNo}};
            // Index 1 is No, so pressing Enter at once does not confirm. The close answer 0 below
            // makes the user choose a button.
            style.defaultButton = 1;
            style.closeAnswer = 0;
            break;
        case 4:
            style.buttons = {{"Yes", kIdYes}, {"No", kIdNo}, {"Cancel", kIdCancel}};
            style.closeAnswer = kIdCancel;
            break;
        default:
            style.buttons = {{"OK", kIdOk}};
            style.closeAnswer = kIdOk;
            break;
    }
    return style;
}

CMessageBoxStyle GetErrorBoxStyle() { return GetMessageBoxStyle(3, 0); }

// The limit counts bytes, not characters; shorter or empty text comes back unchanged.
std::string LimitMessageText(const std::string& text) { return text.substr(0, kMessageTextMax); }

std::string LimitMessageCaption(const std::string& caption) { return caption.substr(0, kMessageCaptionMax); }

}  // namespace QOR
