/*
 * Finds one font size and column width for a set of labels by measuring the widest label through
 * the caller's function.
 */
#include "frontend/label_column.h"

#include <algorithm>

namespace QOR {

namespace {

int WidestAt(const std::vector<std::string>& labels, int size, const TextWidthFunction& textWidth) {
    int widest = 0;
    for (const std::string& label : labels) widest = std::max(widest, textWidth(label, size));
    return widest;
}

}  // namespace

CLabelColumn FitLabelColumn(const std::vector<std::string>& labels, int largestSize, int smallestSize, int minWidth,
                            int maxWidth, const TextWidthFunction& textWidth) {
    int size = largestSize;
    while (size > smallestSize && WidestAt(labels, size, textWidth) > maxWidth) --size;
    CLabelColumn column;
    column.fontSize = size;
    // The inner max keeps the bounds in order when minWidth exceeds maxWidth; std::clamp is
    // undefined with a lower bound above the upper.
    column.width = std::clamp(WidestAt(labels, size, textWidth), minWidth, std::max(minWidth, maxWidth));
    return column;
}

}  // namespace QOR
