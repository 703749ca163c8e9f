/*
 * Builds a modal FLTK window for a message and returns the id of the button that ended it. Both
 * public Show methods lead to ShowStyled, which cuts the text and caption to their limits, wraps
 * the text, sizes the window from the measured lines and buttons, and then runs the event loop
 * until the window is hidden. The answer travels through a CAnswer on ShowStyled's stack: the
 * button and close callbacks store an id there before they hide the window. Measuring uses FLTK's
 * current font, so the font has to be set before the text is wrapped.
 */
#include "frontend/gui/message_box_dialog.h"

#include <algorithm>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include "frontend/message_box.h"

namespace QOR {

const char* const kApplicationTitle = "Tindravel";

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 40;
constexpr int kTextWidthMax = 480;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidthMin = 80;

// The text drawn line by line as it is: unlike widget labels, a '@' in a folder
// name is not taken for a symbol.
class CMessageText : public Fl_Widget {
public:
    CMessageText(int x, int y, int w, int h, std::vector<std::string> lines)
        : Fl_Widget(x, y, w, h), lines_(std::move(lines)) {}

    void draw() override {
        // A widget's default label font and size are FL_HELVETICA and FL_NORMAL_SIZE, the ones
        // ShowStyled measures with, so the lines drawn here fit the width computed there.
        fl_font(labelfont(), labelsize());
        fl_color(FL_FOREGROUND_COLOR);
        int lineHeight = fl_height();
        for (size_t i = 0; i < lines_.size(); ++i)
            fl_draw(lines_[i].c_str(), x(), y() + static_cast<int>(i) * lineHeight + lineHeight - fl_descent());
    }

private:
    std::vector<std::string> lines_;
};

// Bytes of the character at p (at least 1, also for bytes that are no UTF-8).
int CharLength(const char* p, const char* end) {
    // Text cut to its byte limit can end inside a multi-byte character. Its first byte then
    // announces more bytes than remain, and stepping by 1 keeps the caller from passing end.
    int n = fl_utf8len1(*p);
    return n < 1 || n > end - p ? 1 : n;
}

// The text broken into lines no wider than width in the current font: at the last
// blank that fits, or inside a word (a long path) when none does.
std::vector<std::string> WrapText(const std::string& text, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    // With <= an empty text still gives one empty line, and "a\n" gives "a" and an empty line,
    // because start then equals the size once more.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const char* p = text.data() + start;
        const char* stop = text.data() + end;
        while (true) {
            const char* lineStart = p;
            const char* lastBlank = nullptr;
            double used = 0;
            while (p < stop) {
                int n = CharLength(p, stop);
                double w = fl_width(p, n);
                // The first character of a line is taken even when it is wider than width;
                // otherwise p would not advance and the loop would not end.
                if (used + w > width && p > lineStart) break;
                if (*p == ' ') lastBlank = p;
                used += w;
                p += n;
            }
            // With room for four equal characters, "ab cde" overflows at 'd' and gives "ab" and
            // "cde", the blank being dropped; "abcdef" has no blank and gives "abcd" and "ef". A
            // blank at the line's start does not count, as breaking there would add an empty line.
            if (p < stop && lastBlank != nullptr && lastBlank > lineStart) {
                lines.emplace_back(lineStart, lastBlank);
                p = lastBlank + 1;
            } else {
                lines.emplace_back(lineStart, p);
            }
            if (p >= stop) break;
        }
        start = end + 1;
    }
    return lines;
}

void DrawIcon(Fl_Box* icon, MessageBoxIcon kind) {
    icon->box(FL_OVAL_BOX);
    icon->labelfont(FL_HELVETICA_BOLD);
    icon->labelsize(26);
    icon->labelcolor(FL_WHITE);
    switch (kind) {
        case MessageBoxIcon::Warning:
            icon->label("!");
            icon->color(fl_rgb_color(230, 170, 0));
            break;
        case MessageBoxIcon::Question:
            icon->label("?");
            icon->color(fl_rgb_color(40, 100, 190));
            break;
        case MessageBoxIcon::Error:
            icon->label("X");
            icon->color(fl_rgb_color(200, 30, 30));
            break;
        case MessageBoxIcon::Information:
            icon->label("i");
            icon->color(fl_rgb_color(40, 100, 190));
            break;
    }
}

// Points at objects on ShowStyled's stack, so it is valid only while that call runs.
struct CAnswer {
    Fl_Window* window;
    int id;
};

