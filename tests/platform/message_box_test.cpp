// PlatMessageBox in this process on a private X server, without a window
// manager: our own box comes up with the keyboard, every way of answering
// ends it, text of any kind keeps it bounded, and events meant for others wait
// for the answer instead of being lost. Where nobody could see a box, only the
// line on standard error comes, at once.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "platform/video/message_box.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

// The largest box: margins, the sign and 420 pixels of text across; 16 lines
// of 16 pixels and the button down.
constexpr long MOST_WIDTH = 16 + 32 + 12 + 420 + 16;
constexpr long MOST_HEIGHT = 16 + 16 * 16 + 12 + 28 + 16;

struct BoxRow {
    const char* name;
    std::string caption;
    std::string text;
    std::string answer;  // xdotool's words; @X@ @Y@ is the OK button in the box; "close" asks it to close
};

const std::string TEXT = "パフォーマンスの初期化に失敗しました。";

const BoxRow ROWS[] = {
    {"Enter", "警告", TEXT, "key Return"},
    {"KeypadEnter", "警告", TEXT, "key KP_Enter"},
    {"Space", "警告", TEXT, "key space"},
    {"Esc", "警告", TEXT, "key Escape"},
    {"ClickOnOk", "警告", TEXT, "mousemove --window @BOX@ @X@ @Y@ click 1"},
    {"CloseRequest", "警告", TEXT, "close"},
    {"EmptyCaptionAndText", "", "", "key Return"},
    {"TenThousandCharacters", std::string(10000, 'W'), std::string(10000, 'W'), "key Return"},
    {"TenThousandJapaneseWithoutSpaces", "警告", [] {
         std::string text;
         for (int i = 0; i < 10000; ++i)
             text += "失";
         return text;
     }(), "key Return"},
    {"InvalidUtf8", "\xFF\xFE警\xE8", "\xC0\xAF\xED\xA0\x80 \x1B[2J text\n\xF4\x90\x80\x80", "key Return"},
};

void PrintTo(const BoxRow& row, std::ostream* out)
{
    *out << row.name;
}

