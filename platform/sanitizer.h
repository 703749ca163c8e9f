#pragma once
// Whether this build runs under the address sanitizer, for code that keeps memory
// of its own (pools, caps on the address space) and must leave it to the
// sanitizer's allocator to see.

namespace QOR::Platform {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace QOR::Platform
