#pragma once
// What the dialog's message boxes show, apart from the widgets that show it:
// icon, buttons, default button, the answer to Escape, and the length limits.

#include <string>
#include <vector>

namespace QOR {

// Line break inside message texts.
extern const char* const cNewLine;

// Longest text and caption a message box shows; longer ones are cut.
constexpr int kMessageTextMax = 2047;
constexpr int kMessageCaptionMax = 31;

// Caption of an error box when the caller gives none.
extern const char* const kErrorCaption;

// Answers of a message box: the id of the button pressed.
enum : int { kIdOk = 1, kIdCancel = 2, kIdRetry = 4, kIdYes = 6, kIdNo = 7 };

enum class MessageBoxIcon { Warning, Information, Question, Error };

struct CMessageBoxButton {
    const char* label;
    int id;
};

struct CMessageBoxStyle {
    MessageBoxIcon icon = MessageBoxIcon::Information;
    std::vector<CMessageBoxButton> buttons;
    // Index in buttons of the button that Enter presses.
    int defaultButton = 0;
    // What closing the box (Escape, the window's close button) answers; 0 when
    // the box cannot be closed that way.
    int closeAnswer = kIdOk;
};

// The style of TMessageBox::Show. iconKind: 0 warning, 1 information, 2 question,
// 3 error, others information. buttonKind: 1 OK/Cancel, 2 Retry/Cancel, 3 Yes/No
// with No as default, 4 Yes/No/Cancel, others OK.
CMessageBoxStyle GetMessageBoxStyle(int iconKind, int buttonKind);

// The style of TErrorBox::Show: error icon, one OK button.
CMessageBoxStyle GetErrorBoxStyle();

// text cut to kMessageTextMax and caption cut to kMessageCaptionMax characters.
std::string LimitMessageText(const std::string& text);
std::string LimitMessageCaption(const std::string& caption);

}  // namespace QOR
