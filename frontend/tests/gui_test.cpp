// The real dialog window under a virtual X server, driven with xdotool: fields
// filled, "Create Gallery" pressed, message boxes read by their captions. A stub
// terminal and a stub generator stand in for the programs the batch file starts.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frontend/batch_file.h"
#include "frontend/gallery_form.h"
#include "frontend/tests/test_support.h"
#include "platform/process.h"

using namespace QOR;
using namespace QOR::Test;
namespace fs = std::filesystem;

namespace {

const char* const kMainCaption = "^Tindravel Thumbnail Gallery Creator$";
const char* const kInfoCaption = "^Tindravel$";
const char* const kErrorCaption = "^Error$";

// A point in window coordinates.
struct CPoint {
    int x, y;
};
// Control centres in window coordinates. The controls start where the label
// column ends (x 136 to 174, after the widest label), so the points lie inside
// them wherever that is.
constexpr CPoint kSourcePath{250, 42};
constexpr CPoint kDstFolder{250, 66};
constexpr CPoint kFileMask{250, 90};
constexpr CPoint kMaxThumbSize{176, 138};
constexpr CPoint kMaxPicSize{176, 162};
constexpr CPoint kReencode{200, 192};
constexpr CPoint kGo{313, 228};
// The track bar's value, right of it in the column of the "..." buttons.
constexpr int kQualityValueX = 366;
constexpr int kQualityValueY = 104;
constexpr int kQualityValueW = 36;
constexpr int kQualityValueH = 22;

class GuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"Xvfb", "xdotool", "import", "identify", "convert"}) {
            if (Platform::FindProgramInPath(tool).empty()) {
                skipReason_ = std::string(tool) + " is not installed";
                return;
            }
        }
        // Xvfb picks a free display itself and writes its number to the descriptor
        // once it accepts clients. Without -noreset the server starts afresh each
        // time its last client leaves and drops every connection still being set
        // up: a dialog connecting just as an xdotool call ends found no display.
        // Two servers starting at once may both try the same number; the one that
        // loses ends without a number and is started again.
        std::string number;
        for (int attempt = 0; attempt < 5 && number.empty(); ++attempt) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) return;
            delete xvfb_;
            xvfb_ = new CBackgroundProcess;
            bool started = xvfb_->Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0",
                                         "800x600x24", "-nolisten", "tcp"},
                                        {}, fds[1], true);
            close(fds[1]);
            char c;
            while (started && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
            close(fds[0]);
        }
        if (number.empty()) {
            skipReason_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + number;
    }

    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_FALSE(display_.empty());
        fs::copy_file(fs::path(TINDRAVEL_BINARY_DIR) / "bin" / "tindravel-gui", folder_.Path() / "tindravel-gui");
        WriteStubGenerator(folder_.Path(), argvFile_);
    }

    // The stub terminal records its arguments and runs the command it was given,
    // as a terminal window would; once the command has ended it leaves
    // terminalDone_, so that a test knows when the batch has run.
    void UseStubTerminal() {
        WriteExecutable(bin_.Path() / "x-terminal-emulator",
                        "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > " + QuoteForShell(terminalFile_.string()) +
                            "\nshift\n\"$@\" </dev/null\n: > " + QuoteForShell(terminalDone_.string()) + "\n");
    }

    // The arguments the stub generator got from the batch the stub terminal ran;
    // {"<no run>"} when the batch ended without running it.
    std::vector<std::string> BatchArguments() {
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(terminalDone_); }, [] { return true; }))
            << "the batch did not end";
        return WaitForStubArguments(argvFile_, 0);
    }

    void StartDialog() {
        std::string path = bin_.Path().string() + ":" + getenv("PATH");
        ASSERT_TRUE(gui_.Start({(folder_.Path() / "tindravel-gui").string()}, {{"DISPLAY", display_}, {"PATH", path}}));
        window_ = WaitForWindow(kMainCaption);
        ASSERT_FALSE(window_.empty()) << "the dialog window did not appear";
    }

    CRunResult Xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return RunToEnd(arguments, {{"DISPLAY", display_}});
    }

    // Id of the first visible window whose caption matches; "" when there is none.
    std::string FindWindow(const char* caption) {
        std::string output = Xdotool({"search", "--onlyvisible", "--name", caption}).output;
        return output.substr(0, output.find('\n'));
    }

    // Id of the first window whose caption matches, once one shows; "" when the
    // dialog ends first. However slow the machine, a dialog that runs shows it.
    std::string WaitForWindow(const char* caption) {
        std::string id;
        WaitUntil([&] { return !(id = FindWindow(caption)).empty(); }, [&] { return gui_.Running(); });
        return id;
    }

    bool WindowGone(const char* caption) { return FindWindow(caption).empty(); }

    void Click(const std::string& window, CPoint point) {
        Xdotool({"mousemove", "--sync", "--window", window, std::to_string(point.x), std::to_string(point.y),
                 "click", "1"});
    }

    // Replaces the text of the field at point.
    void Fill(CPoint point, const std::string& text) {
        Click(window_, point);
        Xdotool({"key", "ctrl+a", "BackSpace"});
        if (!text.empty()) Xdotool({"type", "--delay", "2", text});
    }

    // Presses Enter in a message box and waits until it is gone.
    void Confirm(const std::string& box, const char* caption) {
        Xdotool({"mousemove", "--sync", "--window", box, "5", "5"});
        Xdotool({"key", "Return"});
        EXPECT_TRUE(WaitUntil([&] { return WindowGone(caption); }, [&] { return gui_.Running(); }));
    }

    // Keeps a picture of the screen in the build folder and checks that it shows
    // more than an empty screen.
    void Screenshot(const std::string& name) {
        fs::path file = fs::path(TINDRAVEL_BINARY_DIR) / "frontend" / name;
        fs::remove(file);
        EXPECT_EQ(RunToEnd({"import", "-window", "root", file.string()}, {{"DISPLAY", display_}}).exitCode, 0);
        CRunResult info = RunToEnd({"identify", "-format", "%w %h %k", file.string()});
        int w = 0, h = 0, colours = 0;
        sscanf(info.output.c_str(), "%d %d %d", &w, &h, &colours);
        EXPECT_EQ(w, 800) << info.output;
        EXPECT_EQ(h, 600) << info.output;
        EXPECT_GT(colours, 16) << info.output;
    }

    // The grey levels of the track bar's value as the window shows it.
    std::string QualityValuePixels() {
        fs::path file = bin_.Path() / "window.png";
        EXPECT_EQ(RunToEnd({"import", "-window", window_, file.string()}, {{"DISPLAY", display_}}).exitCode, 0);
        std::string crop = std::to_string(kQualityValueW) + "x" + std::to_string(kQualityValueH) + "+" +
                           std::to_string(kQualityValueX) + "+" + std::to_string(kQualityValueY);
        return RunToEnd({"convert", file.string(), "-crop", crop, "+repage", "-depth", "8", "gray:-"}).output;
    }

    static std::string skipReason_;
    static std::string display_;
    static CBackgroundProcess* xvfb_;

    TempFolder folder_{"program folder"};
    TempFolder bin_;
    fs::path argvFile_ = folder_.Path() / "argv.bin";
    fs::path terminalFile_ = bin_.Path() / "terminal.bin";
    fs::path terminalDone_ = bin_.Path() / "terminal.done";
    CBackgroundProcess gui_;
    std::string window_;
};

