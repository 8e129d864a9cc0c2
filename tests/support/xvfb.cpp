#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef VOLTARINK_TEST_STAGE
#error "VOLTARINK_TEST_STAGE must name the installed run-time tree"
#endif

namespace {

// Starts one Xvfb that picks its own free display number; returns its pid and
// the number it reports once it accepts clients, or an empty number.
pid_t StartXvfb(const std::string& screen, std::string* number)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // Made before fork: the child of a threaded test may not allocate.
    std::string fd = std::to_string(fds[1]);
    // -noreset: by default the server resets when its last client leaves, and
    // a game started during that reset cannot connect.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen.c_str(),
                          "-nolisten", "tcp", nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    close(fds[1]);
    pollfd waitFor{fds[0], POLLIN, 0};
    while (poll(&waitFor, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        *number += c;
    }
    close(fds[0]);
    return pid;
}

void StopXvfb(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

XvfbServer::XvfbServer(const std::string& screen)
{
    // A server is taken once a client really gets through to it.
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
        std::string number;
        pid_t pid = StartXvfb(screen, &number);
        bool answers = !number.empty() &&
                       CommandOutput("xdpyinfo -display :" + number + " >/dev/null 2>&1 && echo up") == "up";
        // ...and it must be our own server that answered, still running.
        if (answers && waitpid(pid, nullptr, WNOHANG) == 0) {
            pid_ = pid;
            display_ = ":" + number;
        } else {
            StopXvfb(pid);
        }
    }
}

XvfbServer::~XvfbServer()
{
    StopXvfb(pid_);
}

WindowManager::WindowManager(const std::string& display)
{
    installed_ = CommandOutput("command -v openbox") != "";
    if (!installed_) {
        problem_ = "openbox is not installed (scripts/common.sh lists it in TEST_PACKAGES)";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    // openbox takes the screen within moments; a window shown before that
    // would be managed by nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (pid_ < 0 || waitpid(pid_, nullptr, WNOHANG) != 0) {
        problem_ = "openbox did not start";
        pid_ = -1;
    }
}

WindowManager::~WindowManager()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string CommandOutput(const std::string& commandLine)
{
    std::string output;
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::string CopyRuntimeTree(const std::string& destination)
{
    std::string command = "cp -a '" VOLTARINK_TEST_STAGE "/.' '" + destination + "/'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cannot copy the run-time tree");
    return destination + "/game/bin";
}

std::vector<std::string> GameEnvironment(const std::string& display)
{
    std::string asanOptions = "ASAN_OPTIONS=detect_leaks=0";
    if (const char* inherited = std::getenv("ASAN_OPTIONS"))
        asanOptions += std::string(":") + inherited + ":detect_leaks=0";
    return {"SDL_AUDIODRIVER=dummy", "VOLTARINK_MESSAGE_BOX=stderr", "DISPLAY=" + display, asanOptions};
}

std::string WaitForGameWindow(const std::string& display)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string id = CommandOutput("DISPLAY=" + display +
                                       " xdotool search --onlyvisible --name '^VOLTARINK$' 2>/dev/null | head -n 1");
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}
