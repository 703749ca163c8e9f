/*
 * Checks the tables and limits behind the message boxes without showing one: which icon, buttons
 * and answers belong to each pair of kinds, and where long texts are cut.
 */
#include "frontend/message_box.h"

#include <gtest/gtest.h>

using namespace QOR;

// Kinds outside the known ones, here -1 and 5, fall back to the information icon and a single OK
// button.
TEST(MessageBox, StylesOfTheKinds) {
    struct Case {
        int iconKind;
        int buttonKind;
        MessageBoxIcon icon;
        std::vector<std::pair<std::string, int>> buttons;
        // An index into buttons, not an id: for Yes and No it is 1, so No is preselected.
        int defaultButton;
        // The answer when the box is closed without a button. Yes and No offer no Cancel, so that
        // row expects 0.
        int closeAnswer;
    } cases[] = {
        {0, 1, MessageBoxIcon::Warning, {{"OK", kIdOk}, {"Cancel", kIdCancel}}, 0, kIdCancel},
        {1, 0, MessageBoxIcon::Information, {{"OK", kIdOk}}, 0, kIdOk},
        {2, 2, MessageBoxIcon::Question, {{"Retry", kIdRetry}, {"Cancel", kIdCancel}}, 0, kIdCancel},
        {3, 3, MessageBoxIcon::Error, {{"Yes", kIdYes}, {"No", kIdNo}}, 1, 0},
        {4, 4, MessageBoxIcon::Information, {{"Yes", kIdYes}, {"No", kIdNo}, {"Cancel", kIdCancel}}, 0, kIdCancel},
        {-1, 5, MessageBoxIcon::Information, {{"OK", kIdOk}}, 0, kIdOk},
    };
    for (const Case& c : cases) {
        CMessageBoxStyle style = GetMessageBoxStyle(c.iconKind, c.buttonKind);
        EXPECT_EQ(style.icon, c.icon) << c.iconKind;
        std::vector<std::pair<std::string, int>> buttons;
        // Copied into pairs so that one comparison covers labels, ids and order.
        for (const CMessageBoxButton& b : style.buttons) buttons.emplace_back(b.label, b.id);
        EXPECT_EQ(buttons, c.buttons) << c.buttonKind;
        EXPECT_EQ(style.defaultButton, c.defaultButton) << c.buttonKind;
        EXPECT_EQ(style.closeAnswer, c.closeAnswer) << c.buttonKind;
    }
    CMessageBoxStyle error = GetErrorBoxStyle();
    EXPECT_EQ(error.icon, MessageBoxIcon::Error);
    ASSERT_EQ(error.buttons.size(), 1u);
    EXPECT_EQ(error.buttons[0].id, kIdOk);
}

TEST(MessageBox, TextAndCaptionAreCut) {
    struct Case {
        size_t length;
        size_t text;
        size_t caption;
    } cases[] = {{0, 0, 0}, {31, 31, 31}, {32, 32, 31}, {2047, 2047, 31}, {2048, 2047, 31}, {10000, 2047, 31}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        // A distinct first character shows that the start is kept and the end is cut.
        if (c.length > 0) text[0] = 'a';
        EXPECT_EQ(LimitMessageText(text), text.substr(0, c.text)) << c.length;
        EXPECT_EQ(LimitMessageCaption(text), text.substr(0, c.caption)) << c.length;
    }
}
