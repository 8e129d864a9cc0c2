/*
 * Holds one option table shared by the game and the toolkit, and builds their help text and parsed
 * command lines from it. Each OptionRow gives a long name, an optional short letter, whether a
 * value follows and which programs accept it. OptionFor filters rows by program, FindOption
 * matches one word against the rows that pass, and ParseCommandLine walks argv, storing each match
 * in a CommandLine keyed by its long name. Once the whole line parses, a --help or --version
 * request is printed to the output stream and sets the exit code; errors go to the error stream
 * with exit code 2.
 */
#include "cli/options.h"

#include "system/printable.h"

#include <algorithm>

#ifndef VOLTARINK_VERSION
#error "VOLTARINK_VERSION comes from the project's version in CMake"
#endif

namespace {

// Every option of both programs. Keep --help and --version first.
constexpr OptionRow OPTIONS[] = {
    {"--help", 'h', OptionArgument::None, nullptr, OptionProgram::Both, "show this help and exit"},
    {"--version", 'V', OptionArgument::None, nullptr, OptionProgram::Both, "show the version and exit"},
    {"--fullscreen", '\0', OptionArgument::None, nullptr, OptionProgram::Game,
     "play full screen, the picture in its proportions"},
    {"--record", '\0', OptionArgument::Required, "FILE", OptionProgram::Game,
     "play as usual, writing the run's input to FILE"},
    {"--replay", '\0', OptionArgument::Required, "FILE", OptionProgram::Game,
     "show the run recorded in FILE; Esc ends it"},
    {"--host", '\0', OptionArgument::Optional, "PORT", OptionProgram::Game,
     "VS 2P over the network: wait on UDP PORT (47310)"},
    {"--join", '\0', OptionArgument::Required, "HOST[:PORT]", OptionProgram::Game,
     "play VS 2P over the network: join the host"},
    {"--invite", '\0', OptionArgument::None, nullptr, OptionProgram::Game,
     "VS 2P with a friend across NATs: make a code"},
    {"--accept", '\0', OptionArgument::Required, "CODE", OptionProgram::Game,
     "answer a friend's --invite code with one of yours"},
    {"--stun", '\0', OptionArgument::Required, "HOST[:PORT]", OptionProgram::Game,
     "ask this STUN server for your public address"},
    {"--turn", '\0', OptionArgument::Required, "USER@HOST[:PORT]", OptionProgram::Game,
     "relay through this TURN server if need be"},
};

// HelpText prints this between the usage line and the option list; the matching DETAILS text comes
// after the list.
constexpr const char* GAME_ABOUT =
    "A two-sided table game: two paddles, one puck, the first side to 3 goals wins.\n";

constexpr const char* GAME_DETAILS =
    "\n"
    "Keys:\n"
    "                        left side             right side\n"
    "  paddle up / down      Up / Down             8 / K  (or the first gamepad's\n"
    "  paddle left / right   Left / Right          U / O   stick, both ways)\n"
    "  double speed          Space                 ; or gamepad button B\n"
    "  serve, then slowdown  Enter or right mouse  the key right of ; (' on a US\n"
    "                                              keyboard), or gamepad button A\n"
    "  drag the paddle       hold the left mouse button on it\n"
    "  On the title screen Up / Down choose VS CPU or VS 2P and Enter starts.\n"
    "  In VS CPU the computer never serves: the right side's serve key serves\n"
    "  for it. Esc quits at any time.\n"
    "\n"
    "Network play and replays:\n"
    "  --host waits for one player on UDP port 47310 (or PORT): open that port to\n"
    "  them. --join HOST[:PORT] connects to it. The host plays the left side, the\n"
    "  joiner the right; each plays with the left side's keys or a pad. Either\n"
    "  player's Enter starts a VS 2P match. A lost player ends the session with a\n"
    "  line on standard error and the title of a local game.\n"
    "  Across the internet without opening a port, in three steps:\n"
    "    1. You: voltarink --invite --stun HOST. Send the code it shows (and\n"
    "       copies) to your friend.\n"
    "    2. Your friend: voltarink --accept CODE --stun HOST. They send you the\n"
    "       code their game shows.\n"
    "    3. You: paste it into your window with Ctrl+V. The games connect.\n"
    "  HOST is a STUN server both of you name (port 3478 by default); a code is\n"
    "  good for 10 minutes. If they cannot connect, one of you adds\n"
    "  --turn USER@HOST with the relay's password in VOLTARINK_TURN_PASSWORD, or\n"
    "  the inviting player forwards UDP port 47310 and you use --host and --join.\n"
    "  --record FILE keeps the run's input in FILE, a new file: a name that is\n"
    "  taken is refused. --replay FILE shows it again, marked REPLAY; at its end\n"
    "  it says whether it came out as recorded and waits for a key (exit status 1\n"
    "  if it did not).\n"
    "\n"
    "Files:\n"
    "  Everything is found relative to the folder that holds this program, which\n"
    "  becomes the working folder: music and effects in BGM/ and SE/ there, the\n"
    "  start-up toolkit's work folder in ../../garbage/ and the images in\n"
    "  ../../garbage/Brenmoor/img/. Before the window opens the toolkit runs once,\n"
    "  silently, in its work folder; where that folder is read-only it changes\n"
    "  nothing. There is no settings file.\n"
    "\n"
    "Exit status:\n"
    "  0    the game ended normally (Esc, or the window was closed)\n"
    "  1    a replay did not come out as it was recorded, or this text could not\n"
    "       be written\n"
    "  2    a mistake on the command line, a --record name that is taken, a\n"
    "       replay or port that cannot be used, or a code that cannot be read\n"
    "  3    a network test run ended at its set frame (VOLTARINK_NET_QUIT_AT)\n"
    "  255  graphics could not start (no display?)\n";

constexpr const char* TOOLKIT_ABOUT =
    "Runs the game's start-up console toolkit on this terminal, asking its questions.\n";

constexpr const char* TOOLKIT_DETAILS =
    "\n"
    "It first asks for an argument list (words on one line), then runs its\n"
    "exercises, the dictionary and the test menu, reading answers from standard\n"
    "input. At the end of input every question takes its default.\n"
    "\n"
    "Files:\n"
    "  The folder that holds this program becomes the working folder; the toolkit\n"
    "  then works in ../../garbage/ from there, the same work folder the game's\n"
    "  start-up uses, and writes and deletes its work files there. Where that\n"
    "  folder is read-only it says so and goes on.\n"
    "\n"
    "Exit status:\n"
    "  0    the toolkit ran to its end\n"
    "  1    this text could not be written\n"
    "  2    a mistake on the command line\n";

const char* ProgramName(OptionProgram program)
{
    // Every program value other than Toolkit, Both included, gets the game's name.
    return program == OptionProgram::Toolkit ? "voltarink-toolkit" : "voltarink";
}

const OptionRow* FindOption(std::span<const OptionRow> options, OptionProgram program,
                             std::string_view word)
{
    for (const OptionRow& row : options) {
        // Rows of the other program are skipped, so an option that only the game accepts reads as
        // unknown to the toolkit.
        if (!OptionFor(row, program))
            continue;
        if (word == row.name)
            return &row;
        // A short form matches only the exact two-character word, such as "-h"; grouped letters
        // like "-hV" match nothing and are reported as unknown.
        if (row.shortName != '\0' && word.size() == 2 && word[0] == '-' && word[1] == row.shortName)
            return &row;
    }
    return nullptr;
}

}  // namespace

