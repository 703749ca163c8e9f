#pragma once
// The gallery page's files read the way a browser reads them: whether a file of the
// page is whole (not cut off), and which files the page loads.

#include <string>
#include <vector>

namespace QOR {

// Why text, a file of the page of the kind its name's extension tells, is not
// whole: "it ends inside a comment", "it leaves '{' open", "its <html> is not
// closed", ...; empty when it is whole or of another kind. Read as its kind:
// .html/.htm (comments, scripts and the html and body elements closed), .css
// (comments, strings and braces), .js (comments, strings, template literals,
// regular expressions and brackets), .xml (comments, CDATA and every element
// closed in order, one root). Parameter tags (##NAME##) count as text.
std::string WhyNotWhole(const std::string& text, const std::string& name);

// Whether text, a script (.js) or style sheet (.css) by name's extension, holds
// nothing but blanks, a byte order mark and comments: nothing a page can use. False
// for other kinds.
bool HoldsOnlyComments(const std::string& text, const std::string& name);

// The paths, relative to the page's folder and in the order they first appear, of
// the files the page text loads: the src of any element and the href of a link
// element, read as a browser resolves them (comments and the text of scripts and
// style sheets skipped, character references and percent-escapes decoded, a query
// or fragment cut, "." and ".." resolved, '\' taken as '/'). References with a
// scheme ("https:", "data:"), to the site's root or above the page's folder are
// left out.
std::vector<std::string> PageReferences(const std::string& page);

}  // namespace QOR