std::string GuiTest::skipReason_;
std::string GuiTest::display_;
CBackgroundProcess* GuiTest::xvfb_ = nullptr;

}  // namespace

TEST_F(GuiTest, CreatesTheBatchAndStartsIt) {
    UseStubTerminal();
    StartDialog();
    std::string geometry = Xdotool({"getwindowgeometry", "--shell", window_}).output;
    EXPECT_NE(geometry.find("WIDTH=402\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=253\n"), std::string::npos) << geometry;

    TempFolder pictures("my pics");
    std::string source = (pictures.Path() / "it's $(touch MARK) `touch MARK`; 100%").string();
    fs::create_directory(source);
    Fill(kSourcePath, source);
    Fill(kDstFolder, "/srv/gallery's/");
    Fill(kFileMask, "*.jpg;*.png");
    // From the mask field Tab reaches the quality track bar: five steps up.
    Xdotool({"key", "Tab", "Right", "Right", "Right", "Right", "Right"});
    Fill(kMaxThumbSize, "120");
    Fill(kMaxPicSize, "800");
    Click(window_, kReencode);
    Click(window_, kGo);

    std::string box = WaitForWindow(kInfoCaption);
    ASSERT_FALSE(box.empty()) << "no information box";
    Screenshot("tindravel-gui.png");
    Confirm(box, kInfoCaption);

    std::string batch = folder_.Folder() + "CreateGallery.sh";
    std::string log = folder_.Folder() + "TindravelLog.txt";
    EXPECT_EQ(BatchArguments(),
              (std::vector<std::string>{"-e", "-l", log, "-o", "/srv/gallery's/", "-i", source + "/*.jpg;*.png", "-r",
                                        "80", "-q", "80", "-v", "120", "-u", "800", "-t", "1"}));
    EXPECT_EQ(SplitArguments(ReadFile(terminalFile_)), (std::vector<std::string>{"-e", "/bin/sh", batch}));
    std::string text = ReadFile(batch);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1).find(QuoteForShell(folder_.Folder() + "tindravel") + " -e -l "), 0u)
        << text;
    EXPECT_EQ(text.substr(text.find('\n') + 1), "printf 'Press Enter to continue . . . '; read _\n");
    EXPECT_FALSE(fs::exists(folder_.Path() / "MARK"));
    EXPECT_FALSE(WindowGone(kMainCaption)) << "the dialog stays open";
}

TEST_F(GuiTest, ServerKeepsItsStateWhenItsLastClientLeaves) {
    // A server that starts afresh puts the pointer back in the middle of the screen.
    Xdotool({"mousemove", "--sync", "10", "20"});
    EXPECT_EQ(Xdotool({"getmouselocation", "--shell"}).output.substr(0, 10), "X=10\nY=20\n");
}

