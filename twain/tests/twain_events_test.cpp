// TWAIN events: DTWAIN's notification codes raised to the callbacks and then the
// listeners, by slot; the shared result; listeners added and removed during a
// walk; and the events of real acquisitions from SANE's test backend.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "objects/tests/slot_of.h"
#include "twain/dtwain_binding.h"
#include "twain/image_twain.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;

namespace {

// What the callbacks and listeners saw, in order: a callback as its code, a
// listener as 10000 * its number + the listener slot it was called by.
std::vector<int> g_seen;

template <int Code>
void Callback(int32_t* result) {
    g_seen.push_back(Code);
}
void DeviceCallback(int32_t event, int32_t* result) { g_seen.push_back(1100 + 1000 * event); }
void Refuse(int32_t* result) { *result = 0; }

// Records each call by the slot it came through; optionally writes a result.
class Recorder : public IQORTwainEventListener {
public:
    explicit Recorder(int number) : number_(number) {}
    int writes = -1;
    std::function<void()> onEvent;

#define SLOT(code, slot) \
    void OnNotification##code(int32_t* result) override { Hit(slot, result); }
    SLOT(1002, 0) SLOT(1000, 1) SLOT(1001, 2) SLOT(1010, 3) SLOT(1003, 4) SLOT(1021, 5) SLOT(1035, 6)
    SLOT(1034, 7) SLOT(1031, 8) SLOT(1033, 9) SLOT(1032, 10) SLOT(1015, 11) SLOT(1006, 12) SLOT(1004, 13)
    SLOT(1005, 14) SLOT(1036, 15) SLOT(1009, 17) SLOT(1023, 18) SLOT(1051, 19) SLOT(1052, 20) SLOT(1053, 21)
    SLOT(1054, 22) SLOT(1105, 23) SLOT(1106, 24) SLOT(1107, 25) SLOT(1110, 26) SLOT(1112, 27) SLOT(1113, 28)
    SLOT(1120, 29) SLOT(1121, 30) SLOT(1022, 31) SLOT(1012, 32) SLOT(1011, 33) SLOT(1013, 34)
#undef SLOT
    void OnReservedNotification(int32_t* result) override { Hit(16, result); }
    void OnDeviceEvent(int32_t event, int32_t* result) override { Hit(35 + 100 * event, result); }

private:
    void Hit(int slot, int32_t* result) {
        g_seen.push_back(10000 * number_ + slot);
        if (writes >= 0) *result = writes;
        if (onEvent) onEvent();
    }
    int number_;
};

struct Row {
    int code, setterSlot, listenerSlot;
    int setter;  // SlotOf the setter in IQORTwainSp
    int listener;  // SlotOf the handler in the listener interface
    void (IQORTwainSp::*set)(TwainEventCallback);
    TwainEventCallback callback;
};

#define ROW(code, setterSlot, listenerSlot)                                                          \
    Row{code, setterSlot, listenerSlot, SlotOf(&IQORTwainSp::SetNotification##code##Callback),       \
        SlotOf(&IQORTwainEventListener::OnNotification##code), &IQORTwainSp::SetNotification##code##Callback, \
        &Callback<code>}

// The event table: notification code, callback setter's slot, listener slot.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        ROW(1003, 8, 4),   ROW(1000, 9, 1),   ROW(1021, 10, 5),  ROW(1001, 11, 2),  ROW(1002, 12, 0),
        ROW(1010, 13, 3),  ROW(1035, 14, 6),  ROW(1034, 15, 7),  ROW(1031, 16, 8),  ROW(1033, 17, 9),
        ROW(1032, 18, 10), ROW(1015, 19, 11), ROW(1005, 20, 14), ROW(1006, 21, 12), ROW(1004, 22, 13),
        ROW(1036, 23, 15), ROW(1013, 24, 34), ROW(1011, 25, 33), ROW(1012, 26, 32), ROW(1009, 27, 17),
        ROW(1022, 29, 31), ROW(1023, 30, 18), ROW(1051, 32, 19), ROW(1052, 33, 20), ROW(1053, 34, 21),
        ROW(1054, 35, 22), ROW(1105, 36, 23), ROW(1106, 37, 24), ROW(1107, 38, 25), ROW(1110, 39, 26),
        ROW(1112, 40, 27), ROW(1113, 41, 28), ROW(1120, 42, 29), ROW(1121, 43, 30),
    };
    return rows;
}
#undef ROW

class TwainEvents : public ::testing::Test {
protected:
    void SetUp() override {
        TwainTest::UseLibrary();
        g_seen.clear();
    }
    // test:0 open at 25 dpi.
    void OpenTestSource() {
        sp_->Initialize();
        sp_->StartTwainSession(nullptr, "");
        sp_->SelectSourceByName("test:0");
        sp_->OpenSource();
        sp_->SetResolution(25);
    }
    // DTWAIN's call of the notification procedure.
    int32_t Notify(int32_t code) {
        return CQORTwain::NotificationCallback(code, 0, reinterpret_cast<intptr_t>(static_cast<CQORTwain*>(&twain_)));
    }