class MessageBoxTest : public testing::TestWithParam<BoxRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x_.ok());
        setenv("DISPLAY", x_.display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("VOLTARINK_MESSAGE_BOX");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    std::string X(const std::string& command) const
    {
        return CommandOutput("{ DISPLAY=" + x_.display() + " " + command + "; } 2>/dev/null");
    }

    // This process's visible window, the box (the only one it shows), once
    // it has the keyboard; empty when it never has.
    std::string WaitForBox() const
    {
        std::string search = "xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " | head -n 1";
        auto deadline = std::chrono::steady_clock::now() + 30s;
        for (std::string id; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
            if (!(id = X(search)).empty() && X("xdotool getwindowfocus") == id)
                return id;
        return "";
    }

    long Geometry(const std::string& shell, const std::string& name) const
    {
        size_t at = shell.find(name + "=");
        return at == std::string::npos ? -1 : std::atol(shell.c_str() + at + name.size() + 1);
    }

    XvfbServer x_;
};

// Events of the type on SDL's queue, counted without taking them.
int Waiting(Uint32 type)
{
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(MessageBoxTest, AnswersAndKeepsOtherEvents)
{
    const BoxRow& row = GetParam();
    // Meant for the game: they must still be there after the box.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);

    std::string box, shell;
    bool stillUpAfterOtherKey = false;
    std::thread player([&] {
        box = WaitForBox();
        if (box.empty())
            return;
        shell = X("xdotool getwindowgeometry --shell " + box);
        // A key that does not answer leaves the box up.
        X("xdotool key a");
        std::this_thread::sleep_for(300ms);
        stillUpAfterOtherKey = X("xdotool search --onlyvisible --pid " + std::to_string(getpid())) == box;
        if (row.answer == "close") {
            CommandOutput("DISPLAY=" + x_.display() + " " SEND_CLOSE " " + box);
            return;
        }
        // OK lies centred, 16 pixels above the bottom and 28 tall.
        std::string okX = std::to_string(Geometry(shell, "WIDTH") / 2);
        std::string okY = std::to_string(Geometry(shell, "HEIGHT") - 30);
        X("xdotool " + Replace(Replace(Replace(row.answer, "@BOX@", box), "@X@", okX), "@Y@", okY));
    });
    ::testing::internal::CaptureStderr();
    int answered = PlatMessageBox(nullptr, row.text.c_str(), row.caption.c_str(), MB_OK | MB_ICONWARNING);
    std::string said = ::testing::internal::GetCapturedStderr();
    player.join();

    EXPECT_EQ(answered, 1);
    ASSERT_FALSE(box.empty()) << "no box appeared with the keyboard";
    EXPECT_TRUE(stillUpAfterOtherKey) << "a key that does not answer closed the box";
    // The line keeps the words exactly as given, whatever they are.
    EXPECT_EQ(said, row.caption + ": " + row.text + "\n");
    EXPECT_GT(Geometry(shell, "WIDTH"), 0) << shell;
    EXPECT_LE(Geometry(shell, "WIDTH"), MOST_WIDTH) << shell;
    EXPECT_LE(Geometry(shell, "HEIGHT"), MOST_HEIGHT) << shell;
    // The request to quit came back once; closing the box is no request to quit.
    EXPECT_EQ(Waiting(SDL_QUIT), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, MessageBoxTest, testing::ValuesIn(ROWS),
                         [](const testing::TestParamInfo<BoxRow>& info) { return info.param.name; });

// A flood meant for others while the box is up is bounded, but the request to
// quit at its end is kept all the same.
TEST_F(MessageBoxTest, AFloodOfOtherEventsIsBoundedButTheQuitRequestStays)
{
    for (int i = 0; i < 2000; ++i) {
        SDL_Event user{};
        user.type = SDL_USEREVENT;
        SDL_PushEvent(&user);
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    std::thread player([&] {
        if (!WaitForBox().empty())
            X("xdotool key Return");
    });
    ::testing::internal::CaptureStderr();
    PlatMessageBox(nullptr, "text", "caption", MB_OK);
    ::testing::internal::GetCapturedStderr();
    player.join();
    EXPECT_EQ(Waiting(SDL_QUIT), 1);
    EXPECT_GT(Waiting(SDL_USEREVENT), 0);
    EXPECT_LT(Waiting(SDL_USEREVENT), 2000);
}

// Nobody could answer a box here: the line on standard error is all, at once.
struct Unseen {
    const char* name;
    const char* display;  // null: unset
    const char* driver;   // null: unset
};

void PrintTo(const Unseen& row, std::ostream* out)
{
    *out << row.name;
}

class UnseenBoxTest : public testing::TestWithParam<Unseen> {};

TEST_P(UnseenBoxTest, OnlyTheLineComes)
{
    const Unseen& row = GetParam();
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("VOLTARINK_MESSAGE_BOX");
    row.display ? setenv("DISPLAY", row.display, 1) : unsetenv("DISPLAY");
    row.driver ? setenv("SDL_VIDEODRIVER", row.driver, 1) : unsetenv("SDL_VIDEODRIVER");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PlatMessageBox(nullptr, "セグメントのロードに失敗しました。", "警告", MB_OK), 1);
    std::string said = ::testing::internal::GetCapturedStderr();
    SDL_Quit();
    // Our line comes first; SDL's display probes may add their own after it.
    const std::string line = "警告: セグメントのロードに失敗しました。\n";
    EXPECT_EQ(said.substr(0, line.size()), line) << said;
    EXPECT_EQ(said.find("警告", 1), std::string::npos) << said;
}

const Unseen UNSEEN[] = {
    {"NoDisplay", nullptr, nullptr},
    {"DisplayRefuses", ":65000", nullptr},
    {"OffscreenDriverAskedFor", nullptr, "offscreen"},
    {"DummyDriverAskedFor", nullptr, "dummy"},
};

INSTANTIATE_TEST_SUITE_P(Rows, UnseenBoxTest, testing::ValuesIn(UNSEEN),
                         [](const testing::TestParamInfo<Unseen>& info) { return info.param.name; });

}  // namespace
