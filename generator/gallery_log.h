#pragma once
// The run's log: every message of the generator goes to standard output and,
// when a log file was named, to the log file as well.

#include <string>

#include "foundation/log_file.h"
#include "foundation/string.h"

namespace QOR {

// No path until the command line names one: every write does nothing.
extern CLogFile g_Log;

// Writes text to the log, then to standard output, with a line end on standard
// output when newline is not 0. Line ends that end the text (some messages of the
// libraries carry one) are left out, so a message never adds an empty line. A log
// write that fails throws, and the log is not written again (LogFailed).
void LogLine(const String& text, int newline);
// Whether a write of the log failed: the run's failure.
bool LogFailed();
// text without the line ends (CR, LF) at its end.
std::string WithoutLineEnds(std::string text);
// A name (a file's path) for one line of the transcript: its line ends (LF, CR)
// written as the escapes \n and \r, so a name holding one never splits its line.
std::string OnOneLine(const std::string& name);
// An empty line in the log and on standard output.
void LogEmptyLine();

}  // namespace QOR
