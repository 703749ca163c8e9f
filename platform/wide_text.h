#pragma once
// Wide (UTF-16) text into the thread's narrow code page. The narrow code page
// here is UTF-8 for every thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace QOR::Platform {

// The narrow text of count UTF-16 code units; false (and an empty text) when the
// units are not valid UTF-16 (an unpaired surrogate).
bool WideCharToThreadCodePage(const char16_t* text, size_t count, std::string* out);
// Appends the UTF-8 bytes of the code point c (below 0x110000) to out.
void AppendUtf8(uint32_t c, std::string* out);

}  // namespace QOR::Platform
