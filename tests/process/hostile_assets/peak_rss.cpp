// Runs a program and writes the peak resident memory of it (and of whatever
// it waited for) in kilobytes to a file, then exits as the program did.
// Usage: peak_rss <report file> <program> [arguments...]
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 127;
    pid_t child = fork();
    if (child < 0)
        return 127;
    if (child == 0) {
        // The test kills only us on a timeout: take the program with us.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (FILE* report = std::fopen(argv[1], "w")) {
        std::fprintf(report, "%ld\n", usage.ru_maxrss);
        std::fclose(report);
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
