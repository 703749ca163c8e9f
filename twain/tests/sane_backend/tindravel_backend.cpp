// A SANE backend of the TWAIN tests, loaded by SANE's dll backend from the folder
// on LD_LIBRARY_PATH like any other backend: one 16 x 16 grey device,
// "tindravel:slow", whose bytes k of a page are k, shown only to a process whose
// environment has TINDRAVEL_SLOW_SCANNER. It offers non-blocking reads
// with a select descriptor (a timer that is readable when the next chunk is due)
// and three options that make it a poor device:
//   pause        milliseconds between two chunks of 32 bytes;
//   stall-after  bytes after which it sends nothing more (-1: it never stalls);
//   bad-length   1: a read reports one byte more than the buffer holds, 2: -1 bytes.
// In blocking mode a stalled device blocks its reader, as a hung scanner would.

#include <poll.h>
#include <sane/sane.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr SANE_Int kWidth = 16, kLines = 16, kBytes = kWidth * kLines, kChunk = 32;

enum { kOptionCount, kOptionPause, kOptionStallAfter, kOptionBadLength, kOptions };

const SANE_Range kPauseRange{0, 10000, 1};
const SANE_Range kStallRange{-1, kBytes, 1};
const SANE_Range kBadLengthRange{0, 2, 1};
const SANE_Range* const kRanges[kOptions] = {nullptr, &kPauseRange, &kStallRange, &kBadLengthRange};

const SANE_Option_Descriptor kDescriptors[kOptions] = {
    {"", "Number of options", "", SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word), SANE_CAP_SOFT_DETECT,
     SANE_CONSTRAINT_NONE, {.range = nullptr}},
    {"pause", "Pause", "Milliseconds between two chunks", SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word),
     SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_RANGE,
     {.range = &kPauseRange}},
    {"stall-after", "Stall after", "Bytes sent before the device stops sending (-1: never)", SANE_TYPE_INT,
     SANE_UNIT_NONE, sizeof(SANE_Word), SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_RANGE,
     {.range = &kStallRange}},
    {"bad-length", "Bad length", "Reads report a length outside the buffer", SANE_TYPE_INT, SANE_UNIT_NONE,
     sizeof(SANE_Word), SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_RANGE,
     {.range = &kBadLengthRange}},
};

struct Device {
    SANE_Int pauseMs = 0;
    SANE_Int stallAfter = -1;
    SANE_Int badLength = 0;
    bool open = false, scanning = false, nonBlocking = false;
    SANE_Int sent = 0;
    int timer = -1;  // readable when the next chunk is due
};
Device g_device;

const SANE_Device kSaneDevice{"slow", "Tindravel", "slow test device", "virtual device"};
const SANE_Device* kDeviceList[] = {&kSaneDevice, nullptr};

// The next chunk is due after milliseconds (0: now); a negative value: never.
void Schedule(int milliseconds) {
    itimerspec due{};
    if (milliseconds >= 0) {
        due.it_value.tv_sec = milliseconds / 1000;
        due.it_value.tv_nsec = milliseconds % 1000 * 1000000L + 1;  // a zero time would disarm it
    }
    timerfd_settime(g_device.timer, 0, &due, nullptr);
}

bool Stalled() { return g_device.stallAfter >= 0 && g_device.sent >= g_device.stallAfter; }

}  // namespace

extern "C" {

SANE_Status sane_tindravel_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version != nullptr) *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_tindravel_exit() {}

