#pragma once
// The exports of our TWAIN library DTWAIN32.DLL, built over SANE: every scanner
// SANE sees is a source. The binding (twain/dtwain_binding.h) resolves these
// names at run time; nothing links them directly.
//
// Conventions:
// - BOOL results: 1 success, 0 failure; after a failure DTWAIN_GetLastError gives
//   the error number (one of DTWAIN_ERR_*) of the calling thread's last failure
//   and DTWAIN_GetErrorString its text.
// - The library's state is one for the process and takes no lock of its own: the
//   program makes one call at a time (the binding, twain/dtwain_binding.h, makes
//   every call take turns). Each DTWAIN_SysInitialize that returns a handle counts
//   one user until its DTWAIN_SysDestroy; SANE starts with the first user and
//   ends, with the session, the sources and the arrays, with the last.
// - Handles are pointers (sources, arrays); images are packed DIBs (header,
//   palette, bottom-up rows padded to 4 bytes) in moveable global memory of the
//   loading program, whose handles fit in 32 bits. The receiver frees them.
// - Arrays: DTWAIN_ArrayCreate(type, size). Elements are passed by address:
//   LONG for type 2, double for 3, a zero-terminated text for 6 (at most
//   DTWAIN_MAXSTRING characters are kept; a reader's buffer of
//   DTWAIN_MAXSTRING + 1 bytes always suffices), DTWAIN_FRAME for 7, and a
//   DTWAIN_ARRAY for 8 (acquisitions: one array of DIB handles per acquisition).
// - An output array (DTWAIN_ARRAY*) that already names a live array of the
//   right type is emptied and filled; otherwise a new array is stored there.
//   The library frees every array it still holds at DTWAIN_SysDestroy.
// - Capabilities are TWAIN's numbers; 0x8000 + n are the SANE options of the
//   device that no standard capability covers (n is the option's index).

#include <cstdint>

