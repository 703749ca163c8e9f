/*
 * Quotes values as single shell words and writes script text to disk, turning a failed write into
 * a CTextException.
 */
#include "frontend/batch_file.h"

#include <cerrno>

#include "foundation/text_exception.h"
#include "platform/file_replacement.h"
#include "platform/system_error.h"

namespace QOR {

std::string QuoteForShell(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        // Nothing can be escaped inside single quotes, so the quoting closes, adds \' and reopens:
        // it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error) {
    ThrowTextExceptionFormat("Cannot create file \"%s\". %s", path.c_str(),
                             Platform::SystemErrorText(error).c_str());
}

}  // namespace

void WriteBatchFile(const std::string& path, const std::string& text) {
    // errno is read at once, before another call can overwrite it.
    if (!Platform::WriteReplacingFile(path, {{text.data(), text.size()}})) ThrowCannotCreate(path, errno);
}

}  // namespace QOR
