/*
 * Checks the message queue by stepping a fake thread clock by hand, so that the order and times of
 * timer messages can be compared as exact strings. The fixture installs that clock, pairs each
 * window it makes with a record of what the window heard, and at the end destroys them and expects
 * no window or timer to remain. Two further tests run real loops on the system clock, guarded by a
 * watchdog that quits a loop which never ends. The last test logs the calls of message hooks in
 * globals, because a hook is a plain function with no state of its own.
 */
#include "platform/message_queue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_hooks.h"
#include "platform/tests/loop_watchdog.h"

using namespace QOR::Platform;

namespace {

// What a window heard, one "message:wParam" per call.
struct Heard {
    std::vector<std::string> messages;
};

// Returns wParam + lParam, so a test can tell from the result of DispatchMessage that the call
// arrived here. A window made without user data is accepted and records nothing.
LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* heard = static_cast<Heard*>(GetWindowUserData(window));
    if (heard != nullptr) heard->messages.push_back(std::to_string(message) + ":" + std::to_string(wParam));
    return static_cast<LRESULT>(wParam) + lParam;
}

std::atomic<uint64_t> g_now{1000};
uint64_t TestClock() { return g_now; }

// The queue of this thread runs on a clock the test steps; every window and timer
// a test makes is gone again at its end.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        previous_ = SetThreadMessageClock(TestClock);
        // The queue belongs to the thread and outlives a single test, so leftovers of an earlier
        // one are removed here.
        DrainQueue();
    }
    void TearDown() override {
        // Destroying a window still calls its procedure, which writes to heard_; the fixture's
        // members are alive until TearDown has returned.
        for (HWND window : windows_) DestroyWindow(window);
        DrainQueue();
        SetThreadMessageClock(previous_);
        EXPECT_EQ(GetWindowCount(), 0);
        EXPECT_EQ(GetTimerCount(), 0);
    }

    // A window that the fixture destroys at the end; heard_[i] is what window i heard.
    HWND MakeWindow() {
        HWND window = CreateMessageWindow(RecordingProcedure, &heard_.emplace_back());
        windows_.push_back(window);
        return window;
    }

    // Due timers are taken too. The loop ends because the clock stands still: a timer just taken
    // is not due again until g_now moves.
    static void DrainQueue() {
        MSG message;
        while (PeekMessage(&message, true)) {
        }
    }

    // Steps the clock 1 ms at a time up to `until` and takes every message as it
    // comes: "<window index>/<timer number>@<time>" for each WM_TIMER.
    std::vector<std::string> RunUntil(uint64_t until) {
        std::vector<std::string> fired;
        for (; g_now <= until; ++g_now) {
            MSG message;
            while (PeekMessage(&message, true)) {
                EXPECT_EQ(message.message, WM_TIMER);
                // A window the fixture did not make gets the index windows_.size(), which shows up
                // as a mismatch in the expected strings.
                size_t index = 0;
                while (index < windows_.size() && windows_[index] != message.hwnd) ++index;
                fired.push_back(std::to_string(index) + "/" + std::to_string(message.wParam) + "@" +
                                std::to_string(message.time));
            }
        }
        // The loop leaves the clock at until + 1; stepping back lets it stand on `until`, so a
        // following RunUntil continues from there. `until` must not lie before the current time.
        --g_now;
        return fired;
    }

    std::vector<HWND> windows_;
    // A deque, because each window holds a pointer to its entry and emplace_back on a deque leaves
    // existing elements where they are; a growing vector would move them.
    std::deque<Heard> heard_;

private:
    MessageClock previous_ = nullptr;
};

TEST_F(MessageQueueTest, TimersFallDueInTheOrderOfTheirTimes) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    ASSERT_EQ(SetTimer(a, 7, 30), 7u);
    // The same number on another window is a separate timer: a's 7 ticks every 30 ms, b's 7 every
    // 50 ms.
    ASSERT_EQ(SetTimer(b, 7, 50), 7u);
    ASSERT_EQ(SetTimer(a, 8, 45), 8u);
    // At 1150 and 1090 two timers fall due together: the one set first comes first.
    EXPECT_EQ(RunUntil(1150), (std::vector<std::string>{"0/7@1030", "0/8@1045", "1/7@1050", "0/7@1060", "0/7@1090",
                                                         "0/8@1090", "1/7@1100", "0/7@1120", "0/8@1135", "0/7@1150",
                                                         "1/7@1150"}));
}

