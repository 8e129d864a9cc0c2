/*
 * Builds ProcessOptions for the tests' child processes and hands them to RunProcess, or to
 * RunOnTerminal for typed input; MENUS_RUNNER and TOOLKIT_RUNNER name the programs to start. The
 * source of standard input is set by closeStdin, which is cleared when there is nothing to pipe,
 * and the declarations describe that case as standard input on /dev/null. The remaining helpers
 * write files and folders before a run and read the folder tree back afterwards for comparison.
 */
#include "runner_support.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string DropCarriageReturns(std::string text)
{
    // A terminal turns each line end into "\r\n", so dropping every "\r" lets expected texts use
    // plain "\n"; any "\r" the program prints itself is dropped too.
    std::erase(text, '\r');
    return text;
}

}  // namespace

ProcessResult RunPiped(const std::vector<std::string>& args, const std::string& dir, const std::string& input)
{
    ProcessOptions options;
    options.args = args;
    options.workDir = dir;
    options.input = input;
    options.closeStdin = !input.empty();
    return RunProcess(options);
}

::testing::AssertionResult Clean(const ProcessResult& run)
{
    if (run.timedOut)
        return ::testing::AssertionFailure() << "timed out";
    if (run.exitCode != 0)
        return ::testing::AssertionFailure() << "exit code " << run.exitCode << "\n" << run.errors;
    return ::testing::AssertionSuccess();
}

ProcessResult RunSecond(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                        bool atEnd)
{
    ProcessOptions options;
    options.args = {MENUS_RUNNER};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workDir = dir;
    options.input = input;
    options.closeStdin = !atEnd;
    return RunProcess(options);
}

ProcessResult TypeSecond(const std::string& dir, const std::vector<std::string>& args,
                         const std::vector<TypedInput>& typed)
{
    ProcessOptions options;
    options.args = {MENUS_RUNNER};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workDir = dir;
    ProcessResult result = RunOnTerminal(options, typed);
    result.output = DropCarriageReturns(result.output);
    return result;
}

ProcessResult RunAsNobody(const std::string& dir, const std::vector<std::string>& args)
{
    ProcessOptions options;
    // Only root needs (and may) change its user; others are bound by permissions anyway.
    if (geteuid() == 0)
        options.args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workDir = dir;
    options.closeStdin = false;
    return RunProcess(options);
}

ProcessResult RunToolkit(const std::string& dir, int mode, bool atEnd)
{
    ProcessOptions options;
    // The mode reaches the program as its only argument, written in decimal.
    options.args = {TOOLKIT_RUNNER, std::to_string(mode)};
    options.workDir = dir;
    options.closeStdin = !atEnd;
    return RunProcess(options);
}

std::map<std::string, std::string> Snapshot(const std::string& root)
{
    // The root itself is not listed, and the map's ordering by path makes comparisons independent
    // of listing order.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        // Links are checked first because is_directory follows them; a link to a folder is
        // recorded as a link and, by the iterator's default, not entered.
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "<dir>";
        else
            entries[name] = ReadFileText(entry.path().string());
    }
    return entries;
}

void PutFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    WriteFileText(path, text);
}

void PutDir(const std::string& path)
{
    fs::create_directories(path);
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    // Searching again from one byte after each hit counts overlaps: "aa" occurs twice in "aaa". An
    // empty part matches at every position up to the end, so it counts the text's size plus one.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorted because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}
