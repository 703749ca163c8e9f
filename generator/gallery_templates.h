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

// The templates a run fills.
inline constexpr const char* kGalleryTemplates[] = {"tindravel.js", "gallery.xml", "gallery.html", "tindravel.css",
                                                    "SpryThumbViewer.js"};
// The path of templateName in the template folder; a missing template throws
// "Template file '%s' not found! Did you unzip the package properly?".
String TemplatePath(const String& templateName);
// Throws as TemplatePath does for the first of kGalleryTemplates that is missing,
// so a run learns it before it makes any picture.
void CheckTemplates();

// Fills templateName from the template folder with the parameters and writes it to
// targetPath (CR LF line ends), then logs how many lines changed and how many
// still hold "##". A missing template or an unwritable target throws.
void CopyTemplate(const String& templateName, const String& targetPath, CTemplateParameters& parameters);

// Writes the photo list: the template's line holding ##items## (any case) becomes
// eight lines per item; other lines are kept.
void WriteGalleryXml(const String& templatePath, const String& targetPath, const CPicItems& items);

}  // namespace QOR
