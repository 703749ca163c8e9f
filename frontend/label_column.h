#pragma once
// The label column of the dialog: every label in one font size, the column as
// wide as its widest label needs, the controls to its right.

#include <functional>
#include <string>
#include <vector>

namespace QOR {

struct CLabelColumn {
    int fontSize = 0;  // the size of every label
    int width = 0;     // room for the texts, at least the minWidth asked for
};

// Measures text in the labels' font at size, in pixels.
using TextWidthFunction = std::function<int(const std::string& text, int size)>;

// The largest size from largestSize down to smallestSize at which the widest of
// labels is no wider than maxWidth (smallestSize when none is), and the width the
// widest needs at that size, at least minWidth and at most maxWidth.
CLabelColumn FitLabelColumn(const std::vector<std::string>& labels, int largestSize, int smallestSize, int minWidth,
                            int maxWidth, const TextWidthFunction& textWidth);

}  // namespace QOR
