// A small shared library carrying a file version record, for the tests of the
// version reading and of the installation check. Tests copy it and may rewrite
// the version in the copy.

#include "platform/file_version.h"

TINDRAVEL_FILE_VERSION(5, 0, 5, 6);

extern "C" int VersionedDll_Answer() { return 42; }
