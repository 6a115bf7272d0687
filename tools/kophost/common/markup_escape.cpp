// tools/kophost/common/markup_escape: one pass over the text, by context.
#include "tools/kophost/common/markup_escape.h"

#include "tools/hostlib/utf.h"

namespace kophost {

namespace {

void appendHex(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

} // namespace

std::string escapeMarkup(std::string_view text, Markup where) {
    const bool xml = where != Markup::Html;
    const bool attribute = where == Markup::XmlAttribute;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (xml && c >= 0x80) {
            const size_t n = hostlib::utf8SequenceAt(text, i);
            if (n == 0) {
                appendHex(out, c);
                i++;
                continue;
            }
            // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters.
            if (n == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
                out += static_cast<unsigned char>(text[i + 2]) == 0xBE ? "\\uFFFE" : "\\uFFFF";
                i += 3;
                continue;
            }
            out.append(text, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += where == Markup::XmlText ? "\"" : "&quot;";
            break;
        case '\'':
            out += where == Markup::Html ? "&#39;" : attribute ? "&apos;" : "'";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\r':
            out += xml ? "&#13;" : "\r";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default:
            if (xml && c < 0x20)
                appendHex(out, c);
            else
                out += char(c);
        }
        i++;
    }
    return out;
}

} // namespace kophost
