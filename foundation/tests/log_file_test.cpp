#include "foundation/log_file.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "platform/tests/file_size_limit.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

const std::string kDashes(51, '-');

}  // namespace

TEST(LogFile, HeaderIsExact) {
    ScratchFolder dir;
    std::string path = dir.Write("run.log", "previous run\r\n");
    CLogFile log(path.c_str(), 0);
    EXPECT_EQ(log.IsEnabled(), 1);
    log.WriteHeader("Tindravel", "", 1);
    EXPECT_EQ(ScratchFolder::Read(path), kDashes + "\r\nTindravel\r\n" + kDashes + "\r\n\r\n");
    log.WriteHeader("Title", "Sub", 0);
    EXPECT_EQ(ScratchFolder::Read(path), kDashes + "\r\nTindravel\r\n" + kDashes + "\r\n\r\n" + kDashes +
                                             "\r\nTitle\r\nSub\r\n" + kDashes + "\r\n\r\n");
}

TEST(LogFile, WritesAreVerbatimAndCompleteOneLine) {
    ScratchFolder dir;
    std::string path = dir / "run.log";
    CLogFile log(path.c_str(), 0);
    log.Write("Check output folder '/out/100%s %d' ... ", 0);
    EXPECT_EQ(ScratchFolder::Read(path), "Check output folder '/out/100%s %d' ... ");
    log.Write(String("ok."), 1);
    log.WriteSeparator(10, '=');
    log.WriteSeparator(0, '=');
    log.WriteEmptyLine();
    log.Write("two\nlines\r\n", 0);
    EXPECT_EQ(ScratchFolder::Read(path), "Check output folder '/out/100%s %d' ... ok.\r\n==========\r\n" + kDashes +
                                             "\r\n\r\ntwo\r\nlines\r\n");
    log.Truncate();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ScratchFolder::Read(path), "");
}

TEST(LogFile, EmptyPathIsOff) {
    for (int swallow : {0, 1}) {
        CLogFile log("", swallow);
        EXPECT_EQ(log.IsEnabled(), 0);
        log.Write("text", 1);
        log.WriteHeader("Tindravel", "", 1);
        log.Truncate();
    }
    CLogFile byDefault;
    EXPECT_EQ(byDefault.IsEnabled(), 0);
    EXPECT_EQ(byDefault.GetSwallowErrors(), 1);
    byDefault.Write("text", 1);
}

TEST(LogFile, OpenFailuresAreSwallowedOrRaised) {
    ScratchFolder dir;
    std::string path = dir / "missing/run.log";
    CLogFile quiet(path.c_str(), 1);
    quiet.WriteHeader("Tindravel", "", 1);
    quiet.Write("lost", 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    CLogFile loud(path.c_str(), 0);
    for (int truncate : {0, 1}) {
        try {
            truncate ? loud.Truncate() : loud.Write("x", 1);
            FAIL() << "no exception";
        } catch (const CTextException& e) {
            EXPECT_EQ(std::string(e.GetText()), "Cannot open file '" + path + "'!");
        }
    }
}

// A line that does not reach the file whole (a full device, a file-size limit) is
// an error where errors are not swallowed, as an open that fails is.
TEST(LogFile, WriteFailuresAreSwallowedOrRaised) {
    ScratchFolder dir;
    const std::string limited = dir.Write("run.log", "0123456789");
    std::vector<std::string> paths = {limited};
    if (std::filesystem::exists("/dev/full")) paths.push_back("/dev/full");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        FileSizeLimit limit(12);
        CLogFile(path.c_str(), 1).Write("a line past the limit", 1);
        try {
            CLogFile(path.c_str(), 0).Write("a line past the limit", 1);
            FAIL() << "no exception";
        } catch (const CTextException& e) {
            const std::string reason = path == limited ? "File too large" : "No space left on device";
            EXPECT_EQ(std::string(e.GetText()), "Can't write to file '" + path + "'! " + reason);
        }
    }
}

TEST(LogFile, CopiesCarryPathAndFlag) {
    CLogFile a("/tmp/a.log", 0);
    CLogFile b;
    b.Assign(a);
    EXPECT_EQ(b.GetPath(), String("/tmp/a.log"));
    EXPECT_EQ(b.GetSwallowErrors(), 0);
    CLogFile c;
    c = CLogFile("/tmp/c.log", 1);
    EXPECT_EQ(c.GetPath(), String("/tmp/c.log"));
    CLogFile d(c);
    EXPECT_EQ(d.GetSwallowErrors(), 1);
}