TEST_F(MessageQueueTest, ALateTimerComesOnceAndCountsItsPeriodFromThen) {
    HWND window = MakeWindow();
    SetTimer(window, 1, 20);
    g_now = 1100;  // five periods late
    // The timer was first due at 1020, but its single message carries 1100, the time it was taken,
    // and the next is due at 1100 + 20.
    EXPECT_EQ(RunUntil(1160), (std::vector<std::string>{"0/1@1100", "0/1@1120", "0/1@1140", "0/1@1160"}));
}

TEST_F(MessageQueueTest, PeriodsAreKeptWithinTheTimerRange) {
    HWND window = MakeWindow();
    // A period of 0 is raised to 10 ms, hence the ticks at 1010, 1020 and 1030, while 25 is kept
    // as it is.
    SetTimer(window, 1, 0);
    SetTimer(window, 2, 25);
    EXPECT_EQ(RunUntil(1030), (std::vector<std::string>{"0/1@1010", "0/1@1020", "0/2@1025", "0/1@1030"}));
}

TEST_F(MessageQueueTest, KillTimerStopsATimerAtOnce) {
    HWND window = MakeWindow();
    SetTimer(window, 1, 10);
    SetTimer(window, 2, 15);
    g_now = 1015;  // both are due
    // Timer 1 has been due since 1010, yet no message of it may appear after this call. Timer 2
    // then ticks at 1015 and 1030; its next, 1045, lies past the end.
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 3));
    EXPECT_EQ(RunUntil(1040), (std::vector<std::string>{"0/2@1015", "0/2@1030"}));
    EXPECT_TRUE(KillTimer(window, 2));
    EXPECT_TRUE(RunUntil(1100).empty());
    EXPECT_EQ(GetTimerCount(), 0);
}

TEST_F(MessageQueueTest, SettingATimerAgainRestartsItWithTheNewPeriod) {
    HWND window = MakeWindow();
    SetTimer(window, 1, 10);
    g_now = 1008;
    // The first setting would have ticked at 1010. The new period counts from now, 1008 + 30 =
    // 1038, and replaces the timer instead of adding a second.
    SetTimer(window, 1, 30);
    EXPECT_EQ(GetTimerCount(), 1);
    EXPECT_EQ(RunUntil(1070), (std::vector<std::string>{"0/1@1038", "0/1@1068"}));
}

TEST_F(MessageQueueTest, TimersNeedAWindowOfTheCallingThread) {
    HWND window = MakeWindow();
    EXPECT_EQ(SetTimer(nullptr, 1, 10), 0u);
    EXPECT_EQ(SetTimer(window, 0, 10), 0u);
    // Starts at a value other than 0, so that the 0 expected below can only come from the refused
    // call.
    UINT_PTR fromOtherThread = 99;
    std::thread([&] { fromOtherThread = SetTimer(window, 1, 10); }).join();
    EXPECT_EQ(fromOtherThread, 0u);
    EXPECT_EQ(GetTimerCount(), 0);
}

TEST_F(MessageQueueTest, PostedMessagesComeFirstInOrderThenQuitThenTimers) {
    HWND window = MakeWindow();
    SetTimer(window, 5, 10);
    g_now = 1010;
    PostMessage(window, WM_USER, 1, 0);
    PostQuitMessage(3);
    // Posted after the quit request but still delivered before it: WM_QUIT waits until the posted
    // messages are taken.
    PostMessage(window, WM_USER + 1, 2, 0);
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, false));
    EXPECT_EQ(message.message, WM_USER);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GetMessage(&message), 1);
        EXPECT_EQ(DispatchMessage(&message), static_cast<LRESULT>(message.wParam));
    }
    EXPECT_EQ(GetMessage(&message), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    // WM_QUIT is delivered once and does not close the queue; the timer due since 1010 comes next.
    EXPECT_EQ(GetMessage(&message), 1);
    EXPECT_EQ(message.message, WM_TIMER);
    DispatchMessage(&message);
    EXPECT_FALSE(PeekMessage(&message, true));
    // 1024 is WM_USER and 275 is WM_TIMER. WM_QUIT is missing because it is never dispatched to a
    // window.
    EXPECT_EQ(heard_[0].messages, (std::vector<std::string>{"1024:1", "1025:2", "275:5"}));
}

