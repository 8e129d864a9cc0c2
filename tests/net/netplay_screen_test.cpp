// What a network player sees, in the real window under a private X server:
// the host's title says that it waits (a local game's title says nothing
// there), then that a player has joined, then why the session ended, and Esc
// still ends the game. An inviting game shows its code and says why a pasted
// text is refused. A joiner whose name server never answers shows its
// window at once and gives up with a reason in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "net_game.h"
#include "relay.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

// The notice's place on the title, between the menu and the credit.
constexpr const char* NOTICE = "608x44+16+392";

class NetplayScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        hostFolder_ = CopyRuntimeTree(hostTree_.path());
        joinFolder_ = CopyRuntimeTree(joinTree_.path());
        ASSERT_TRUE(x_.ok());
    }

    std::string X(const std::string& command) const { return CommandOutput("DISPLAY=" + x_.display() + " " + command); }

    // As a player's keyboard sends it, held long enough for a frame to see it.
    void PressEscape(const std::string& window) const
    {
        X("xdotool windowfocus --sync " + window);
        X("xdotool keydown Escape");
        std::this_thread::sleep_for(300ms);
        X("xdotool keyup Escape");
    }

    std::string Shot(const std::string& window, const std::string& name) const
    {
        std::string file = hostTree_ / (name + ".png");
        X("/usr/bin/import -window " + window + " '" + file + "'");
        return file;
    }

    static long Difference(const std::string& a, const std::string& b)
    {
        std::string out = CommandOutput(std::string("/usr/bin/compare -metric AE -crop ") + NOTICE + " '" + a + "' '" +
                                        b + "' null: 2>&1");
        try {
            return std::stol(out);
        } catch (...) {
            ADD_FAILURE() << "compare: " << out;
            return -1;
        }
    }

    // Screens of the window until the notice differs from `before`.
    std::string WaitForNoticeChange(const std::string& window, const std::string& before, const std::string& name)
    {
        for (int i = 0; i < 60; ++i) {
            std::string shot = Shot(window, name + std::to_string(i));
            if (Difference(before, shot) > 0)
                return shot;
            std::this_thread::sleep_for(250ms);
        }
        return "";
    }

    TempDir hostTree_;
    TempDir joinTree_;
    XvfbServer x_;
    std::string hostFolder_;
    std::string joinFolder_;
};

TEST_F(NetplayScreenTest, TheHostsTitleSaysWhatTheSessionIsDoing)
{
    // A local game's title, for what the place of the notice shows without one.
    auto local = std::async(std::launch::async, RunProcess, NetGame(hostFolder_, {}, x_.display()));
    std::string window = WaitForGameWindow(x_.display());
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(500ms);
    std::string plain = Shot(window, "local");
    PressEscape(window);
    EXPECT_EQ(local.get().exitCode, 0);

    uint16_t port = FreeUdpPort();
    auto host = std::async(std::launch::async, RunProcess,
                           NetGame(hostFolder_, {"--host", std::to_string(port)}, x_.display()));
    window = WaitForGameWindow(x_.display());
    ASSERT_FALSE(window.empty());
    std::string waiting = WaitForNoticeChange(window, plain, "waiting");
    EXPECT_FALSE(waiting.empty()) << "a waiting host's title looks like a local game's";

    // A joiner that plays 120 frames, then leaves.
    ProcessOptions join = NetGame(joinFolder_, {"--join", "127.0.0.1:" + std::to_string(port)}, "");
    join.env.push_back("VOLTARINK_NET_SCRIPT=2");
    join.env.push_back("VOLTARINK_NET_QUIT_AT=120");
    auto joiner = std::async(std::launch::async, RunProcess, join);
    std::string joined = waiting.empty() ? "" : WaitForNoticeChange(window, waiting, "joined");
    EXPECT_FALSE(joined.empty()) << "the title does not say that a player joined";
    EXPECT_EQ(joiner.get().exitCode, 0);
    // The session has ended at the joiner's end; the host's title says why.
    std::string left = joined.empty() ? "" : WaitForNoticeChange(window, joined, "left");
    EXPECT_FALSE(left.empty()) << "the title does not say that the session ended";
    EXPECT_GT(Difference(left, plain), 0) << "the reason is gone before a key was pressed";

    PressEscape(window);
    ProcessResult hosted = host.get();
    EXPECT_EQ(hosted.exitCode, 0) << hosted.errors;
    EXPECT_NE(hosted.errors.find("The other player left"), std::string::npos) << hosted.errors;
}