extern "C" {

typedef int32_t LONG;
typedef int32_t BOOL;
typedef void* DTWAIN_SOURCE;
typedef void* DTWAIN_ARRAY;
typedef void* DTWAIN_HANDLE;
typedef void* DTWAIN_HGLOBAL;
typedef void* DTWAIN_HWND;
// Notification procedure: (notification code, second value, user value).
typedef LONG (*DTWAIN_CALLBACK_PROC)(intptr_t code, intptr_t value, intptr_t userData);

struct DTWAIN_FRAME {
    double left, top, right, bottom;
};

enum : LONG {
    DTWAIN_MAXSTRING = 255,
    // Array types.
    DTWAIN_ARRAYLONG = 2,
    DTWAIN_ARRAYFLOAT = 3,
    DTWAIN_ARRAYSTRING = 6,
    DTWAIN_ARRAYFRAME = 7,
    DTWAIN_ARRAYOFARRAYS = 8,
    // Modes.
    DTWAIN_MODAL = 0,
    DTWAIN_MODELESS = 1,
    // Capability get and set types.
    DTWAIN_CAPGET = 1,         // every value the source offers
    DTWAIN_CAPGETCURRENT = 2,
    DTWAIN_CAPGETDEFAULT = 3,  // the value when the source was opened
    DTWAIN_CAPSET = 1,
    DTWAIN_CAPRESET = 2,
    DTWAIN_AREASET = 6,
    DTWAIN_AREARESET = 7,
    // Capability operations and containers.
    DTWAIN_CO_GET = 0x1,
    DTWAIN_CO_SET = 0x2,
    DTWAIN_CO_GETDEFAULT = 0x4,
    DTWAIN_CO_GETCURRENT = 0x8,
    DTWAIN_CO_RESET = 0x10,
    DTWAIN_CONTARRAY = 3,
    DTWAIN_CONTENUMERATION = 4,
    DTWAIN_CONTONEVALUE = 5,
    DTWAIN_CONTRANGE = 6,
    // Pixel types, units, paper sizes, file types.
    DTWAIN_PT_DEFAULT = -1,
    DTWAIN_PT_BW = 0,
    DTWAIN_PT_GRAY = 1,
    DTWAIN_PT_RGB = 2,
    DTWAIN_INCHES = 0,
    DTWAIN_CENTIMETERS = 1,
    DTWAIN_PIXELS = 5,
    DTWAIN_FS_NONE = 0,
    DTWAIN_FS_A4 = 1,
    DTWAIN_FS_USLETTER = 3,
    DTWAIN_FF_BMP = 2,         // the source's own BMP (source mode)
    DTWAIN_BMP = 100,          // BMP written by the library
    DTWAIN_USESOURCEMODE = 0x20,
    DTWAIN_ACQUIREALL = -1,
    // Notifications (codes of the procedure and acquire status values).
    DTWAIN_TN_ACQUIREDONE = 1000,
    DTWAIN_TN_ACQUIREFAILED = 1001,
    DTWAIN_TN_ACQUIRECANCELLED = 1002,
    DTWAIN_TN_ACQUIRESTARTED = 1003,
    DTWAIN_TN_PAGECONTINUE = 1004,
    DTWAIN_TN_PAGEFAILED = 1005,
    DTWAIN_TN_PAGECANCELLED = 1006,
    DTWAIN_TN_TRANSFERREADY = 1009,  // a procedure result of 0 skips the page
    DTWAIN_TN_TRANSFERDONE = 1010,   // DTWAIN_GetCurrentAcquiredImage gives the page
    DTWAIN_TN_FILESAVEOK = 1031,
    DTWAIN_TN_FILESAVEERROR = 1032,
    DTWAIN_TN_NOPAGESFOUND = 1036,   // the feeder was empty
    DTWAIN_TN_DEVICEEVENT = 1100,
    // Error numbers.
    DTWAIN_NO_ERROR = 0,
    DTWAIN_ERR_NOT_INITIALIZED = -1000,
    DTWAIN_ERR_NO_SESSION = -1001,
    DTWAIN_ERR_BAD_SOURCE = -1002,
    DTWAIN_ERR_SOURCE_NOT_FOUND = -1003,
    DTWAIN_ERR_BAD_ARRAY = -1004,
    DTWAIN_ERR_INDEX_BOUNDS = -1005,
    DTWAIN_ERR_CAP_NOT_SUPPORTED = -1006,
    DTWAIN_ERR_BAD_VALUE = -1007,
    DTWAIN_ERR_FILE_WRITE = -1008,
    DTWAIN_ERR_OUT_OF_MEMORY = -1009,
    DTWAIN_ERR_FILE_TYPE = -1010,
    DTWAIN_ERR_NOT_SUPPORTED = -1011,
    DTWAIN_ERR_BAD_ARGUMENT = -1012,
    DTWAIN_ERR_ACQUIRING = -1013,
    DTWAIN_ERR_MAX_ACQUISITIONS = -1014,
    DTWAIN_ERR_NO_IMAGE = -1015,
    DTWAIN_ERR_BAD_IMAGE = -1016,
    DTWAIN_ERR_TIMEOUT = -1017,
    DTWAIN_ERR_SANE_BASE = -2000,  // minus SANE's status number
};

// TWAIN capability numbers the library serves.
enum : LONG {
    DTWAIN_CV_CAPXFERCOUNT = 0x0001,
    DTWAIN_CV_ICAPCOMPRESSION = 0x0100,
    DTWAIN_CV_ICAPPIXELTYPE = 0x0101,
    DTWAIN_CV_ICAPUNITS = 0x0102,
    DTWAIN_CV_ICAPXFERMECH = 0x0103,
    DTWAIN_CV_CAPAUTHOR = 0x1000,
    DTWAIN_CV_CAPFEEDERENABLED = 0x1002,
    DTWAIN_CV_CAPFEEDERLOADED = 0x1003,
    DTWAIN_CV_CAPSUPPORTEDCAPS = 0x1005,
    DTWAIN_CV_CAPEXTENDEDCAPS = 0x1006,
    DTWAIN_CV_CAPINDICATORS = 0x100B,
    DTWAIN_CV_CAPUICONTROLLABLE = 0x100E,
    DTWAIN_CV_CAPDEVICEONLINE = 0x100F,
    DTWAIN_CV_CAPDUPLEX = 0x1012,
    DTWAIN_CV_CAPDUPLEXENABLED = 0x1013,
    DTWAIN_CV_CAPCUSTOMDSDATA = 0x1015,
    DTWAIN_CV_CAPJOBCONTROL = 0x1017,
    DTWAIN_CV_ICAPBRIGHTNESS = 0x1101,
    DTWAIN_CV_ICAPCONTRAST = 0x1103,
    DTWAIN_CV_ICAPIMAGEFILEFORMAT = 0x110C,
    DTWAIN_CV_ICAPORIENTATION = 0x1110,
    DTWAIN_CV_ICAPPHYSICALWIDTH = 0x1111,
    DTWAIN_CV_ICAPPHYSICALHEIGHT = 0x1112,
    DTWAIN_CV_ICAPFRAMES = 0x1114,
    DTWAIN_CV_ICAPXRESOLUTION = 0x1118,
    DTWAIN_CV_ICAPYRESOLUTION = 0x1119,
    DTWAIN_CV_ICAPSUPPORTEDSIZES = 0x1122,
    DTWAIN_CV_ICAPBITDEPTH = 0x112B,
    DTWAIN_CV_CAPCUSTOMBASE = 0x8000,
};

#define DTWAIN_FUNCTION(result, name, params) result DTWAIN_##name params;
#include "twain/dtwain_library/dtwain_functions.h"
#undef DTWAIN_FUNCTION

}  // extern "C"
