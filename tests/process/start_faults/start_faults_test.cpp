// Every start-up fault the game can meet, each in a real process of the
// installed game: made through the platform's fault seam (VOLTARINK_FAULTS),
// the environment, or a damaged copy of the run-time tree. Each case shows
// exactly its messages and then either runs (window, frames, a match, Esc
// ends it with 0) or ends at once with 255 when graphics cannot start.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "game_run.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

enum class Ends { AfterEsc, With255 };

struct FaultCase {
    std::string name{};
    std::vector<std::string> env{};    // VOLTARINK_FAULTS and other variables; @TREE@ is the copied tree
    std::string damage{};              // shell commands run in the copied tree's root
    std::vector<std::string> messages{};  // every message box, in order
    Ends ends = Ends::AfterEsc;
    bool display = true;
    bool keyboard = true;              // false: Enter cannot start a match
    bool asNobody = false;
    std::vector<std::string> says{};   // lines standard error must hold, in plain words
    std::string displayName{};         // a display to name instead of the test's X server
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const FaultCase& fault, std::ostream* out)
{
    *out << fault.name;
}

const std::string INPUT = "警告！: ";
const std::string SOUND = "警告: ";
const std::string SEGMENT_LOAD = SOUND + "セグメントのロードに失敗しました。";

std::vector<FaultCase> GraphicsCases()
{
    return {
        {.name = "NoDisplay", .ends = Ends::With255, .display = false,
         .says = {"voltarink: graphics cannot start: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"}},
        {.name = "DisplayRefuses", .ends = Ends::With255, .display = false,
         .says = {"voltarink: graphics cannot start: the display refused the connection or is not running "
                  "(DISPLAY=:65000)"},
         .displayName = ":65000"},
        {.name = "NoGraphicsObject", .env = {"VOLTARINK_FAULTS=graphics-object"}, .ends = Ends::With255},
        {.name = "NoDisplayMode", .env = {"VOLTARINK_FAULTS=display-mode"}, .ends = Ends::With255},
        {.name = "NoRenderer",
         .env = {"VOLTARINK_FAULTS=device-hardware,device-hardware-second,device-software"},
         .ends = Ends::With255,
         .says = {"voltarink: graphics cannot start: no renderer: neither an accelerated nor the software "
                  "renderer can draw into the window"}},
        // The third try, the software renderer, is enough.
        {.name = "SoftwareRendererOnly", .env = {"VOLTARINK_FAULTS=device-hardware,device-hardware-second"}},
        {.name = "NoFonts", .env = {"VOLTARINK_FAULTS=font"}},
        // Not one font installed: one line says so and the match is played all the same.
        {.name = "NoFontInstalled",
         .env = {"FONTCONFIG_FILE=@TREE@/no-fonts.conf"},
         .damage = "printf '<fontconfig></fontconfig>\\n' > no-fonts.conf",
         .says = {"voltarink: no font can be opened (fontconfig found no usable font file for \"ＭＳ ゴシック\"): "
                  "texts are not shown; paddles and puck are drawn as plain circles"}},
        // The test seam never changes how the shipped game ends.
        {.name = "UnknownFaultName", .env = {"VOLTARINK_FAULTS=no-such-fault"},
         .says = {"voltarink: VOLTARINK_FAULTS: unknown fault \"no-such-fault\" ignored"}},
    };
}