TEST_F(NetplayScreenTest, TheInvitingGameShowsItsCodeAndSaysWhyAPastedCodeIsRefused)
{
    auto host = std::async(std::launch::async, RunProcess, NetGame(hostFolder_, {"--invite"}, x_.display()));
    std::string window = WaitForGameWindow(x_.display());
    ASSERT_FALSE(window.empty());
    // The code is on the desktop's clipboard, as the title says.
    std::string code;
    for (int i = 0; i < 40 && code.rfind("VK-", 0) != 0; ++i) {
        std::this_thread::sleep_for(250ms);
        code = X("xclip -o -selection clipboard 2>/dev/null");
    }
    ASSERT_EQ(code.rfind("VK-", 0), 0u) << code;
    std::string shown = Shot(window, "code");
    // Pasted as a player pastes: the text on the clipboard, then Ctrl+V.
    auto paste = [&](const std::string& text) {
        X("sh -c 'printf %s \"$0\" | xclip -selection clipboard' '" + text + "' >/dev/null 2>&1");
        X("xdotool windowfocus --sync " + window);
        X("xdotool key ctrl+v");
    };
    paste("hello there");
    std::string refused = WaitForNoticeChange(window, shown, "refused");
    EXPECT_FALSE(refused.empty()) << "the title does not say that the text is no code";
    paste(code);
    std::string own = refused.empty() ? "" : WaitForNoticeChange(window, refused, "own");
    EXPECT_FALSE(own.empty()) << "the title does not say that the code is the player's own";

    PressEscape(window);
    ProcessResult hosted = host.get();
    EXPECT_EQ(hosted.exitCode, 0) << hosted.errors;
    EXPECT_EQ(hosted.output, code + "\n") << "the code alone on standard output";
    EXPECT_NE(hosted.errors.find("This is not a VOLTARINK code"), std::string::npos) << hosted.errors;
    EXPECT_NE(hosted.errors.find("This is your own code"), std::string::npos) << hosted.errors;
}

TEST_F(NetplayScreenTest, AJoinerWhoseNameServerNeverAnswersShowsItsWindowAndGivesUp)
{
    ProcessOptions join = NetGame(joinFolder_, {"--join", "never.answers.test:47310"}, x_.display());
    join.env.push_back(std::string("LD_PRELOAD=") + SILENT_RESOLVER);
    // Sanitizer builds: the stand-in comes before the sanitizer's own library.
    for (std::string& entry : join.env)
        if (entry.starts_with("ASAN_OPTIONS="))
            entry += ":verify_asan_link_order=0";
    join.env.push_back("VOLTARINK_NET_QUIT_AT=1000");  // the run ends with its session (exit 3)
    auto start = std::chrono::steady_clock::now();
    auto joiner = std::async(std::launch::async, RunProcess, join);
    std::string window = WaitForGameWindow(x_.display());
    auto shown = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(window.empty()) << "no window while the name is looked up";
    EXPECT_LT(shown, 4s) << "the window waited for the name server";
    ProcessResult joined = joiner.get();
    auto ended = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(joined.exitCode, 3) << joined.errors;
    EXPECT_LT(ended, 15s);
    EXPECT_NE(joined.errors.find("Looking up never.answers.test"), std::string::npos) << joined.errors;
    EXPECT_NE(joined.errors.find("No answer from the name server for never.answers.test"), std::string::npos)
        << joined.errors;
}

}  // namespace
