// The one escaper of the report page and the JUnit report: each context
// turns exactly its characters into references, and only the XML ones
// show what XML cannot hold as text.
#include "tools/kophost/common/markup_escape.h"

#include <gtest/gtest.h>

using namespace kophost;

namespace {

TEST(MarkupEscape, EachContextEscapesItsOwnCharacters) {
    const struct {
        std::string in, html, xmlText, xmlAttribute;
    } rows[] = {
        {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        {"\"it's\"", "&quot;it&#39;s&quot;", "\"it's\"", "&quot;it&apos;s&quot;"},
        {"l\nc\rt\t", "l\nc\rt\t", "l\nc&#13;t\t", "l&#10;c&#13;t&#9;"},
        // The page passes every other byte on; XML shows what it cannot hold.
        {"\x01\x1f", "\x01\x1f", "\\x01\\x1f", "\\x01\\x1f"},
        {"\xff\xc3", "\xff\xc3", "\\xff\\xc3", "\\xff\\xc3"},
        {"\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbe\xef\xbf\xbf", "\\uFFFE\\uFFFF",
         "\\uFFFE\\uFFFF"},
        {"s\xc3\xa4mple \xe4\xb8\xad", "s\xc3\xa4mple \xe4\xb8\xad", "s\xc3\xa4mple \xe4\xb8\xad",
         "s\xc3\xa4mple \xe4\xb8\xad"},
        {std::string("nul\0end", 7), std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end"},
        {"", "", "", ""},
    };
    int row = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(escapeMarkup(r.in, Markup::Html), r.html) << "row " << row;
        EXPECT_EQ(escapeMarkup(r.in, Markup::XmlText), r.xmlText) << "row " << row;
        EXPECT_EQ(escapeMarkup(r.in, Markup::XmlAttribute), r.xmlAttribute) << "row " << row;
        row++;
    }
}

} // namespace
