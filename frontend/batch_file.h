#pragma once
// The batch file of the dialog: a POSIX shell script that runs the generator.

#include <string>

namespace QOR {

// value enclosed in single quotes for the shell, every ' inside written as '\'':
// the shell reads it back as one word, byte for byte, whatever it holds.
std::string QuoteForShell(const std::string& value);

// Replaces the file at path with text (the batch file, and the note the log starts
// with). The text goes to a new file beside it that then takes the name, so a shell still reading the previous file keeps reading
// the previous text; a symbolic link keeps leading to its file, and a device or
// pipe is written in place. Throws CTextException when the file cannot be written;
// the previous file is then left as it was.
void WriteBatchFile(const std::string& path, const std::string& text);

}  // namespace QOR
