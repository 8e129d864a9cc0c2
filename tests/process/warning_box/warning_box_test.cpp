// The game's own warning box, in a real process of the installed game on a
// private X server, without and with a window manager and in several locales:
// the box shows the designed text in the game's font, takes the keyboard, and
// Enter answers it; then the game plays. The box's text must equal, pixel for
// pixel, the same text this test draws itself with the same font and breaks.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_run.h"
#include "platform/video/font_internal.h"
#include "platform/video/warning_box.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

// Hang guards only.
constexpr auto BOX_DEADLINE = 30s;
constexpr auto SHOT_DEADLINE = 10s;

// LANG unset, locales without Japanese, and the Japanese one: the box draws
// the same in each, as it never asks the C library about text.
const std::vector<std::string> NO_LOCALE = {"/usr/bin/env", "-u", "LANG", "-u", "LC_ALL", "-u", "LC_CTYPE"};
const std::vector<std::string> C_UTF8 = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
// Compiled by the test (see SetUpTestSuite), so they are real on any machine.
const std::vector<std::string> JAPANESE = {"LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8"};
const std::vector<std::string> ENGLISH = {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"};

const std::string SEGMENT_LOAD = "セグメントのロードに失敗しました。";
const std::string AUDIO_OPEN = "パフォーマンスの初期化に失敗しました。";

struct BoxCase {
    std::string name{};
    std::string damage{};                // shell commands run in the copied tree's root
    std::vector<std::string> env{};      // on top of the game's own
    std::vector<std::string> wrapper{};  // what runs the game (unsets the locale)
    std::string caption{};
    std::string text{};
    bool windowManager = false;
    bool sign = false;                   // the warning sign beside the text
    bool quitWhileShown = false;         // the game is asked to end while the box is up
    bool sdlBox = false;                 // our box cannot open its font: SDL's own box stands in
    std::string says{};                  // a line standard error must hold besides the box's
};

void PrintTo(const BoxCase& row, std::ostream* out)
{
    *out << row.name;
}

const std::string MISSING_FILE = "voltarink: the sound file SE/8.wav cannot be loaded: it is missing (0x80070002)";

const BoxCase CASES[] = {
    {.name = "MissingSoundFile", .damage = "rm game/bin/SE/8.wav", .wrapper = NO_LOCALE, .caption = "警告",
     .text = SEGMENT_LOAD, .says = MISSING_FILE},
    {.name = "MissingSoundFileUnderOpenboxInJapanese", .damage = "rm game/bin/SE/8.wav", .env = JAPANESE,
     .caption = "警告", .text = SEGMENT_LOAD, .windowManager = true, .says = MISSING_FILE},
    {.name = "NoAudioDeviceInCUtf8", .env = {"SDL_AUDIODRIVER=no-such-driver", C_UTF8[0], C_UTF8[1]},
     .caption = "警告", .text = AUDIO_OPEN},
    {.name = "NoAudioDeviceUnderOpenbox", .env = {"SDL_AUDIODRIVER=no-such-driver"}, .wrapper = NO_LOCALE,
     .caption = "警告", .text = AUDIO_OPEN, .windowManager = true},
    {.name = "NoKeyboardShowsTheWarningSign", .env = {"VOLTARINK_FAULTS=keyboard-create", JAPANESE[0], JAPANESE[1]},
     .caption = "警告！", .text = "キーボードがねぇ！", .sign = true},
    {.name = "NoAudioDeviceInEnUsUtf8", .env = {"SDL_AUDIODRIVER=no-such-driver", ENGLISH[0], ENGLISH[1]},
     .caption = "警告", .text = AUDIO_OPEN},
    // SDL's box draws with the X server's fonts: its text cannot be matched, only its answer.
    {.name = "OwnFontMissingFallsBackToSdlsBox", .damage = "rm game/bin/SE/8.wav",
     .env = {"VOLTARINK_FAULTS=warning-box-font"}, .wrapper = NO_LOCALE, .caption = "警告", .text = SEGMENT_LOAD,
     .sdlBox = true, .says = MISSING_FILE},
    // SIGTERM asks SDL to quit; the request waits for the answer, then ends the game.
    {.name = "EndRequestWhileShownEndsTheGameAfterIt", .damage = "rm game/bin/SE/8.wav", .wrapper = NO_LOCALE,
     .caption = "警告", .text = SEGMENT_LOAD, .quitWhileShown = true},
};

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

Surface Argb(SDL_Surface* surface)
{
    Surface converted(surface ? SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr,
                      SDL_FreeSurface);
    SDL_FreeSurface(surface);
    return converted;
}

uint32_t Pixel(const SDL_Surface* surface, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch)[x] &
           0xFFFFFF;
}

