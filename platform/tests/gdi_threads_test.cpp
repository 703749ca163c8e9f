// The stock pens, brushes and fonts are shared by the device contexts of every
// thread: selecting them on several threads at once keeps their counts right.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/drawing/gdi.h"
#include "platform/drawing/gdi_internal.h"

namespace P = QOR::Platform;

TEST(GdiThreads, StockObjectsCountSelectionsFromEveryThread) {
    const int stock[] = {P::WHITE_BRUSH, P::BLACK_BRUSH, P::BLACK_PEN, P::WHITE_PEN, P::SYSTEM_FONT};
    std::vector<int> before;
    for (int index : stock) before.push_back(P::GetStockObject(index)->selectedCount + 0);

    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            P::HDC dc = P::CreateCompatibleDC(nullptr);
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) {
                P::SelectObject(dc, P::GetStockObject(P::BLACK_BRUSH));
                P::SelectObject(dc, P::GetStockObject(P::WHITE_PEN));
                P::SelectObject(dc, P::GetStockObject(P::WHITE_BRUSH));
                P::SelectObject(dc, P::GetStockObject(P::BLACK_PEN));
            }
            P::DeleteDC(dc);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(P::GetStockObject(stock[k])->selectedCount + 0, before[k]) << stock[k];
}
