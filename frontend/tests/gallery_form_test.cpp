/*
 * Checks how the form's values turn into a batch, without opening a window. Refusals and ordinary
 * batches are compared as plain text. For quoting, text comparison is not enough, so the remaining
 * tests let sh run the generated command against a stub generator and compare the arguments that
 * the stub recorded. Those tests use one temporary folder as program folder, working directory and
 * place of the stub, so the generator path in the command leads to the stub and a stray relative
 * file would turn up where the test looks.
 */
#include "frontend/gallery_form.h"

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "frontend/tests/test_support.h"

using namespace QOR;
using namespace QOR::Test;
namespace fs = std::filesystem;

namespace {

// Default values with a source folder, as a user leaves the dialog most often.
CGalleryFormValues Filled(const std::string& exeFolder) {
    // The defaults already hold a destination below exeFolder, so the source is the one field that
    // still has to be set for the values to be accepted.
    CGalleryFormValues values = GetFormDefaults(exeFolder);
    values.sourcePath = "/home/anna/Pictures/Holiday/";
    return values;
}

// Folds both outcomes into one string, so that a table can list "<accepted>" beside the refusal
// texts. Another exception type is not caught here and fails the test.
std::string MessageOf(const CGalleryFormValues& values) {
    try {
        PrepareGalleryBatch(values, "/opt/tindravel/");
    } catch (const CTextException& error) {
        return error.GetText();
    }
    return "<accepted>";
}

// Writes the batch into folder (with a stub generator there), runs its first line
// with sh in that folder, and returns the arguments the generator got.
std::vector<std::string> RunFirstLine(const CGalleryBatch& batch, const fs::path& folder) {
    fs::path argvFile = folder / "argv.bin";
    WriteStubGenerator(folder, argvFile);
    // A value may hold a line break, so this one command can span several lines of the script.
    WriteFile(folder / "line1.sh", batch.commandLine + "\n");
    // With -n the shell parses the script but runs nothing, which reports broken quoting
    // separately from a failing run.
    CRunResult check = RunToEnd({"sh", "-n", (folder / "line1.sh").string()});
    EXPECT_EQ(check.exitCode, 0) << batch.commandLine;
    // The working directory matters: an injected "touch MARK" names a relative path and would
    // create its file in this folder.
    CRunResult run = RunToEnd({"sh", (folder / "line1.sh").string()}, {}, folder.string());
    EXPECT_EQ(run.exitCode, 0) << batch.commandLine;
    // The stub runs in the foreground, so it has normally finished when sh returns. If it never
    // ran, the result is {"<no run>"} and the caller's comparison fails.
    return WaitForStubArguments(argvFile, 2000);
}

}  // namespace

TEST(GalleryForm, DefaultsOfFormCreate) {
    CGalleryFormValues values = GetFormDefaults("/opt/tindravel/");
    EXPECT_EQ(values.galleryTypes, std::vector<std::string>{"1"});
    EXPECT_EQ(values.galleryType, "1");
    EXPECT_EQ(values.sourcePath, "");
    EXPECT_EQ(values.dstFolder, "/opt/tindravel/Gallery/");
    EXPECT_EQ(values.fileMask, "*.*");
    // The quality is an int while the sizes and the type are text, so only those need the digit
    // checks tested below.
    EXPECT_EQ(values.jpegQuality, 75);
    EXPECT_EQ(values.maxThumbSize, "75");
    EXPECT_EQ(values.maxPicSize, "0");
    EXPECT_FALSE(values.reencode);
}