// The span views the static table, so any row pointer taken from it stays valid for the life of
// the program.
std::span<const OptionRow> OptionTable()
{
    return OPTIONS;
}

bool OptionFor(const OptionRow& row, OptionProgram program)
{
    // Compares the two as bit flags: the row belongs to the program when they share any bit.
    return (static_cast<unsigned>(row.programs) & static_cast<unsigned>(program)) != 0;
}

std::string OptionUsage(const OptionRow& row)
{
    // For example --join gives "--join HOST[:PORT]", --host gives "--host [PORT]", and --help
    // gives just "--help".
    std::string usage = row.name;
    if (row.argument == OptionArgument::Required)
        usage += std::string(" ") + row.valueName;
    else if (row.argument == OptionArgument::Optional)
        usage += std::string(" [") + row.valueName + "]";
    return usage;
}

bool CommandLine::Has(std::string_view name) const
{
    // Keys are the table's long names, so Has("--help") is true also when only -h was given.
    return given_.find(name) != given_.end();
}

std::string CommandLine::Value(std::string_view name) const
{
    auto found = given_.find(name);
    // An absent option and an option given without a value both yield an empty string; only Has
    // tells them apart.
    return found == given_.end() ? std::string() : found->second;
}

void CommandLine::Set(std::string_view name, std::string value)
{
    // ParseCommandLine refuses a repeated option before calling this, so its overwrite matters
    // only to other callers.
    given_.insert_or_assign(std::string(name), std::move(value));
}

std::string VersionText(OptionProgram program)
{
    return std::string(ProgramName(program)) + " " + VOLTARINK_VERSION + "\n";
}

std::string HelpText(OptionProgram program)
{
    return HelpText(OPTIONS, program);
}

