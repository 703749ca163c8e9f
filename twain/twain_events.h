#pragma once
// The TWAIN events: DTWAIN's notification codes raised as 36 events, each first
// to a plain callback the caller stored and then to every registered listener,
// all sharing one result value (1 when the event starts) that goes back to
// DTWAIN. The table of events is twain_event_list.h.

#include <cstdint>

namespace QOR {

// An event callback gets the address of the shared result; the device event's
// gets the device's event number first.
using TwainEventCallback = void (*)(int32_t* result);
using TwainDeviceEventCallback = void (*)(int32_t event, int32_t* result);

// The events in setter order (the index of a callback).
enum TwainEventIndex : int {
#define TWAIN_EVENT(name, code, listenerSlot) kTwainEvent##name,
#include "twain/twain_event_list.h"
#undef TWAIN_EVENT
    kTwainEventCount
};
static_assert(kTwainEventCount == 36, "36 TWAIN events");

// A listener of the TWAIN events: an object of the caller, registered by address
// and never owned or freed by the TWAIN object. Its functions are called by slot,
// in the order below (listener slots 0 to 35), which differs from the setter
// order. Each may overwrite the shared result; the ones not overridden do nothing.
class IQORTwainEventListener {
public:
    virtual void OnNotification1002(int32_t* result) {}  // 0
    virtual void OnNotification1000(int32_t* result) {}  // 1
    virtual void OnNotification1001(int32_t* result) {}  // 2
    virtual void OnNotification1010(int32_t* result) {}  // 3
    virtual void OnNotification1003(int32_t* result) {}  // 4
    virtual void OnNotification1021(int32_t* result) {}  // 5
    virtual void OnNotification1035(int32_t* result) {}  // 6
    virtual void OnNotification1034(int32_t* result) {}  // 7
    virtual void OnNotification1031(int32_t* result) {}  // 8
    virtual void OnNotification1033(int32_t* result) {}  // 9
    virtual void OnNotification1032(int32_t* result) {}  // 10
    virtual void OnNotification1015(int32_t* result) {}  // 11
    virtual void OnNotification1006(int32_t* result) {}  // 12
    virtual void OnNotification1004(int32_t* result) {}  // 13
    virtual void OnNotification1005(int32_t* result) {}  // 14
    virtual void OnNotification1036(int32_t* result) {}  // 15
    virtual void OnReservedNotification(int32_t* result) {}  // 16
    virtual void OnNotification1009(int32_t* result) {}  // 17
    virtual void OnNotification1023(int32_t* result) {}  // 18
    virtual void OnNotification1051(int32_t* result) {}  // 19
    virtual void OnNotification1052(int32_t* result) {}  // 20
    virtual void OnNotification1053(int32_t* result) {}  // 21
    virtual void OnNotification1054(int32_t* result) {}  // 22
    virtual void OnNotification1105(int32_t* result) {}  // 23
    virtual void OnNotification1106(int32_t* result) {}  // 24
    virtual void OnNotification1107(int32_t* result) {}  // 25
    virtual void OnNotification1110(int32_t* result) {}  // 26
    virtual void OnNotification1112(int32_t* result) {}  // 27
    virtual void OnNotification1113(int32_t* result) {}  // 28
    virtual void OnNotification1120(int32_t* result) {}  // 29
    virtual void OnNotification1121(int32_t* result) {}  // 30
    virtual void OnNotification1022(int32_t* result) {}  // 31
    virtual void OnNotification1012(int32_t* result) {}  // 32
    virtual void OnNotification1011(int32_t* result) {}  // 33
    virtual void OnNotification1013(int32_t* result) {}  // 34
    virtual void OnDeviceEvent(int32_t event, int32_t* result) {}  // 35

protected:
    ~IQORTwainEventListener() = default;
};

}  // namespace QOR
