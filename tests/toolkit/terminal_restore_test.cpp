// A key wait puts the terminal into raw mode without echo. Ended by Ctrl-C,
// SIGTERM, SIGHUP or Ctrl-\ during that wait, the toolkit still gives the
// terminal its settings back before the signal ends it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "subprocess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto GUARD = 20s;  // hang guard only

// A child on a terminal of its own. The test keeps the terminal's own side
// open as well, so its settings can be read after the child is gone.
class TerminalChild {
public:
    explicit TerminalChild(const std::string& dir)
    {
        termios settings{};
        cfmakeraw(&settings);
        settings.c_iflag = ICRNL | IXON;
        settings.c_oflag = OPOST | ONLCR;
        settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
        settings.c_cc[VINTR] = 3;
        settings.c_cc[VQUIT] = 28;
        settings.c_cc[VEOF] = 4;
        if (openpty(&master_, &terminal_, nullptr, &settings, nullptr) != 0)
            return;
        const char* program = STEPS_RUNNER;
        pid_ = fork();
        if (pid_ == 0) {
            // As from a fresh shell: whatever the test run ignores or blocks.
            for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
                signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setsid();
            ioctl(terminal_, TIOCSCTTY, 0);
            dup2(terminal_, 0);
            dup2(terminal_, 1);
            dup2(terminal_, 2);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            execl(program, program, "exercises", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalChild()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
        if (terminal_ >= 0)
            close(terminal_);
    }
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Reads what the child wrote until the text shows; false at the guard.
    bool WaitFor(const std::string& text)
    {
        auto deadline = Clock::now() + GUARD;
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() > deadline)
                return false;
            Drain(50);
        }
        return true;
    }
    void Type(const std::string& text) { ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size())); }

    termios Settings() const
    {
        termios now{};
        tcgetattr(terminal_, &now);
        return now;
    }

    // Waits until the terminal has left line mode: the child's key wait has begun.
    bool WaitForRawMode()
    {
        auto deadline = Clock::now() + GUARD;
        while (Settings().c_lflag & ICANON) {
            if (Clock::now() > deadline)
                return false;
            Drain(5);
        }
        return true;
    }

    // The child's wait status once it has ended; false at the guard.
    bool WaitForEnd(int* status)
    {
        auto deadline = Clock::now() + GUARD;
        while (Clock::now() < deadline) {
            Drain(10);
            if (waitpid(pid_, status, WNOHANG) == pid_) {
                ended_ = true;
                return true;
            }
        }
        return false;
    }
    const std::string& Output() const { return output_; }

private:
    void Drain(int waitMs)
    {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, waitMs) > 0) {
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0)
                output_.append(buffer, static_cast<size_t>(got));
        }
    }

    int master_ = -1;
    int terminal_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string output_;
};

struct Ending {
    const char* name;
    int signal;
    bool typed;  // typed at the terminal rather than sent
};

class TerminalRestoreTest : public testing::TestWithParam<Ending> {};

TEST_P(TerminalRestoreTest, SettingsComeBackBeforeTheSignalEndsTheToolkit)
{
    const Ending& ending = GetParam();
    TempDir dir;
    TerminalChild child(dir.path());
    ASSERT_TRUE(child.Started());
    termios before = child.Settings();
    // "exit" leaves no list; the flag 1 leads to the count check's key wait.
    child.Type("exit\n");
    ASSERT_TRUE(child.WaitFor("omit？1 or other")) << child.Output();
    child.Type("1\n");
    ASSERT_TRUE(child.WaitFor("argument error.")) << child.Output();
    ASSERT_TRUE(child.WaitForRawMode()) << child.Output();
    EXPECT_EQ(child.Settings().c_lflag & ECHO, 0u);

    if (ending.typed)
        child.Type(std::string(1, static_cast<char>(ending.signal == SIGINT ? 3 : 28)));
    else
        kill(child.Pid(), ending.signal);
    int status = 0;
    ASSERT_TRUE(child.WaitForEnd(&status)) << child.Output();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), ending.signal);

    termios after = child.Settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "local modes not given back";
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalRestoreTest,
                         testing::Values(Ending{"CtrlC", SIGINT, true}, Ending{"CtrlBackslash", SIGQUIT, true},
                                         Ending{"Sigterm", SIGTERM, false}, Ending{"Sighup", SIGHUP, false}),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

// A key press still ends the wait as before, with the settings given back.
TEST(TerminalRestore, KeyPressEndsTheWaitAndTheRunGoesOn)
{
    TempDir dir;
    TerminalChild child(dir.path());
    ASSERT_TRUE(child.Started());
    termios before = child.Settings();
    child.Type("exit\n");
    ASSERT_TRUE(child.WaitFor("omit？1 or other")) << child.Output();
    child.Type("1\n");
    ASSERT_TRUE(child.WaitFor("argument error.")) << child.Output();
    ASSERT_TRUE(child.WaitForRawMode()) << child.Output();
    child.Type("k");
    ASSERT_TRUE(child.WaitFor("not found.")) << child.Output();
    EXPECT_EQ(child.Settings().c_lflag, before.c_lflag);
}

}  // namespace
