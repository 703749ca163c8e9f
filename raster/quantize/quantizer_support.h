#pragma once
// Pieces shared by the two colour quantisers: their error raising and the sample
// clamping table.

#include "platform/types.h"

namespace QOR {

// Message codes the quantisers raise (their numbering is the JPEG library's).
enum : int {
    kQuantizerNotImplemented = 52,   // "Not implemented yet"
    kQuantizerNotCompiled = 53,      // "Requested feature was omitted at compile time"
    kQuantizerTooManyComponents = 61,
    kQuantizerTooFewColors = 62,
    kQuantizerTooManyColors = 63,
};

// The message of a code, a printf format with at most one %d; codes without a
// message give "Bogus message code %d".
const char* QuantizerMessage(int code);

// Throws a CTextException with the code: prefix, the message formatted with param
// (at most 255 characters), then a line feed; the whole text at most 1,023.
[[noreturn]] void ThrowQuantizerError(const char* prefix, int code, int param);

// Clamping table of 1,408 bytes; the returned pointer is its entry 0 and may be
// indexed -256..1151: below 0 gives 0, 0..255 itself, 256..639 gives 255,
// 640..1023 gives 0 and 1024..1151 gives 0..127.
const BYTE* BuildRangeLimitTable(BYTE (&table)[1408]);

}  // namespace QOR
