#pragma once
// The calling thread's last system error, and the system's text for an error code.
//
// The library reads "the last error" after a failed system call. On Linux that is
// errno, which is per thread like the value it stands for.

#include <string>

namespace QOR::Platform {

// The calling thread's last error code (errno); 0 when none is set.
int GetLastSystemError();
// Sets the calling thread's last error code.
void SetLastSystemError(int error);
// The system's description of an error code, without a line break;
// an empty text when the system has none (error 0 or unknown codes).
std::string SystemErrorText(int error);

}  // namespace QOR::Platform
