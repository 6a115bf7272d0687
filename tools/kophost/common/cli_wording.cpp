// tools/kophost/common/cli_wording: option hints, accepted numbers, per-command help, usage errors.
#include "tools/kophost/common/cli_wording.h"

#include "tools/kophost/common/exit_codes.h"

#include <cctype>
#include <charconv>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

namespace kophost {

// Words what the command line says about its options: value hints in the help, complaints about
// numbers and empty paths, examples for each command, and usage errors on a single line. The
// checks follow CLI11's convention, where an empty string accepts the value and other text is the
// complaint. A parse error enters through the usageError that takes a CLI::ParseError, which finds
// the subcommand and rewords the message with plainParseMessage. It then calls the other
// usageError, which prints to standard error and returns the exit code.
std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
    std::string out;
    // A flag has type size 0 and takes no value, so it has no hint to show.
    if (opt->get_type_size() != 0 && !opt->get_positional()) {
        std::string hint = opt->get_type_name();
        // CLI11 puts a validator's description after a colon, so "FILE:CHECK" shows as "FILE".
        // Without a colon find gives npos and the whole hint stays.
        hint = hint.substr(0, hint.find(':'));
        if (!hint.empty())
            out += " " + hint;
    }
    std::string excluded;
    for (const CLI::Option* other : opt->get_excludes())
        excluded += (excluded.empty() ? "" : ", ") + other->get_name();
    if (!excluded.empty())
        out += " (not with " + excluded + ")";
    return out;
}

namespace {

// Parses a decimal whole number of type T, the whole text; false when it
// is none or out of T's range.
template <typename T> bool parseWhole(const std::string& text, T& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes no '+'; a leading '-' for an unsigned type fails.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr == end refuses trailing text: "12x" yields 12 but stops at the x, so the result is
    // false.
    return ec == std::errc() && ptr == end && !text.empty();
}

} // namespace

// Both limits are accepted values, and they are captured by copy because the validator outlives
// this call. With limits 1 and 10, "0" is answered "'0' is not a whole number from 1 to 10".
CLI::Validator wholeNumber(int64_t min, int64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            int64_t v = 0;
            if (parseWhole(text, v) && v >= min && v <= max)
                return "";
            return "'" + text + "' is not a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max);
        },
        "");
}

// Needed beside wholeNumber because the upper half of the uint64_t range does not fit an int64_t:
// 9223372036854775808 passes here.
CLI::Validator unsignedWholeNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t v = 0;
            if (parseWhole(text, v))
                return "";
            return "'" + text + "' is not a whole number from 0 to " + std::to_string(UINT64_MAX);
        },
        "");
}

// Call it once the command's options are added; only those present at that moment get the check,
// and those of its subcommands are not visited.
void refuseEmptyPaths(CLI::App* cmd) {
    const CLI::Validator notEmpty(
        [](std::string& text) { return text.empty() ? std::string("the path is empty") : ""; }, "");
    for (CLI::Option* opt : cmd->get_options()) {
        if (opt->get_type_size() == 0)
            continue;
        const std::string hint = opt->get_type_name();
        // rfind with position 0 tests whether the hint starts with the word. A positional counts
        // as a path whatever its hint, so an option with some other hint for a path must be added
        // here to be checked.
        const bool path = opt->get_positional() || hint.rfind("FILE", 0) == 0 ||
                          hint.rfind("DIR", 0) == 0 || hint.rfind("REPORT", 0) == 0;
        if (path)
            opt->check(notEmpty);
    }
}

