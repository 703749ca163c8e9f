#pragma once
// What qpdf says about a file, through its JSON output: each page as a text that
// names no object number, the form's fields, the annotations of each page, and
// the objects a file holds that nothing reaches.

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf/tests/pdf_file_fixtures.h"

// A JSON value as qpdf writes it (only what its --json output uses).
struct Json {
    enum Kind { kNull, kScalar, kString, kArray, kObject } kind = kNull;
    std::string text;
    std::vector<Json> elements;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Member(const std::string& name) const {
        for (const auto& [key, value] : members) {
            if (key == name) return &value;
        }
        return nullptr;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    Json Read() {
        Json value;
        Skip();
        if (at_ >= text_.size()) return value;
        const char c = text_[at_];
        if (c == '{' || c == '[') {
            value.kind = c == '{' ? Json::kObject : Json::kArray;
            ++at_;
            for (Skip(); at_ < text_.size() && text_[at_] != (c == '{' ? '}' : ']'); Skip()) {
                if (text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (c == '[') {
                    value.elements.push_back(Read());
                    continue;
                }
                std::string key = ReadString();
                Skip();
                ++at_;  // ':'
                value.members.emplace_back(key, Read());
            }
            ++at_;
        } else if (c == '"') {
            value.kind = Json::kString;
            value.text = ReadString();
        } else {
            const size_t start = at_;
            while (at_ < text_.size() && std::string(",]} \n\r\t").find(text_[at_]) == std::string::npos) ++at_;
            value.text = text_.substr(start, at_ - start);
            value.kind = value.text == "null" ? Json::kNull : Json::kScalar;
        }
        return value;
    }

private:
    void Skip() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    std::string ReadString() {
        std::string out;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            out += text_[at_];
        }
        ++at_;
        return out;
    }

    const std::string& text_;
    size_t at_ = 0;
};

// Each page of a file as a text that names no object number: the page dictionary
// with every reference replaced by what it leads to (streams by their decoded
// data), without /Parent and without the annotations (qpdf makes every link to
// a page null). Empty when qpdf cannot read the file.
inline std::vector<std::string> PageFingerprints(const std::string& path) {
    const Json root = JsonReader(OutputOf("qpdf --json --json-key=pages --json-key=qpdf --decode-level=generalized "
                                          "--json-stream-data=inline " +
                                          ShellQuoted(path) + " 2>/dev/null"))
                          .Read();
    const Json* pages = root.Member("pages");
    const Json* qpdf = root.Member("qpdf");
    if (pages == nullptr || qpdf == nullptr || qpdf->elements.size() < 2) return {};
    const Json& objects = qpdf->elements[1];
    std::function<std::string(const Json&, int)> print = [&](const Json& value, int depth) -> std::string {
        if (depth > 40) return "...";
        switch (value.kind) {
            case Json::kNull: return "null";
            case Json::kScalar: return value.text;
            case Json::kString: {
                const std::string& text = value.text;
                if (text.size() < 5 || text.compare(text.size() - 2, 2, " R") != 0) return text;
                const Json* object = objects.Member("obj:" + text);
                if (object == nullptr) return "missing " + text;
                if (const Json* content = object->Member("value")) return print(*content, depth + 1);
                const Json* stream = object->Member("stream");
                if (stream == nullptr) return "?";
                std::string out = "stream(";
                if (const Json* dictionary = stream->Member("dict")) {
                    for (const auto& [key, entry] : dictionary->members) {
                        if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") {
                            out += key + ":" + print(entry, depth + 1) + " ";
                        }
                    }
                }
                const Json* data = stream->Member("data");
                return out + "data:" + (data ? data->text : std::string("none")) + ")";
            }
            case Json::kArray: {
                std::string out = "[";
                for (const Json& element : value.elements) out += print(element, depth + 1) + " ";
                return out + "]";
            }
            case Json::kObject: {
                std::string out = "{";
                for (const auto& [key, entry] : value.members) {
                    if (key != "/Parent" && key != "/Annots") out += key + ":" + print(entry, depth + 1) + " ";
                }
                return out + "}";
            }
        }
        return "";
    };
    std::vector<std::string> result;
    for (const Json& page : pages->elements) {
        const Json* object = page.Member("object");
        result.push_back(object ? print(*object, 0) : "no object");
    }
    return result;
}

// qpdf's JSON of the file with the keys asked for.
inline Json QpdfJson(const std::string& path, const std::string& keys) {
    return JsonReader(OutputOf("qpdf --json " + keys + " " + ShellQuoted(path) + " 2>/dev/null")).Read();
}

// The form's fields as "full name@page" (pages from 1), sorted.
// qpdf's view of a file's form (its JSON's "acroform"); null without one.
inline Json QpdfForm(const std::string& path) {
    const Json root = QpdfJson(path, "--json-key=acroform");
    const Json* form = root.Member("acroform");
    return form ? *form : Json();
}

