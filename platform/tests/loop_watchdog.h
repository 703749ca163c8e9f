#pragma once
// Ends a message loop of the calling thread that runs too long: after the limit, a
// thread of its own posts to a window of the loop's thread, which answers with
// WM_QUIT. A broken timer then fails its test instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/message_queue.h"

class LoopWatchdog {
public:
    explicit LoopWatchdog(std::chrono::milliseconds limit)
        : window_(QOR::Platform::CreateMessageWindow(Quit, nullptr)),
          thread_([this, limit](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock<std::mutex> lock(mutex);
              if (!wake.wait_for(lock, stop, limit, [&] { return stop.stop_requested(); }))
                  QOR::Platform::PostMessage(window_, QOR::Platform::WM_USER, 0, 0);
          }) {}
    ~LoopWatchdog() {
        thread_.request_stop();
        thread_.join();
        QOR::Platform::DestroyWindow(window_);
    }

private:
    static QOR::Platform::LRESULT Quit(QOR::Platform::HWND, QOR::Platform::UINT message, QOR::Platform::WPARAM,
                                       QOR::Platform::LPARAM) {
        if (message == QOR::Platform::WM_USER) QOR::Platform::PostQuitMessage(1);
        return 0;
    }

    QOR::Platform::HWND window_;
    std::jthread thread_;
};