TEST_F(MessageQueueTest, PeekingWithoutRemovingLeavesTheTimerDue) {
    HWND window = MakeWindow();
    SetTimer(window, 1, 10);
    g_now = 1010;
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, false));
    ASSERT_TRUE(PeekMessage(&message, false));
    ASSERT_TRUE(PeekMessage(&message, true));
    EXPECT_EQ(message.wParam, 1u);
    // Only the removing call counted as the tick, so at an unchanged clock nothing is due any
    // more.
    EXPECT_FALSE(PeekMessage(&message, true));
}

TEST_F(MessageQueueTest, DestroyingAWindowEndsItAndItsTimers) {
    Heard heard;
    HWND window = CreateMessageWindow(RecordingProcedure, &heard);
    HWND kept = MakeWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindowUserData(window), &heard);
    SetTimer(window, 1, 10);
    SetTimer(kept, 1, 10);
    PostMessage(window, WM_USER, 0, 0);
    EXPECT_TRUE(DestroyWindow(window));
    // WM_DESTROY (2) and WM_NCDESTROY (130) reach the procedure inside DestroyWindow itself, ahead
    // of the WM_USER still waiting in the queue.
    EXPECT_EQ(heard.messages, (std::vector<std::string>{"2:0", "130:0"}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetWindowUserData(window), nullptr);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(KillTimer(window, 1));
    EXPECT_EQ(GetTimerCount(), 1);
    // The message posted before the end is still taken, but reaches nobody.
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, true));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(DispatchMessage(&message), 0);
    // The procedure would also have returned 0 for this message, so the unchanged count is what
    // proves that it was not called.
    EXPECT_EQ(heard.messages.size(), 2u);
    EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
}

TEST_F(MessageQueueTest, AnotherThreadsWindowCanBePostedToButNotDestroyed) {
    HWND window = MakeWindow();
    bool destroyed = true;
    std::thread([&] {
        EXPECT_TRUE(PostMessage(window, WM_USER, 4, 0));
        destroyed = DestroyWindow(window);
    }).join();
    EXPECT_FALSE(destroyed);
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, true));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.wParam, 4u);
}

TEST_F(MessageQueueTest, AThreadThatEndsTakesItsWindowsAlong) {
    HWND window = nullptr;
    std::thread([&] {
        window = CreateMessageWindow(RecordingProcedure, nullptr);
        // Neither the timer nor the window is released by hand; the end of the thread has to do
        // it, and TearDown checks the timer count as well.
        SetTimer(window, 1, 10);
        EXPECT_EQ(GetWindowCount(), 1);
    }).join();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetWindowCount(), 0);
}

// The system clock: a message loop ends when the fifth tick of a 20 ms timer asks
// it to. Only lower bounds on the time are firm; the upper one allows a busy machine.
TEST(MessageLoop, TimersTickOnTheSystemClock) {
    struct Loop {
        int ticks = 0;
    } loop;
    HWND window = CreateMessageWindow(
        [](HWND window, UINT message, WPARAM, LPARAM) -> LRESULT {
            auto* state = static_cast<Loop*>(GetWindowUserData(window));
            // The fifth tick is already in `times` when it is dispatched, so the loop ends with
            // exactly five entries.
            if (message == WM_TIMER && ++state->ticks == 5) PostQuitMessage(0);
            return 0;
        },
        &loop);
    // Must be made on this thread, because its WM_QUIT goes to the thread that owns its window. If
    // it steps in, the loop ends early and the tick count fails.
    LoopWatchdog watchdog(std::chrono::seconds(20));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SetTimer(window, 1, 20), 1u);
    MSG message;
    std::vector<uint32_t> times;
    while (GetMessage(&message)) {
        times.push_back(message.time);
        DispatchMessage(&message);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    DestroyWindow(window);
    EXPECT_EQ(loop.ticks, 5);
    ASSERT_EQ(times.size(), 5u);
    // Each period counts from the tick before, so lateness never shortens a gap. The unsigned
    // difference stays right even if the 32-bit time wraps.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 20u) << i;
    // Five periods are 100 ms; the bound leaves 5 ms of tolerance between the two time readings.
    EXPECT_GE(elapsed, std::chrono::milliseconds(95));
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST(MessageLoop, AMessageFromAnotherThreadWakesAWaitingLoop) {
    Heard heard;
    HWND window = CreateMessageWindow(RecordingProcedure, &heard);
    LoopWatchdog watchdog(std::chrono::seconds(20));
    std::thread poster([&] {
        // Gives the loop time to start waiting. Should the post come first after all, GetMessage
        // finds it queued and the test still holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessage(window, WM_USER, 9, 0);
    });
    MSG message;
    EXPECT_EQ(GetMessage(&message), 1);
    // The poster uses `window`, so it has to finish before the window is destroyed.
    poster.join();
    EXPECT_EQ(message.message, WM_USER);
    EXPECT_EQ(message.wParam, 9u);
    DestroyWindow(window);
}

}  // namespace