// Also fixes the order of the checks: with source and destination both empty the source is
// reported, and with picture size "x" and type "y" the picture size is. Numbers are judged by
// value and not by length, so 75 behind a long run of zeros passes. 4294967297 is 2^32 + 1 and
// 18446744073709551617 is 2^64 + 1; both would wrap to 1 in an unsigned type of that width, so
// they catch a conversion that overflows unnoticed.
TEST(GalleryForm, ValidationMessages) {
    const char* noSource = "You have to select a source folder that contains your pictures!";
    const char* noDestination = "You have to select a destination folder where the gallery will be placed!";
    const char* thumb = "The maximum thumbnail size has to be a number (digits only)!";
    const char* picture = "The maximum picture size has to be a number (digits only)!";
    const char* type = "The gallery type has to be a number (digits only)!";
    const char* thumbRange = "The maximum thumbnail size has to be a number from 0 to 2147483647!";
    const char* pictureRange = "The maximum picture size has to be a number from 0 to 2147483647!";
    const char* typeRange = "The gallery type has to be a number from 0 to 2147483647!";
    using Field = std::string CGalleryFormValues::*;
    // Pointers to members let each row of the table name the field it changes.
    Field source = &CGalleryFormValues::sourcePath;
    Field destination = &CGalleryFormValues::dstFolder;
    Field mask = &CGalleryFormValues::fileMask;
    Field thumbSize = &CGalleryFormValues::maxThumbSize;
    Field picSize = &CGalleryFormValues::maxPicSize;
    Field galleryType = &CGalleryFormValues::galleryType;
    // Up to two fields changed from the filled defaults, and the answer.
    struct Case {
        Field field;
        const char* value;
        // A null pointer here means that the row changes one field only; value2 is then not
        // applied.
        Field field2;
        const char* value2;
        const char* message;
    } cases[] = {
        {source, "/home/anna/Pictures/Holiday/", nullptr, "", "<accepted>"},
        {source, "", nullptr, "", noSource},
        {source, " \t\r\n ", nullptr, "", noSource},
        {source, "", destination, "", noSource},
        {destination, "", nullptr, "", noDestination},
        {destination, "   ", nullptr, "", noDestination},
        {mask, "  ", nullptr, "", "<accepted>"},
        {thumbSize, "", nullptr, "", thumb},
        {thumbSize, "0 & rm -rf ~", nullptr, "", thumb},
        {thumbSize, "-1", nullptr, "", thumb},
        {thumbSize, " 120 ", nullptr, "", "<accepted>"},
        {picSize, "1e3", nullptr, "", picture},
        {picSize, "$(reboot)", nullptr, "", picture},
        {picSize, "x", galleryType, "y", picture},
        {galleryType, "", nullptr, "", type},
        {galleryType, "1;ls", nullptr, "", type},
        {galleryType, "2", nullptr, "", "<accepted>"},  // the generator judges the type
        // Only numbers the generator's command line takes: it would stop on the others
        // before it opens its log.
        {thumbSize, "99999999999", nullptr, "", thumbRange},
        {thumbSize, "2147483648", nullptr, "", thumbRange},
        {thumbSize, "2147483647", nullptr, "", "<accepted>"},
        {thumbSize, "000000000000000000075", nullptr, "", "<accepted>"},
        {picSize, "18446744073709551617", nullptr, "", pictureRange},
        {galleryType, "4294967297", nullptr, "", typeRange},
    };
    for (const Case& c : cases) {
        // Fresh values for each row, so that a bad value from one row cannot cause the refusal in
        // the next.
        CGalleryFormValues values = Filled("/opt/tindravel/");
        values.*c.field = std::string(c.value);
        if (c.field2 != nullptr) values.*c.field2 = std::string(c.value2);
        EXPECT_EQ(MessageOf(values), c.message) << "'" << c.value << "' '" << c.value2 << "'";
    }
}

// A quality outside what the generator takes is refused with the generator's words.
TEST(GalleryForm, QualitiesOutsideTheGeneratorsRangeAreRefused) {
    // 9 and 10, and 100 and 101, lie on either side of the two limits, which are themselves
    // allowed.
    for (int quality : {-1, 0, 9, 10, 75, 100, 101, 1000}) {
        CGalleryFormValues values = Filled("/opt/tindravel/");
        values.jpegQuality = quality;
        const std::string expected = quality >= 10 && quality <= 100 ? "<accepted>"
                                                                     : "Jpeg quality (" + std::to_string(quality) +
                                                                           ") has to be in the range between 10 - 100!";
        EXPECT_EQ(MessageOf(values), expected) << quality;
    }
}

TEST(GalleryForm, BatchForOrdinaryValues) {
    CGalleryFormValues values = Filled("/opt/tindravel/");
    values.dstFolder = "/srv/www/holiday";
    values.reencode = true;
    CGalleryBatch batch = PrepareGalleryBatch(values, "/opt/tindravel/");
    EXPECT_EQ(batch.batchPath, "/opt/tindravel/CreateGallery.sh");
    EXPECT_EQ(batch.logPath, "/opt/tindravel/TindravelLog.txt");
    // The destination is passed on as typed: no slash is added at its end.
    EXPECT_EQ(batch.destination, "/srv/www/holiday");
    // The quality appears twice, after -r and -q. The 75 after -v is the default thumbnail size
    // and matches it by chance.
    EXPECT_EQ(batch.batchText,
              "'/opt/tindravel/tindravel' -e -l '/opt/tindravel/TindravelLog.txt' -o '/srv/www/holiday'"
              " -i '/home/anna/Pictures/Holiday/*.*' -r '75' -q '75' -v '75' -u '0' -t '1'\n"
              "printf 'Press Enter to continue . . . '; read _\n");
    EXPECT_EQ(batch.infoMessage,
              "Batch file /opt/tindravel/CreateGallery.sh created and executed.\n"
              "The Thumbnailgallery will be created in '/srv/www/holiday'!\n"
              "Check the logfile '/opt/tindravel/TindravelLog.txt' for progress.");
}

