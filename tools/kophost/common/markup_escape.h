// tools/kophost/common/markup_escape: text made safe inside HTML or XML
// markup, the one escaper of the report page and of the JUnit report.
//
// Every context turns the three markup characters & < > into references.
// The others differ in what their readers undo:
//
//   Html          an element or a quoted attribute of the page: " ' as
//                 &quot; &#39; too; every other byte as it is (the page's
//                 texts are UTF-8 already).
//   XmlText       element content of an XML 1.0 document: quotes as they
//                 are; a carriage return as &#13; (a parser turns a raw one
//                 into a line feed).
//   XmlAttribute  a value in double quotes: " ' as &quot; &apos;, and line
//                 feeds, carriage returns and tabs as references (a parser
//                 turns raw ones into blanks).
//
// In both XML contexts what XML 1.0 cannot hold at all is shown as text,
// as the readable report shows stray bytes: a byte that is not UTF-8 and a
// control character other than tab and line ends as \xHH, U+FFFE and
// U+FFFF as \uFFFE and \uFFFF. Example: "a<b\x01" is "a&lt;b" then the
// four characters \x01 in XmlText.
#pragma once

#include <string>
#include <string_view>

namespace kophost {

enum class Markup { Html, XmlText, XmlAttribute };

std::string escapeMarkup(std::string_view text, Markup where);

} // namespace kophost
