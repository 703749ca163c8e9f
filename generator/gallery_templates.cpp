/*
 * Keeps the folder of the gallery templates, checks that templates and support files are present
 * and whole, and writes gallery files from the templates. The folder is one static string behind
 * SetTemplateFolder, which has to be set before a template is looked up. TemplatePath turns a name
 * into a path it has just tested for reading, and the installation check, the support file list
 * and CopyTemplate go through it. CheckInstallation throws at the first fault it meets.
 * CopyTemplate fills ##name## tags line by line, while WriteGalleryXml puts the photo entries in
 * place of the items line.
 */
#include "generator/gallery_templates.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

#include "foundation/files.h"
#include "foundation/std_file.h"
#include "foundation/text_exception.h"
#include "generator/gallery_files.h"
#include "generator/gallery_log.h"
#include "generator/gallery_text.h"
#include "generator/page_text.h"
#include "platform/system_error.h"

namespace QOR {

namespace {

String& TemplateFolder() {
    static String folder;
    return folder;
}

// 0 when path can be opened for reading as a file; otherwise why not (ENOENT when
// nothing is there).
int ReadError(const String& path) {
    // errno is cleared first, or a failure that sets none would be reported with the code of some
    // earlier call; with the clearing it falls back to ENOENT.
    errno = 0;
    if (FileExists(path)) return 0;
    return errno != 0 ? errno : ENOENT;
}

// Throws "<kind> '<path>' not found! ..." when nothing is at path, and "<kind>
// '<path>' is unreadable! " with the system's reason when it cannot be read as a file.
void CheckReadable(const String& path, const char* kind) {
    const int error = ReadError(path);
    if (error == 0) return;
    // ENOTDIR means that a part of the path is a file instead of a folder, so nothing can be at
    // the path and it counts as not found.
    if (error == ENOENT || error == ENOTDIR)
        ThrowTextExceptionFormat("%s '%s' not found! Did you unzip the package properly?", kind, path.GetText());
    ThrowTextExceptionFormat("%s '%s' is unreadable! %s", kind, path.GetText(),
                             Platform::SystemErrorText(error).c_str());
}

// The whole text of a file that was found readable.
std::string ReadWhole(const String& path) {
    char* data = nullptr;
    int size = 0;
    // The file may have gone or been locked since CheckReadable looked at it, so the read can
    // still fail here.
    if (!ReadFileToBuffer(path, &data, &size)) ThrowTextExceptionFormat("Cannot open file '%s'!", path.GetText());
    // The length is passed along so that NUL bytes stay in the text; CheckInstallation looks for
    // them.
    std::string text(data, static_cast<size_t>(size));
    delete[] data;
    return text;
}

}  // namespace

// Template names are appended directly to this folder, so it must end with its separator.
void SetTemplateFolder(const String& folder) { TemplateFolder() = folder; }

const String& GetTemplateFolder() { return TemplateFolder(); }

String TemplatePath(const String& templateName) {
    String path = GetTemplateFolder() + templateName;
    CheckReadable(path, "Template file");
    return path;
}

std::vector<std::string> PageSupportFiles() {
    std::vector<std::string> files;
    for (const std::string& path : PageReferences(ReadWhole(TemplatePath(String("gallery.html"))))) {
        const bool inSupportFolder = std::any_of(std::begin(kSupportFolders), std::end(kSupportFolders),
                                                 [&path](const char* folder) {
                                                     // rfind from position 0 tests the start of the path
                                                     // only. The added slash keeps a folder "js" from
                                                     // matching "jsx/a.js".
                                                     return path.rfind(std::string(folder) + "/", 0) == 0;
                                                 });
        const bool fromTemplate = std::any_of(std::begin(kGalleryTemplates), std::end(kGalleryTemplates),
                                              [&path](const CGalleryTemplate& t) {
                                                  // The null test must come first, since comparing a
                                                  // string with a null pointer is undefined.
                                                  return t.target != nullptr && path == t.target;
                                              });
        if (inSupportFolder && !fromTemplate) files.push_back(path);
    }
    return files;
}

void CheckInstallation(const String& programFolder) {
    // A file the page loads must be whole text: one cut off, empty (or of comments
    // only) or of NUL bytes (what a crash may leave of a file being written; a
    // UTF-16 text with its byte order mark holds them too) shows no picture.
    const auto checkWhole = [](const String& path, const char* kind, const std::string& text, const char* name) {
        const auto empty = [&] {
            ThrowTextExceptionFormat("%s '%s' is empty! Did you unzip the package properly?", kind, path.GetText());
        };
        // The checks run from plain to fine, and the first that fails names the fault: a text that
        // is both cut off and without content beyond comments is reported as cut off.
        if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) empty();
        // Plain letters in UTF-16 have a zero byte each, so a byte order mark of either order
        // exempts the text from the NUL test, though not from the checks after it.
        const bool utf16 = text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
        if (!utf16 && text.find('\0') != std::string::npos)
            ThrowTextExceptionFormat("%s '%s' is no text: it holds NUL bytes! Did you unzip the package properly?",
                                     kind, path.GetText());
        const std::string why = WhyNotWhole(text, name);
        if (!why.empty())
            ThrowTextExceptionFormat("%s '%s' is cut off: %s! Did you unzip the package properly?", kind,
                                     path.GetText(), why.c_str());
        if (HoldsOnlyComments(text, name)) empty();
    };
    for (const CGalleryTemplate& t : kGalleryTemplates) {
        const String path = TemplatePath(String(t.name));
        const std::string text = ReadWhole(path);
        for (const char* tag : t.tags) {
            const std::string written = std::string("##") + tag + "##";
            // A tag listed in lower case is accepted in any case, one with a capital only as
            // spelled: "items" is satisfied by ##ITEMS##, while "Title" needs exactly ##Title##.
            const bool anyCase = Lower(written) == written;
            if ((anyCase ? Lower(text) : text).find(written) == std::string::npos)
                ThrowTextExceptionFormat("Template file '%s' holds no %s tag! Did you unzip the package properly?",
                                         path.GetText(), written.c_str());
        }
        // The photo list is read as it is written: its items line, and what stands
        // beside the tag on that line, become the entries.
        std::string read = text;
        if (t.target == nullptr) {
            read.clear();
            size_t start = 0;
            for (size_t end; start < text.size(); start = end + 1) {
                // A last line without a newline ends at the text's size; start then becomes size +
                // 1 and the loop stops.
                end = std::min(text.find('\n', start), text.size());
                const std::string line = text.substr(start, end - start);
                if (Lower(line).find("##items##") == std::string::npos) read += line + "\n";
            }
        }
        checkWhole(path, "Template file", read, t.name);
    }
    for (const std::string& file : PageSupportFiles()) {
        const String path = programFolder + String(file);
        CheckReadable(path, "Support file");
        checkWhole(path, "Support file", ReadWhole(path), file.c_str());
    }
}