TEST(GalleryForm, FoldersAndMaskAsTheGeneratorGetsThem) {
    struct Case {
        const char* source;
        const char* destination;
        const char* mask;
        int quality;
        bool reencode;
        const char* input;
        const char* output;
    } cases[] = {
        {"/p", "/g", "*.*", 75, false, "/p/*.*", "/g"},
        {"/p/", "/g/", "*.jpg", 10, true, "/p/*.jpg", "/g/"},
        {"  /p//  ", "  /g  ", "  *.jpg;*.png  ", 100, false, "/p//*.jpg;*.png", "/g"},
        {"/", "/", "", 75, false, "/*.*", "/"},
        {"C:\\pics\\", "D:", "*.*", 75, false, "C:\\pics/*.*", "D:"},
        {"relative/dir", ".", "*", 55, false, "relative/dir/*", "."},
    };
    // One folder serves all rows; each run overwrites the script and the recorded arguments.
    TempFolder temp;
    for (const Case& c : cases) {
        CGalleryFormValues values = GetFormDefaults(temp.Folder());
        values.sourcePath = c.source;
        values.dstFolder = c.destination;
        values.fileMask = c.mask;
        values.jpegQuality = c.quality;
        values.reencode = c.reencode;
        std::string q = std::to_string(c.quality);
        std::vector<std::string> expected = {"-l", temp.Folder() + "TindravelLog.txt", "-o", c.output, "-i", c.input,
                                             "-r", q, "-q", q, "-v", "75", "-u", "0", "-t", "1"};
        // The flag comes before all the other options, so it shifts every later argument by one.
        if (c.reencode) expected.insert(expected.begin(), "-e");
        EXPECT_EQ(RunFirstLine(PrepareGalleryBatch(values, temp.Folder()), temp.Path()), expected) << c.source;
    }
}

TEST(GalleryForm, NoFieldRunsACommand) {
    // Every text reaches the generator as one argument, byte for byte, and the
    // marker file that each would create when run stays absent.
    const std::string hostile[] = {
        "it's",
        "'; touch MARK; '",
        "$(touch MARK)",
        "`touch MARK`",
        "a; touch MARK",
        "a && touch MARK | cat > MARK2",
        "line\ntouch MARK",
        "\"$HOME\" ${PATH} $0 $@",
        "100% done %s %d %%",
        "back\\slash\\'\\x",
        "*?[a-z]",
        "-o",
        "~",
        "'",
        "''''",
    };
    // A new folder for each text, so that a marker file left by one cannot be blamed on another.
    for (const std::string& text : hostile) {
        TempFolder temp;
        CGalleryFormValues values = GetFormDefaults(temp.Folder());
        values.sourcePath = "/pics/" + text;
        values.dstFolder = "/out/" + text;
        values.fileMask = "*" + text;
        std::vector<std::string> arguments = RunFirstLine(PrepareGalleryBatch(values, temp.Folder()), temp.Path());
        // Eight options with one value each make 16 arguments, as reencode is off. A split or
        // swallowed argument changes the count, and the assertion stops the test before the
        // indexes below could run past the end.
        ASSERT_EQ(arguments.size(), 16u) << text;
        EXPECT_EQ(arguments[3], "/out/" + text);
        EXPECT_EQ(arguments[5], "/pics/" + text + "/*" + text);
        EXPECT_FALSE(fs::exists(temp.Path() / "MARK")) << text;
    }
}

// Here the program folder itself carries the special characters, so they reach the command through
// the generator's path, the log path and the default destination.
TEST(GalleryForm, ProgramFolderWithShellCharacters) {
    TempFolder temp("it's $(touch MARK) `touch MARK`; %d\nnext");
    CGalleryFormValues values = Filled(temp.Folder());
    CGalleryBatch batch = PrepareGalleryBatch(values, temp.Folder());
    std::vector<std::string> arguments = RunFirstLine(batch, temp.Path());
    ASSERT_EQ(arguments.size(), 16u);
    EXPECT_EQ(arguments[1], temp.Folder() + "TindravelLog.txt");
    EXPECT_EQ(arguments[3], temp.Folder() + "Gallery/");
    EXPECT_FALSE(fs::exists(temp.Path() / "MARK"));
}