TEST_F(GuiTest, QualityValueFollowsTheTrackBar) {
    StartDialog();
    std::string shown75 = QualityValuePixels();
    ASSERT_EQ(shown75.size(), static_cast<size_t>(kQualityValueW * kQualityValueH));
    auto dark = [](char grey) { return static_cast<unsigned char>(grey) < 100; };
    EXPECT_GT(std::count_if(shown75.begin(), shown75.end(), dark), 10) << "no dark text beside the track bar";
    Fill(kFileMask, "*.*");
    Xdotool({"key", "Tab", "Right", "Right", "Right", "Right", "Right"});
    // The keys reach the dialog in order but at its pace: the window is read until
    // it shows their effect.
    EXPECT_TRUE(WaitUntil([&] { return QualityValuePixels() != shown75; }, [&] { return gui_.Running(); }))
        << "the value did not change with the track bar";
    Screenshot("tindravel-gui-window.png");
    Xdotool({"key", "Left", "Left", "Left", "Left", "Left"});
    EXPECT_TRUE(WaitUntil([&] { return QualityValuePixels() == shown75; }, [&] { return gui_.Running(); }))
        << "the value did not come back with the track bar";
}

TEST_F(GuiTest, MissingSourceFolderShowsTheMessageAndWritesNothing) {
    UseStubTerminal();
    StartDialog();
    Click(window_, kGo);
    std::string box = WaitForWindow(kErrorCaption);
    ASSERT_FALSE(box.empty()) << "no error box";
    Screenshot("tindravel-gui-error.png");
    Confirm(box, kErrorCaption);
    EXPECT_TRUE(WindowGone(kInfoCaption));
    // A folder that is not there is refused the same way.
    Fill(kSourcePath, (folder_.Path() / "missing").string());
    Click(window_, kGo);
    box = WaitForWindow(kErrorCaption);
    ASSERT_FALSE(box.empty()) << "no error box for a missing folder";
    Confirm(box, kErrorCaption);
    EXPECT_TRUE(WindowGone(kInfoCaption));
    EXPECT_FALSE(fs::exists(folder_.Path() / "CreateGallery.sh"));
    EXPECT_FALSE(fs::exists(terminalFile_));
}

TEST_F(GuiTest, FailedStartShowsAnErrorAndNoInformation) {
    WriteExecutable(bin_.Path() / "x-terminal-emulator", "#!/nonexistent/terminal\n");
    StartDialog();
    Fill(kSourcePath, folder_.Path().string());
    Click(window_, kGo);
    std::string box = WaitForWindow(kErrorCaption);
    ASSERT_FALSE(box.empty()) << "no error box";
    Confirm(box, kErrorCaption);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(WindowGone(kInfoCaption));
    EXPECT_TRUE(fs::exists(folder_.Path() / "CreateGallery.sh"));
    EXPECT_FALSE(fs::exists(argvFile_));
}

// The dialog checks a folder as the generator reads it: one whose name holds a
// backslash is taken as written. A size the generator's command line would refuse is
// refused in the dialog, in words, and nothing is written; a run that starts never
// leaves the earlier run's log to be read as its own.
TEST_F(GuiTest, ChecksFoldersAndSizesAsTheGeneratorTakesThem) {
    UseStubTerminal();
    const fs::path log = folder_.Path() / "TindravelLog.txt";
    const std::string earlier = "Gallery created in '/srv/old/'.\r\n";
    WriteFile(log, earlier);
    TempFolder pictures("my pics");
    const std::string source = (pictures.Path() / "bs\\dir").string();
    fs::create_directory(source);
    StartDialog();
    Fill(kSourcePath, source);
    Fill(kMaxThumbSize, "99999999999");
    Click(window_, kGo);
    // The error box, or (the fault) the information box of a started run.
    std::string box;
    WaitUntil([&] { return !(box = FindWindow(kErrorCaption)).empty() || !WindowGone(kInfoCaption); },
              [&] { return gui_.Running(); });
    ASSERT_FALSE(box.empty()) << "no error box for a size the generator refuses";
    Confirm(box, kErrorCaption);
    EXPECT_TRUE(WindowGone(kInfoCaption));
    EXPECT_FALSE(fs::exists(folder_.Path() / "CreateGallery.sh"));
    EXPECT_EQ(ReadFile(log), earlier);

    Fill(kMaxThumbSize, "120");
    Click(window_, kGo);
    box = WaitForWindow(kInfoCaption);
    ASSERT_FALSE(box.empty()) << "no information box for a folder named with a backslash";
    Confirm(box, kInfoCaption);
    const std::vector<std::string> arguments = BatchArguments();
    ASSERT_EQ(arguments.size(), 16u);
    EXPECT_EQ(arguments[5], source + "/*.*");
    EXPECT_EQ(arguments[11], "120");
    EXPECT_EQ(ReadFile(log), kLogStartNote);
}
