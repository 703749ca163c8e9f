#pragma once
// Byte buffers to and from OLE byte arrays (a VARIANT of VT_ARRAY | VT_UI1).
// Failures answer false; nothing here raises.

#include "platform/ole_automation.h"

namespace QOR {

using Platform::SAFEARRAY;
using Platform::VARIANT;

// out becomes a new byte array holding a copy of count bytes (bounds 0 to count - 1);
// the variant owns it. False, with out empty, when the array cannot be made or
// count is negative.
bool BytesToVariant(const void* data, int count, VARIANT& out);
// Upper bound - lower bound + 1 of dimension 1; 0 for a null array.
int GetSafeArrayCount(SAFEARRAY* array);
// allocate != 0: *data = a new[] block of the array's count, *count = that count
// (the caller delete[]s *data, also after a failure). allocate == 0: copies into
// the caller's *data, whose size *count must equal the array's count.
bool SafeArrayToBytes(SAFEARRAY* array, void** data, int* count, int allocate);

}  // namespace QOR
