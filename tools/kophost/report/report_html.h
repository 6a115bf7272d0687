// tools/kophost/report/report_html: the report page as one self-contained
// HTML text.
//
// The page holds its stylesheet and script inline and its data as JSON in a
// <script type="application/json"> block that never runs; its
// Content-Security-Policy allows that one stylesheet and that one script
// (by their SHA-256) and nothing else: no network, no other script, no
// frames, no forms. The script renders every text of the data with
// textContent, so nothing in the data can become markup.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace kophost {

// The page for a document of report_data.h, titled "kophost report: TITLE".
std::string reportPage(const nlohmann::json& document, const std::string& title);

// The JSON text of j made safe inside a <script> element: '<', '>' and '&'
// are written as \u003c, \u003e and \u0026 (so "</script>" and "<!--" cannot
// end or change the block), and U+2028 and U+2029 as escapes too. Text that
// is not UTF-8 is replaced.
std::string scriptSafeJson(const nlohmann::json& j);

// Text for an HTML element or attribute value: & < > " ' as references
// (escapeMarkup's Html).
std::string htmlEscape(const std::string& text);

// "sha256-BASE64" from a lowercase hexadecimal SHA-256.
std::string cspHash(const std::string& hexDigest);

} // namespace kophost
