// Full screen in a real window on a private X server with a window manager:
// the picture fills the screen's height at twice its size, centred between
// black bars, every back-buffer pixel a whole 2 x 2 block, and the mouse
// drags the left paddle through the scaled picture as it does in a window.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

// 1280 x 1024: the 640 x 480 picture at exactly twice its size, 1280 x 960,
// with a black bar of 32 rows above and below.
constexpr const char* SCREEN = "1280x1024x24";
constexpr int SCALE = 2, TOP = 32;

class FullscreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        startFolder_ = CopyRuntimeTree(tree_.path());
        ASSERT_TRUE(x_.ok());
        // Full screen is the window manager's business on X.
        wm_ = std::make_unique<WindowManager>(x_.display());
        if (!wm_->installed())
            GTEST_SKIP() << wm_->problem();
        ASSERT_TRUE(wm_->ok()) << wm_->problem();
    }

    std::string X(const std::string& command) const
    {
        return CommandOutput("DISPLAY=" + x_.display() + " " + command);
    }

    std::string Shot(const std::string& name) const
    {
        std::string file = tree_ / (name + ".png");
        X("/usr/bin/import -window root '" + file + "'");
        return file;
    }

    // The largest channel value inside a box ("WxH+X+Y"): 0 for pure black.
    static int Brightest(const std::string& png, const std::string& box)
    {
        return std::stoi(CommandOutput("/usr/bin/convert '" + png + "' -crop " + box +
                                       " +repage -format '%[fx:int(255*maxima)]' info:"));
    }

    // Pixels that differ between two screens inside one box.
    static long Difference(const std::string& a, const std::string& b, const std::string& box)
    {
        return std::stol(CommandOutput("/usr/bin/compare -metric AE -crop " + box + " '" + a + "' '" + b +
                                       "' null: 2>&1"));
    }

    // Screen point of a back-buffer point, and a box of the given half size around it.
    static std::string Around(int x, int y, int half)
    {
        return std::to_string(2 * half) + "x" + std::to_string(2 * half) + "+" + std::to_string(x * SCALE - half) +
               "+" + std::to_string(TOP + y * SCALE - half);
    }

    TempDir tree_;
    XvfbServer x_{SCREEN};
    std::string startFolder_;
    std::unique_ptr<WindowManager> wm_;
};

TEST_F(FullscreenTest, ScaledCentredOnBlackAndTheMouseDragsThePaddle)
{
    ProcessOptions options;
    options.args = {startFolder_ + "/voltarink", "--fullscreen"};
    options.env = GameEnvironment(x_.display());
    options.closeStdin = false;
    options.timeout = 90s;
    auto game = std::async(std::launch::async, RunProcess, options);
    std::string window = WaitForGameWindow(x_.display());
    ASSERT_FALSE(window.empty()) << "no window appeared";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(X("xdotool getwindowgeometry " + window + " | sed -n 3p"), "  Geometry: 1280x1024");

    std::string title = Shot("title");
    EXPECT_EQ(Brightest(title, "1280x32+0+0"), 0) << "the bar above is not black";
    EXPECT_EQ(Brightest(title, "1280x32+0+992"), 0) << "the bar below is not black";
    EXPECT_GT(Brightest(title, "1280x960+0+32"), 200) << "no picture between the bars";
    // Halved and doubled again by sampling, a picture of whole 2 x 2 blocks is unchanged.
    std::string blocks = tree_ / "blocks.png";
    CommandOutput("/usr/bin/convert '" + title + "' -crop 1280x960+0+32 +repage -sample 50% -sample 200% '" +
                  blocks + "'");
    EXPECT_EQ(std::stol(CommandOutput("/usr/bin/compare -metric AE '" + blocks + "' '" + title +
                                      "[1280x960+0+32]' null: 2>&1")),
              0)
        << "back-buffer pixels are not whole 2 x 2 blocks";

    // Keys as a keyboard sends them, held long enough for a frame to see.
    X("xdotool windowfocus --sync " + window + " keydown Return sleep 0.3 keyup Return");  // VS CPU
    std::this_thread::sleep_for(2s);  // past the countdown
    std::string before = Shot("before-drag");
    // The left paddle's box is 36 pixels from (30, 275); the cursor goes on
    // its middle, the button goes down, and it moves up in small steps.
    const int x = 48;
    int y = 293;
    X("xdotool mousemove " + std::to_string(x * SCALE) + " " + std::to_string(TOP + y * SCALE) + " mousedown 1");
    std::this_thread::sleep_for(200ms);
    for (; y > 200; y -= 4) {
        X("xdotool mousemove " + std::to_string(x * SCALE) + " " + std::to_string(TOP + y * SCALE));
        std::this_thread::sleep_for(40ms);
    }
    std::this_thread::sleep_for(200ms);
    X("xdotool mouseup 1");
    std::this_thread::sleep_for(300ms);
    std::string after = Shot("after-drag");
    EXPECT_GT(Difference(before, after, Around(48, 293, 30)), 400) << "the paddle did not leave its place";
    EXPECT_GT(Difference(before, after, Around(48, 200, 30)), 400) << "the paddle did not come to the cursor";

    X("xdotool keydown Escape sleep 0.3 keyup Escape");
    ProcessResult result = game.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
}

}  // namespace
