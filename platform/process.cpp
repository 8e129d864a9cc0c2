/*
 * Makes the running executable's folder, found through /proc/self/exe, the working folder. Also
 * provides PlatNullConsole, which points standard input and output at /dev/null for its lifetime
 * and restores the saved descriptors when destroyed.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

bool PlatEnterExecutableFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminator, so the explicit length bounds the string copy.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return false;
    std::string exe(path, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return false;
    // An executable at the root has its slash at 0 and enters "/".
    std::string folder = slash == 0 ? "/" : exe.substr(0, slash);
    return chdir(folder.c_str()) == 0;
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
