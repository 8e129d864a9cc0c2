// A short session in the real game window, keys sent by X as a player's
// keyboard sends them: the cursor moves to "VS 2P", Enter starts the match,
// the table stands still until a serve, the serve sets the puck moving, and
// Esc ends the game with exit code 0. Screens are compared, not drawn
// colours, so the test follows the game's input rather than its pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

class RealWindowPlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        startFolder_ = CopyRuntimeTree(tree_.path());
        ASSERT_TRUE(x_.ok());
    }

    ProcessOptions GameOptions() const
    {
        ProcessOptions options;
        options.args = {startFolder_ + "/voltarink"};
        options.env = GameEnvironment(x_.display());
        options.closeStdin = false;
        options.timeout = 90s;
        return options;
    }

    std::string X(const std::string& command) const
    {
        return CommandOutput("DISPLAY=" + x_.display() + " " + command);
    }

    std::string WaitForWindow() const { return WaitForGameWindow(x_.display()); }

    // The game reads the keyboard's state once a frame: a key is held long
    // enough for a frame to see it even on a busy machine.
    void Press(const std::string& key) const
    {
        X("xdotool keydown " + key);
        std::this_thread::sleep_for(300ms);
        X("xdotool keyup " + key);
    }

    std::string Shot(const std::string& name) const
    {
        std::string file = tree_ / (name + ".png");
        X("/usr/bin/import -window " + window_ + " '" + file + "'");
        return file;
    }

    // Pixels that differ between two screens inside one box ("WxH+X+Y").
    static long Difference(const std::string& a, const std::string& b, const std::string& box)
    {
        std::string out = CommandOutput("/usr/bin/compare -metric AE -crop " + box + " '" + a + "' '" + b +
                                        "' null: 2>&1");
        try {
            return std::stol(out);
        } catch (...) {
            ADD_FAILURE() << "compare: " << out;
            return -1;
        }
    }

    // Takes screens until `changed` holds against `before`, or gives up.
    bool WaitForChange(const std::string& before, const std::string& box, const std::string& name) const
    {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
            if (Difference(before, Shot(name + std::to_string(i)), box) > 0)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    TempDir tree_;
    XvfbServer x_;
    std::string startFolder_;
    std::string window_;
};

constexpr const char* WHOLE = "640x480+0+0";
constexpr const char* MENU_CURSOR = "40x80+235+315";
constexpr const char* TABLE = "640x332+0+124";

TEST_F(RealWindowPlayTest, TitleThenStartThenServeThenEsc)
{
    auto game = std::async(std::launch::async, RunProcess, GameOptions());
    window_ = WaitForWindow();
    ASSERT_FALSE(window_.empty()) << "no window appeared";
    X("xdotool windowfocus --sync " + window_);
    std::this_thread::sleep_for(500ms);

    std::string title = Shot("title");
    Press("Down");
    EXPECT_TRUE(WaitForChange(title, MENU_CURSOR, "cursor")) << "the cursor did not move";

    std::string menu = Shot("menu");
    Press("Return");
    std::this_thread::sleep_for(1500ms);  // the countdown is 60 frames
    EXPECT_GT(Difference(menu, Shot("match"), WHOLE), 640 * 480 / 2) << "no match screen";

    // VS 2P before the serve: nothing on the table moves by itself.
    std::string serveWait = Shot("serve-wait");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(Difference(serveWait, Shot("serve-wait-later"), TABLE), 0);

    // Enter serves for the left side, the key right of ";" for the right side.
    Press("Return");
    Press("apostrophe");
    std::string served = Shot("served");
    EXPECT_TRUE(WaitForChange(served, TABLE, "rally")) << "the puck did not move after the serve";

    Press("Escape");
    ProcessResult result = game.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors.find("警告！"), std::string::npos) << "an input device failed: " << result.errors;
}

}  // namespace
