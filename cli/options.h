// The command line of both programs: one table of options, one parser.
//
// Adding an option is a row in OPTIONS (options.cpp); the program then asks
// CommandLine::Has or CommandLine::Value by the option's long name.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class OptionProgram : unsigned { Game = 1, Toolkit = 2, Both = 3 };

enum class OptionArgument {
    None,      // --name
    Required,  // --name VALUE or --name=VALUE
    Optional,  // --name, --name VALUE (a next word not starting with '-') or --name=VALUE
};

struct OptionRow {
    const char* name;       // long name with its dashes: "--record"
    char shortName;         // '\0' for none: -h
    OptionArgument argument;
    const char* valueName;  // shown in --help: "FILE"
    OptionProgram programs;
    const char* help;       // one line for --help
};

class CommandLine {
public:
    // True when the option was given.
    bool Has(std::string_view name) const;
    // The option's value; empty when it was not given or given without one.
    std::string Value(std::string_view name) const;

    void Set(std::string_view name, std::string value);

private:
    std::map<std::string, std::string, std::less<>> given_;
};

// Parses argv for a program. With no arguments the result is an empty command
// line. --help and --version print to `out` and end the program with 0; a
// mistake prints one line to `err` and ends it with 2: then the returned exit
// code is set and the program must return it before it starts anything.
struct CommandLineResult {
    CommandLine line;
    std::optional<int> exitCode;
};
CommandLineResult ParseCommandLine(OptionProgram program, int argc, const char* const* argv, FILE* out,
                                   FILE* err);
// The same over another table of options, for tests.
CommandLineResult ParseCommandLine(std::span<const OptionRow> options, OptionProgram program, int argc,
                                   const char* const* argv, FILE* out, FILE* err);

// Every option of both programs, in the order --help lists them.
std::span<const OptionRow> OptionTable();
// Whether a program takes the option.
bool OptionFor(const OptionRow& row, OptionProgram program);
// The option as --help and the manual pages write it: "--record FILE",
// "--host [PORT]", "--help".
std::string OptionUsage(const OptionRow& row);

// "voltarink 0.1.0"
std::string VersionText(OptionProgram program);
// Usage, options, keys, files and exit codes.
std::string HelpText(OptionProgram program);
std::string HelpText(std::span<const OptionRow> options, OptionProgram program);