namespace {

std::vector<std::string> g_hookCalls;
// The hooks need their own handles to pass a call on, so the test stores them here before any
// message is taken.
HHOOK g_firstHook = nullptr;
HHOOK g_secondHook = nullptr;

LRESULT FirstHook(int code, WPARAM removed, LPARAM message) {
    g_hookCalls.push_back("first:" + std::to_string(reinterpret_cast<const MSG*>(message)->message) + ":" +
                          std::to_string(removed));
    return CallNextHookEx(g_firstHook, code, removed, message) + 1;
}

LRESULT SecondHook(int code, WPARAM removed, LPARAM message) {
    g_hookCalls.push_back("second:" + std::to_string(removed));
    // Hands the call to the hook installed earlier; without this, FirstHook would log nothing
    // while both are installed.
    return CallNextHookEx(g_secondHook, code, removed, message) + 10;
}

}  // namespace

TEST(MessageHooks, NewestFirstOnlyForTheirThreadUntilRemoved) {
    // Counts are compared with this start value, so hooks already present do not disturb the test.
    int before = GetHookCount();
    EXPECT_EQ(SetWindowsHookExA(WH_GETMESSAGE + 1, FirstHook, nullptr, GetCurrentThreadId()), nullptr);
    g_firstHook = SetWindowsHookExA(WH_GETMESSAGE, FirstHook, nullptr, GetCurrentThreadId());
    g_secondHook = SetWindowsHookExA(WH_GETMESSAGE, SecondHook, nullptr, GetCurrentThreadId());
    // A hook of another thread sees nothing of this one.
    uint32_t other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, GetCurrentThreadId());
    // It shares FirstHook, so if it ran for this thread an extra "first:" entry would appear in
    // the lists below.
    HHOOK foreign = SetWindowsHookExA(WH_GETMESSAGE, FirstHook, nullptr, other);
    ASSERT_EQ(GetHookCount(), before + 3);

    g_hookCalls.clear();
    // With no window the message goes to the calling thread's own queue; 0x401 is the 1025 in the
    // log.
    PostMessage(nullptr, 0x401, 0, 0);
    MSG message{};
    ASSERT_TRUE(PeekMessage(&message, false));
    ASSERT_TRUE(PeekMessage(&message, true));
    // The number at the end is 0 for the peek that leaves the message and 1 for the one that
    // removes it; both run the hooks, the newest first.
    EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"second:0", "first:1025:0", "second:1", "first:1025:1"}));
    // Nothing taken: no hook call.
    g_hookCalls.clear();
    EXPECT_FALSE(PeekMessage(&message, true));
    EXPECT_TRUE(g_hookCalls.empty());

    EXPECT_TRUE(UnhookWindowsHookEx(g_secondHook));
    EXPECT_FALSE(UnhookWindowsHookEx(g_secondHook));
    // A removed hook passes nothing on.
    EXPECT_EQ(CallNextHookEx(g_secondHook, 0, 0, 0), 0);
    PostMessage(nullptr, 0x402, 0, 0);
    ASSERT_EQ(GetMessage(&message), 1);
    // GetMessage removes what it returns, hence the 1; 0x402 is 1026, and the removed second hook
    // stays silent.
    EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"first:1026:1"}));
    EXPECT_TRUE(UnhookWindowsHookEx(g_firstHook));
    EXPECT_TRUE(UnhookWindowsHookEx(foreign));
    EXPECT_EQ(GetHookCount(), before);
}
