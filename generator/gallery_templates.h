#pragma once
// The gallery's template files: named parameters written as ##NAME## are
// replaced, and the photo list's ##items## line becomes one entry per picture.

#include <memory>
#include <vector>

#include "foundation/indexed_vector.h"
#include "foundation/string.h"

namespace QOR {

// One written output image.
struct CPicInfo {
    int width = 0;
    int height = 0;
    String fileName;  // bare file name, no folder
    int isThumbnail = 0;
};

// One processed picture: the full-size picture and its thumbnail.
struct CPicAndThumbItem {
    CPicAndThumbItem() { thumbnail.isThumbnail = 1; }
    CPicInfo picture;
    CPicInfo thumbnail;
};

using CPicItems = std::vector<std::shared_ptr<CPicAndThumbItem>>;
using CTemplateParameters = CIndexedVector<String>;

// The folder the templates are read from: the program folder + "templates/".
// Set once at start-up (tests point it elsewhere).
void SetTemplateFolder(const String& folder);
const String& GetTemplateFolder();

// The templates a run fills, in the order they are checked: each with the file it
// becomes in the gallery folder (none for the photo list, which is named after its
// gallery), whether the run fills it once its galleries are made with its own
// parameters (GALLERYLINKS and the sizes; the script gets its first gallery's
// GALLERYNAME as that gallery is made), and the tags the page cannot work without,
// each written ##TAG## ("items" in any case, the others exactly). The size tags of
// the style sheet and the viewer script are filled where they stand but not
// required: the script has sizes of its own, so a template without them still works.
struct CGalleryTemplate {
    const char* name;
    const char* target;
    bool runParameters;
    std::vector<const char*> tags;
};
inline const CGalleryTemplate kGalleryTemplates[] = {
    {"tindravel.js", "spry/tindravel.js", false, {"GALLERYNAME"}},
    {"gallery.xml", nullptr, false, {"items"}},
    {"gallery.html", "gallery.html", true, {"GALLERYLINKS"}},
    {"tindravel.css", "css/tindravel.css", true, {}},
    {"SpryThumbViewer.js", "spry/SpryThumbViewer.js", true, {}},
};
// The folders of the program folder that are copied whole into every gallery folder.
inline constexpr const char* kSupportFolders[] = {"css", "spry"};

// The path of templateName in the template folder. A missing template throws
// "Template file '%s' not found! Did you unzip the package properly?"; one that
// is there but cannot be read "Template file '%s' is unreadable! " and the
// system's reason.
String TemplatePath(const String& templateName);
// The files of the support folders the page gallery.html loads (PageReferences
// below css/ and spry/ that no template becomes), as paths relative to the
// program folder ("css/base.css"). Throws as TemplatePath does.
std::vector<std::string> PageSupportFiles();
// Checks what every gallery needs of the installation before a run makes any
// picture, and throws for the first thing missing: each of kGalleryTemplates is
// there, readable and holds its tags ("Template file '%s' holds no ##%s## tag! Did
// you unzip the package properly?"), and each of PageSupportFiles in programFolder
// is there and readable ("Support file '%s' not found! Did you unzip the package
// properly?", "... is unreadable! " and the reason); each of them holds more than
// blanks ("... is empty! Did you unzip the package properly?") and is whole, read
// as what it is (WhyNotWhole; the photo list as it is written, its items line
// left out: "... is cut off: <why>! Did you unzip the package properly?").
void CheckInstallation(const String& programFolder);

// Fills templateName from the template folder with the parameters and writes it to
// targetPath (CR LF line ends), then logs how many lines changed and how many
// still hold "##". A missing template or an unwritable target throws.
void CopyTemplate(const String& templateName, const String& targetPath, CTemplateParameters& parameters);

// Writes the photo list: the template's line holding ##items## (any case) becomes
// eight lines per item; other lines are kept.
void WriteGalleryXml(const String& templatePath, const String& targetPath, const CPicItems& items);

}  // namespace QOR
