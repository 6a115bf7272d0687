// tests/kophost/report_page_test: the report page's text: data that cannot
// leave its block, a policy that lets exactly the page's own script and
// stylesheet run, and trace tables as the page reads them.
#include "tools/kophost/common/file_hash.h"
#include "tools/kophost/report/report_assets.h"
#include "tools/kophost/report/report_data.h"
#include "tools/kophost/report/report_html.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;

TEST(ReportPage, DataCannotEndOrChangeItsScriptBlock) {
    const std::string hostile[] = {
        "</script><img src=x onerror=alert(1)>",
        "</SCRIPT >",
        "<!-- <script>",
        "]]> & &amp; <",
        "line\xe2\x80\xa8sep\xe2\x80\xa9par",
        std::string("nul \0 and \x01\x1b", 11),
    };
    for (size_t row = 0; row < std::size(hostile); row++) {
        const json j = {{"name", hostile[row]}, {"list", {hostile[row]}}};
        const std::string text = kophost::scriptSafeJson(j);
        for (const char* bad : {"<", ">", "&", "\xe2\x80\xa8", "\xe2\x80\xa9"})
            EXPECT_EQ(text.find(bad), std::string::npos) << "row " << row << ": " << text;
        // And it is the same data.
        EXPECT_EQ(json::parse(text), j) << "row " << row;
    }
    // Text that is not UTF-8 is replaced, never a throw or a cut block.
    const std::string text = kophost::scriptSafeJson(json{{"t", "bad \xff\xfe"}});
    EXPECT_EQ(json::parse(text)["t"], "bad \xef\xbf\xbd\xef\xbf\xbd");
}

TEST(ReportPage, PolicyHashesAreBase64OfTheDigest) {
    struct Row {
        const char* hex;
        const char* csp;
    };
    const Row rows[] = {
        // SHA-256 of the empty text, and of "abc".
        {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
    };
    for (size_t row = 0; row < std::size(rows); row++)
        EXPECT_EQ(kophost::cspHash(rows[row].hex), rows[row].csp) << "row " << row;
}

// The digests the policy names are those of the texts the page carries, so
// the browser runs the script (a change of bytes on the way in would block
// it, and the page would stay empty).
TEST(ReportPage, PolicyNamesTheEmbeddedScriptAndStylesheet) {
    const auto dir = std::filesystem::temp_directory_path() / "kophost-report-page-test";
    std::filesystem::create_directories(dir);
    struct Row {
        const char* text;
        const char* sha;
    };
    const Row rows[] = {{kophost::kReportJs, kophost::kReportJsSha256},
                        {kophost::kReportCss, kophost::kReportCssSha256}};
    const std::string page = kophost::reportPage(json::object(), "t");
    for (size_t row = 0; row < std::size(rows); row++) {
        const auto file = dir / ("asset-" + std::to_string(row));
        std::ofstream(file, std::ios::binary) << rows[row].text;
        EXPECT_EQ(kophost::hashFile(file.string()).sha256, rows[row].sha) << "row " << row;
        EXPECT_NE(page.find(kophost::cspHash(rows[row].sha)), std::string::npos) << "row " << row;
        EXPECT_NE(page.find(rows[row].text), std::string::npos) << "row " << row;
    }
    std::filesystem::remove_all(dir);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page.find("unsafe-inline"), std::string::npos);
}

TEST(ReportPage, TitleIsEscaped) {
    const std::string page = kophost::reportPage(json::object(), "<b>&\"'");
    EXPECT_NE(page.find("<title>kophost report: &lt;b&gt;&amp;&quot;&#39;</title>"),
              std::string::npos);
}

// Rows carry what the page shows: names by index, marks for a call in
// flight, an unhandled message and a moved stack pointer, a box's caption
// from its line, stray bytes as \xHH, nesting by depth.
TEST(ReportPage, TraceTableRows) {
    const std::string text =
        R"({"dir":"header","format":"kophost-trace","version":2,"tool":"kophost","module":"m.so"})"
        "\n"
        R"({"seq":1,"depth":0,"dir":"host>module","from":"host","to":"component","iface":"component","msg":400,"op":"create","args":[],"done":true,"handled":true,"stored":false,"espDelta":4})"
        "\n"
        R"({"seq":2,"depth":1,"dir":"module>host","from":"module","to":"skinService","iface":"skinService","msg":77,"args":[{"str":"a\u0001"}],"done":true,"handled":false,"stored":false})"
        "\n"
        R"({"seq":3,"depth":1,"dir":"box","from":"module","text":"bad \\xc3","textBytes":"62616420c3","caption":"Capt","answer":2})"
        "\n"
        R"({"seq":4,"depth":0,"dir":"host>module","from":"host","to":"component","iface":"component","msg":410,"op":"destroy","args":[],"done":false,"handled":false,"stored":false})"
        "\n";
    kophost::TraceInput t;
    t.name = "t.jsonl";
    t.text = text;
    std::istringstream in(text);
    std::string err;
    ASSERT_TRUE(kophost::readTrace(in, t.records, err, &t.header)) << err;
    const json table = kophost::traceTable(t);
    const json& rows = table["rows"];
    ASSERT_EQ(rows.size(), 4u);
    auto name = [&](const json& index) { return table["strings"][index.get<size_t>()]; };
    EXPECT_EQ(name(rows[0][3]), "host");
    EXPECT_EQ(name(rows[0][4]), "component");
    EXPECT_EQ(name(rows[0][6]), "create");
    EXPECT_EQ(rows[0][9], kophost::kMarkStack);
    EXPECT_EQ(rows[0][10], 4);
    EXPECT_EQ(rows[1][1], 1);
    EXPECT_EQ(rows[1][7], "\"a\x01\"");
    EXPECT_EQ(rows[1][8], "unhandled");
    EXPECT_EQ(rows[1][9], kophost::kMarkUnhandled);
    EXPECT_EQ(rows[2][2], int(kophost::RowKind::Box));
    EXPECT_EQ(rows[2][7], "bad \\xc3");
    EXPECT_EQ(rows[2][8], "Capt (answered 2)");
    EXPECT_EQ(rows[2][9], kophost::kMarkBox);
    EXPECT_EQ(rows[3][9], kophost::kMarkNoAnswer | kophost::kMarkFailure);
    EXPECT_EQ(rows[3][8], "");
    // Coverage: component 400 handled, 410 not; skinService 77 unhandled.
    const json& cov = table["coverage"];
    ASSERT_EQ(cov.size(), 2u);
    EXPECT_EQ(cov[0]["iface"], "component");
    EXPECT_EQ(cov[0]["messages"], json::parse(R"([[400,"create",1,1],[410,"destroy",1,0]])"));
    EXPECT_EQ(cov[1]["messages"], json::parse(R"([[77,"",1,0]])"));
}

} // namespace