// The text as the box should show it: our own drawing of the font's glyphs,
// ink blended on paper, one line every WARNING_BOX_LINE_HEIGHT pixels.
Surface DrawnText(const std::string& text)
{
    TTF_Font* font = PlatOpenSizedFont(WARNING_BOX_FACE, WARNING_BOX_LINE_HEIGHT);
    if (!font)
        return {nullptr, SDL_FreeSurface};
    std::vector<std::string> lines = PlatWarningBoxLines(font, text.c_str());
    std::vector<Surface> drawn;
    int width = 0;
    for (const std::string& line : lines) {
        drawn.emplace_back(TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{0, 0, 0, 255}), SDL_FreeSurface);
        width = std::max(width, drawn.back() ? drawn.back()->w : 0);
    }
    PlatCloseSizedFont(font);
    Surface all = Argb(SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1),
                                                      static_cast<int>(lines.size()) * WARNING_BOX_LINE_HEIGHT, 32,
                                                      SDL_PIXELFORMAT_ARGB8888));
    if (!all)
        return all;
    SDL_FillRect(all.get(), nullptr, 0xFF000000 | WARNING_BOX_PAPER);
    for (size_t i = 0; i < drawn.size(); ++i) {
        SDL_Rect to{0, static_cast<int>(i) * WARNING_BOX_LINE_HEIGHT, 0, 0};
        if (drawn[i])
            SDL_BlitSurface(drawn[i].get(), nullptr, all.get(), &to);
    }
    return all;
}

// Whether the drawn text stands somewhere in the shot, every pixel equal:
// both come from the same font file through the same blending, on a 24-bit
// server whose picture reaches the PNG unchanged.
bool Shows(const SDL_Surface* shot, const SDL_Surface* text)
{
    for (int y = 0; y + text->h <= shot->h; ++y) {
        for (int x = 0; x + text->w <= shot->w; ++x) {
            bool same = true;
            for (int ty = 0; same && ty < text->h; ++ty)
                for (int tx = 0; same && tx < text->w; ++tx)
                    same = Pixel(shot, x + tx, y + ty) == Pixel(text, tx, ty);
            if (same)
                return true;
        }
    }
    return false;
}

int Yellow(const SDL_Surface* shot)
{
    int count = 0;
    for (int y = 0; y < shot->h; ++y) {
        for (int x = 0; x < shot->w; ++x) {
            uint32_t rgb = Pixel(shot, x, y);
            count += (rgb >> 16) > 0xE0 && (rgb >> 8 & 0xFF) > 0xB0 && (rgb & 0xFF) < 0x40;
        }
    }
    return count;
}

struct Seen {
    std::string box;        // the box's window id
    bool textShown = false;
    bool ours = false;      // our box, not SDL's
    int yellow = 0;
    bool closedByEnter = false;
    std::string shot;
    bool centredOverGame = false;
};

class WarningBoxTest : public testing::TestWithParam<BoxCase> {
protected:
    // The UTF-8 locales the rows name, compiled from the system's sources: a
    // fresh machine has none generated, and glibc would quietly run in C.
    static void SetUpTestSuite()
    {
        locales_ = new TempDir;
        for (const std::string name : {"en_US", "ja_JP"})
            CommandOutput("localedef -i " + name + " -f UTF-8 '" + locales_->path() + "/" + name + ".UTF-8' 2>&1");
    }