void CopyTemplate(const String& templateName, const String& targetPath, CTemplateParameters& parameters) {
    const String path = TemplatePath(templateName);
    std::vector<std::string> names = parameters.GetNames();
    std::vector<String> lines;
    ReadTextLines(path, &lines, 1);
    int replacedLines = 0;
    int leftoverLines = 0;
    for (String& line : lines) {
        // Find gives 0 when the text is absent, so a line without ## is kept untouched and enters
        // neither count.
        if (line.Find(1, "##") == 0) continue;
        String result(line);
        for (const std::string& name : names) {
            std::string tag = "##" + name + "##";
            String replaced;
            result.Replace(replaced, tag.c_str(), parameters[name].GetText(), 1);
            // Each name works on the result of the one before, so a value holding the tag of a
            // later name has that tag replaced too.
            result = replaced;
        }
        // Both counts are of lines: a line with two replaced tags adds one. A line with one tag
        // filled and another unknown adds one to each count. Leftovers are only logged, after the
        // file has been written with them.
        if (result != line) ++replacedLines;
        if (result.Find(1, "##") != 0) ++leftoverLines;
        line = result;
    }
    WriteGalleryTextFile(targetPath, lines);
    LogLine(String().Format("\tTemplate '%s' copied %d params replaced", templateName.GetText(), replacedLines), 1);
    if (leftoverLines > 0)
        LogLine(String().Format("\t%d left over template parameter tags in template '%s'", leftoverLines,
                                templateName.GetText()),
                1);
}

// Takes a full path, where CopyTemplate takes a template name, and does not check it through
// TemplatePath.
void WriteGalleryXml(const String& templatePath, const String& targetPath, const CPicItems& items) {
    std::vector<String> lines;
    ReadTextLines(templatePath, &lines, 1);
    std::vector<String> out;
    for (const String& line : lines) {
        String lower(line);
        lower.MakeLower();
        // The search runs on a lower-case copy, so the tag matches in any case while other lines
        // are written with their own spelling.
        if (lower.Find(1, "##items##") == 0) {
            out.push_back(line);
            continue;
        }
        // The tag's line itself is not written. Each item gives eight lines, so two items put
        // sixteen in its place and an empty list leaves nothing there.
        for (const auto& item : items) {
            const CPicInfo& p = item->picture;
            const CPicInfo& t = item->thumbnail;
            out.push_back(String("<photo"));
            out.push_back(String().Format("\tpath = \"%s\"", p.fileName.GetText()));
            out.push_back(String().Format("\twidth = \"%d\"", p.width));
            out.push_back(String().Format("\theight = \"%d\"", p.height));
            out.push_back(String().Format("\tthumbpath = \"%s\"", t.fileName.GetText()));
            out.push_back(String().Format("\tthumbwidth = \"%d\"", t.width));
            // This line also closes the opening photo tag, so a new attribute has to go before it.
            out.push_back(String().Format("\tthumbheight = \"%d\">", t.height));
            out.push_back(String("</photo>"));
        }
    }
    WriteGalleryTextFile(targetPath, out);
}

}  // namespace QOR
