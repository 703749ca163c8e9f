/*
 * Checks that timers set through a CTimerDispatcher call the right object, stop when killed and
 * leave no window behind. The fixture puts the thread's message queue on a clock the test steps;
 * each due timer arrives as a WM_TIMER message, which the dispatcher's window passes to the object
 * bound to that number. The window is made with the first timer and lasts until DestroyWindow or
 * the dispatcher's end. The tests without the fixture need no stepped time or run on the system
 * clock.
 */
#include "foundation/timer_dispatcher.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/library_context.h"
#include "platform/tests/loop_watchdog.h"

using namespace QOR;
using namespace QOR::Platform;

namespace {

std::atomic<uint64_t> g_now{0};
uint64_t TestClock() { return g_now; }

// Something a timer calls: it writes its name into a shared log on every tick.
struct CTicker {
    std::string name;
    // Not owned; the log must outlive the ticker and may be shared, which is how the order between
    // tickers is recorded.
    std::vector<std::string>* log;
    int ticks = 0;
    void Tick() {
        ++ticks;
        log->push_back(name);
    }
};

// This thread's queue runs on a clock the test steps.
class TimerDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 5000;
        // The former clock is kept and put back in TearDown, as the setting belongs to the thread
        // and would otherwise reach later tests.
        previous_ = SetThreadMessageClock(TestClock);
        windows_ = GetWindowCount();
    }
    void TearDown() override {
        SetThreadMessageClock(previous_);
        // The dispatchers are local to the test bodies and gone by now, so a higher count means
        // one left its window behind.
        EXPECT_EQ(GetWindowCount(), windows_);
    }

    // Steps the clock 1 ms at a time to `until`, dispatching every message.
    static void PumpUntil(uint64_t until) {
        // The queue is emptied at every millisecond, `until` included, so ticks are handled in the
        // order they fall due. The loop ends one past `until`, hence the step back after it.
        for (; g_now <= until; ++g_now) {
            MSG message;
            while (PeekMessage(&message, true)) DispatchMessage(&message);
        }
        --g_now;
    }

    std::vector<std::string> log_;

private:
    MessageClock previous_ = nullptr;
    int windows_ = 0;
};

TEST_F(TimerDispatcherTest, EachTimerCallsItsOwnObject) {
    CTicker fast{"fast", &log_}, slow{"slow", &log_};
    {
        CTimerDispatcher dispatcher;
        EXPECT_EQ(dispatcher.GetWindow(), nullptr);
        EXPECT_EQ(dispatcher.SetTimer<&CTicker::Tick>(1, 20, &fast), 1u);
        EXPECT_EQ(dispatcher.SetTimer<&CTicker::Tick>(2, 50, &slow), 2u);
        EXPECT_NE(dispatcher.GetWindow(), nullptr);
        EXPECT_EQ(dispatcher.GetTimerCount(), 2);
        PumpUntil(5100);
        // From 5000 on, fast is due at 5020, 5040, 5060, 5080 and 5100, slow at 5050 and 5100. At
        // 5100 both are due and fast comes first.
        EXPECT_EQ(log_, (std::vector<std::string>{"fast", "fast", "slow", "fast", "fast", "fast", "slow"}));
        // Binding a number anew sends its ticks to the new object.
        dispatcher.SetTimer<&CTicker::Tick>(2, 50, &fast);
        PumpUntil(5150);
        // Five ticks so far, two more from timer 1 at 5120 and 5140, and one from the rebound
        // timer 2 at 5150.
        EXPECT_EQ(fast.ticks, 8);
        EXPECT_EQ(slow.ticks, 2);
    }
    // The dispatcher's end took its window and timers.
    EXPECT_EQ(GetTimerCount(), 0);
}

TEST_F(TimerDispatcherTest, KilledTimersStopTicking) {
    CTicker a{"a", &log_}, b{"b", &log_};
    CTimerDispatcher dispatcher;
    dispatcher.SetTimer<&CTicker::Tick>(1, 10, &a);
    dispatcher.SetTimer<&CTicker::Tick>(2, 10, &b);
    PumpUntil(5010);
    EXPECT_TRUE(dispatcher.KillTimer(1));
    // The number is no longer in the table, so a second kill answers false.
    EXPECT_FALSE(dispatcher.KillTimer(1));
    PumpUntil(5030);
    // Both tick at 5010; after the kill only b goes on, at 5020 and 5030.
    EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "b", "b"}));
    dispatcher.KillAllTimers();
    EXPECT_EQ(dispatcher.GetTimerCount(), 0);
    // The dispatcher's table and the platform's timers are counted apart, and both must be empty.
    EXPECT_EQ(GetTimerCount(), 0);
    PumpUntil(5100);
    EXPECT_EQ(log_.size(), 4u);
    // The window stays for the next timer until the dispatcher destroys it.
    HWND window = dispatcher.GetWindow();
    EXPECT_TRUE(IsWindow(window));
    dispatcher.DestroyWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dispatcher.GetWindow(), nullptr);
}

TEST_F(TimerDispatcherTest, ARoutineMayKillItsOwnTimer) {
    struct COneShot {
        CTimerDispatcher* dispatcher;
        int ticks = 0;
        void Tick() {
            ++ticks;
            // This removes the table entry while its routine is still running, so the dispatcher
            // must not depend on the entry after the call.
            dispatcher->KillTimer(3);
        }
    };
    CTimerDispatcher dispatcher;
    COneShot once{&dispatcher};
    dispatcher.SetTimer<&COneShot::Tick>(3, 10, &once);
    PumpUntil(5100);
    EXPECT_EQ(once.ticks, 1);
    EXPECT_EQ(dispatcher.GetTimerCount(), 0);
}