    static void TearDownTestSuite()
    {
        delete locales_;
        locales_ = nullptr;
    }

    // The row's LC_ALL entry when it names a compiled locale, or "".
    static std::string CompiledLocale(const BoxCase& row)
    {
        for (const std::string& entry : row.env)
            if (entry == JAPANESE[1] || entry == ENGLISH[1])
                return entry;
        return "";
    }

    static std::string LocalePath() { return "LOCPATH=" + locales_->path(); }

    static inline TempDir* locales_ = nullptr;

    std::string X(const std::string& display, const std::string& command) const
    {
        return CommandOutput("{ DISPLAY=" + display + " " + command + "; } 2>/dev/null");
    }

    // The visible window of exactly this title. xdotool's own name search
    // cannot match SDL's titles beyond ASCII, but it prints them as they are.
    std::string Visible(const std::string& display, const std::string& title) const
    {
        return CommandOutput("{ export DISPLAY=" + display + "; for id in $(xdotool search --onlyvisible --name .); do "
                             "[ \"$(xdotool getwindowname $id)\" = '" + title + "' ] && echo $id; done; } 2>/dev/null | head -n 1");
    }

    std::string WaitFor(const std::string& display, const std::string& name) const
    {
        auto deadline = std::chrono::steady_clock::now() + BOX_DEADLINE;
        for (std::string id; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms))
            if (!(id = Visible(display, name)).empty())
                return id;
        return "";
    }

    // A window's middle on the screen, doubled to stay whole.
    std::pair<long, long> Middle(const std::string& display, const std::string& id) const
    {
        std::string shell = X(display, "xdotool getwindowgeometry --shell " + id);
        auto value = [&](const std::string& name) {
            size_t at = shell.find(name + "=");
            return at == std::string::npos ? -100000L : std::atol(shell.c_str() + at + name.size() + 1);
        };
        return {2 * value("X") + value("WIDTH"), 2 * value("Y") + value("HEIGHT")};
    }

    // Shoots the box until its text shows (its first frame may still be on its way).
    void LookAtTheBox(const std::string& display, const Surface& text, Seen* seen) const
    {
        seen->shot = std::string(GetParam().name) + ".png";  // kept beside the test for a person to look at
        auto deadline = std::chrono::steady_clock::now() + SHOT_DEADLINE;
        while (!seen->textShown && std::chrono::steady_clock::now() < deadline) {
            X(display, "/usr/bin/import -window " + seen->box + " '" + seen->shot + "'");
            Surface shot = Argb(IMG_Load(seen->shot.c_str()));
            if (shot) {
                seen->textShown = Shows(shot.get(), text.get());
                seen->yellow = Yellow(shot.get());
            }
            if (!seen->textShown)
                std::this_thread::sleep_for(200ms);
        }
    }

    // Answers with Enter, sent to whichever window has the keyboard: the box must have taken it.
    void Answer(const std::string& display, Seen* seen) const
    {
        const BoxCase& row = GetParam();
        std::string pid = X(display, "xdotool getwindowpid " + seen->box);
        bool havePid = !pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos;
        if (row.quitWhileShown && havePid)
            kill(std::stoi(pid), SIGTERM);
        std::pair<long, long> boxMiddle = Middle(display, seen->box);
        X(display, "xdotool key Return");
        auto deadline = std::chrono::steady_clock::now() + SHOT_DEADLINE;
        while (!seen->closedByEnter && std::chrono::steady_clock::now() < deadline) {
            seen->closedByEnter = Visible(display, row.caption).empty();
            std::this_thread::sleep_for(100ms);
        }
        if (row.quitWhileShown) {
            // Gone by itself, no Esc needed.
            while (FileExists("/proc/" + pid + "/cmdline") && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(100ms);
            return;
        }
        std::string game = WaitFor(display, "VOLTARINK");
        if (game.empty())
            return;
        // Within a pixel: an odd difference of sizes has no whole middle.
        std::pair<long, long> gameMiddle = Middle(display, game);
        seen->centredOverGame = std::labs(gameMiddle.first - boxMiddle.first) <= 2 &&
                                std::labs(gameMiddle.second - boxMiddle.second) <= 2;
    }
};

