// The TWAIN events: DTWAIN's notification procedure, the callbacks and the
// listener table of the TWAIN object.

#include <mutex>

#include "foundation/text_exception.h"
#include "twain/dtwain_binding.h"
#include "twain/twain.h"

namespace QOR {

namespace {

// The notification code of each event, by event index.
constexpr int32_t kEventCodes[kTwainEventCount] = {
#define TWAIN_EVENT(name, code, listenerSlot) code,
#include "twain/twain_event_list.h"
#undef TWAIN_EVENT
};

// The listener's function of an event (not the device event, which has its own).
void CallListener(IQORTwainEventListener* listener, int index, int32_t* result) {
    switch (index) {
#define TWAIN_EVENT(name, code, listenerSlot) \
    case kTwainEvent##name:                   \
        listener->On##name(result);           \
        break;
#define TWAIN_DEVICE_EVENT(name, code, listenerSlot)
#include "twain/twain_event_list.h"
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_EVENT
        default: break;
    }
}

constexpr int32_t kDeviceEventCode = 1100;

// The object whose procedure DTWAIN holds (null: none of ours), so that a
// destroyed object is never called. Read and changed with DTWAIN's procedure,
// under the binding's lock.
CQORTwain* g_NotifiedObject = nullptr;

}  // namespace

// The listeners and callbacks change under the binding's lock: DTWAIN notifies
// the object from the thread that scans, under that lock.
void CQORTwain::AddEventListener(IQORTwainEventListener* listener) {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    listeners_.AddPointer(listener);
}

void CQORTwain::RemoveEventListener(IQORTwainEventListener* listener) {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    listeners_.RemovePointer(listener);
}

void CQORTwain::SetCallback(int index, void (*callback)()) {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    callbacks_[index] = callback;
}

#define TWAIN_EVENT(name, code, listenerSlot)                                        \
    void CQORTwain::Set##name##Callback(TwainEventCallback callback) {               \
        SetCallback(kTwainEvent##name, reinterpret_cast<void (*)()>(callback));      \
    }                                                                                \
    void CQORTwain::On##name(int32_t* result) { RaiseEvent(kTwainEvent##name, 0, result); }
#define TWAIN_DEVICE_EVENT(name, code, listenerSlot)                                 \
    void CQORTwain::Set##name##Callback(TwainDeviceEventCallback callback) {         \
        SetCallback(kTwainEvent##name, reinterpret_cast<void (*)()>(callback));      \
    }
#include "twain/twain_event_list.h"
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_EVENT

void CQORTwain::OnDeviceEvent(int32_t event, int32_t* result) { RaiseEvent(kTwainEventDeviceEvent, event, result); }

void CQORTwain::RaiseEvent(int index, int32_t event, int32_t* result) {
    const bool device = index == kTwainEventDeviceEvent;
    if (callbacks_[index] != nullptr) {
        if (device) reinterpret_cast<TwainDeviceEventCallback>(callbacks_[index])(event, result);
        else reinterpret_cast<TwainEventCallback>(callbacks_[index])(result);
    }
    // The count is read at every step: a listener added on the way is reached in
    // this walk, one removed before its turn is not.
    for (int i = 0; i < listeners_.GetCount(); ++i) {
        IQORTwainEventListener* listener = listeners_.GetAt(i);
        if (listener == nullptr) continue;
        if (device) listener->OnDeviceEvent(event, result);
        else CallListener(listener, index, result);
    }
}

int32_t CQORTwain::DispatchNotification(int32_t code) {
    int32_t result = 1;
    if (code == kDeviceEventCode) {
        LONG event = 0;
        if (DTWAIN_SOURCE source = GetSource()) CDTwainBinding::GetDeviceEvent(source, &event);
        OnDeviceEvent(event, &result);
        return result;
    }
    int index = 0;
    // The reserved event has no code of DTWAIN's.
    while (index < kTwainEventCount && (kEventCodes[index] != code || index == kTwainEventReservedNotification))
        ++index;
    switch (index) {
#define TWAIN_EVENT(name, eventCode, listenerSlot) \
    case kTwainEvent##name:                        \
        On##name(&result);                         \
        break;
#define TWAIN_DEVICE_EVENT(name, eventCode, listenerSlot)
#include "twain/twain_event_list.h"
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_EVENT
        default: break;
    }
    return result;
}

LONG CQORTwain::NotificationCallback(intptr_t code, intptr_t value, intptr_t userData) {
    int32_t result = 1;
    try {
        result = reinterpret_cast<CQORTwain*>(userData)->DispatchNotification(static_cast<int32_t>(code));
    } catch (...) {
        // Nothing may unwind into DTWAIN: a failing callback or listener leaves the
        // answer at 1, the procedure's answer of no objection.
        result = 1;
    }
    return result;
}

int32_t CQORTwain::IsMsgNotifyEnabled() { return CDTwainBinding::IsMsgNotifyEnabled(); }

void CQORTwain::EnableMsgNotify(int32_t flag) {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    if (flag == 1) {
        if (CDTwainBinding::EnableMsgNotify(1) == 0) ThrowError();
        CDTwainBinding::SetCallback(&CQORTwain::NotificationCallback, reinterpret_cast<intptr_t>(this));
        g_NotifiedObject = this;
    } else {
        if (CDTwainBinding::EnableMsgNotify(0) == 0) ThrowError();
        CDTwainBinding::SetCallback(nullptr, reinterpret_cast<intptr_t>(this));
        g_NotifiedObject = nullptr;
    }
}

void CQORTwain::DetachNotifications() {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    if (g_NotifiedObject != this) return;
    g_NotifiedObject = nullptr;
    try {
        CDTwainBinding::SetCallback(nullptr, 0);
    } catch (const CTextException&) {
    }
}

}  // namespace QOR
