/*
 * Starts a child with posix_spawnp and keeps reading its standard output and error on a background
 * thread while the test goes on. The constructor wires both streams to pipes and hands the read
 * ends to Collect, which appends to output_ and errors_ under mutex_ and sets closed_ once both
 * pipes end. WaitFor and LineStartingWith read those buffers under the same lock while the child
 * runs. Wait reaps the child, and the destructor does so by force if the test has not.
 */
#include "live_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Drops every inherited entry whose name, the text before the first '=', matches any extra one,
// then appends all extras in their given order: HOME=/a inherited and HOME=/b given leaves only
// HOME=/b, at the end. Two extras of one name are both kept.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        bool replaced = false;
        for (const std::string& added : extra)
            replaced = replaced || nameOf(added) == nameOf(text);
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

}  // namespace

LiveProcess::LiveProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& workDir)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    std::vector<std::string> environment = MergedEnvironment(env);
    std::vector<char*> argv, envp;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // posix_spawnp searches PATH for argv[0]; on failure pid_ is -1, so Started reports false.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the pipes would never reach end of file and the
    // reader thread would never finish.
    close(out[1]);
    close(err[1]);
    reader_ = std::thread(&LiveProcess::Collect, this, out[0], err[0]);
}

LiveProcess::~LiveProcess()
{
    // SIGTERM first, with five seconds to exit, then SIGKILL and a blocking waitpid so no zombie
    // is left.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGTERM);
        if (Wait(std::chrono::seconds(5)) < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }
    if (reader_.joinable())
        reader_.join();
}

void LiveProcess::Collect(int outFd, int errFd)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, 1000) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            // Zero means end of file, as when the child exits; a read error is treated the same,
            // and that stream counts as closed.
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            (i == 0 ? output_ : errors_).append(buffer, static_cast<size_t>(got));
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
}

bool LiveProcess::WaitFor(const std::string& text, bool errors, std::chrono::milliseconds timeout) const
{
    auto end = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if ((errors ? errors_ : output_).find(text) != std::string::npos)
                return true;
            // Once both streams have ended the text can never appear, so the wait stops early
            // instead of running out the timeout.
            if (closed_)
                return false;
        }
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool LiveProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    return WaitFor(text, false, timeout);
}

bool LiveProcess::WaitForErrors(const std::string& text, std::chrono::milliseconds timeout) const
{
    return WaitFor(text, true, timeout);
}

std::string LiveProcess::LineStartingWith(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t at = 0;
    while (at < output_.size()) {
        size_t end = output_.find('\n', at);
        // Only whole lines count, since a trailing line with no newline may still be growing: with
        // output "id 7\nre" and prefix "re" the result is empty. The returned line has no newline.
        if (end == std::string::npos)
            return "";
        if (output_.compare(at, prefix.size(), prefix) == 0)
            return output_.substr(at, end - at);
        at = end + 1;
    }
    return "";
}

// Polls waitpid every 20 ms; after one success reaped_ keeps the stored status_, so later calls
// return the same code at once.
int LiveProcess::Wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return -1;
    auto end = Clock::now() + timeout;
    while (!reaped_) {
        pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        if (Clock::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status_))
        return WEXITSTATUS(status_);
    // A child ended by SIGTERM, signal 15, gives 143, and one ended by SIGKILL gives 137.
    return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : -1;
}

std::string LiveProcess::Output() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

std::string LiveProcess::Errors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}