std::vector<FaultCase> InputCases()
{
    return {
        {.name = "NoKeyboard", .env = {"VOLTARINK_FAULTS=keyboard-create"}, .messages = {INPUT + "キーボードがねぇ！"},
         .keyboard = false},
        {.name = "KeyboardFormat", .env = {"VOLTARINK_FAULTS=keyboard-format"},
         .messages = {INPUT + "キーボードのデータフォーマットを設定できませんでした。"}, .keyboard = false},
        {.name = "KeyboardCooperative", .env = {"VOLTARINK_FAULTS=keyboard-cooperative"},
         .messages = {INPUT + "キーボードの協調モードを設定できませんでした。"}, .keyboard = false},
        {.name = "NoMouse", .env = {"VOLTARINK_FAULTS=mouse-create"}, .messages = {INPUT + "マウスがねぇ！"}},
        {.name = "MouseFormat", .env = {"VOLTARINK_FAULTS=mouse-format"},
         .messages = {INPUT + "マウスのデータフォーマットを設定できませんでした。"}},
        {.name = "MouseCooperative", .env = {"VOLTARINK_FAULTS=mouse-cooperative"},
         .messages = {INPUT + "マウスの協調モードを設定できませんでした。"}},
        {.name = "PadSearchFails", .env = {"VOLTARINK_FAULTS=pad-enumerate"}, .messages = {INPUT + "ゲームパッド検索失敗！"}},
        // No gamepad attached (as on the test's X server) is no fault: no message.
        {.name = "NothingWrongAndNoPads"},
        // Every device step runs whatever the earlier ones did.
        {.name = "NoKeyboardNoMouseNoPadSearch", .env = {"VOLTARINK_FAULTS=keyboard-create,mouse-create,pad-enumerate"},
         .messages = {INPUT + "キーボードがねぇ！", INPUT + "マウスがねぇ！", INPUT + "ゲームパッド検索失敗！"},
         .keyboard = false},
    };
}

std::vector<FaultCase> SoundCases()
{
    std::vector<FaultCase> cases = {
        {.name = "SoundComInit", .env = {"VOLTARINK_FAULTS=sound-com-init"}, .messages = {SOUND + "COMの初期化に失敗しました。"}},
        {.name = "SoundPerformance", .env = {"VOLTARINK_FAULTS=sound-performance"},
         .messages = {SOUND + "パフォーマンスの作成に失敗しました。"}},
        {.name = "SoundInitAudio", .env = {"VOLTARINK_FAULTS=sound-init-audio"},
         .messages = {SOUND + "パフォーマンスの初期化に失敗しました。"}},
        // A real audio device that cannot be opened fails the same step.
        {.name = "AudioDriverCannotOpen", .env = {"SDL_AUDIODRIVER=no-such-driver"},
         .messages = {SOUND + "パフォーマンスの初期化に失敗しました。"}},
        {.name = "SoundLoader", .env = {"VOLTARINK_FAULTS=sound-loader"}, .messages = {SOUND + "ローダの作成に失敗しました。"}},
        {.name = "SoundSearchDirectory", .env = {"VOLTARINK_FAULTS=sound-search-directory"},
         .messages = {SOUND + "検索ディレクトリの設定に失敗しました。"}},
        {.name = "SoundLoad", .env = {"VOLTARINK_FAULTS=sound-load"}, .messages = {SEGMENT_LOAD}},
        {.name = "SoundAudioPath", .env = {"VOLTARINK_FAULTS=sound-audio-path"},
         .messages = {SOUND + "オーディオパスの作成に失敗しました。"}},
        {.name = "SoundLoopPoints", .env = {"VOLTARINK_FAULTS=sound-loop-points"},
         .messages = {SOUND + "ループポイントの設定に失敗しました。"}},
        {.name = "SoundRepeats", .env = {"VOLTARINK_FAULTS=sound-repeats"},
         .messages = {SOUND + "ループのリピート回数の設定に失敗しました。"}},
        // Without a General MIDI sound font the songs still load: only the music is
        // silent (a line on standard error says so), and no message box comes.
        {.name = "NoSoundFont", .env = {"SDL_SOUNDFONTS=/nonexistent/none.sf2", "SDL_FORCE_SOUNDFONTS=1"}},
        {.name = "CorruptEffect", .damage = "printf 'RIFF\\x10\\0\\0\\0WAVEjunk' > game/bin/SE/p.wav",
         .messages = {SEGMENT_LOAD}},
        {.name = "CorruptMusic", .damage = "printf 'MThd\\0\\0\\0\\6\\0\\1' > game/bin/BGM/exciting.mid",
         .messages = {SEGMENT_LOAD}},
    };
    // Each of the ten sound files missing in turn: one message, then the game runs.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"TitleMusic", "BGM/patinko.mid"},  {"MatchMusic", "BGM/exciting.mid"}, {"Decide", "SE/Sound_Decide.wav"},
        {"Shot", "SE/shot0.wav"},           {"Cursor", "SE/p.wav"},             {"Goal", "SE/8.wav"},
        {"Bounce", "SE/se22.wav"},          {"Blade", "SE/αブレードSE.wav"},    {"WinMusic", "BGM/mario4_goal.mid"},
        {"Slowdown", "SE/ex.wav"},
    };
    for (const auto& [name, file] : files)
        cases.push_back({.name = "Missing" + name + "Sound", .damage = "rm 'game/bin/" + file + "'",
                         .messages = {SEGMENT_LOAD}});
    return cases;
}