inline std::vector<std::string> QpdfFormFields(const std::string& path) {
    std::vector<std::string> fields;
    const Json form = QpdfForm(path);
    const Json* list = form.Member("fields");
    for (const Json& field : list ? list->elements : std::vector<Json>()) {
        const Json* name = field.Member("fullname");
        const Json* page = field.Member("pageposfrom1");
        fields.push_back((name ? name->text : "?") + "@" + (page ? page->text : "?"));
    }
    std::sort(fields.begin(), fields.end());
    return fields;
}

// qpdf's view of each field of a file's form as "name@object" -> its value and its
// widget's appearance state ("/Yes /Yes"), and "needappearances" -> the form's flag.
inline std::map<std::string, std::string> QpdfFieldStates(const std::string& path) {
    std::map<std::string, std::string> states;
    const Json form = QpdfForm(path);
    const Json* list = form.Member("fields");
    for (const Json& field : list ? list->elements : std::vector<Json>()) {
        const Json* value = field.Member("value");
        const Json* annotation = field.Member("annotation");
        const Json* state = annotation ? annotation->Member("appearancestate") : nullptr;
        const Json* object = annotation ? annotation->Member("object") : nullptr;
        const Json* name = field.Member("fullname");
        states[(name ? name->text : "?") + "@" + (object ? object->text : "?")] =
            (value ? value->text : "?") + " " + (state ? state->text : "?");
    }
    const Json* flag = form.Member("needappearances");
    states["needappearances"] = flag ? flag->text : "?";
    return states;
}

// qpdf's view of an entry of each field of a file's form, by full name: the
// entry (its JSON text, arrays as "[1 2]") of the dictionary that names the
// field (/T), the widget's own or the nearest above it; "" without the entry.
// Dictionaries read "{/N:12 0 R /D:13 0 R}".
inline std::map<std::string, std::string> QpdfFieldEntries(const std::string& path, const std::string& key) {
    std::map<std::string, std::string> entries;
    const Json root = QpdfJson(path, "--json-key=acroform --json-key=qpdf");
    const Json* form = root.Member("acroform");
    const Json* qpdf = root.Member("qpdf");
    const Json* list = form ? form->Member("fields") : nullptr;
    if (list == nullptr || qpdf == nullptr || qpdf->elements.size() < 2) return entries;
    auto dictionaryOf = [&](const Json* reference) -> const Json* {
        const Json* object = reference ? qpdf->elements[1].Member("obj:" + reference->text) : nullptr;
        return object ? object->Member("value") : nullptr;
    };
    std::function<std::string(const Json&)> text = [&](const Json& value) {
        std::string out;
        if (value.kind == Json::kArray) {
            for (const Json& element : value.elements) out += (out.empty() ? "" : " ") + text(element);
            return "[" + out + "]";
        }
        if (value.kind != Json::kObject) return value.text;
        for (const auto& [name, entry] : value.members) out += (out.empty() ? "" : " ") + name + ":" + text(entry);
        return "{" + out + "}";
    };
    for (const Json& field : list->elements) {
        const Json* dictionary = dictionaryOf(field.Member("object"));
        for (int level = 0; dictionary != nullptr && dictionary->Member("/T") == nullptr && level < 100; ++level) {
            dictionary = dictionaryOf(dictionary->Member("/Parent"));
        }
        const Json* name = field.Member("fullname");
        const Json* entry = dictionary ? dictionary->Member(key) : nullptr;
        entries[name ? name->text : "?"] = entry ? text(*entry) : "";
    }
    return entries;
}

// The annotations each page lists, as the objects that hold them ("12 0 R").
inline std::vector<std::vector<std::string>> QpdfPageAnnotations(const std::string& path) {
    std::vector<std::vector<std::string>> result;
    const Json root = QpdfJson(path, "--json-key=pages --json-key=qpdf");
    const Json* pages = root.Member("pages");
    const Json* qpdf = root.Member("qpdf");
    if (pages == nullptr || qpdf == nullptr || qpdf->elements.size() < 2) return result;
    auto content = [&](const Json* value) -> const Json* {
        if (value == nullptr || value->kind != Json::kString) return value;
        const Json* object = qpdf->elements[1].Member("obj:" + value->text);
        return object ? object->Member("value") : nullptr;
    };
    for (const Json& page : pages->elements) {
        result.emplace_back();
        const Json* dictionary = content(page.Member("object"));
        const Json* annots = dictionary ? content(dictionary->Member("/Annots")) : nullptr;
        for (const Json& annotation : annots ? annots->elements : std::vector<Json>()) {
            result.back().push_back(annotation.text);
        }
    }
    return result;
}

// How many objects the file holds that nothing from its trailer reaches: those
// qpdf leaves out when it rewrites the file. -1 when qpdf cannot read it.
inline int QpdfUnreachedObjects(const std::string& path) {
    const Json root = QpdfJson(path, "--json-key=qpdf");
    const Json* qpdf = root.Member("qpdf");
    if (qpdf == nullptr || qpdf->elements.size() < 2) return -1;
    int held = 0;
    for (const auto& [key, value] : qpdf->elements[1].members) held += key.rfind("obj:", 0) == 0 ? 1 : 0;
    const std::string rewritten =
        OutputOf("qpdf --qdf --object-streams=disable " + ShellQuoted(path) + " - 2>/dev/null");
    return held - CountOf(rewritten, "%% Original object ID:");
}
