/*
 * Scans the text of a page's files byte by byte, without building a tree, to tell whether a file
 * was cut off, whether it holds only comments, and which files a page loads. WhyNotWhole picks a
 * scanner by extension; each scanner gives an empty string or the reason it stopped. The script
 * and style scanners share a stack of open brackets and the skipping of comments and strings.
 * WalkHtml reads tags for both the wholeness check of a page and PageReferences, which decodes
 * each attribute value before resolving it to a path. No state outlives a call.
 */
#include "generator/page_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/wide_text.h"

namespace QOR {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Bytes from 0x80 up count as part of a word, so a UTF-8 name is one word. The casts matter:
// isalnum is undefined for a negative char.
bool IsWordByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Works byte for byte, so the length stays the same. WalkHtml depends on that: it uses positions
// found in the lowered copy in the original text.
std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only a dot after the last '/' counts: "js/Main.JS" gives "js", while "v1.2/readme" gives an
// empty string.
std::string ExtensionOf(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return LowerCase(name.substr(dot + 1));
}

// The opener a closing bracket closes.
char OpenerOf(char closer) { return closer == ')' ? '(' : closer == ']' ? '[' : '{'; }

// Why a bracket closes what it does not: empty when it closes the innermost one.
std::string CloseBracket(std::vector<char>& open, char closer) {
    // On a mismatch the stack is left as it is and the text is the reason; the bracket is popped
    // only when it matches.
    if (open.empty()) return std::string("'") + closer + "' closes nothing";
    // OpenerOf never gives '`', so a "${" marker on top matches no closer here. The script scanner
    // must therefore take its '}' before calling this. The message shows such a marker as '{'.
    if (open.back() != OpenerOf(closer))
        return std::string("'") + closer + "' closes '" + (open.back() == '`' ? '{' : open.back()) + "'";
    open.pop_back();
    return std::string();
}

// Names the innermost opener only, as that is where the text stopped.
std::string LeftOpen(const std::vector<char>& open) {
    if (open.empty()) return std::string();
    if (open.back() == '`') return "it ends inside a template literal";
    return std::string("it leaves '") + open.back() + "' open";
}

// Past the string starting at t[at] (its quote); npos when it is not closed on its
// line.
size_t SkipString(const std::string& t, size_t at) {
    const char quote = t[at];
    for (size_t i = at + 1; i < t.size(); ++i) {
        // The byte after a backslash is passed unseen, so an escaped quote does not end the
        // string, and neither does a line break directly after the backslash.
        if (t[i] == '\\') {
            ++i;
            continue;
        }
        if (t[i] == quote) return i + 1;
        if (t[i] == '\n') return std::string::npos;
    }
    return std::string::npos;
}

// What starts at t[i] for a script or a style sheet: a block comment or a string
// (then i is moved past it), or neither. A comment or string that does not end gives
// kCut, with why set.
enum class CSkipped { kNothing, kComment, kString, kCut };
CSkipped SkipCommentOrString(const std::string& t, size_t* i, std::string* why) {
    const char c = t[*i];
    if (c == '/' && *i + 1 < t.size() && t[*i + 1] == '*') {
        const size_t end = t.find("*/", *i + 2);
        if (end == std::string::npos) {
            *why = "it ends inside a comment";
            return CSkipped::kCut;
        }
        *i = end + 2;
        return CSkipped::kComment;
    }
    if (c == '\'' || c == '"') {
        *i = SkipString(t, *i);
        // Here i is npos and no longer a position; a caller must return on kCut and not read t at
        // i again.
        if (*i == std::string::npos) {
            *why = "a string is not closed";
            return CSkipped::kCut;
        }
        return CSkipped::kString;
    }
    return CSkipped::kNothing;
}

// Words after which a '/' begins a regular expression, not a division.
bool IsKeywordBeforeExpression(std::string_view word) {
    // These words look like names but leave an expression to come: in "return /x/" the slash opens
    // a regular expression, in "total / x" it divides.
    static const std::string_view kWords[] = {"return", "typeof", "instanceof", "in",   "of",    "new",  "delete",
                                              "void",   "throw",  "case",       "do",   "else",  "yield", "await"};
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Reads the script token by token, keeping a stack of open brackets and whether the last token was
// a value. The latter decides what a '/' means: misread, a quote or bracket within a regular
// expression would be counted as code.
std::string WhyScriptNotWhole(const std::string& t) {
    std::vector<char> open;  // ( [ { and '`' for the ${ of a template literal
    bool afterValue = false;  // a '/' here divides
    size_t i = 0;
    // Scans template literal text from i up to its end or a "${"; false when the
    // text ends first.
    const auto templateText = [&]() {
        for (; i < t.size(); ++i) {
            // An escaped '`' or '$' is text and neither ends the literal nor opens an expression.
            if (t[i] == '\\') {
                ++i;
            } else if (t[i] == '`') {
                ++i;
                // The finished literal is a value, so a '/' behind it divides.
                afterValue = true;
                return true;
            } else if (t[i] == '$' && i + 1 < t.size() && t[i + 1] == '{') {
                i += 2;
                // The marker records that the matching '}' returns to literal text rather than
                // closing a block. Until then the main loop reads the expression as ordinary code.
                open.push_back('`');
                afterValue = false;
                return true;
            }
        }
        return false;
    };
    std::string why;
    while (i < t.size()) {
        const char c = t[i];
        const char next = i + 1 < t.size() ? t[i + 1] : '\0';
        if (IsSpace(c)) {
            ++i;
        } else if (c == '/' && next == '/') {
            // Stops on the line break, which the next round skips as a blank. A comment on the
            // last line without a break ends the scan, and the brackets are still checked below.
            i = t.find('\n', i);
            if (i == std::string::npos) break;
        } else if (const CSkipped skipped = SkipCommentOrString(t, &i, &why); skipped != CSkipped::kNothing) {
            if (skipped == CSkipped::kCut) return why;
            if (skipped == CSkipped::kString) afterValue = true;
        } else if (c == '`') {
            ++i;
            if (!templateText()) return "it ends inside a template literal";
        } else if (c == '/' && !afterValue) {
            // A regular expression: to its closing '/' outside a class, on its line.
            bool inClass = false;
            // A '/' inside a class does not end the expression: in /[/]x/ the second slash is text
            // and the third one closes it. The loop leaves i on that closing slash.
            for (++i;; ++i) {
                if (i >= t.size() || t[i] == '\n') return "a regular expression is not closed";
                if (t[i] == '\\') {
                    ++i;
                } else if (t[i] == '[') {
                    inClass = true;
                } else if (t[i] == ']') {
                    inClass = false;
                } else if (t[i] == '/' && !inClass) {
                    break;
                }
            }
            // Passes the flags, as in /x/gi, so they are not read as a word of their own.
            for (++i; i < t.size() && IsWordByte(t[i]); ++i) {
            }
            afterValue = true;
        } else if (IsWordByte(c)) {
            const size_t start = i;
            while (i < t.size() && IsWordByte(t[i])) ++i;
            // Numbers come through here too and count as values, so in "10 / 2" the slash divides.
            afterValue = !IsKeywordBeforeExpression(std::string_view(t).substr(start, i - start));
        } else if (c == '(' || c == '[' || c == '{') {
            open.push_back(c);
            afterValue = false;
            ++i;
        } else if (c == '}' && !open.empty() && open.back() == '`') {
            // Only a '}' with the marker on top ends the expression. In `a${ {b:1}.b }c` the inner
            // '{' lies above the marker, so the first '}' goes to CloseBracket and the second one
            // resumes the text at "c".
            open.pop_back();
            ++i;
            if (!templateText()) return "it ends inside a template literal";
        } else if (c == ')' || c == ']' || c == '}') {
            const std::string why = CloseBracket(open, c);
            if (!why.empty()) return why;
            afterValue = true;
            ++i;
        } else if ((c == '+' || c == '-') && next == c && afterValue) {
            // Taken singly, each sign would clear afterValue, and the slash in "i++ / 2" would be
            // read as the start of a regular expression.
            i += 2;  // a value's increment: still a value
        } else {
            afterValue = false;
            ++i;
        }
    }
    return LeftOpen(open);
}

// Like the script scan but without template literals, regular expressions or "//" comments: a "//"
// in a style sheet passes as two plain characters.
std::string WhyStyleNotWhole(const std::string& t) {
    std::vector<char> open;
    std::string why;
    for (size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (const CSkipped skipped = SkipCommentOrString(t, &i, &why); skipped != CSkipped::kNothing) {
            if (skipped == CSkipped::kCut) return why;
        } else if (c == '\\') {
            // An escaped character, such as the brace in "\{", is not counted. A backslash at the
            // very end moves i past the size, which ends the loop.
            i += 2;
        } else if (c == '(' || c == '[' || c == '{') {
            open.push_back(c);
            ++i;
        } else if (c == ')' || c == ']' || c == '}') {
            const std::string why = CloseBracket(open, c);
            if (!why.empty()) return why;
            ++i;
        } else {
            ++i;
        }
    }
    return LeftOpen(open);
}

// The end of the tag starting at t[at] ('<'): the position of its '>', quoted
// values skipped; npos when the text ends first.
size_t TagEnd(const std::string& t, size_t at) {
    for (size_t i = at + 1; i < t.size(); ++i) {
        if (t[i] == '"' || t[i] == '\'') {
            // Jumps to the matching quote, so the '>' in alt="a > b" does not end the tag.
            i = t.find(t[i], i + 1);
            if (i == std::string::npos) return i;
        } else if (t[i] == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// The name of the tag at t[at] ('<', or "</"), lower-cased; empty when no letter
// follows.
std::string TagName(const std::string& t, size_t at) {
    size_t i = at + 1;
    if (i < t.size() && t[i] == '/') ++i;
    const size_t start = i;
    while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '-' || t[i] == ':' ||
                            t[i] == '_' || t[i] == '.'))
        ++i;
    // Text such as "a < b", "<3" or "<!DOCTYPE" gives no name. The letters keep the case they have
    // in the text: WalkHtml lowers them itself, WhyListNotWhole compares them as written.
    if (i == start || !std::isalpha(static_cast<unsigned char>(t[start]))) return std::string();
    return t.substr(start, i - start);
}

// Calls visit(name, closing, attributes) for every tag of an HTML text outside
// comments and the text of scripts and style sheets (attributes: the text between
// the name and the tag's end). Returns why the text is cut off inside a comment, a
// tag, a script or a style sheet; empty when it is not.
template <typename Visit>
std::string WalkHtml(const std::string& t, Visit visit) {
    // Lets "</SCRIPT" be found whatever its case.
    const std::string lower = LowerCase(t);
    for (size_t i = t.find('<'); i != std::string::npos; i = t.find('<', i)) {
        if (t.compare(i, 4, "<!--") == 0) {
            const size_t end = t.find("-->", i + 4);
            if (end == std::string::npos) return "it ends inside a comment";
            i = end + 3;
            continue;
        }
        const std::string name = TagName(t, i);
        if (name.empty()) {
            // Steps over the '<' alone, since what follows may hold a real tag.
            ++i;
            continue;
        }
        const bool closing = t[i + 1] == '/';
        const size_t end = TagEnd(t, i);
        if (end == std::string::npos) return "it ends inside a tag";
        // Position just behind the name. For <img src="a.png"> at 0 it is 1 + 0 + 3 = 4, and with
        // the '>' at 16 the attributes are the 12 characters from 4.
        const size_t start = i + 1 + (closing ? 1 : 0) + name.size();
        const std::string lowerName = LowerCase(name);
        visit(lowerName, closing, t.substr(start, end - start));
        i = end + 1;
        if (!closing && (lowerName == "script" || lowerName == "style")) {
            // The content is jumped over, so that "a<b" in a script is not read as a tag. The scan
            // goes on at the closing tag itself, which is then visited like others.
            const size_t close = lower.find("</" + lowerName, i);
            if (close == std::string::npos) return "its <" + lowerName + "> is not closed";
            i = close;
        }
    }
    return std::string();
}

// Only an html or body element that was opened needs its closing tag; a page fragment with neither
// is whole. The order and number of the tags are not compared.
std::string WhyPageNotWhole(const std::string& t) {
    bool opened[2] = {false, false}, closed[2] = {false, false};
    const char* const kWhole[] = {"html", "body"};
    const std::string why = WalkHtml(t, [&](const std::string& name, bool closing, const std::string&) {
        for (int k = 0; k < 2; ++k)
            if (name == kWhole[k]) (closing ? closed : opened)[k] = true;
    });
    if (!why.empty()) return why;
    for (int k = 0; k < 2; ++k)
        if (opened[k] && !closed[k]) return std::string("its <") + kWhole[k] + "> is not closed";
    return std::string();
}

std::string WhyListNotWhole(const std::string& t) {
    std::vector<std::string> open;
    int roots = 0;
    for (size_t i = t.find('<'); i != std::string::npos; i = t.find('<', i)) {
        // The first match wins, so "<!" must stay last: it is also the beginning of a comment and
        // of a CDATA section, which may hold a '>' before their end.
        static const struct {
            const char* start;
            const char* end;
            const char* inside;
        } kSkipped[] = {{"<?", "?>", "an instruction"},
                        {"<!--", "-->", "a comment"},
                        {"<![CDATA[", "]]>", "a CDATA section"},
                        {"<!", ">", "a declaration"}};
        bool skipped = false;
        for (const auto& kind : kSkipped) {
            if (t.compare(i, std::char_traits<char>::length(kind.start), kind.start) != 0) continue;
            const size_t end = t.find(kind.end, i + std::char_traits<char>::length(kind.start));
            if (end == std::string::npos) return std::string("it ends inside ") + kind.inside;
            i = end + std::char_traits<char>::length(kind.end);
            skipped = true;
            break;
        }
        if (skipped) continue;
        const std::string name = TagName(t, i);
        const size_t end = TagEnd(t, i);
        // Tested before the name, so a '<' with no '>' after it is reported as a cut tag.
        if (end == std::string::npos) return "it ends inside a tag";
        if (name.empty()) return "it holds a '<' that starts no tag";
        if (t[i + 1] == '/') {
            if (open.empty()) return "its </" + name + "> closes nothing";
            // The comparison heeds case, as XML does: </Item> does not close <item>.
            if (open.back() != name) return "its </" + name + "> closes <" + open.back() + ">";
            open.pop_back();
        } else {
            // An element met with nothing open is a root, self-closed or not: "<a/><b/>" counts
            // two and is refused.
            if (open.empty() && ++roots > 1) return "it holds more than one root element";
            // A '/' right before the '>' marks an element closed in its own tag, so it never goes
            // on the stack.
            if (t[end - 1] != '/') open.push_back(name);
        }
        i = end + 1;
    }
    if (!open.empty()) return "its <" + open.back() + "> is not closed";
    // An empty text ends here too, so an empty list is not whole.
    if (roots == 0) return "it holds no element";
    return std::string();
}

// The value of attribute name in a tag's attribute text, as written (character
// references not yet decoded); false when the tag has none.
bool AttributeValue(const std::string& attributes, const std::string& name, std::string* value) {
    // Attribute names are lowered before the comparison, so name must be given in lower case. The
    // first attribute of that name wins, and value is untouched when there is none.
    for (size_t i = 0; i < attributes.size();) {
        while (i < attributes.size() && (IsSpace(attributes[i]) || attributes[i] == '/')) ++i;
        const size_t start = i;
        while (i < attributes.size() && !IsSpace(attributes[i]) && attributes[i] != '=' && attributes[i] != '/')
            ++i;
        const std::string attribute = LowerCase(attributes.substr(start, i - start));
        if (attribute.empty()) {
            // A stray '=' gives an empty name; without this step the loop would stay on it.
            ++i;
            continue;
        }
        while (i < attributes.size() && IsSpace(attributes[i])) ++i;
        std::string text;
        if (i < attributes.size() && attributes[i] == '=') {
            ++i;
            while (i < attributes.size() && IsSpace(attributes[i])) ++i;
            if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
                const size_t end = attributes.find(attributes[i], i + 1);
                const size_t stop = end == std::string::npos ? attributes.size() : end;
                text = attributes.substr(i + 1, stop - i - 1);
                i = stop + 1;
            } else {
                // An unquoted value ends at a blank only, so the slashes in src=js/a.js belong to
                // it. An attribute without '=' is found with an empty value.
                const size_t valueStart = i;
                while (i < attributes.size() && !IsSpace(attributes[i])) ++i;
                text = attributes.substr(valueStart, i - valueStart);
            }
        }
        if (attribute == name) {
            *value = text;
            return true;
        }
    }
    return false;
}

// An attribute value with its character references decoded (the named ones a URL
// may hold, and numeric ones).
std::string DecodeReferences(const std::string& value) {
    // The names include their ';', so "&amp" without one stays as text. The output is not read
    // again: "&amp;lt;" becomes "&lt;", not "<".
    static const struct {
        const char* name;
        char c;
    } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        bool decoded = false;
        for (const auto& named : kNamed) {
            if (value.compare(i + 1, std::char_traits<char>::length(named.name), named.name) == 0) {
                out += named.c;
                // Leaves i on the ';', which the loop's own step passes: in "a&amp;b" i goes from
                // 1 to 5, then to "b" at 6.
                i += std::char_traits<char>::length(named.name);
                decoded = true;
                break;
            }
        }
        if (!decoded && i + 2 < value.size() && value[i + 1] == '#') {
            const bool hex = value[i + 2] == 'x' || value[i + 2] == 'X';
            const char* digits = value.c_str() + i + (hex ? 3 : 2);
            char* end = nullptr;
            const unsigned long code = std::strtoul(digits, &end, hex ? 16 : 10);
            // At least one digit, the closing ';' and a code within Unicode's range are needed:
            // "&#65;" and "&#x41;" both give "A". Otherwise the '&' is kept as it stands.
            if (end != digits && *end == ';' && code > 0 && code < 0x110000) {
                Platform::AppendUtf8(static_cast<uint32_t>(code), &out);
                i = static_cast<size_t>(end - value.c_str());
                decoded = true;
            }
        }
        if (!decoded) out += '&';
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path, relative to the page's folder, a reference leads to; empty when it
// leads elsewhere (another scheme or host, the root, above the page) or nowhere.
std::string ResolveReference(std::string reference) {
    // Blanks around a URL are dropped, and a browser reads '\' as '/'.
    while (!reference.empty() && IsSpace(reference.back())) reference.pop_back();
    // With nothing left the search gives npos, and the minimum turns that into the size, which
    // erase accepts.
    reference.erase(0, std::min(reference.size(), reference.find_first_not_of(" \t\n\r\f")));
    std::replace(reference.begin(), reference.end(), '\\', '/');
    reference = reference.substr(0, reference.find('#'));
    reference = reference.substr(0, reference.find('?'));
    const size_t colon = reference.find(':');
    // A colon is a scheme's only before the first slash: "data:x" is dropped, "a/b:c" is a path.
    // With no slash at all find gives npos, which is greater than any position.
    if (colon != std::string::npos && reference.find('/') > colon) return std::string();  // a scheme
    // This also drops "//host/x", and a reference that was only a query or fragment and so is
    // empty by now.
    if (reference.empty() || reference[0] == '/') return std::string();
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = reference.find('/', start);
        std::string part = reference.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::string decoded;
        for (size_t i = 0; i < part.size(); ++i) {
            // Two hex digits must follow the '%', or it is kept as written. "%20" gives 2 * 16 + 0
            // = 32, a blank.
            const int high = i + 2 < part.size() && part[i] == '%' ? HexValue(part[i + 1]) : -1;
            const int low = high >= 0 ? HexValue(part[i + 2]) : -1;
            if (low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                decoded += part[i];
            }
        }
        const bool last = slash == std::string::npos;
        // Compared after decoding, so "%2e%2e" climbs a folder as ".." does. With no folder left
        // to drop, the reference leads above the page.
        if (decoded == "..") {
            if (parts.empty()) return std::string();
            parts.pop_back();
            // A trailing ".." or "." names a folder. The empty last part marks that, as a trailing
            // slash does, and the check at the end then returns nothing.
            if (last) parts.emplace_back();
        } else if (decoded == ".") {
            if (last) parts.emplace_back();
        } else {
            parts.push_back(decoded);
        }
        if (last) break;
        start = slash + 1;
    }
    std::string path;
    // For "js/../css/a.css" the parts go from "js" to none to "css", "a.css", joined as
    // "css/a.css".
    for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
    // A reference to a folder ("css/") loads no file.
    if (parts.empty() || parts.back().empty()) return std::string();
    return path;
}

}  // namespace

std::string WhyNotWhole(const std::string& text, const std::string& name) {
    const std::string extension = ExtensionOf(name);
    if (extension == "html" || extension == "htm") return WhyPageNotWhole(text);
    if (extension == "css") return WhyStyleNotWhole(text);
    if (extension == "js") return WhyScriptNotWhole(text);
    if (extension == "xml") return WhyListNotWhole(text);
    // A caller cannot tell a whole file from one of a kind that is not checked.
    return std::string();
}

bool HoldsOnlyComments(const std::string& text, const std::string& name) {
    const std::string extension = ExtensionOf(name);
    const bool script = extension == "js";
    if (!script && extension != "css") return false;
    // The three bytes are the UTF-8 byte order mark, skipped only at the start. An empty text, or
    // one with the mark alone, gives true.
    for (size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i < text.size();) {
        if (IsSpace(text[i])) {
            ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (script && text.compare(i, 2, "//") == 0) {
            // Without a line break i becomes npos, which is past the size and ends the loop: the
            // comment ran to the end. In a style sheet "//" is no comment and gives false.
            i = text.find('\n', i);
        } else {
            return false;
        }
    }
    return true;
}

std::vector<std::string> PageReferences(const std::string& page) {
    std::vector<std::string> references;
    // The reason WalkHtml returns is not used: for a page that is cut off, the list holds the
    // references met before the cut.
    WalkHtml(page, [&references](const std::string& name, bool closing, const std::string& attributes) {
        if (closing) return;
        std::string value;
        // The href counts for link elements only, as that of an <a> leads to a page and loads
        // nothing. A src that is present is taken first, even when empty.
        if (!AttributeValue(attributes, "src", &value) && !(name == "link" && AttributeValue(attributes, "href", &value)))
            return;
        // Character references belong to the HTML and are decoded first; only then is the value a
        // URL whose query, dots and percent-escapes can be read.
        const std::string path = ResolveReference(DecodeReferences(value));
        if (!path.empty() && std::find(references.begin(), references.end(), path) == references.end())
            references.push_back(path);
    });
    return references;
}

}  // namespace QOR
