/*
 * Turns a quantiser message code into an exception text and fills the sample clamping table.
 * ThrowQuantizerError gets its format from QuantizerMessage, fills in the parameter and hands the
 * finished text to ThrowTextException.
 */
#include "raster/quantize/quantizer_support.h"

#include <cstdio>
#include <cstring>

#include "foundation/text_exception.h"

namespace QOR {

const char* QuantizerMessage(int code) {
    switch (code) {
        case kQuantizerNotImplemented: return "Not implemented yet";
        case kQuantizerNotCompiled: return "Requested feature was omitted at compile time";
        case kQuantizerTooManyComponents: return "Cannot quantize more than %d color components";
        case kQuantizerTooFewColors: return "Cannot quantize to fewer than %d colors";
        case kQuantizerTooManyColors: return "Cannot quantize to more than %d colors";
        default: return "Bogus message code %d";
    }
}

void ThrowQuantizerError(const char* prefix, int code, int param) {
    const char* format = QuantizerMessage(code);
    // An unknown code is recognised by its fallback format, whose %d must show the code itself and
    // not the caller's param.
    if (strcmp(format, "Bogus message code %d") == 0) param = code;
    char message[256];
    snprintf(message, sizeof(message), format, param);
    char text[1024];
    snprintf(text, sizeof(text), "%s%s\n", prefix, message);
    ThrowTextException(code, text);
}

const BYTE* BuildRangeLimitTable(BYTE (&table)[1408]) {
    // Entry 0 sits 256 bytes in, so negative indexes down to -256 stay inside the table.
    BYTE* zero = table + 256;
    memset(table, 0, 256);
    for (int i = 0; i < 256; ++i) zero[i] = static_cast<BYTE>(i);
    memset(zero + 256, 255, 384);
    memset(zero + 640, 0, 384);
    for (int i = 0; i < 128; ++i) zero[1024 + i] = static_cast<BYTE>(i);
    return zero;
}

}  // namespace QOR
