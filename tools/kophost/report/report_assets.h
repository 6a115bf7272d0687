// tools/kophost/report/report_assets: the page's stylesheet and script,
// report.css and report.js as they are in the source tree, built into the
// program (embed_assets.cmake) with their SHA-256 digests, which the page's
// Content-Security-Policy names so that only they may run.
#pragma once

namespace kophost {

extern const char* const kReportCss;
extern const char* const kReportJs;
// Lowercase hexadecimal SHA-256 of the texts above, byte for byte.
extern const char* const kReportCssSha256;
extern const char* const kReportJsSha256;

} // namespace kophost
