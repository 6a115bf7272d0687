# Writes OUT, a C++ source that holds the texts of CSS and JS (the report
# page's stylesheet and script) and their SHA-256 digests. Run as
#   cmake -DCSS=report.css -DJS=report.js -DOUT=report_assets.cpp -P embed_assets.cmake
# The texts go in as raw string literals cut into pieces (compilers bound the
# length of one literal), so the page carries them byte for byte and the
# digests match what the browser hashes.
function(literal var file ender)
  file(READ ${file} text)
  # The page holds the text inside its element: an end tag would cut it off.
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "${ender}" cut)
  if(NOT cut EQUAL -1)
    message(FATAL_ERROR "${file} holds '${ender}', which would end its element in the page")
  endif()
  string(FIND "${text}" ")kophost\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string delimiter )kophost\"")
  endif()
  string(LENGTH "${text}" n)
  set(out "")
  set(at 0)
  while(at LESS n)
    string(SUBSTRING "${text}" ${at} 8000 piece)
    string(APPEND out "R\"kophost(${piece})kophost\"\n")
    math(EXPR at "${at} + 8000")
  endwhile()
  if(out STREQUAL "")
    set(out "\"\"")
  endif()
  file(SHA256 ${file} digest)
  set(${var} "${out}" PARENT_SCOPE)
  set(${var}_SHA "${digest}" PARENT_SCOPE)
endfunction()
literal(CSS_TEXT ${CSS} "</style")
literal(JS_TEXT ${JS} "</script")
file(WRITE ${OUT}.tmp
"// Generated from report.css and report.js by embed_assets.cmake; do not edit.
#include \"tools/kophost/report/report_assets.h\"

namespace kophost {

const char* const kReportCss =
${CSS_TEXT};
const char* const kReportJs =
${JS_TEXT};
const char* const kReportCssSha256 = \"${CSS_TEXT_SHA}\";
const char* const kReportJsSha256 = \"${JS_TEXT_SHA}\";

} // namespace kophost
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
