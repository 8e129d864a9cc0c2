// The command line of both programs: the parser over a table, and the real
// executables ending before they start anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/options.h"
#include "system/printable.h"
#include "subprocess.h"

namespace {

// What one parse printed and decided.
struct Parsed {
    // An exitCode that is set means the program exits with it; unset means it goes on to run with
    // line.
    CommandLineResult result;
    // out and err hold everything the parse wrote to each stream.
    std::string out;
    std::string err;
};

// Rewinds a temporary file written by a parse, reads it whole in 4096-byte blocks and closes it,
// so each file can be read back only once.
std::string ReadBack(FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

// Prepends "prog" as argv[0] so the words are the arguments only; an empty table picks the
// overload that uses the program's own options, otherwise the test's table is parsed.
Parsed Parse(std::span<const OptionRow> options, OptionProgram program, std::vector<const char*> words)
{
    words.insert(words.begin(), "prog");
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Parsed parsed;
    if (options.empty())
        parsed.result = ParseCommandLine(program, static_cast<int>(words.size()), words.data(), out, err);
    else
        parsed.result = ParseCommandLine(options, program, static_cast<int>(words.size()), words.data(), out, err);
    parsed.out = ReadBack(out);
    parsed.err = ReadBack(err);
    return parsed;
}

// Parses with the program's own option table.
Parsed Parse(OptionProgram program, std::vector<const char*> words)
{
    return Parse({}, program, std::move(words));
}

// Counts newline characters, so a single one-line message counts 1.
size_t Lines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CommandLine, NoArgumentsRunsAsDesigned)
{
    for (OptionProgram program : {OptionProgram::Game, OptionProgram::Toolkit}) {
        Parsed parsed = Parse(program, {});
        // No exit code means the program goes on to start, having printed nothing.
        EXPECT_FALSE(parsed.result.exitCode);
        EXPECT_FALSE(parsed.result.line.Has("--help"));
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, "");
    }
    // A program started with no argv[0] at all is no different.
    FILE* out = std::tmpfile();
    // argc 0 with a null argv must neither crash nor print.
    FILE* err = std::tmpfile();
    EXPECT_FALSE(ParseCommandLine(OptionProgram::Game, 0, nullptr, out, err).exitCode);
    EXPECT_EQ(ReadBack(out) + ReadBack(err), "");
}

TEST(CommandLine, HelpAndVersion)
{
    struct Case {
        OptionProgram program;
        std::vector<const char*> words;
        std::string outStart;
    };
    // Every version line ends in the configured project version.
    const std::string version = PROJECT_VERSION_TEXT;
    const Case cases[] = {
        {OptionProgram::Game, {"--help"}, "Usage: voltarink [OPTION]...\n"},
        {OptionProgram::Game, {"-h"}, "Usage: voltarink [OPTION]...\n"},
        {OptionProgram::Toolkit, {"--help"}, "Usage: voltarink-toolkit [OPTION]...\n"},
        {OptionProgram::Game, {"--version"}, "voltarink " + version + "\n"},
        {OptionProgram::Game, {"-V"}, "voltarink " + version + "\n"},
        {OptionProgram::Toolkit, {"--version"}, "voltarink-toolkit " + version + "\n"},
        // Help wins, whatever the order.
        {OptionProgram::Game, {"--version", "--help"}, "Usage: voltarink"},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.program, c.words);
        // Both help and version ask to exit with code 0, writing only to standard output; outStart
        // is checked as a prefix.
        ASSERT_TRUE(parsed.result.exitCode) << c.words[0];
        EXPECT_EQ(*parsed.result.exitCode, 0) << c.words[0];
        EXPECT_TRUE(parsed.out.starts_with(c.outStart)) << parsed.out;
        EXPECT_EQ(parsed.err, "");
    }
    // Version output is the whole line: name, a space, the version and a newline.
    EXPECT_EQ(Parse(OptionProgram::Game, {"--version"}).out, "voltarink " + version + "\n");
}

TEST(CommandLine, HelpTellsKeysFilesAndExitCodes)
{
    const std::string game = HelpText(OptionProgram::Game);
    // The game's help must name its options, keys, file locations and exit status section; the
    // toolkit's needs no keys.
    for (const char* part : {"--help", "--version", "Keys:", "Esc quits", "serves", "Files:", "../../garbage/",
                             "Exit status:", "255"})
        EXPECT_NE(game.find(part), std::string::npos) << part;
    const std::string toolkit = HelpText(OptionProgram::Toolkit);
    for (const char* part : {"--help", "--version", "Files:", "../../garbage/", "Exit status:"})
        EXPECT_NE(toolkit.find(part), std::string::npos) << part;
    // Lines fit a classic terminal.
    for (const std::string& text : {game, toolkit}) {
        // Walks each line between newlines and requires at most 80 bytes per line.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
            start = end + 1;
        }
    }
}

