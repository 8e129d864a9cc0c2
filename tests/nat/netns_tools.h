// The few things the lab does with network namespaces and programs: run a
// short command, start and stop a long-lived process inside a namespace, make
// a socket inside one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The program's path in PATH or the system folders; "" when it is nowhere.
std::string FindProgram(const std::string& name);

// Runs a short command to its end (bounded); "" when it exited 0, else one
// line naming the command and the start of what it wrote on standard error.
std::string RunCommand(std::vector<std::string> argv, const std::string& input = "");

bool NamespaceExists(const std::string& name);

// A process started inside the named network namespace: standard input from
// /dev/null, standard output into `output` (a pipe of ours, close-on-exec)
// when pipeOutput, else with standard error, which is appended to errorLog.
// It gets SIGKILL when the thread that started it ends, so a test that dies
// leaves no server behind.
struct NamespaceChild {
    pid_t pid = -1;
    int output = -1;
};
NamespaceChild StartInNamespace(const std::string& name, const std::vector<std::string>& argv,
                                const std::string& errorLog, bool pipeOutput, std::string& error);

// Whether `line` came whole on fd within the wait; reads at most a few kilobytes.
bool WaitForLine(int fd, const std::string& line, std::chrono::milliseconds wait);

// SIGTERM, up to `wait` for the exit, then SIGKILL; always reaps. Returns the
// exit code (128 + signal for a signal), and whether SIGKILL was needed.
int StopChild(pid_t pid, std::chrono::milliseconds wait, bool& killed);

// A UDP socket made inside the named namespace, bound to the port on every
// address; -1 on failure.
int UdpSocketIn(const std::string& name, uint16_t port);