    CQORPtr<IQORUtilsFactorySp> utils_ = CQORUtilsFactorySp::Create();
    CQORPtr<IQORImageTwainSp> object_ = CQORImageTwainSp::Create(utils_, nullptr);
    CQORPtr<IQORTwainSp> sp_ = object_->GetTwain();
    CQORImageTwain& twain_ = static_cast<CQORImageTwainSp*>(object_.Get())->GetEmbedded();
};

}  // namespace

// Each code reaches the callback stored through its setter's slot, then the
// listener through its listener slot; every call shares one result.
TEST_F(TwainEvents, EachCodeReachesItsCallbackThenItsListenerSlot) {
    EXPECT_EQ(SlotOf(&IQORTwainSp::AddEventListener), 6);
    EXPECT_EQ(SlotOf(&IQORTwainSp::RemoveEventListener), 7);
    EXPECT_EQ(SlotOf(&IQORTwainSp::SetReservedNotificationCallback), 28);
    EXPECT_EQ(SlotOf(&IQORTwainSp::SetDeviceEventCallback), 31);
    EXPECT_EQ(SlotOf(&IQORTwainEventListener::OnReservedNotification), 16);
    EXPECT_EQ(SlotOf(&IQORTwainEventListener::OnDeviceEvent), 35);
    EXPECT_EQ(SlotOf(&IQORTwainSp::IsMsgNotifyEnabled), 51);
    EXPECT_EQ(SlotOf(&IQORTwainSp::EnableMsgNotify), 52);

    Recorder listener(1);
    sp_->AddEventListener(&listener);
    for (const Row& row : Rows()) {
        EXPECT_EQ(row.setter, row.setterSlot) << row.code;
        EXPECT_EQ(row.listener, row.listenerSlot) << row.code;
        // Without a callback only the listener hears it.
        g_seen.clear();
        EXPECT_EQ(Notify(row.code), 1);
        EXPECT_EQ(g_seen, (std::vector<int>{10000 + row.listenerSlot})) << row.code;
        (sp_.Get()->*row.set)(row.callback);
        g_seen.clear();
        EXPECT_EQ(Notify(row.code), 1);
        EXPECT_EQ(g_seen, (std::vector<int>{row.code, 10000 + row.listenerSlot})) << row.code;
    }
    // The reserved event's callback is kept but no code raises it, nor any code
    // of no row.
    sp_->SetReservedNotificationCallback(&Refuse);
    g_seen.clear();
    for (int code : {0, 1007, 1008, 1014, 1099, 1101, 1200, -1}) EXPECT_EQ(Notify(code), 1) << code;
    EXPECT_TRUE(g_seen.empty());
    // The device event without a selected source: event 0.
    sp_->SetDeviceEventCallback(&DeviceCallback);
    EXPECT_EQ(Notify(1100), 1);
    EXPECT_EQ(g_seen, (std::vector<int>{1100, 10035}));
    // A callback cleared with null is not called any more.
    sp_->SetNotification1003Callback(nullptr);
    g_seen.clear();
    Notify(1003);
    EXPECT_EQ(g_seen, (std::vector<int>{10004}));
}

TEST_F(TwainEvents, ListenersInOrderShareTheResult) {
    Recorder a(1), b(2), c(3);
    for (Recorder* r : {&a, &b, &c, &a}) sp_->AddEventListener(r);
    sp_->RemoveEventListener(&b);
    sp_->RemoveEventListener(&b);
    EXPECT_EQ(Notify(1000), 1);
    // A and C in their order, A once although added twice.
    EXPECT_EQ(g_seen, (std::vector<int>{10001, 30001}));

    // A callback's 0 is the answer unless a later listener writes another value.
    sp_->SetNotification1009Callback(&Refuse);
    EXPECT_EQ(Notify(1009), 0);
    c.writes = 7;
    EXPECT_EQ(Notify(1009), 7);
    a.writes = 5;
    c.writes = -1;
    EXPECT_EQ(Notify(1009), 5);
    // With nothing stored, every code answers 1.
    CQORTwain bare;
    for (const Row& row : Rows())
        EXPECT_EQ(CQORTwain::NotificationCallback(row.code, 0, reinterpret_cast<intptr_t>(&bare)), 1);
}