TEST(CommandLine, MistakesAreOneLineAndExitTwo)
{
    // Unknown long or short options, stray words, a value on --help, a repeated option, a lone -
    // or -- and near-misses in case or spelling are all mistakes.
    const std::vector<std::vector<const char*>> mistakes = {
        {"--bogus"}, {"-x"}, {"stray"}, {"--help=yes"}, {"--version", "--version"}, {"-"}, {"--"},
        {"--Help"}, {"--hel"},
    };
    for (const auto& words : mistakes) {
        for (OptionProgram program : {OptionProgram::Game, OptionProgram::Toolkit}) {
            Parsed parsed = Parse(program, words);
            ASSERT_TRUE(parsed.result.exitCode) << words[0];
            EXPECT_EQ(*parsed.result.exitCode, 2) << words[0];
            EXPECT_EQ(parsed.out, "") << words[0];
            EXPECT_EQ(Lines(parsed.err), 1u) << parsed.err;
            // Error lines start with the program name and a colon, so the two programs are told
            // apart.
            EXPECT_TRUE(parsed.err.starts_with(program == OptionProgram::Game ? "voltarink: " : "voltarink-toolkit: "))
                << parsed.err;
        }
    }
    // A mistake anywhere wins over help: nothing is half-done.
    Parsed parsed = Parse(OptionProgram::Game, {"--help", "--bogus"});
    // Exit code 2 even with --help first: the whole line is checked before help is printed, and
    // the message quotes the offending word.
    EXPECT_EQ(parsed.result.exitCode, 2);
    EXPECT_EQ(parsed.out, "");
    EXPECT_NE(parsed.err.find("'--bogus'"), std::string::npos);
}

// Options with values, over a table of the test's own.
constexpr OptionRow VALUE_OPTIONS[] = {
    {"--help", 'h', OptionArgument::None, nullptr, OptionProgram::Both, "show this help and exit"},
    {"--record", '\0', OptionArgument::Required, "FILE", OptionProgram::Game, "record the match to FILE"},
    {"--host", '\0', OptionArgument::Optional, "PORT", OptionProgram::Game, "wait for a player"},
    {"--flag", '\0', OptionArgument::None, nullptr, OptionProgram::Game, "a plain switch"},
};

// Runs against VALUE_OPTIONS, which holds one option of each argument kind: --record Required,
// --host Optional and --flag None.
TEST(CommandLine, Values)
{
    struct Case {
        std::vector<const char*> words;
        // '-' marks an absent option, since an empty string is a legitimate optional value.
        std::string record;  // "-" when not given
        std::string host;    // "-" when not given
        bool flag;
    };
    // A required value takes the next word even when it starts with --; an optional value comes
    // from = or a following word that is not an option, so --host alone gives an empty value.
    const Case cases[] = {
        {{"--record", "a.rec"}, "a.rec", "-", false},
        {{"--record=a b.rec"}, "a b.rec", "-", false},
        {{"--record", "--flag"}, "--flag", "-", false},  // a required value is taken as it stands
        {{"--host"}, "-", "", false},
        {{"--host", "7000"}, "-", "7000", false},
        {{"--host=7000", "--flag"}, "-", "7000", true},
        {{"--host", "--flag"}, "-", "", true},  // an optional value never looks like an option
        {{"--flag", "--host", "--record", "x=y"}, "x=y", "", true},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(VALUE_OPTIONS, OptionProgram::Game, c.words);
        ASSERT_FALSE(parsed.result.exitCode) << parsed.err;
        const CommandLine& line = parsed.result.line;
        EXPECT_EQ(line.Has("--record") ? line.Value("--record") : "-", c.record) << c.words[0];
        EXPECT_EQ(line.Has("--host") ? line.Value("--host") : "-", c.host) << c.words[0];
        EXPECT_EQ(line.Has("--flag"), c.flag) << c.words[0];
    }
    for (const auto& words : std::vector<std::vector<const char*>>{
             {"--record"}, {"--record="}, {"--flag=1"}, {"--record", "a", "--record", "b"}}) {
        Parsed parsed = Parse(VALUE_OPTIONS, OptionProgram::Game, words);
        EXPECT_EQ(parsed.result.exitCode, 2) << words[0];
        EXPECT_EQ(Lines(parsed.err), 1u) << parsed.err;
    }
    // An option of the other program is unknown here.
    EXPECT_EQ(Parse(VALUE_OPTIONS, OptionProgram::Toolkit, {"--record", "a"}).result.exitCode, 2);
    // An option marked Game is unknown to the Toolkit parse (exit 2) and absent from its help;
    // help writes a required value as FILE and an optional one in brackets.
    const std::string help = HelpText(VALUE_OPTIONS, OptionProgram::Game);
    EXPECT_NE(help.find("--record FILE"), std::string::npos) << help;
    EXPECT_NE(help.find("--host [PORT]"), std::string::npos) << help;
    EXPECT_EQ(HelpText(VALUE_OPTIONS, OptionProgram::Toolkit).find("--record"), std::string::npos);
}