int ShowStyled(const std::string& text, const std::string& caption, const CMessageBoxStyle& style) {
    std::string shownText = LimitMessageText(text);
    std::string shownCaption = LimitMessageCaption(caption);

    // Fonts can be measured only with an open display, and a box may be the first window of the
    // program.
    fl_open_display();
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    std::vector<std::string> lines = WrapText(shownText, kTextWidthMax);
    int textWidth = 0;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, static_cast<int>(fl_width(line.c_str(), static_cast<int>(line.size()))));
    int textHeight = static_cast<int>(lines.size()) * fl_height();

    std::vector<int> buttonWidths;
    int buttonsWidth = 0;
    for (const CMessageBoxButton& button : style.buttons) {
        int w = std::max(kButtonWidthMin, static_cast<int>(fl_width(button.label)) + 24);
        buttonWidths.push_back(w);
        // The gap of 8 goes before each button but the first: two buttons of 80 take 168.
        buttonsWidth += w + (buttonWidths.size() > 1 ? 8 : 0);
    }
    // Text of the full 480 gives 40 + 12 + 480 = 532, and a window 556 wide once both margins are
    // added.
    int contentWidth = std::max(kIconSize + kMargin + textWidth, buttonsWidth);
    int bodyHeight = std::max(kIconSize, textHeight);
    int w = contentWidth + 2 * kMargin;
    int h = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;

    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    // Constructing the window makes it the current group: widgets created before window.end()
    // become its children.
    Fl_Window window(sx + (sw - w) / 2, sy + (sh - h) / 3, w, h);
    window.copy_label(shownCaption.c_str());
    CAnswer answer{&window, 0};

    // The window owns and deletes its children.
    DrawIcon(new Fl_Box(kMargin, kMargin, kIconSize, kIconSize), style.icon);
    new CMessageText(2 * kMargin + kIconSize, kMargin + std::max(0, (kIconSize - textHeight) / 2), textWidth,
                     textHeight, lines);

    // What each button's callback needs: where the answer goes and its own id.
    struct CPress {
        CAnswer* answer;
        int id;
    };
    std::vector<CPress> presses;
    // Filled completely before the callbacks take addresses of its elements, since a later
    // push_back could move them.
    for (const CMessageBoxButton& b : style.buttons) presses.push_back({&answer, b.id});
    std::vector<Fl_Button*> buttons;
    int bx = (w - buttonsWidth) / 2;
    int by = h - kMargin - kButtonHeight;
    for (size_t i = 0; i < style.buttons.size(); ++i) {
        Fl_Button* button = static_cast<int>(i) == style.defaultButton
                                ? new Fl_Return_Button(bx, by, buttonWidths[i], kButtonHeight)
                                : new Fl_Button(bx, by, buttonWidths[i], kButtonHeight);
        button->label(style.buttons[i].label);
        button->callback(
            [](Fl_Widget*, void* data) {
                CPress* press = static_cast<CPress*>(data);
                press->answer->id = press->id;
                press->answer->window->hide();
            },
            &presses[i]);
        buttons.push_back(button);
        bx += buttonWidths[i] + 8;
    }
    window.end();

    // Escape and the window's close button give the style's close answer; a box
    // without one stays open until a button is pressed.
    struct CClose {
        CAnswer* answer;
        int closeAnswer;
    } close{&answer, style.closeAnswer};
    window.callback(
        [](Fl_Widget*, void* data) {
            CClose* close = static_cast<CClose*>(data);
            // Setting a callback replaces FLTK's default of hiding the window, so returning here
            // leaves it open.
            if (close->closeAnswer == 0) return;
            close->answer->id = close->closeAnswer;
            close->answer->window->hide();
        },
        &close);

    window.set_modal();
    window.show();
    if (!buttons.empty()) buttons[static_cast<size_t>(style.defaultButton)]->take_focus();
    while (window.shown()) Fl::wait();
    return answer.id;
}

}  // namespace

int TMessageBox::Show(const std::string& text, int iconKind, int buttonKind) {
    return ShowStyled(text, kApplicationTitle, GetMessageBoxStyle(iconKind, buttonKind));
}

// The answer is dropped because the OK button and closing the box give the same id.
void TErrorBox::Show(const std::string& text, const std::string& caption) {
    ShowStyled(text, caption.empty() ? std::string(kErrorCaption) : caption, GetErrorBoxStyle());
}

}  // namespace QOR
