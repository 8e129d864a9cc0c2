// The window's icon: ours is taken; anything else under its name is refused
// without blocking and leaves the window as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/video/window.h"
#include "subprocess.h"

namespace {

intptr_t IconWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(window, message, wParam, lParam);
}

// One window serves every test in the suite; SDL_VIDEODRIVER is set to offscreen before the class
// is registered and the window made, so the driver choice is already in place when the window is
// created.
class WindowIconTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        PlatRegisterClass(PlatWindowClass{"IconTest", IconWindowProc});
        // Creation can fail and leave window_ null; each test asserts it is non-null before use,
        // so a failed window shows up as a test failure rather than a crash.
        window_ = PlatCreateWindow("IconTest", "icon", 640, 480);
    }
    static void TearDownTestSuite()
    {
        // Teardown runs in reverse of setup: the window goes first, then its class, then the
        // platform layer as a whole.
        PlatDestroyWindow(window_);
        PlatUnregisterClass("IconTest");
        PlatShutdown();
    }
    static PlatWindow* window_;
};

PlatWindow* WindowIconTest::window_ = nullptr;

TEST_F(WindowIconTest, OursIsTaken)
{
    ASSERT_NE(window_, nullptr);
    // ICON_FILE is a preprocessor name holding the path of the icon the program ships with.
    EXPECT_TRUE(PlatSetWindowIcon(window_, ICON_FILE));
}

TEST_F(WindowIconTest, AnythingElseIsRefused)
{
    ASSERT_NE(window_, nullptr);
    TempDir dir;
    const std::string ours = ReadFileText(ICON_FILE);
    // The half-length copy and the byte patched at offset 16 both need a real file longer than
    // that, so a missing or tiny icon stops the test here.
    ASSERT_GT(ours.size(), 100u);
    WriteFileText(dir / "text.png", "not an image\n");
    WriteFileText(dir / "empty.png", "");
    WriteFileText(dir / "cut.png", ours.substr(0, ours.size() / 2));
    // A header that announces an image far past the limits; the rest is ours.
    std::string huge = ours;
    // In a PNG, 8 signature bytes, 4 length bytes and 4 type bytes come before the IHDR width, so
    // byte 16 is its top byte; 0x7F there makes the width at least 0x7F000000 pixels.
    huge[16] = '\x7F';  // width's top byte
    WriteFileText(dir / "huge.png", huge);
    // 2u << 20 is 2 MiB of zeros appended after a complete copy of our icon, so the file still
    // begins as a valid PNG and only its size is wrong.
    std::string big(2u << 20, '\0');
    WriteFileText(dir / "big.png", ours + big);
    // Opening a FIFO that has no writer blocks, so if PlatSetWindowIcon waited on it this test
    // would hang instead of failing.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "folder.png").c_str(), 0700), 0);
    struct Case {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"missing.png", "no such file"},
        {"text.png", "not a PNG"},
        {"empty.png", "empty"},
        {"cut.png", "cut short: its chunks run past the end"},
        {"huge.png", "its header asks for a huge image"},
        {"big.png", "past the size an icon may have"},
        {"fifo.png", "a FIFO: refused at once, not waited on"},
        {"folder.png", "a folder"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(PlatSetWindowIcon(window_, (dir / c.name).c_str())) << c.why;
    // A null path and a null window are both refused, and neither keeps the window's own icon from
    // being set again just below.
    EXPECT_FALSE(PlatSetWindowIcon(window_, nullptr));
    EXPECT_FALSE(PlatSetWindowIcon(nullptr, ICON_FILE));
    // And ours is still taken afterwards.
    EXPECT_TRUE(PlatSetWindowIcon(window_, ICON_FILE));
}

}  // namespace