// The real programs: a mistake ends them before any window or toolkit step.
TEST(Programs, UnknownOptionEndsBeforeAnythingStarts)
{
    // Runs each real executable with an unknown option and expects exit 2 and one error line
    // quoting it, within ten seconds.
    for (const char* exe : {GAME_EXE, TOOLKIT_EXE}) {
        TempDir dir;
        ProcessOptions options;
        options.args = {exe, "--bogus"};
        options.workDir = dir.path();
        // Were the window or the toolkit to start, there would be output, a
        // visible window or the toolkit's prompts.
        options.env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
        // Offscreen video and dummy audio keep any accidental start invisible and silent, and
        // standard input holds words that toolkit prompts could read.
        options.input = "a b c\n";
        options.timeout = std::chrono::seconds(10);
        ProcessResult run = RunProcess(options);
        EXPECT_FALSE(run.timedOut) << exe;
        EXPECT_EQ(run.exitCode, 2) << exe;
        // An empty standard output shows neither the window nor the toolkit got far enough to
        // print.
        EXPECT_EQ(run.output, "") << exe;
        EXPECT_EQ(Lines(run.errors), 1u) << run.errors;
        EXPECT_NE(run.errors.find("'--bogus'"), std::string::npos) << run.errors;
    }
}

TEST(Programs, HelpAndVersionExitZero)
{
    for (const char* exe : {GAME_EXE, TOOLKIT_EXE}) {
        ProcessOptions options;
        options.args = {exe, "--version"};
        options.env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
        ProcessResult run = RunProcess(options);
        EXPECT_EQ(run.exitCode, 0) << exe;
        // Strips the folder from the executable path, since each program prints its bare name.
        std::string name = std::string(exe).substr(std::string(exe).rfind('/') + 1);
        EXPECT_EQ(run.output, name + " " + PROJECT_VERSION_TEXT + "\n");
        EXPECT_EQ(run.errors, "");

        options.args = {exe, "--help"};
        run = RunProcess(options);
        EXPECT_EQ(run.exitCode, 0) << exe;
        EXPECT_TRUE(run.output.starts_with("Usage: " + name + " ")) << run.output;
        EXPECT_EQ(run.errors, "");
    }
}

// Escape sequences lose only their escape and bell bytes; a two-byte and a three-byte UTF-8
// sequence each become one '?', and so does a lone lead byte at the end.
TEST(Printable, ShowsPlainTextAndNothingThatCouldMoveACursor)
{
    struct Case {
        std::string text;
        size_t most;
        std::string shown;
    } cases[] = {
        {"192.0.2.7:5000", 48, "192.0.2.7:5000"},
        {"\x1b[2J\x1b]0;title\a", 48, "?[2J?]0;title?"},
        {"h\xc3\xa9te\xe2\x80\xaeX", 48, "h?te?X"},  // UTF-8, a right-to-left override among it
        {"\xc3", 48, "?"},                             // a lead byte at the end
        {std::string(100000, 'a'), 10, "aaaaaaa..."},
        {"abcdefghij", 10, "abcdefghij"},
        {"", 10, ""},
    };
    // 100000 letters with most 10 give seven letters and "..."; exactly 10 letters fit with no
    // ellipsis, since the cut happens only when input remains once the output is full.
    for (const Case& c : cases)
        EXPECT_EQ(Printable(c.text, c.most), c.shown) << c.text.substr(0, 40);
}

// A hostile or mistaken argument is shown shortened and stripped, on one line.
TEST(Programs, EchoedArgumentsAreShortAndPlain)
{
    // A 100000-byte host and a mix of escapes, a bell, CR and LF check that echoed arguments are
    // cut short and stripped.
    std::string longHost(100000, 'h');
    std::string escapes = "\x1b[31m\x1b]0;x\a\r\nbad:99999";
    for (std::vector<std::string> args : {std::vector<std::string>{"--join", longHost + ":0"},
                                          std::vector<std::string>{"--join", escapes},
                                          std::vector<std::string>{"--host", escapes},
                                          std::vector<std::string>{"--" + longHost}}) {
        ProcessOptions options;
        options.args = {GAME_EXE};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
        options.timeout = std::chrono::seconds(10);
        ProcessResult run = RunProcess(options);
        // Each stays a usage mistake exiting 2, with one line under 300 bytes that holds no escape
        // or carriage return.
        EXPECT_EQ(run.exitCode, 2) << run.errors.substr(0, 200);
        EXPECT_EQ(Lines(run.errors), 1u) << run.errors.substr(0, 200);
        EXPECT_LT(run.errors.size(), 300u) << run.errors.substr(0, 200);
        EXPECT_EQ(run.errors.find('\x1b'), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find('\r'), std::string::npos) << run.errors;
    }
}

}  // namespace
