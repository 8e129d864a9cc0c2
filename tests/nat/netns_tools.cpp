/*
 * Handles network namespaces that exist as files under /run/netns, reaching them by opening that
 * file and calling setns; nothing here creates them. RunCommand looks up a program with
 * FindProgram and runs it to completion with a bound. StartInNamespace forks a child that enters
 * the namespace before exec. WaitForLine reads that child's piped output, and StopChild ends and
 * reaps it. UdpSocketIn makes a socket inside a namespace from a throwaway thread.
 */
#include "netns_tools.h"

#include "subprocess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const char* const NETNS_DIR = "/run/netns/";

// Error text is cut to one line of at most 200 characters; text without a newline is kept whole up
// to that cap.
std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    return line.size() > 200 ? line.substr(0, 200) : line;
}

}  // namespace

std::string FindProgram(const std::string& name)
{
    // A name containing a slash is checked for execute permission only, never searched for.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = getenv("PATH");
    // The system folders follow PATH, so tools in sbin are found even when PATH lacks them; a
    // missing PATH leaves only these.
    std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets the last folder, which has no colon after it, be tried; empty entries such as
    // "::" are skipped by end > start.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::string RunCommand(std::vector<std::string> argv, const std::string& input)
{
    std::string shown;
    for (const std::string& arg : argv)
        shown += (shown.empty() ? "" : " ") + arg;
    // argv.at throws on an empty argv; `shown` keeps the name as given for messages, while argv[0]
    // becomes the found path.
    std::string program = FindProgram(argv.at(0));
    if (program.empty())
        return "`" + shown + "`: " + argv[0] + " not found";
    argv[0] = program;
    ProcessOptions options;
    options.args = argv;
    options.input = input;
    options.timeout = std::chrono::milliseconds(10000);
    ProcessResult result = RunProcess(options);
    if (result.exitCode == 0 && !result.timedOut)
        return "";
    std::string why = result.timedOut ? "timed out" : "exit " + std::to_string(result.exitCode);
    // Standard error is preferred, with standard output used when nothing was written to standard
    // error.
    std::string said = FirstLine(result.errors.empty() ? result.output : result.errors);
    return "`" + shown + "`: " + why + (said.empty() ? "" : ": " + said);
}

bool NamespaceExists(const std::string& name)
{
    return access((NETNS_DIR + name).c_str(), F_OK) == 0;
}

NamespaceChild StartInNamespace(const std::string& name, const std::vector<std::string>& argv,
                                const std::string& errorLog, bool pipeOutput, std::string& error)
{
    NamespaceChild child;
    // Everything the child touches is made before fork: between fork and exec
    // only async-signal-safe calls.
    int nsFd = open((NETNS_DIR + name).c_str(), O_RDONLY | O_CLOEXEC);
    int logFd = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out[2] = {-1, -1};
    // Any failure here skips the fork; descriptors that did open are still closed below.
    if (nsFd < 0 || logFd < 0 || nullFd < 0 || pipe2(out, O_CLOEXEC) != 0) {
        error = "cannot prepare " + argv.at(0) + " in " + name;
    } else {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // The parent's pid is read before fork so the child can compare it afterwards.
        pid_t parent = getpid();
        child.pid = fork();
        if (child.pid == 0) {
            // If the parent died before prctl took effect, no death signal would come; getppid
            // then differs and the child exits at once.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(125);
            // Exit codes 125, 126 and 127 distinguish a failed setup, a failed namespace switch or
            // redirection, and a failed exec.
            if (setns(nsFd, CLONE_NEWNET) != 0 || dup2(nullFd, 0) < 0 || dup2(pipeOutput ? out[1] : logFd, 1) < 0 ||
                dup2(logFd, 2) < 0)
                _exit(126);
            // execv does no PATH search, so argv[0] must already be a path; on success the
            // close-on-exec descriptors vanish from the child.
            execv(args[0], args.data());
            _exit(127);
        }
        if (child.pid < 0)
            error = "cannot fork for " + argv[0];
        // Ownership of the read end passes to the caller; setting out[0] to -1 stops the loop
        // below from closing it.
        if (pipeOutput) {
            child.output = out[0];
            out[0] = -1;
        }
    }
    // The parent closes its write end, so reads see end of file once the child closes its output.
    for (int fd : {nsFd, logFd, nullFd, out[0], out[1]})
        if (fd >= 0)
            close(fd);
    // After a failed fork no child holds the pipe, so its read end is closed and the caller gets
    // -1.
    if (child.pid < 0 && child.output >= 0) {
        close(child.output);
        child.output = -1;
    }
    return child;
}

bool WaitForLine(int fd, const std::string& line, std::chrono::milliseconds wait)
{
    std::string seen;
    Clock::time_point deadline = Clock::now() + wait;
    while (seen.size() < 4096) {
        // A line counts only once its newline has arrived, so half a line in one read does not
        // match early.
        if (seen.find(line + "\n") != std::string::npos)
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[512];
        ssize_t got = read(fd, buffer, sizeof buffer);
        // End of file or a read error ends the wait with false.
        if (got <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return false;
}

int StopChild(pid_t pid, std::chrono::milliseconds wait, bool& killed)
{
    killed = false;
    int status = 0;
    // The deadline starts after SIGTERM; polling with WNOHANG every 2 ms returns as soon as the
    // child exits.
    kill(pid, SIGTERM);
    Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ExitCodeOf(status);
        // If waitpid fails, for example for a pid that is not our child, -1 is returned without
        // sending SIGKILL.
        if (done < 0)
            return -1;
        if (Clock::now() > deadline)
            break;
        usleep(2000);
    }
    killed = true;
    kill(pid, SIGKILL);
    // The blocking wait after SIGKILL reaps the child.
    waitpid(pid, &status, 0);
    return ExitCodeOf(status);
}

int UdpSocketIn(const std::string& name, uint16_t port)
{
    int result = -1;
    // setns changes only the calling thread's namespace, and a socket keeps
    // the namespace it was made in: a thread of its own leaves ours alone.
    std::thread maker([&] {
        int nsFd = open((NETNS_DIR + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0)
            return;
        int fd = -1;
        if (setns(nsFd, CLONE_NEWNET) == 0)
            fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        close(nsFd);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        // The socket is bound to every address on the port; port 0 lets the kernel choose one,
        // which LocalEndpoint can then read back.
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
        result = fd;
    });
    maker.join();
    return result;
}
