// The stock pens, brushes and fonts are shared by the device contexts of every
// thread: selecting them on several threads at once keeps their counts right.

#include <gtest/gtest.h>

#include <vector>

#include "platform/drawing/gdi.h"
#include "platform/drawing/gdi_internal.h"
#include "platform/tests/threads_at_once.h"

namespace P = QOR::Platform;

TEST(GdiThreads, StockObjectsCountSelectionsFromEveryThread) {
    const int stock[] = {P::WHITE_BRUSH, P::BLACK_BRUSH, P::BLACK_PEN, P::WHITE_PEN, P::SYSTEM_FONT};
    std::vector<int> before;
    for (int index : stock) before.push_back(P::GetStockObject(index)->selectedCount + 0);

    QOR::Testing::OnThreadsAtOnce(8, [](int) {
        P::HDC dc = P::CreateCompatibleDC(nullptr);
        for (int i = 0; i < 20000; ++i) {
            P::SelectObject(dc, P::GetStockObject(P::BLACK_BRUSH));
            P::SelectObject(dc, P::GetStockObject(P::WHITE_PEN));
            P::SelectObject(dc, P::GetStockObject(P::WHITE_BRUSH));
            P::SelectObject(dc, P::GetStockObject(P::BLACK_PEN));
        }
        P::DeleteDC(dc);
    });
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(P::GetStockObject(stock[k])->selectedCount + 0, before[k]) << stock[k];
}
