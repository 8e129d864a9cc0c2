#include "system/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

bool PlatEnterExecutableFolder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return false;
    std::string exe(path, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return false;
    std::string folder = slash == 0 ? "/" : exe.substr(0, slash);
    return chdir(folder.c_str()) == 0;
}

namespace {

// Whatever SIGTERM does at that moment: before the window system is up it
// ends the process, after it the window system's handler asks for a close.
void TerminateOnHangup(int)
{
    raise(SIGTERM);
}

}  // namespace

void PlatEndOnHangupAsOnTerminate()
{
    struct sigaction previous{};
    if (sigaction(SIGHUP, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return;
    struct sigaction hangup{};
    hangup.sa_handler = TerminateOnHangup;
    sigemptyset(&hangup.sa_mask);
    hangup.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &hangup, nullptr);
}

PlatNullConsole::PlatNullConsole()
{
    fflush(stdout);
    savedInput_ = dup(STDIN_FILENO);
    savedOutput_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    __fpurge(stdin);
    clearerr(stdin);
}

PlatNullConsole::~PlatNullConsole()
{
    // What is still buffered belongs to the null device.
    fflush(stdout);
    __fpurge(stdin);
    clearerr(stdin);
    clearerr(stdout);
    if (savedInput_ >= 0) {
        dup2(savedInput_, STDIN_FILENO);
        close(savedInput_);
    }
    if (savedOutput_ >= 0) {
        dup2(savedOutput_, STDOUT_FILENO);
        close(savedOutput_);
    }
}
