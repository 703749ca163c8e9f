#pragma once
// The public calls a header declares, read from the header itself: each public
// member function of the named classes as "Class::Name(types)", the parameter
// names and default values left out ("CQORImg::Resize(int,int,int)"). A table
// test compares them with its rows, so a call added to a header later has a row
// or fails the test.
//
// The headers are this project's own: comments, access sections, inline bodies,
// templates and one declaration a statement. Constructors, destructors, operators
// and deleted members are not calls.

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace HeaderCalls {

// The text without its comments (a string holding "//" would end early; the
// headers read have none).
inline std::string WithoutComments(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A parameter's type: the default value and the name left out, blanks only
// between words ("const char*", "CArraySimple<qlong>&", "unsigned char").
inline std::string ParameterType(std::string parameter) {
    int depth = 0;
    for (size_t i = 0; i < parameter.size(); ++i) {
        const char c = parameter[i];
        if (c == '<' || c == '(') ++depth;
        if (c == '>' || c == ')') --depth;
        if (c == '=' && depth == 0) {
            parameter.resize(i);
            break;
        }
    }
    parameter = Squeezed(parameter);
    static const std::regex named(R"(^(.*[\w>*&\]])\s+([A-Za-z_]\w*)$)");
    static const std::set<std::string> typeWords = {"int", "char", "short", "long", "double", "float", "bool"};
    std::smatch match;
    if (std::regex_match(parameter, match, named) && typeWords.count(match[2].str()) == 0)
        parameter = Squeezed(match[1].str());
    std::string out;
    for (size_t i = 0; i < parameter.size(); ++i) {
        const char c = parameter[i];
        if (c == ' ' && i > 0 && i + 1 < parameter.size() &&
            (std::isalnum(static_cast<unsigned char>(parameter[i - 1])) || parameter[i - 1] == '_') &&
            (std::isalnum(static_cast<unsigned char>(parameter[i + 1])) || parameter[i + 1] == '_'))
            out += ' ';
        else if (c != ' ')
            out += c;
    }
    return out;
}

// The calls of one class body: its public member functions.
inline void CallsOfBody(const std::string& className, const std::string& body, bool publicFirst,
                        std::set<std::string>& calls) {
    bool isPublic = publicFirst;
    std::string statement;
    int depth = 0, parens = 0;
    const auto finish = [&] {
        std::string d = Squeezed(statement);
        statement.clear();
        static const std::regex access(R"(^(public|private|protected)\s*:\s*)");
        std::smatch a;
        while (std::regex_search(d, a, access)) {
            isPublic = a[1].str() == "public";
            d = a.suffix().str();
        }
        if (!isPublic || d.find('(') == std::string::npos) return;
        for (const char* skip : {"using ", "friend ", "struct ", "class ", "enum ", "static_assert", "typedef "})
            if (d.rfind(skip, 0) == 0) return;
        if (d.rfind("template", 0) == 0) {
            // The template head, then the function.
            const size_t close = d.find('>');
            if (close == std::string::npos) return;
            d = Squeezed(d.substr(close + 1));
        }
        if (d.find("operator") != std::string::npos || d.find("= delete") != std::string::npos) return;
        static const std::regex function(R"(^(.*?)\b(~?[A-Za-z_]\w*)\s*\((.*)\)\s*(const)?\s*(noexcept)?\s*(override)?\s*(=\s*0|=\s*default)?\s*(:.*)?$)");
        std::smatch m;
        if (!std::regex_match(d, m, function)) return;
        const std::string name = m[2].str();
        if (name == className || name == "~" + className || m[1].str().empty()) return;
        // Parameters at the top level of the list.
        std::vector<std::string> parameters;
        std::string current;
        int level = 0;
        for (char c : m[3].str()) {
            if (c == '<' || c == '(' || c == '[') ++level;
            if (c == '>' || c == ')' || c == ']') --level;
            if (c == ',' && level == 0) {
                parameters.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        if (!Squeezed(current).empty()) parameters.push_back(current);
        std::string key = className + "::" + name + "(";
        for (size_t i = 0; i < parameters.size(); ++i) key += (i ? "," : "") + ParameterType(parameters[i]);
        calls.insert(key + ")");
    };
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == '{') {
            if (depth == 0 && parens == 0) finish();
            ++depth;
            continue;
        }
        if (c == '}') {
            if (--depth == 0) statement.clear();
            continue;
        }
        if (depth > 0) continue;
        if (c == ';' && parens == 0) {
            finish();
        } else {
            statement += c;
            // An access label ends a statement of its own.
            if (c == ':' && parens == 0 && i + 1 < body.size() && body[i + 1] != ':' && i > 0 && body[i - 1] != ':') {
                const std::string s = Squeezed(statement);
                if (s == "public:" || s == "private:" || s == "protected:") {
                    isPublic = s == "public:";
                    statement.clear();
                }
            }
        }
    }
}

// The public calls of every class of the header whose name matches classPattern
// ("class" bodies start private).
inline std::set<std::string> PublicCallsOf(const std::string& path, const std::string& classPattern) {
    std::ifstream file(path);
    const std::string text = WithoutComments(std::string(std::istreambuf_iterator<char>(file), {}));
    std::set<std::string> calls;
    static const std::regex head(R"(\bclass\s+(\w+)\b[^;{]*\{)");
    const std::regex pattern(classPattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        if (!std::regex_match(name, pattern)) continue;
        size_t i = static_cast<size_t>(it->position() + it->length());
        const size_t start = i;
        for (int depth = 1; depth > 0 && i < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            if (text[i] == '}') --depth;
        }
        CallsOfBody(name, text.substr(start, i - 1 - start), false, calls);
    }
    return calls;
}

}  // namespace HeaderCalls
