#pragma once
// The run's log: every message of the generator goes to standard output and,
// when a log file was named, to the log file as well.

#include "foundation/log_file.h"
#include "foundation/string.h"

namespace QOR {

// No path until the command line names one: every write does nothing.
extern CLogFile g_Log;

// Writes text verbatim to the log, then to standard output, with a line end on
// standard output when newline is not 0. A log write that fails throws.
void LogLine(const String& text, int newline);
// An empty line in the log and on standard output.
void LogEmptyLine();

}  // namespace QOR
