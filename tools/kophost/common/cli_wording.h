// tools/kophost/common/cli_wording: how kophost's command line speaks to a
// person: the option hints in --help, the values it accepts with the range
// it says when one is refused, each command's examples and exit statuses,
// and the one shape of every usage error ("kophost: WHAT (kophost CMD --help
// lists the options)").
//
// CLI11 itself would print its type names ("UINT x 2", "INT:POSITIVE"),
// ranges as doubles (a 309-digit number) and silently wrap -1 into an
// unsigned option.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace kophost {

// Prints an option's hint (its type_name up to any ':'), and "(not with
// --X)" for options it excludes; no CLI11 type words, no "x 2".
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* opt) const override;
};

// A decimal whole number from min to max, checked before CLI11 converts it
// (which would turn -1 into 18446744073709551615 for an unsigned option).
CLI::Validator wholeNumber(int64_t min, int64_t max);
// A decimal whole number from 0 to 18446744073709551615.
CLI::Validator unsignedWholeNumber();

// Adds to every path of the command (its positionals, and the options whose
// hint is FILE, DIR or REPORT) a check that the path is not empty: "" would
// pass for "none" or the default (a script's unset variable, `--json ""`,
// giving no report and exit 0).
void refuseEmptyPaths(CLI::App* cmd);

// The footer of one command's help: its examples and the exit statuses it
// can end with.
std::string commandFooter(const std::string& command);

// Prints the usage error on standard error as one line and answers
// kExitUsage. command is the command being parsed ("" for none).
int usageError(const std::string& text, const std::string& command = "");

// A CLI11 parse error said the same way; the command is the deepest one
// that was being parsed.
int usageError(const CLI::ParseError& e, const CLI::App& app);

} // namespace kophost
