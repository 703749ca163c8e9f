// The 36 TWAIN events in the order of their callback setters (IQORTwainSp slots
// 8 to 43): TWAIN_EVENT(name, notification code, listener slot). The setter is
// Set<name>Callback, the handler On<name>. The device event (code 1100) carries
// the device's event number as well and is listed with TWAIN_DEVICE_EVENT.
// Included several times on purpose (no include guard).

#ifndef TWAIN_DEVICE_EVENT
#define TWAIN_DEVICE_EVENT(name, code, listenerSlot) TWAIN_EVENT(name, code, listenerSlot)
#define TWAIN_DEVICE_EVENT_DEFAULTED
#endif

TWAIN_EVENT(Notification1003, 1003, 4)
TWAIN_EVENT(Notification1000, 1000, 1)
TWAIN_EVENT(Notification1021, 1021, 5)
TWAIN_EVENT(Notification1001, 1001, 2)
TWAIN_EVENT(Notification1002, 1002, 0)
TWAIN_EVENT(Notification1010, 1010, 3)
TWAIN_EVENT(Notification1035, 1035, 6)
TWAIN_EVENT(Notification1034, 1034, 7)
TWAIN_EVENT(Notification1031, 1031, 8)
TWAIN_EVENT(Notification1033, 1033, 9)
TWAIN_EVENT(Notification1032, 1032, 10)
TWAIN_EVENT(Notification1015, 1015, 11)
TWAIN_EVENT(Notification1005, 1005, 14)
TWAIN_EVENT(Notification1006, 1006, 12)
TWAIN_EVENT(Notification1004, 1004, 13)
TWAIN_EVENT(Notification1036, 1036, 15)
TWAIN_EVENT(Notification1013, 1013, 34)
TWAIN_EVENT(Notification1011, 1011, 33)
TWAIN_EVENT(Notification1012, 1012, 32)
TWAIN_EVENT(Notification1009, 1009, 17)
// No notification code raises this one: its callback is kept but never called.
TWAIN_EVENT(ReservedNotification, 0, 16)
TWAIN_EVENT(Notification1022, 1022, 31)
TWAIN_EVENT(Notification1023, 1023, 18)
TWAIN_DEVICE_EVENT(DeviceEvent, 1100, 35)
TWAIN_EVENT(Notification1051, 1051, 19)
TWAIN_EVENT(Notification1052, 1052, 20)
TWAIN_EVENT(Notification1053, 1053, 21)
TWAIN_EVENT(Notification1054, 1054, 22)
TWAIN_EVENT(Notification1105, 1105, 23)
TWAIN_EVENT(Notification1106, 1106, 24)
TWAIN_EVENT(Notification1107, 1107, 25)
TWAIN_EVENT(Notification1110, 1110, 26)
TWAIN_EVENT(Notification1112, 1112, 27)
TWAIN_EVENT(Notification1113, 1113, 28)
TWAIN_EVENT(Notification1120, 1120, 29)
TWAIN_EVENT(Notification1121, 1121, 30)

#ifdef TWAIN_DEVICE_EVENT_DEFAULTED
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_DEVICE_EVENT_DEFAULTED
#endif