std::string commandFooter(const std::string& command) {
    // Run where the module is, with the samples folder beside it.
    static const std::map<std::string, const char*> kExamples = {
        {"run", "  kophost run hueworkshop.dll --component-path samples/hueworkshop --no-store\n"
                "  kophost run hueworkshop.dll --script life.kop --trace life.jsonl --quiet\n"
                "  kophost run hueworkshop.dll --script - --no-store < life.kop\n"
                "  kophost run hueworkshop.dll --timeout 30 --config store.json\n"},
        {"replay", "  kophost replay life.jsonl hueworkshop.dll --trace again.jsonl\n"
                   "  kophost replay life.jsonl hueworkshop.dll --skin Other --no-store\n"},
        {"script", "  kophost script life.jsonl > life.kop\n"},
        {"compare", "  kophost compare native.jsonl wine.jsonl\n"},
        {"coverage", "  kophost coverage life.jsonl\n"},
        {"report", "  kophost report report.json --html report.html\n"
                   "  kophost report summary.json life.jsonl --html page.html\n"
                   "  kophost report --compare native.jsonl wine.jsonl --html compare.html\n"},
        {"validate",
         "  kophost validate hueworkshop.dll --component-path samples/hueworkshop\n"
         "  kophost validate hueworkshop.dll --json report.json --junit report.xml\n"
         "  kophost validate hueworkshop.dll --rerun-failed report.json\n"
         "  kophost validate hueworkshop.dll --check lifecycle --trace lifecycle.jsonl\n"
         "  kophost validate hueworkshop.dll --skip stack-pointer --timeout 20\n"
         "  kophost validate --list\n"},
        {"explore", "  kophost explore hueworkshop.dll --seed 7 --runs 5000 --out findings\n"
                    "  kophost explore hueworkshop.dll --time 60 --keep-going --json summary.json\n"
                    "  kophost explore hueworkshop.dll --seed 7 --print-lives 134 1\n"},
    };
    std::string out;
    // A command without a row in the table gets only its exit codes.
    if (const auto it = kExamples.find(command); it != kExamples.end())
        out += std::string("Examples:\n") + it->second + "\n";
    return out + exitCodeTable(command);
}

int usageError(const std::string& text, const std::string& command) {
    std::string line = text;
    // CLI11's sentences start with a capital; ours, after "kophost:", do not.
    if (line.size() > 1 && std::isupper(static_cast<unsigned char>(line[0])) &&
        (std::islower(static_cast<unsigned char>(line[1])) || line[1] == ' '))
        line[0] = char(std::tolower(static_cast<unsigned char>(line[0])));
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    // Trailing newlines are already gone, so "a\nb\n" becomes "a; b" with no separator left
    // hanging.
    for (size_t at = 0; (at = line.find('\n', at)) != std::string::npos;)
        line.replace(at, 1, "; ");
    std::cerr << "kophost: " << line << " (kophost " << (command.empty() ? "" : command + " ")
              << "--help lists the options)\n";
    return kExitUsage;
}

namespace {

// CLI11's sentences, said plainly: the unexpected arguments in the order
// given (CLI11 lists them backwards), and a missing value with what the
// option takes.
std::string plainParseMessage(const std::string& text) {
    // Each pattern matches one whole CLI11 sentence; a message that fits none of them is returned
    // unchanged, so new wording is still shown.
    static const std::regex extras("^(The following arguments? (was|were) not expected: )(.*)$");
    // "--out: 1 required FILE:CHECK missing" becomes "--out takes FILE: a value is missing".
    static const std::regex missing("^(\\S+): [0-9]+ required (.+) missing$");
    std::smatch m;
    if (std::regex_match(text, m, extras)) {
        std::istringstream words(m[3].str());
        std::vector<std::string> args;
        // Inserting at the front undoes the backward order: "b a" comes out as "a b".
        for (std::string w; words >> w;)
            args.insert(args.begin(), w);
        std::string out = m[1].str();
        for (size_t i = 0; i < args.size(); i++)
            out += (i ? " " : "") + args[i];
        return out;
    }
    // The hint up to a validator's name ("NAME[,NAME...]:CHECK").
    if (std::regex_match(text, m, missing))
        return m[1].str() + " takes " + m[2].str().substr(0, m[2].str().find(':')) +
               ": a value is missing";
    static const std::regex count(
        "^(\\S+): At (least|Most) ([0-9]+) required but received ([0-9]+)$");
    if (std::regex_match(text, m, count)) {
        // The groups are the option, Least or Most, the number wanted and the number given.
        // "--seed: At Most 1 required but received 2" becomes "--seed may be given once, not 2
        // times".
        if (m[2].str() == "Most" && m[3].str() == "1")
            return m[1].str() + " may be given once, not " + m[4].str() + " times";
        return m[1].str() + " takes " + m[3].str() + " values, not " + m[4].str();
    }
    return text;
}

} // namespace

int usageError(const CLI::ParseError& e, const CLI::App& app) {
    std::string command;
    // Follows the first parsed subcommand at each level down to the deepest. The app's own name is
    // left out because the other usageError writes "kophost" itself; command stays empty if no
    // subcommand was parsed.
    for (const CLI::App* sub = &app;;) {
        const std::vector<CLI::App*> parsed = sub->get_subcommands();
        if (parsed.empty())
            break;
        sub = parsed.front();
        command += (command.empty() ? "" : " ") + sub->get_name();
    }
    return usageError(plainParseMessage(e.what()), command);
}

} // namespace kophost
