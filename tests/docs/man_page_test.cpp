// The manual pages through groff, as man shows them: no warning on a device
// without the pages' few non-ASCII glyphs or with them, whatever the locale;
// every option of the option table in the SYNOPSIS, written as --help writes
// it; and the EXIT STATUS codes exactly those of --help.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "subprocess.h"

namespace {

struct Page {
    const char* file;
    OptionProgram program;
};
constexpr Page PAGES[] = {
    {MAN_PAGES "/voltarink.6", OptionProgram::Game},
    {MAN_PAGES "/voltarink-toolkit.6", OptionProgram::Toolkit},
};

// Unset (the C locale, where man picks the ASCII device) and a UTF-8 locale
// that every system has.
constexpr const char* LOCALES[] = {"", "C.UTF-8"};
constexpr const char* DEVICES[] = {"ascii", "utf8"};

ProcessResult Groff(const std::string& page, const std::string& locale, const std::string& device,
                    const std::vector<std::string>& extra = {})
{
    ProcessOptions options;
    options.args = {"/usr/bin/env", "-u", "LANG", "-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LC_MESSAGES"};
    if (!locale.empty())
        options.args.push_back("LANG=" + locale);
    options.args.insert(options.args.end(), {"groff", "-man", "-ww", "-T" + device});
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.args.push_back(page);
    return RunProcess(options);
}

// The page as plain text, lines long enough that nothing is broken or
// hyphenated, with no bold or underlining.
std::string Plain(const Page& page)
{
    ProcessResult result = Groff(page.file, "", "ascii", {"-rLL=250n", "-P-cbu"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.output;
}

// The lines of a section, from its heading to the next heading.
std::vector<std::string> Section(const std::string& text, const std::string& heading)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        bool isHeading = !line.empty() && line[0] != ' ';
        if (isHeading)
            inside = line == heading;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// The codes of the lines that are `indent` spaces, a number and a space.
// Plain string work: GCC 12 warns inside <regex> when built with the sanitizers.
std::set<std::string> ExitCodes(const std::vector<std::string>& lines, size_t indent)
{
    std::set<std::string> codes;
    for (const std::string& line : lines) {
        if (line.size() <= indent || line.find_first_not_of(' ') != indent)
            continue;
        size_t end = line.find_first_not_of("0123456789", indent);
        if (end != std::string::npos && end > indent && line[end] == ' ')
            codes.insert(line.substr(indent, end - indent));
    }
    return codes;
}

// Runs of spaces made one.
std::string OneSpace(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    return out;
}

TEST(ManPageTest, GroffWarnsOfNothingInAnyLocaleOrDevice)
{
    for (const Page& page : PAGES)
        for (const char* locale : LOCALES)
            for (const char* device : DEVICES) {
                SCOPED_TRACE(std::string(page.file) + ", LANG=" + locale + ", -T" + device);
                ProcessResult result = Groff(page.file, locale, device);
                EXPECT_EQ(result.exitCode, 0);
                EXPECT_EQ(result.errors, "");
                // The NAME line, in plain type: the page was read, not skipped.
                EXPECT_NE(result.output.find("voltarink"), std::string::npos);
            }
}

TEST(ManPageTest, TheSynopsisListsEveryOptionAsHelpWritesIt)
{
    for (const Page& page : PAGES) {
        SCOPED_TRACE(page.file);
        std::string synopsis;
        for (const std::string& line : Section(Plain(page), "SYNOPSIS"))
            synopsis += line + " ";
        synopsis = OneSpace(synopsis);
        for (const OptionRow& row : OptionTable()) {
            // Each mark appended to a string of its own: GCC 12 at -O2 reads
            // `"x" + temporary` as a memcpy that may overlap (-Wrestrict).
            std::string usage = OptionUsage(row);
            std::string spaced(" ");
            spaced += usage;
            std::string bracketed("[");
            bracketed += usage;
            bool listed = synopsis.find(spaced) != std::string::npos || synopsis.find(bracketed) != std::string::npos;
            EXPECT_EQ(listed, OptionFor(row, page.program)) << row.name << " in: " << synopsis;
            if (row.shortName != '\0' && OptionFor(row, page.program)) {
                EXPECT_NE(synopsis.find(std::string(" -") + row.shortName + " "), std::string::npos)
                    << row.name << " in: " << synopsis;
            }
        }
    }
}

TEST(ManPageTest, TheExitStatusListsTheCodesOfTheHelp)
{
    for (const Page& page : PAGES) {
        SCOPED_TRACE(page.file);
        std::string help = HelpText(page.program);
        std::vector<std::string> helpLines;
        std::istringstream in(help.substr(help.find("Exit status:")));
        for (std::string line; std::getline(in, line);)
            helpLines.push_back(line);
        std::set<std::string> fromHelp = ExitCodes(helpLines, 2);
        std::set<std::string> fromPage = ExitCodes(Section(Plain(page), "EXIT STATUS"), 7);
        EXPECT_GE(fromHelp.size(), 2u);
        EXPECT_EQ(fromPage, fromHelp);
    }
}

}  // namespace
