/*
 * Runs a child program to completion for a test, either on pipes (RunProcess) or on a
 * pseudo-terminal (RunOnTerminal), and gathers its output, its exit code and whether a deadline
 * ran out. Both build a ChildPlan before forking, so that between fork and exec the child makes
 * only plain system calls. Both then read output in 50 ms poll rounds until the streams end or the
 * deadline passes, and reap with FinishChild, which kills a child still alive at the deadline.
 * TempDir and the file helpers prepare and check files the child works on.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs, made before fork: between fork and exec a child
// of a threaded process may only make async-signal-safe calls, and malloc is
// not one (another thread may hold its lock at the fork, which then never
// comes free in the child).
struct ChildPlan {
    // Owns the strings envp points into and is not changed after envp is built, so those pointers
    // stay valid.
    std::vector<std::string> envStrings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* workDir = nullptr;

    // Inherited entries whose name matches any extra are dropped, and of the extras only the last
    // of each name is kept: with A=1 inherited and extras A=2, B=3, A=4, the result holds B=3 then
    // A=4.
    explicit ChildPlan(const ProcessOptions& options)
    {
        for (char** entry = environ; *entry; ++entry) {
            std::string text(*entry);
            std::string name = text.substr(0, text.find('='));
            bool overridden = false;
            for (const std::string& extra : options.env)
                overridden = overridden || extra.substr(0, extra.find('=')) == name;
            if (!overridden)
                envStrings.push_back(text);
        }
        // Of the extra entries, the last one of a name wins, as with putenv.
        for (size_t i = 0; i < options.env.size(); ++i) {
            const std::string& extra = options.env[i];
            std::string name = extra.substr(0, extra.find('='));
            bool laterOne = false;
            for (size_t j = i + 1; j < options.env.size(); ++j)
                laterOne = laterOne || options.env[j].substr(0, options.env[j].find('=')) == name;
            if (!laterOne)
                envStrings.push_back(extra);
        }
        for (std::string& entry : envStrings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        for (const std::string& arg : options.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (!options.workDir.empty())
            workDir = options.workDir.c_str();
    }
};

// Exits 126 if the working directory cannot be entered and 127 if execve fails; execve does not
// search PATH, so argv[0] must be a path.
[[noreturn]] void ExecChild(const ChildPlan& plan)
{
    if (plan.workDir && chdir(plan.workDir) != 0)
        _exit(126);
    execve(plan.argv[0], plan.argv.data(), const_cast<char* const*>(plan.envp.data()));
    _exit(127);
}

bool DrainInto(int fd, std::string& sink)
{
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
        return true;
    }
    return false;
}

// Polls every 2 ms until the child exits; past the deadline it sends SIGKILL, waits for the child
// and sets timedOut.
int FinishChild(pid_t pid, bool& timedOut, Clock::time_point deadline)
{
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ExitCodeOf(status);
        if (Clock::now() > deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return ExitCodeOf(status);
        }
        usleep(2000);
    }
}

}  // namespace

int ExitCodeOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

ProcessResult RunProcess(const ProcessOptions& options)
{
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    ChildPlan plan(options);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();  // no controlling terminal
        if (options.closeStdin) {
            dup2(in[0], 0);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        ExecChild(plan);
    }
    // The parent drops the child's ends so that reading sees end of file once the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // With SIGPIPE ignored, writing to a child that has closed its input fails with -1 instead of
    // ending the test process, and the input pipe is then closed.
    signal(SIGPIPE, SIG_IGN);

    ProcessResult result;
    auto deadline = Clock::now() + options.timeout;
    size_t written = 0;
    int inFd = in[1];
    if (!options.closeStdin || options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        if (Clock::now() > deadline) {
            result.timedOut = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        poll(fds, static_cast<nfds_t>(n), 50);
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == out[0] && !DrainInto(out[0], result.output))
                outOpen = false;
            else if (fds[i].fd == err[0] && !DrainInto(err[0], result.errors))
                errOpen = false;
            else if (fds[i].fd == inFd) {
                // Writes may be partial; written tracks the progress, and the pipe is closed once
                // all input is sent or a write fails, so the child sees end of file.
                ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                if (w < 0 || written == options.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    close(out[0]);
    close(err[0]);
    bool killed = false;
    // When the loop has already timed out, the child gets no further grace: it is killed unless it
    // has just exited.
    result.exitCode = FinishChild(pid, killed, result.timedOut ? Clock::now() : deadline);
    result.timedOut = result.timedOut || killed;
    return result;
}

ProcessResult RunOnTerminal(const ProcessOptions& options, const std::vector<TypedInput>& typed)
{
    ChildPlan plan(options);
    int master = -1;
    // The child's standard input, output and error all become the terminal, so its error text
    // arrives mixed into result.output and result.errors stays empty.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0)
        ExecChild(plan);

    ProcessResult result;
    auto deadline = Clock::now() + options.timeout;
    size_t next = 0;
    for (;;) {
        // Each entry is typed once its after text appears anywhere in the output so far, in list
        // order: with entries for "Name:" then "Age:", the second waits for "Age:", but if both
        // are already printed both go in one pass. A failed write leaves the entry for the next
        // round.
        while (next < typed.size() && result.output.find(typed[next].after) != std::string::npos) {
            const std::string& text = typed[next].text;
            if (write(master, text.data(), text.size()) < 0)
                break;
            ++next;
            usleep(20000);  // let the child take this answer before the next is typed
        }
        if (Clock::now() > deadline) {
            result.timedOut = true;
            break;
        }
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            // EIO on the master means the child has closed its terminal.
            if (!DrainInto(master, result.output))
                break;
        }
    }
    close(master);
    bool killed = false;
    result.exitCode = FinishChild(pid, killed, result.timedOut ? Clock::now() : deadline);
    result.timedOut = result.timedOut || killed;
    return result;
}

// mkdtemp replaces the trailing XXXXXX with a unique suffix and creates the folder with owner-only
// rights, so tests running in parallel get separate folders.
TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "voltarink-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// Reads the whole file as bytes; a missing or unreadable file gives an empty string.
std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// True for any existing entry, directories included; stat follows symbolic links, so a dangling
// link counts as absent.
bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