TEST_P(WarningBoxTest, ShowsTheDesignedTextAndEnterLetsTheGamePlay)
{
    const BoxCase& row = GetParam();
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    std::unique_ptr<WindowManager> wm;
    if (row.windowManager) {
        wm = std::make_unique<WindowManager>(x.display());
        if (!wm->installed())
            GTEST_SKIP() << wm->problem();
        ASSERT_TRUE(wm->ok()) << wm->problem();
    }
    TempDir tree;
    std::string startFolder = CopyRuntimeTree(tree.path());
    if (!row.damage.empty()) {
        ASSERT_EQ(CommandOutput("cd '" + tree.path() + "' && " + row.damage + " && echo done"), "done");
    }
    Surface text = DrawnText(row.text);
    ASSERT_TRUE(text) << "no font for the box";
    ASSERT_GT(text->w, 100) << "the font drew nothing of the text";

    std::vector<std::string> env = row.env;
    if (std::string locale = CompiledLocale(row); !locale.empty()) {
        env.push_back(LocalePath());
        ASSERT_EQ(CommandOutput("env " + LocalePath() + " " + locale + " locale charmap 2>&1"), "UTF-8")
            << locale << " did not compile";
    }

    Seen seen;
    GameRun run{.startFolder = startFolder, .display = x.display(), .env = env, .startMatch = false,
                .wrapper = row.wrapper, .realMessageBoxes = true};
    run.beforeWindow = [&](const std::string& display) {
        seen.box = WaitFor(display, row.caption);
        if (seen.box.empty())
            return;
        // SDL names its windows by the program; its own box it leaves unnamed.
        seen.ours = X(display, "xprop -id " + seen.box + " WM_CLASS").find("\"voltarink\"") != std::string::npos;
        if (row.sdlBox) {
            // SDL's box leaves the keyboard where it was.
            X(display, "xdotool windowfocus --sync " + seen.box);
        } else {
            LookAtTheBox(display, text, &seen);
        }
        Answer(display, &seen);
    };
    GameOutcome outcome = RunGame(run);
    const ProcessResult& result = outcome.process;

    ASSERT_FALSE(result.timedOut) << result.errors;
    ASSERT_FALSE(seen.box.empty()) << "no box named " << row.caption << " appeared\n" << result.errors;
    EXPECT_EQ(seen.ours, !row.sdlBox) << (row.sdlBox ? "our box showed without its font" : "SDL's box showed");
    if (!row.sdlBox) {
        EXPECT_TRUE(seen.textShown) << "the box does not show the text as the font draws it: see " << seen.shot;
        if (row.sign) {
            EXPECT_GT(seen.yellow, 100) << "no warning sign: see " << seen.shot;
        } else {
            EXPECT_EQ(seen.yellow, 0) << "a warning sign where none was asked for: see " << seen.shot;
        }
    }
    EXPECT_TRUE(seen.closedByEnter) << "Enter did not answer the box";
    EXPECT_EQ(MessageBoxLines(result.errors), std::vector<std::string>{row.caption + ": " + row.text}) << result.errors;
    if (!row.says.empty()) {
        EXPECT_NE(result.errors.find(row.says + "\n"), std::string::npos) << result.errors;
    }
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    if (row.quitWhileShown) {
        EXPECT_FALSE(outcome.titleDrawn) << "the game played on after it was asked to end";
        return;
    }
    EXPECT_TRUE(outcome.titleDrawn) << result.errors;
    // A window manager places the game window where it likes.
    if (!row.windowManager && !row.sdlBox) {
        EXPECT_TRUE(seen.centredOverGame) << "the box was not centred where the game window shows";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WarningBoxTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

}  // namespace
