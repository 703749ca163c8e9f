#pragma once
// Runs work(thread) on threads that start together (each waits until all are
// running), for the tests of what several threads may do at once.

#include <atomic>
#include <thread>
#include <vector>

namespace QOR::Testing {

template <typename F>
void OnThreadsAtOnce(int count, F work) {
    std::atomic<int> waiting{count};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            work(t);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace QOR::Testing
