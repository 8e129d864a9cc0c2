// The game as a user starts it: a real window on a private X server, ended
// with Esc, with the window's close request or with SIGTERM; and a start with
// no display at all.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

// Each test copies the runtime tree into its own temporary folder, and every test that needs a
// display starts its own private X server, so no state is shared between tests.
class RealWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        startFolder_ = CopyRuntimeTree(tree_.path());
        // Failing here, before any launch, keeps a broken copy from showing up later as a missing
        // window or a timeout.
        ASSERT_TRUE(FileExists(startFolder_ + "/voltarink"));
    }

    ProcessOptions GameOptions(const std::string& display) const
    {
        ProcessOptions options;
        options.args = {startFolder_ + "/voltarink"};
        options.env = GameEnvironment(display);
        options.closeStdin = false;
        // Sixty seconds bounds each run, so a game that never exits comes back from RunProcess
        // with timedOut set and game.get() does not block forever.
        options.timeout = 60s;
        return options;
    }

    // The game's window id once it is mapped, or "" after the deadline.
    static std::string WaitForWindow(const std::string& display)
    {
        // This polls every 100 ms for up to 30 seconds. Only mapped windows whose title is exactly
        // VOLTARINK match, and the first id found is taken.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string id = CommandOutput("DISPLAY=" + display +
                                           " xdotool search --onlyvisible --name '^VOLTARINK$' 2>/dev/null | head -n 1");
            if (!id.empty())
                return id;
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    TempDir tree_;
    std::string startFolder_;
};

TEST_F(RealWindowTest, OpensTitledWindowWithClientAreaAndEscEndsWithZero)
{
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    // The game runs on another thread so this thread can drive the X server while it plays.
    // game.get() later waits for it to exit.
    auto game = std::async(std::launch::async, RunProcess, GameOptions(x.display()));
    std::string id = WaitForWindow(x.display());
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::string geometry = CommandOutput("DISPLAY=" + x.display() + " xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;
    std::this_thread::sleep_for(300ms);  // a few frames
    CommandOutput("DISPLAY=" + x.display() + " xdotool windowfocus --sync " + id + " key Escape");
    ProcessResult result = game.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "") << "the toolkit's console output must go nowhere";
}

TEST_F(RealWindowTest, ClosingTheWindowOrTerminatingEndsCleanly)
{
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    // Both ways of ending use the same X server, and each pass launches a fresh game and waits for
    // its window first.
    for (bool viaWindowManagerClose : {true, false}) {
        auto game = std::async(std::launch::async, RunProcess, GameOptions(x.display()));
        std::string id = WaitForWindow(x.display());
        ASSERT_FALSE(id.empty());
        if (viaWindowManagerClose) {
            // SEND_CLOSE must expand to a string literal, since it is joined to the neighbouring
            // literals at compile time.
            CommandOutput("DISPLAY=" + x.display() + " " SEND_CLOSE " " + id);
        } else {
            std::string pid = CommandOutput("DISPLAY=" + x.display() + " xdotool getwindowpid " + id);
            ASSERT_FALSE(pid.empty());
            // SIGTERM must end the game with exit code 0, just as the close request does.
            kill(std::stoi(pid), SIGTERM);
        }
        ProcessResult result = game.get();
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << (viaWindowManagerClose ? "close request" : "SIGTERM") << result.errors;
    }
}

TEST_F(RealWindowTest, NoDisplayEndsWith255BeforeAnythingElseStarts)
{
    ProcessOptions options = GameOptions("");
    // env -u removes SDL_VIDEODRIVER from the game's environment, so the empty display is the only
    // video setting it gets.
    options.args = {"/usr/bin/env", "-u", "SDL_VIDEODRIVER", startFolder_ + "/voltarink"};
    ProcessResult result = RunProcess(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 255);
    // The start-up toolkit never ran: its data file was not made, and no
    // sound or input message was shown.
    EXPECT_FALSE(FileExists(tree_ / "garbage/mtf.csv"));
    EXPECT_EQ(result.errors.find("警告"), std::string::npos) << result.errors;
}

TEST_F(RealWindowTest, StartsWithoutTheGameFolder)
{
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    // echo runs only if rm succeeded, so a folder that could not be removed fails the assertion
    // instead of passing silently.
    ASSERT_EQ(CommandOutput("rm -rf '" + tree_ / "garbage/Brenmoor" + "' && echo gone"), "gone");
    auto game = std::async(std::launch::async, RunProcess, GameOptions(x.display()));
    std::string id = WaitForWindow(x.display());
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(500ms);
    CommandOutput("DISPLAY=" + x.display() + " xdotool windowfocus --sync " + id + " key Escape");
    ProcessResult result = game.get();
    // Only the exit code is checked here. A timed-out run would still fail, because its exit code
    // would not be 0.
    EXPECT_EQ(result.exitCode, 0) << result.errors;
}

}  // namespace
