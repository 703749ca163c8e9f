// The one search of the run-time libraries (platform/dynamic_library.h): the
// folders it looks in, in their order, and what it never looks in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dynamic_library.h"

namespace P = QOR::Platform;

namespace {

using Folders = std::vector<std::string>;

}  // namespace

TEST(LibrarySearch, FoldersComeInTheirOrderAndNeverNameTheCurrentOne) {
    const struct {
        const char* ldLibraryPath;
        const char* runPath;
        Folders expected;
    } cases[] = {
        {nullptr, "", {"/opt/app/bin"}},
        // LD_LIBRARY_PATH before the run path, each in its own order.
        {"/a:/b", "/opt/app/lib/tindravel", {"/opt/app/bin", "/a", "/b", "/opt/app/lib/tindravel"}},
        // ';' separates as ':' does; a trailing '/' and repeated folders change nothing.
        {"/a;/b/", "/b:/c", {"/opt/app/bin", "/a", "/b", "/c"}},
        // Empty and relative entries name the current folder: left out.
        {":.:lib:./lib:../lib", "rel/lib::", {"/opt/app/bin"}},
        {"", "/c", {"/opt/app/bin", "/c"}},
        // $ORIGIN is the program's folder.
        {"$ORIGIN/../lib",
         "${ORIGIN}/plugins:$ORIGIN",
         {"/opt/app/bin", "/opt/app/bin/../lib", "/opt/app/bin/plugins"}},
        // Other loader tokens are not guessed at.
        {"/x/$LIB", "/y/$PLATFORM:/z", {"/opt/app/bin", "/z"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::LibrarySearchFolders("/opt/app/bin", c.ldLibraryPath, c.runPath), c.expected)
            << (c.ldLibraryPath != nullptr ? c.ldLibraryPath : "(unset)") << " | " << c.runPath;
    }
    // A program whose folder is not known starts with LD_LIBRARY_PATH.
    EXPECT_EQ(P::LibrarySearchFolders("", "/a", "/b"), (Folders{"/a", "/b"}));
}

// The test program is linked without a run path; its own folder comes first.
TEST(LibrarySearch, TheProgramsRunPathIsRead) {
    EXPECT_EQ(P::GetProgramRunPath(), "");
    EXPECT_EQ(P::FindLibrary("no-such-library-anywhere.DLL"), "");
    EXPECT_EQ(P::FindLibrary("/some/path/X.DLL"), "/some/path/X.DLL");
}