TEST_F(TwainEvents, ListenersChangedDuringAWalk) {
    Recorder a(1), b(2), c(3), d(4);
    sp_->AddEventListener(&a);
    sp_->AddEventListener(&b);
    sp_->AddEventListener(&c);
    // A adds D and removes B and itself: B is skipped, D is reached in this walk.
    a.onEvent = [&] {
        sp_->AddEventListener(&d);
        sp_->RemoveEventListener(&b);
        sp_->RemoveEventListener(&a);
    };
    Notify(1003);
    EXPECT_EQ(g_seen, (std::vector<int>{10004, 30004, 40004}));
    g_seen.clear();
    Notify(1003);
    EXPECT_EQ(g_seen, (std::vector<int>{30004, 40004}));
    // A listener that fails does not reach DTWAIN: the answer stays 1.
    c.writes = 0;
    c.onEvent = [] { throw std::runtime_error("listener failed"); };
    EXPECT_EQ(Notify(1003), 1);
}

// DTWAIN's notifications of real acquisitions reach the listeners while they are
// enabled; a callback's 0 on "transfer ready" skips the page.
TEST_F(TwainEvents, AcquisitionsFromTheTestBackendRaiseEvents) {
    TwainTest::ScanInChild([&] {
        if (CDTwainBinding::IsInitialized() == 0) {
            EXPECT_EQ(MessageOf([&] { sp_->EnableMsgNotify(1); }), "DTWAIN is not initialized");
        }
        OpenTestSource();
        sp_->SetSourceUnit(DTWAIN_CENTIMETERS);
        sp_->SetAcquireArea(0, 0, 0, 1, 1);
        sp_->EnableFeeder(1);
        Recorder listener(1);
        sp_->AddEventListener(&listener);

        sp_->AcquireNative(DTWAIN_PT_GRAY, 2, 0, 0);
        EXPECT_TRUE(g_seen.empty());
        sp_->EnableMsgNotify(1);
        EXPECT_EQ(sp_->IsMsgNotifyEnabled(), 1);
        sp_->AcquireNative(DTWAIN_PT_GRAY, 2, 0, 0);
        // Started, (ready, done, continue) per page, done.
        const int started = 10004, ready = 10017, transferred = 10003, next = 10013, done = 10001, skipped = 10012;
        EXPECT_EQ(g_seen, (std::vector<int>{started, ready, transferred, next, ready, transferred, done}));
        EXPECT_EQ(sp_->GetNumAcquiredImages(0), 2);

        g_seen.clear();
        sp_->SetNotification1009Callback(&Refuse);
        sp_->AcquireNative(DTWAIN_PT_GRAY, 2, 0, 0);
        EXPECT_EQ(g_seen, (std::vector<int>{started, ready, skipped, ready, skipped, done}));
        EXPECT_EQ(sp_->GetNumAcquiredImages(0), 0);

        sp_->EnableMsgNotify(0);
        EXPECT_EQ(sp_->IsMsgNotifyEnabled(), 0);
        g_seen.clear();
        sp_->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
        EXPECT_TRUE(g_seen.empty());
        EXPECT_EQ(sp_->GetNumAcquiredImages(0), 1);
    });
}

// An object that asked for the notifications and is gone is never called: DTWAIN
// forgets its procedure.
TEST_F(TwainEvents, ADestroyedObjectIsNotCalled) {
    TwainTest::ScanInChild([&] {
        OpenTestSource();
        {
            auto other = std::make_unique<CQORTwain>();
            other->EnableMsgNotify(1);
        }
        EXPECT_EQ(CDTwainBinding::SetCallback(nullptr, 0), nullptr);
        // Notifications stay on; this object takes them again.
        sp_->EnableMsgNotify(1);
        Recorder listener(1);
        sp_->AddEventListener(&listener);
        sp_->AcquireNative(DTWAIN_PT_BW, 1, 0, 0);
        EXPECT_EQ(g_seen.front(), 10004);
        EXPECT_EQ(g_seen.back(), 10001);
    });
}

// Modeless: DTWAIN's notifications wait in this thread's queue and reach the
// listeners through the message hook when the messages are taken off the queue.
TEST_F(TwainEvents, ModelessNotificationsArriveThroughTheMessageHook) {
    TwainTest::ScanInChild([&] {
        OpenTestSource();
        sp_->EnableMsgNotify(1);
        sp_->SetTwainMode(0);
        Recorder listener(1);
        sp_->AddEventListener(&listener);
        sp_->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
        EXPECT_TRUE(g_seen.empty());
        // Looked at without being removed, a message reaches no listener.
        Platform::MSG message{};
        ASSERT_TRUE(Platform::PeekMessage(&message, false));
        EXPECT_EQ(message.message, static_cast<Platform::UINT>(CDTwainBinding::GetRegisteredMsg()));
        EXPECT_TRUE(g_seen.empty());
        while (Platform::PeekMessage(&message, true)) {
        }
        EXPECT_EQ(g_seen, (std::vector<int>{10004, 10017, 10003, 10001}));
        // Without the hook (the source closed) the queue's messages reach nobody.
        g_seen.clear();
        sp_->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
        sp_->CloseSource();
        while (Platform::PeekMessage(&message, true)) {
        }
        EXPECT_TRUE(g_seen.empty());
    });
}