SANE_Status sane_tindravel_get_devices(const SANE_Device*** list, SANE_Bool) {
    static const SANE_Device* none[] = {nullptr};
    *list = getenv("TINDRAVEL_SLOW_SCANNER") != nullptr ? kDeviceList : none;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_tindravel_open(SANE_String_Const name, SANE_Handle* handle) {
    if (getenv("TINDRAVEL_SLOW_SCANNER") == nullptr ||
        (name != nullptr && name[0] != '\0' && std::strcmp(name, kSaneDevice.name) != 0))
        return SANE_STATUS_INVAL;
    if (g_device.open) return SANE_STATUS_DEVICE_BUSY;
    g_device = Device{};
    g_device.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (g_device.timer < 0) return SANE_STATUS_NO_MEM;
    g_device.open = true;
    *handle = &g_device;
    return SANE_STATUS_GOOD;
}

void sane_tindravel_close(SANE_Handle) {
    if (g_device.timer >= 0) close(g_device.timer);
    g_device = Device{};
}

const SANE_Option_Descriptor* sane_tindravel_get_option_descriptor(SANE_Handle, SANE_Int option) {
    return option >= 0 && option < kOptions ? &kDescriptors[option] : nullptr;
}

SANE_Status sane_tindravel_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void* value,
                                          SANE_Int* info) {
    if (info != nullptr) *info = 0;
    if (option < 0 || option >= kOptions || value == nullptr) return SANE_STATUS_INVAL;
    SANE_Int* const fields[kOptions] = {nullptr, &g_device.pauseMs, &g_device.stallAfter, &g_device.badLength};
    SANE_Int* field = fields[option];
    SANE_Word* word = static_cast<SANE_Word*>(value);
    if (action == SANE_ACTION_GET_VALUE) {
        *word = option == kOptionCount ? kOptions : *field;
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || option == kOptionCount) return SANE_STATUS_INVAL;
    if (g_device.scanning) return SANE_STATUS_DEVICE_BUSY;
    *field = std::clamp(*word, kRanges[option]->min, kRanges[option]->max);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_tindravel_get_parameters(SANE_Handle, SANE_Parameters* parameters) {
    *parameters = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, kWidth, kWidth, kLines, 8};
    return SANE_STATUS_GOOD;
}

SANE_Status sane_tindravel_start(SANE_Handle) {
    if (g_device.scanning) return SANE_STATUS_DEVICE_BUSY;
    g_device.scanning = true;
    g_device.nonBlocking = false;
    g_device.sent = 0;
    Schedule(Stalled() ? -1 : 0);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_tindravel_read(SANE_Handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    *length = 0;
    if (!g_device.scanning) return SANE_STATUS_CANCELLED;
    if (g_device.sent == kBytes) {
        g_device.scanning = false;
        return SANE_STATUS_EOF;
    }
    uint64_t expirations = 0;
    while (read(g_device.timer, &expirations, sizeof expirations) != sizeof expirations) {
        if (g_device.nonBlocking) return SANE_STATUS_GOOD;  // nothing due yet
        pollfd due{g_device.timer, POLLIN, 0};
        poll(&due, 1, -1);
    }
    SANE_Int n = std::min({maxLength, kChunk, kBytes - g_device.sent});
    if (g_device.stallAfter >= 0) n = std::min(n, g_device.stallAfter - g_device.sent);
    for (SANE_Int i = 0; i < n; ++i) data[i] = static_cast<SANE_Byte>(g_device.sent + i);
    g_device.sent += n;
    *length = g_device.badLength == 1 ? maxLength + 1 : g_device.badLength == 2 ? -1 : n;
    Schedule(Stalled() ? -1 : g_device.pauseMs);
    return SANE_STATUS_GOOD;
}

void sane_tindravel_cancel(SANE_Handle) {
    g_device.scanning = false;
    if (g_device.timer >= 0) Schedule(-1);
}

SANE_Status sane_tindravel_set_io_mode(SANE_Handle, SANE_Bool nonBlocking) {
    if (!g_device.scanning) return SANE_STATUS_INVAL;
    g_device.nonBlocking = nonBlocking == SANE_TRUE;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_tindravel_get_select_fd(SANE_Handle, SANE_Int* fd) {
    if (!g_device.scanning) return SANE_STATUS_INVAL;
    *fd = g_device.timer;
    return SANE_STATUS_GOOD;
}

}  // extern "C"
