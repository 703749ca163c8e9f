/*
 * Splits paths into parts, chooses the spelling of a path with '\' that the file system should
 * see, and finds a module's file and folder. SplitPath does the cutting on normalised text; the
 * directory, name and extension getters are thin calls of it, and ChangeExtension and
 * HasUsableFileMask build on those. FileSystemPath and SplitFolderAndMask can also look at the
 * disk, so their results may depend on what exists at the time of the call.
 */
#include "foundation/path.h"

#include <sys/stat.h>

#include <string>

namespace QOR {

String NormalizePathSeparators(const String& path) {
    std::string text = path.ToStdString();
    for (char& c : text)
        if (c == '\\') c = '/';
    return String(text);
}

namespace {

bool EntryExists(const std::string& path) {
    struct stat info;
    // lstat does not follow a symbolic link in the last element, so a link whose target is gone
    // still counts as an entry.
    return lstat(path.c_str(), &info) == 0;
}

// The folder a path names an entry of ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A slash at position 0 needs its own case, since substr(0, 0) would give an empty folder
    // instead of the root.
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

String FileSystemPath(const String& path) {
    if (path.IndexOfChar('\\') < 0) return path;
    const std::string literal = path.ToStdString();
    if (EntryExists(literal)) return path;
    const String normal = NormalizePathSeparators(path);
    const std::string normalText = normal.ToStdString();
    if (EntryExists(normalText) || EntryExists(FolderOf(normalText))) return normal;
    // Reached when neither the normalised entry nor its folder exists. For a new "pics/a\b.png"
    // with pics present but no pics/a, the path stays as written.
    return EntryExists(FolderOf(literal)) ? path : normal;
}

int SplitPath(const String& path, String* drive, String* directory, String* name, String* extension) {
    std::string text = NormalizePathSeparators(path).ToStdString();
    size_t slash = text.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string last = text.substr(start);
    size_t dot = text.rfind('.');
    std::string dir, base, ext;
    // A dot before the last element belongs to a folder name: in "a.b/c" the dot is at 1 and start
    // is 4, so the whole path becomes the directory "a.b/c/".
    if (dot != std::string::npos && dot >= start && last != "." && last != "..") {
        base = text.substr(start, dot - start);
        ext = text.substr(dot + 1);
        dir = start == 0 ? std::string("./") : text.substr(0, start);
    } else {
        dir = text;
        // The empty test comes first because back() needs at least one character.
        if (dir.empty() || dir.back() != '/') dir += '/';
    }
    if (drive) *drive = String();
    if (directory) *directory = String(dir);
    if (name) *name = String(base);
    if (extension) *extension = String(ext);
    return 1;
}

String GetDirectoryPart(const String& path) {
    String directory;
    SplitPath(path, nullptr, &directory, nullptr, nullptr);
    return directory;
}

String GetFileNamePart(const String& path, int withoutExtension) {
    String name, extension;
    SplitPath(path, nullptr, nullptr, &name, &extension);
    if (withoutExtension) return name;
    return name + String(".") + extension;
}

int HasUsableFileMask(const String& input) { return GetFileNamePart(input, 0).GetLength() > 2 ? 1 : 0; }

CFolderAndMask SplitFolderAndMask(const String& input) {
    const std::string text = input.ToStdString();
    const size_t slash = text.rfind('/');
    // Without any '\' the first find gives npos, which is not below slash, so the input goes to
    // the ordinary split at the end.
    if (slash != std::string::npos && text.find('\\') < slash && text.find('\\', slash) == std::string::npos) {
        const std::string folder = text.substr(0, slash + 1);
        struct stat info;
        // Unlike lstat above, stat follows links, so a link to a folder is accepted as the folder.
        if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return {String(folder), String(text.substr(slash + 1))};
    }
    const String normal = NormalizePathSeparators(input);
    return {GetDirectoryPart(normal), GetFileNamePart(normal, 0)};
}

String GetExtensionPart(const String& path) {
    String extension;
    SplitPath(path, nullptr, nullptr, nullptr, &extension);
    return extension;
}

String ChangeExtension(const String& path, const String& newExtension) {
    String normal = NormalizePathSeparators(path);
    int length = GetExtensionPart(normal).GetLength();
    if (length == 0) return normal;
    // The extra 1 removes the dot: "a.jpg" has length 5 and its extension 3, so Left(1) keeps "a".
    return normal.Left(normal.GetLength() - length - 1) + String(".") + newExtension;
}

String GetModulePath(Platform::HMODULE module) { return String(Platform::GetModuleFileName(module)); }

String GetModuleFolder(Platform::HMODULE module) {
    // Programs here have no extension, so the folder is cut at the last '/'
    // rather than split like a file path.
    return String(Platform::FolderOfPath(Platform::GetModuleFileName(module)));
}

}  // namespace QOR
