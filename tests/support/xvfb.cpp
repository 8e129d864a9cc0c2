#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#ifndef VOLTARINK_TEST_STAGE
#error "VOLTARINK_TEST_STAGE must name the installed run-time tree"
#endif

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number to the descriptor once it accepts clients.
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    while (poll(&waitFor, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty())
        display_ = ":" + number;
}

XvfbServer::~XvfbServer()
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
