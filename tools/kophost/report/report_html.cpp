// tools/kophost/report/report_html: the page's text around its data.
#include "tools/kophost/report/report_html.h"

#include "tools/kophost/report/report_assets.h"

#include "tools/kophost/common/markup_escape.h"

namespace kophost {

// Builds the report page as one string. reportPage passes the document through scriptSafeJson for
// the data block, and the title and tool name through htmlEscape, while cspHash turns the assets'
// hexadecimal digests into the policy's hash sources. The functions share no state: each result
// depends only on the arguments and constant text.
std::string scriptSafeJson(const nlohmann::json& j) {
    // Non-ASCII characters stay raw UTF-8, which is why the loop matches bytes; without the
    // replace handler, dump would throw on invalid UTF-8.
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        // Outside strings these characters do not occur in JSON text, so
        // escaping them everywhere changes no value.
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string htmlEscape(const std::string& text) {
    return escapeMarkup(text, Markup::Html);
}

std::string cspHash(const std::string& hexDigest) {
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto nibble = [](char c) {
        return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
    };
    std::string bytes;
    for (size_t i = 0; i + 1 < hexDigest.size(); i += 2)
        bytes += char(nibble(hexDigest[i]) * 16 + nibble(hexDigest[i + 1]));
    std::string out = "sha256-";
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Unsigned first, since a byte above 7F in a signed char would spread its sign bits over
        // the rest of v.
        const uint32_t b0 = uint8_t(bytes[i]);
        const uint32_t b1 = i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) : 0;
        const uint32_t b2 = i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        // Four digits of six bits, highest first: 4D 61 6E gives 19, 22, 5 and 46, so TWFu. A
        // 32-byte digest leaves two bytes over and ends in one '='.
        out += kB64[v >> 18 & 63];
        out += kB64[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kB64[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kB64[v & 63] : '=';
    }
    return out;
}

std::string reportPage(const nlohmann::json& document, const std::string& title) {
    const std::string data = scriptSafeJson(document);
    std::string page;
    page.reserve(data.size() + 100000);
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src '" +
            cspHash(kReportJsSha256) + "'; style-src '" + cspHash(kReportCssSha256) +
            "'; img-src 'none'; connect-src 'none'; font-src 'none'; object-src 'none'; "
            "frame-src 'none'; base-uri 'none'; form-action 'none'\">\n";
    page += "<meta name=\"referrer\" content=\"no-referrer\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<meta name=\"generator\" content=\"" + htmlEscape(document.value("tool", "kophost")) +
            "\">\n";
    page += "<title>kophost report: " + htmlEscape(title) + "</title>\n";
    page += "<style>";
    // The browser hashes exactly what stands between the tags, so even a newline added beside the
    // asset would block it; the same holds for the script below.
    page += kReportCss;
    page += "</style>\n</head>\n<body>\n";
    page += "<noscript><p class=\"noscript\">This report is drawn by its script, which your "
            "browser does not run. Its data is the JSON in the page's source.</p></noscript>\n";
    page += "<div id=\"app\" aria-live=\"polite\"></div>\n";
    // Placed ahead of the script, which runs as soon as the parser reaches it and so finds this
    // block complete.
    page += "<script type=\"application/json\" id=\"kophost-data\">";
    page += data;
    page += "</script>\n<script>";
    page += kReportJs;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

} // namespace kophost
