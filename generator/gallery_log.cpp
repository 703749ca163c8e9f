#include "generator/gallery_log.h"

#include <cstdio>

namespace QOR {

void LogLine(const String& text, int newline) {
    g_Log.Write(text, newline);
    fputs(text.GetText(), stdout);
    if (newline) fputc('\n', stdout);
    fflush(stdout);
}

void LogEmptyLine() {
    g_Log.WriteEmptyLine();
    fputc('\n', stdout);
    fflush(stdout);
}

}  // namespace QOR