std::string HelpText(std::span<const OptionRow> options, OptionProgram program)
{
    std::string text = std::string("Usage: ") + ProgramName(program) + " [OPTION]...\n";
    text += program == OptionProgram::Toolkit ? TOOLKIT_ABOUT : GAME_ABOUT;
    text += "\nOptions:\n";
    for (const OptionRow& row : options) {
        if (!OptionFor(row, program))
            continue;
        std::string left = "  ";
        // Rows without a short letter get four spaces in its place, so the long names line up
        // under those that have one.
        left += row.shortName != '\0' ? std::string("-") + row.shortName + ", " : std::string("    ");
        left += OptionUsage(row);
        // Pads the left column to 28 characters, or to its length plus two when it is longer. "
        // -h, --help" (12 characters) becomes 28 wide, while "      --turn USER@HOST[:PORT]" (29)
        // becomes 31, so the help text always starts at least two spaces after the usage.
        left.resize(std::max<size_t>(left.size() + 2, 28), ' ');
        text += left + row.help + "\n";
    }
    text += program == OptionProgram::Toolkit ? TOOLKIT_DETAILS : GAME_DETAILS;
    return text;
}

CommandLineResult ParseCommandLine(OptionProgram program, int argc, const char* const* argv, FILE* out,
                                   FILE* err)
{
    return ParseCommandLine(OPTIONS, program, argc, argv, out, err);
}

CommandLineResult ParseCommandLine(std::span<const OptionRow> options, OptionProgram program, int argc,
                                   const char* const* argv, FILE* out, FILE* err)
{
    CommandLineResult result;
    const char* name = ProgramName(program);
    // Returns a copy of result with exit code 2; any options parsed before the error stay in its
    // line.
    auto fail = [&](const std::string& message) {
        std::fprintf(err, "%s: %s (try '%s --help')\n", name, message.c_str(), name);
        result.exitCode = 2;
        return result;
    };
    // A negative argc counts as no words at all; word 0, the program path, is never parsed.
    std::span<const char* const> words(argv, argc > 0 ? static_cast<size_t>(argc) : 0);
    for (size_t n = 1; n < words.size(); ++n) {
        std::string_view word = words[n];
        std::optional<std::string> inlineValue;
        // Only long options may carry "=value": "--join=h:1" splits into "--join" and "h:1". A
        // short word holding '=', such as "-h=x", stays whole and is reported as an unknown
        // option.
        if (size_t equals = word.find('='); word.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = std::string(word.substr(equals + 1));
            word = word.substr(0, equals);
        }
        const OptionRow* row = FindOption(options, program, word);
        if (row == nullptr) {
            // Every word must be an option or an option's value; bare positional arguments are
            // refused.
            if (word.starts_with("-"))
                return fail("unknown option '" + Printable(word) + "'");
            return fail("unexpected argument '" + Printable(word) + "'");
        }
        // The check uses long names, so "-h --help" counts as the same option given twice.
        if (result.line.Has(row->name))
            return fail(std::string("option '") + row->name + "' given twice");
        std::string value;
        switch (row->argument) {
        case OptionArgument::None:
            // "--help=" also fails here: its empty inline value is still present.
            if (inlineValue)
                return fail(std::string("option '") + row->name + "' takes no value");
            break;
        case OptionArgument::Required:
            // A Required option takes the next word even when it starts with '-', so "--record
            // --help" records to a file named "--help".
            if (inlineValue)
                value = *inlineValue;
            else if (n + 1 < words.size())
                value = words[++n];
            else
                return fail(std::string("option '") + row->name + "' needs " + row->valueName);
            // An empty value, whether from "--join=" or from an empty next word, is refused like a
            // missing one.
            if (value.empty())
                return fail(std::string("option '") + row->name + "' needs " + row->valueName);
            break;
        case OptionArgument::Optional:
            // An Optional option takes the next word only when it does not start with '-', so
            // "--host --fullscreen" leaves PORT empty. An empty next word passes this test and
            // becomes an empty value.
            if (inlineValue)
                value = *inlineValue;
            else if (n + 1 < words.size() && words[n + 1][0] != '-')
                value = words[++n];
            break;
        }
        // Options without a value are stored with an empty string; only their presence counts.
        result.line.Set(row->name, std::move(value));
    }
    // Help wins over everything else given with it, then the version.
    if (result.line.Has("--help")) {
        // This runs only after the whole line has parsed, so a mistake anywhere on the line stops
        // the help from being shown.
        std::fputs(HelpText(options, program).c_str(), out);
        // 0 when the text reached the stream, 1 when flushing it failed; these match the exit
        // statuses listed in the help.
        result.exitCode = std::fflush(out) == 0 ? 0 : 1;
    } else if (result.line.Has("--version")) {
        std::fputs(VersionText(program).c_str(), out);
        result.exitCode = std::fflush(out) == 0 ? 0 : 1;
    }
    // Without --help or --version, exitCode keeps the value CommandLineResult starts with, and
    // result.line holds every option that was given.
    return result;
}
