#pragma once
// Path parts and module paths.
//
// The separator is '/'; every helper accepts '\' as well and produces '/'.
// Drive letters have no meaning here: a ':' is an ordinary character.

#include "foundation/string.h"
#include "platform/file_system.h"

namespace QOR {

// The path with every '\' turned into '/'.
String NormalizePathSeparators(const String& path);
// The path to hand the file system. A '\' is a byte of a Linux file name (as in a
// name a folder listing gave) or a separator typed the Windows way: path itself
// when an entry of that name exists; else NormalizePathSeparators(path) when that
// entry or its folder exists; else path itself when its folder exists (a new file
// beside listed ones); else the normalised path.
String FileSystemPath(const String& path);

// Splits a path into folder, name and extension (each output may be null):
// the extension is the text after the last '.' of the last path element, the
// name the text before it, the directory everything up to and including the last
// '/' ("./" when there is none). A last element without '.' (or "." and "..")
// is a folder: the whole path is the directory, with '/' appended when missing,
// and name and extension are empty. drive is always set empty. Returns 1.
int SplitPath(const String& path, String* drive, String* directory, String* name, String* extension);
// The directory of SplitPath, ending in '/'.
String GetDirectoryPart(const String& path);
// withoutExtension 1: the name; 0: name + "." + extension (so "." for a folder).
String GetFileNamePart(const String& path, int withoutExtension);
// 1 when the last element of a generator input such as "/pics/*.jpg;*.png" is a
// file mask the generator takes: GetFileNamePart(input, 0) longer than two
// characters ("*.*", "a.b"). "*", "*." and ".x" are refused, and so is a last
// element without '.', which names a folder.
int HasUsableFileMask(const String& input);
// A generator input such as "/pics/*.jpg;*.png" split into its folder (ending in
// '/') and its mask, as the generator reads it and the dialog checks it. A '\' is a
// byte of a Linux file name or a separator typed the Windows way: when the text up
// to the last '/' names an existing folder and holds a '\' that the mask after it
// does not, the input is split there as written ("pics/bs\dir/*.*" reads the
// folder "bs\dir"); otherwise every '\' is a separator, the folder is
// GetDirectoryPart and the mask GetFileNamePart(input, 0).
struct CFolderAndMask {
    String folder;
    String mask;
};
CFolderAndMask SplitFolderAndMask(const String& input);
// The extension, without the dot.
String GetExtensionPart(const String& path);
// A path with a non-empty extension gets newExtension in place of its last one;
// any other path comes back unchanged (separators normalised).
String ChangeExtension(const String& path, const String& newExtension);

// The full path of a module's file (null: the running program); empty on failure.
String GetModulePath(Platform::HMODULE module);
// The folder of GetModulePath (everything up to its last '/'), with a trailing
// '/'; empty when the path cannot be told.
String GetModuleFolder(Platform::HMODULE module);

}  // namespace QOR
