#include "generator/gallery_templates.h"

#include "foundation/files.h"
#include "foundation/std_file.h"
#include "foundation/text_exception.h"
#include "generator/gallery_log.h"

namespace QOR {

namespace {

String& TemplateFolder() {
    static String folder;
    return folder;
}

}  // namespace

void SetTemplateFolder(const String& folder) { TemplateFolder() = folder; }

const String& GetTemplateFolder() { return TemplateFolder(); }

String TemplatePath(const String& templateName) {
    String path = GetTemplateFolder() + templateName;
    if (!FileExists(path))
        ThrowTextExceptionFormat("Template file '%s' not found! Did you unzip the package properly?", path.GetText());
    return path;
}

void CheckTemplates() {
    for (const char* name : kGalleryTemplates) TemplatePath(String(name));
}

void CopyTemplate(const String& templateName, const String& targetPath, CTemplateParameters& parameters) {
    const String path = TemplatePath(templateName);
    std::vector<std::string> names = parameters.GetNames();
    std::vector<String> lines;
    ReadTextLines(path, &lines, 1);
    int replacedLines = 0;
    int leftoverLines = 0;
    for (String& line : lines) {
        if (line.Find(1, "##") == 0) continue;
        String result(line);
        for (const std::string& name : names) {
            std::string tag = "##" + name + "##";
            String replaced;
            result.Replace(replaced, tag.c_str(), parameters[name].GetText(), 1);
            result = replaced;
        }
        if (result != line) ++replacedLines;
        if (result.Find(1, "##") != 0) ++leftoverLines;
        line = result;
    }
    WriteTextLines(&lines, targetPath, 0);
    LogLine(String().Format("\tTemplate '%s' copied %d params replaced", templateName.GetText(), replacedLines), 1);
    if (leftoverLines > 0)
        LogLine(String().Format("\t%d left over template parameter tags in template '%s'", leftoverLines,
                                templateName.GetText()),
                1);
}

void WriteGalleryXml(const String& templatePath, const String& targetPath, const CPicItems& items) {
    std::vector<String> lines;
    ReadTextLines(templatePath, &lines, 1);
    std::vector<String> out;
    for (const String& line : lines) {
        String lower(line);
        lower.MakeLower();
        if (lower.Find(1, "##items##") == 0) {
            out.push_back(line);
            continue;
        }
        for (const auto& item : items) {
            const CPicInfo& p = item->picture;
            const CPicInfo& t = item->thumbnail;
            out.push_back(String("<photo"));
            out.push_back(String().Format("\tpath = \"%s\"", p.fileName.GetText()));
            out.push_back(String().Format("\twidth = \"%d\"", p.width));
            out.push_back(String().Format("\theight = \"%d\"", p.height));
            out.push_back(String().Format("\tthumbpath = \"%s\"", t.fileName.GetText()));
            out.push_back(String().Format("\tthumbwidth = \"%d\"", t.width));
            out.push_back(String().Format("\tthumbheight = \"%d\">", t.height));
            out.push_back(String("</photo>"));
        }
    }
    WriteTextLines(&out, targetPath, 0);
}

}  // namespace QOR
