// Runs a program as a child process for tests: in a chosen folder, with a
// given standard input, capturing what it writes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;       // exit status, or 128 + signal number
    bool timedOut = false;
    std::string output;      // standard output (through a pipe), or the terminal's output
    std::string errors;      // standard error (pipe runs only)
};

struct ProcessOptions {
    std::vector<std::string> args;            // args[0] is the program path
    std::string workDir;                      // empty: the test's own
    std::vector<std::string> env;             // extra NAME=value entries
    std::string input;                        // written to standard input, then closed
    bool closeStdin = true;                   // false: standard input is /dev/null
    std::chrono::milliseconds timeout{20000};
};

// Standard input, output and error are pipes; no controlling terminal.
ProcessResult RunProcess(const ProcessOptions& options);

// A status from waitpid as ProcessResult::exitCode tells it.
int ExitCodeOf(int waitStatus);

// The child runs on a new pseudo-terminal as its controlling terminal, as a
// person at a console would; each entry of `typed` is typed once the output so
// far contains its `after` text (empty: at once). The terminal is in its normal
// line mode, so typed lines must end in "\n".
struct TypedInput {
    std::string after;
    std::string text;
};
ProcessResult RunOnTerminal(const ProcessOptions& options, const std::vector<TypedInput>& typed);

// A fresh empty folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