TEST_F(TimerDispatcherTest, ATimerOutsideTheTableIsAnsweredWithZero) {
    CTicker ticker{"t", &log_};
    CTimerDispatcher dispatcher;
    dispatcher.SetTimer<&CTicker::Tick>(1, 10, &ticker);
    LRESULT result = 7;
    // Number 2 is not bound: the message still counts as handled, the result is set from 7 to 0,
    // and nobody is called.
    EXPECT_TRUE(dispatcher.ProcessWindowMessage(dispatcher.GetWindow(), WM_TIMER, 2, 0, result, 0));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(dispatcher.GetTimerCount(), 1);
    // A message passed in directly ticks at once, although the clock has not moved.
    EXPECT_TRUE(dispatcher.ProcessWindowMessage(dispatcher.GetWindow(), WM_TIMER, 1, 0, result, 0));
    EXPECT_EQ(log_.size(), 1u);
}

TEST(TimerDispatcher, MessagesItHandles) {
    // Messages are handled only in map 0. The entries around 0x2132 and 0x2138 pin the ends of a
    // range: 0x2131 and 0x2139 just outside it are not handled.
    struct Case {
        UINT message;
        DWORD messageMap;
        bool handled;
    } cases[] = {
        {WM_TIMER, 0, true},   {WM_TIMER, 1, false},  {0x2111, 0, true},  {0x204E, 0, true},
        {0x2210, 0, true},     {0x202B, 0, true},     {0x2115, 0, true},  {0x2132, 0, true},
        {0x2138, 0, true},     {0x2111, 1, false},    {0x0111, 0, false}, {0x2113, 0, false},
        {0x2131, 0, false},    {0x2139, 0, false},    {WM_USER, 0, false}, {WM_DESTROY, 0, false},
    };
    CTimerDispatcher dispatcher;
    for (const Case& c : cases) {
        LRESULT result = 0;
        // Handling works without a window, and the result stays 0 whether or not the message is
        // handled.
        EXPECT_EQ(dispatcher.ProcessWindowMessage(nullptr, c.message, 0, 0, result, c.messageMap), c.handled)
            << std::hex << c.message << " map " << c.messageMap;
        EXPECT_EQ(result, 0);
    }
}

TEST(TimerDispatcher, DestroyingOneThatNeverHadAWindowOnlyEmptiesItsTable) {
    int windows = GetWindowCount();
    CTimerDispatcher dispatcher;
    dispatcher.DestroyWindow();
    dispatcher.KillAllTimers();
    EXPECT_EQ(dispatcher.GetTimerCount(), 0);
    EXPECT_EQ(dispatcher.GetWindow(), nullptr);
    EXPECT_EQ(GetWindowCount(), windows);
}

TEST(TimerDispatcher, TheLibraryContextHasOneWithoutTimers) {
    EXPECT_EQ(g_LibraryContext.GetTimerDispatcher().GetTimerCount(), 0);
    // A window here would mean the library's dispatcher makes one before any timer asks for it.
    EXPECT_EQ(g_LibraryContext.GetTimerDispatcher().GetWindow(), nullptr);
}

// The system clock, through a message loop: the fifth tick of a 20 ms timer ends
// it. Only the lower bound on the time is firm; the upper one allows a busy machine.
TEST(TimerDispatcher, TicksOnTheSystemClockThroughAMessageLoop) {
    struct CCountdown {
        int left = 5;
        void Tick() {
            // The quit message makes GetMessage answer false, which ends the loop below.
            if (--left == 0) PostQuitMessage(0);
        }
    } countdown;
    CTimerDispatcher dispatcher;
    LoopWatchdog watchdog(std::chrono::seconds(20));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(dispatcher.SetTimer<&CCountdown::Tick>(4, 20, &countdown), 4u);
    MSG message;
    while (GetMessage(&message)) DispatchMessage(&message);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(countdown.left, 0);
    // Five periods of 20 ms are 100 ms; the bound leaves 5 ms of tolerance.
    EXPECT_GE(elapsed, std::chrono::milliseconds(95));
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// A timer set on a thread ticks on that thread; others cannot set timers on its window.
TEST(TimerDispatcher, BelongsToTheThreadThatMadeItsWindow) {
    CTimerDispatcher dispatcher;
    int ticks = 0;
    // This form of SetTimer takes an object and a routine separately. The routine gets the object
    // back as void* and must cast it to the type that was passed.
    auto tick = [](void* count) { ++*static_cast<int*>(count); };
    ASSERT_EQ(dispatcher.SetTimer(1, 10, &ticks, tick), 1u);
    UINT fromOtherThread = 99;
    // Joining at once means the two threads never use the dispatcher together and the answer is
    // written before it is read.
    std::thread([&] { fromOtherThread = dispatcher.SetTimer(2, 10, &ticks, tick); }).join();
    // 0 means refused. The start value 99 shows that the call really answered, and the table still
    // holds just the first timer.
    EXPECT_EQ(fromOtherThread, 0u);
    EXPECT_EQ(dispatcher.GetTimerCount(), 1);
}

}  // namespace
