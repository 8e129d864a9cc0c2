// A child process whose output is read while it runs: a test waits for a
// line it prints (a code to hand on, a state reached), acts, and waits again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LiveProcess {
public:
    // args[0] is the program; env entries are added to (or replace those of)
    // the test's own environment. Standard input is /dev/null.
    LiveProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& workDir = "");
    // Ends the child (SIGTERM, then SIGKILL) if it still runs.
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits until standard output (or error) holds the text; false at the timeout.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;
    bool WaitForErrors(const std::string& text, std::chrono::milliseconds timeout) const;
    // The first whole line of standard output that starts with the prefix.
    std::string LineStartingWith(const std::string& prefix) const;
    // Waits for the exit; the exit code, 128 + a signal, or -1 at the timeout.
    int Wait(std::chrono::milliseconds timeout);
    std::string Output() const;
    std::string Errors() const;

private:
    void Collect(int outFd, int errFd);
    bool WaitFor(const std::string& text, bool errors, std::chrono::milliseconds timeout) const;

    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    mutable std::mutex mutex_;
    std::string output_;
    std::string errors_;
    bool closed_ = false;
    std::thread reader_;
};
