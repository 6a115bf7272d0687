// tools/kophost/validate/junit_report: validate's report as JUnit XML, the
// format CI systems read (--junit).
//
// One <testsuites> with one <testsuite> of one <testcase> per check, in the
// report's order. FAIL is a <failure>, CRASH and TIMEOUT are an <error>
// (the check could not finish), SKIP is <skipped>; the body says what the
// readable report says under the check (crash:, in flight:, fail: lines and
// the reproduce line), info lines go to the case's <system-out>. A module
// that cannot be loaded is one case, "load", with an <error>.
//
// The XML is well-formed whatever the module wrote: besides the five
// markup characters, bytes that are not UTF-8 and characters XML 1.0 does
// not allow at all (control characters but tab and line ends, U+FFFE,
// U+FFFF) are shown as text, `\xHH` or `\uFFFE`, as the readable report
// shows stray bytes; line ends in attributes are character references.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace kophost {

// The JUnit XML of a validate report (the JSON of --json). timestamp is the
// suite's ISO 8601 time ("2026-01-31T12:00:00"), "" for none.
std::string junitXml(const nlohmann::json& report, const std::string& timestamp);

// Text made safe for XML: for element content (inAttribute false) or for a
// value in double quotes (escapeMarkup's XmlText and XmlAttribute).
std::string xmlEscaped(const std::string& text, bool inAttribute);

} // namespace kophost