std::vector<FaultCase> TreeCases()
{
    const std::string img = "garbage/Brenmoor/img/";
    return {
        {.name = "MissingImages", .damage = "rm " + img + "*.png"},
        {.name = "CorruptImages",
         .damage = "echo junk > " + img + "cheen.png && head -c 100 " + img + "hockey_bar.png > cut && mv cut " + img +
                   "hockey_bar.png && : > " + img + "red_and_blue_ground.png"},
        {.name = "NoGameFolder", .damage = "rm -r garbage/Brenmoor"},
        // The toolkit then works in the start folder, and the game draws without images.
        {.name = "NoWorkFolder", .damage = "rm -r garbage"},
        {.name = "ReadOnlyTree", .damage = "chmod -R a-w .", .asNobody = true},
    };
}

std::vector<FaultCase> AllCases()
{
    std::vector<FaultCase> all;
    for (auto group : {GraphicsCases, InputCases, SoundCases, TreeCases})
        for (FaultCase& c : group())
            all.push_back(std::move(c));
    return all;
}

// How many lines of standard error are exactly `line`.
int ErrorLines(const std::string& errors, const std::string& line)
{
    int count = 0;
    for (size_t start = 0; start < errors.size();) {
        size_t end = errors.find('\n', start);
        if (end == std::string::npos)
            end = errors.size();
        count += errors.compare(start, end - start, line) == 0;
        start = end + 1;
    }
    return count;
}

class StartFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(StartFaultTest, ShowsItsMessagesThenRunsOrEndsAsDue)
{
    const FaultCase& fault = GetParam();
    TempDir tree;
    GameRun run;
    run.startFolder = CopyRuntimeTree(tree.path());
    for (std::string entry : fault.env) {
        if (size_t at = entry.find("@TREE@"); at != std::string::npos)
            entry.replace(at, 6, tree.path());
        run.env.push_back(entry);
    }
    run.asNobody = fault.asNobody;
    run.startMatch = fault.keyboard;
    if (!fault.damage.empty()) {
        ASSERT_EQ(CommandOutput("cd '" + tree.path() + "' && { " + fault.damage + "; } && echo done"), "done");
    }
    if (fault.asNobody)
        OpenToEveryone(tree.path());

    XvfbServer x;
    if (fault.display) {
        ASSERT_TRUE(x.ok());
        run.display = x.display();
    }
    if (!fault.displayName.empty())
        run.display = fault.displayName;
    GameOutcome outcome = RunGame(run);
    const ProcessResult& result = outcome.process;
    ASSERT_FALSE(result.timedOut) << result.errors;
    EXPECT_EQ(MessageBoxLines(result.errors), fault.messages) << result.errors;
    EXPECT_EQ(result.output, "") << "the toolkit's console output must go nowhere";
    for (const std::string& line : fault.says)
        EXPECT_EQ(ErrorLines(result.errors, line), 1) << line << "\n" << result.errors;

    if (fault.ends == Ends::With255) {
        EXPECT_EQ(result.exitCode, 255) << result.errors;
        EXPECT_FALSE(outcome.windowAppeared);
        EXPECT_EQ(outcome.framesLogged, 0);
        // Nothing after graphics started: the toolkit never made its data file.
        EXPECT_FALSE(FileExists(tree / "garbage/mtf.csv"));
        return;
    }
    EXPECT_TRUE(outcome.windowAppeared) << result.errors;
    EXPECT_TRUE(outcome.titleDrawn) << "the title was never presented";
    if (fault.keyboard) {
        EXPECT_TRUE(outcome.matchDrawn) << "Enter did not lead to the match scene";
    }
    EXPECT_GT(outcome.framesLogged, 0);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(Faults, StartFaultTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
