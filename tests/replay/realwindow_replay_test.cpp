// A match played in the real game window with --record, keys sent by X as a
// player's keyboard sends them, then shown again with --replay: the replay
// ends with every checksum agreeing. The same file cut short or with a
// checksum changed is refused. On screen a replay is marked as one, and at its
// end it says how it came out and waits for a key.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

// Where a replay's label and its ending are drawn, in the window's pixels.
constexpr const char* LABEL = "96x20+4+2";
constexpr const char* ENDING = "640x56+0+196";

class RealWindowReplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        startFolder_ = CopyRuntimeTree(tree_.path());
        ASSERT_TRUE(x_.ok());
    }

    // waitAtEnd: a replay keeps its last frame until a key, as for a player;
    // otherwise it ends its process when its records end.
    ProcessOptions Game(std::vector<std::string> args, bool waitAtEnd = false) const
    {
        ProcessOptions options;
        options.args = {startFolder_ + "/voltarink"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.env = GameEnvironment(x_.display());
        if (!waitAtEnd)
            options.env.push_back("VOLTARINK_REPLAY_EXIT_AT_END=1");
        options.closeStdin = false;
        options.timeout = 120s;
        return options;
    }

    std::string X(const std::string& command) const
    {
        return CommandOutput("DISPLAY=" + x_.display() + " " + command);
    }

    std::string WaitForWindow() const { return WaitForGameWindow(x_.display()); }

    // Held long enough for a frame to see it even on a busy machine.
    void Hold(const std::string& key, std::chrono::milliseconds time) const
    {
        X("xdotool keydown " + key);
        std::this_thread::sleep_for(time);
        X("xdotool keyup " + key);
    }

    std::string Shot(const std::string& window, const std::string& name) const
    {
        std::string file = tree_ / (name + ".png");
        X("/usr/bin/import -window " + window + " '" + file + "'");
        return file;
    }

    // Pixels that differ between two screens inside a region.
    static long Difference(const char* region, const std::string& a, const std::string& b)
    {
        std::string out = CommandOutput(std::string("/usr/bin/compare -metric AE -crop ") + region + " '" + a +
                                        "' '" + b + "' null: 2>&1");
        try {
            return std::stol(out);
        } catch (...) {
            ADD_FAILURE() << "compare: " << out;
            return -1;
        }
    }

    // Screens of the window until the region differs from `before`; "" when
    // it never does.
    std::string WaitForChange(const std::string& window, const char* region, const std::string& before,
                              const std::string& name) const
    {
        for (int i = 0; i < 80; ++i) {
            std::string shot = Shot(window, name + std::to_string(i));
            if (Difference(region, before, shot) > 0)
                return shot;
            std::this_thread::sleep_for(250ms);
        }
        return "";
    }

    // The game's standard error goes to `log` through a shell, so the test can
    // see when the records have ended while the process still runs.
    ProcessOptions LoggedGame(std::vector<std::string> args, const std::string& log) const
    {
        ProcessOptions options = Game(std::move(args), true);
        std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>'" + log + "'"};
        options.args.insert(options.args.begin(), shell.begin(), shell.end());
        return options;
    }

    // Until the file holds one of the texts; false when it never does.
    static bool WaitForLine(const std::string& log, const std::vector<std::string>& texts)
    {
        for (int i = 0; i < 240; ++i) {
            std::ifstream in(log);
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            for (const std::string& wanted : texts)
                if (text.find(wanted) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

    static std::vector<char> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void Write(const std::string& path, const std::vector<char>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // The replay with the last byte of its token stream (the final
    // checksum's) changed and the stream packed again, so that only the
    // checksum tells it from the recording.
    static std::vector<char> WithFinalChecksumChanged(const std::vector<char>& bytes)
    {
        constexpr size_t HEADER = 164;
        std::vector<Bytef> tokens(1 << 20);
        uLongf size = tokens.size();
        const auto* packed = reinterpret_cast<const Bytef*>(bytes.data() + HEADER);
        EXPECT_EQ(uncompress(tokens.data(), &size, packed, bytes.size() - HEADER), Z_OK);
        tokens.resize(size);
        tokens.back() ^= 0x01;
        std::vector<Bytef> repacked(compressBound(tokens.size()));
        uLongf repackedSize = repacked.size();
        EXPECT_EQ(compress2(repacked.data(), &repackedSize, tokens.data(), tokens.size(), 9), Z_OK);
        std::vector<char> result = bytes;
        result.resize(HEADER + repackedSize);
        std::memcpy(result.data() + HEADER, repacked.data(), repackedSize);
        return result;
    }

    TempDir tree_;
    XvfbServer x_;
    std::string startFolder_;
};

TEST_F(RealWindowReplayTest, ARecordedMatchReplaysToTheSameChecksums)
{
    std::string file = tree_ / "match.vrp";
    auto game = std::async(std::launch::async, RunProcess, Game({"--record", file}));
    std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";
    X("xdotool windowfocus --sync " + window);
    std::this_thread::sleep_for(500ms);
    Hold("Down", 300ms);  // VS 2P
    Hold("Return", 300ms);
    std::this_thread::sleep_for(1500ms);  // the countdown
    Hold("Down", 400ms);
    Hold("Return", 300ms);  // the left side serves, if it is its turn
    Hold("apostrophe", 300ms);  // or the right side
    Hold("Right", 500ms);
    Hold("o", 300ms);
    Hold("Up", 600ms);
    std::this_thread::sleep_for(1500ms);
    Hold("Escape", 200ms);
    ProcessResult recorded = game.get();
    ASSERT_FALSE(recorded.timedOut);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.errors;

    std::vector<char> bytes = Read(file);
    ASSERT_GT(bytes.size(), 164u);

    ProcessResult replayed = RunProcess(Game({"--replay", file}));
    EXPECT_FALSE(replayed.timedOut);
    EXPECT_EQ(replayed.exitCode, 0) << replayed.errors;
    EXPECT_NE(replayed.errors.find("every checksum agreed"), std::string::npos) << replayed.errors;

    // The end token's frame count and checksum are the last bytes of the
    // stream, and zlib's check value those of the file: a cut file is refused
    // before any window opens, a changed checksum when it is reached.
    std::string cut = tree_ / "cut.vrp";
    Write(cut, std::vector<char>(bytes.begin(), bytes.end() - 3));
    ProcessResult refused = RunProcess(Game({"--replay", cut}));
    EXPECT_EQ(refused.exitCode, 2) << refused.errors;
    EXPECT_NE(refused.errors.find("cut short"), std::string::npos) << refused.errors;

    std::string changed = tree_ / "changed.vrp";
    Write(changed, WithFinalChecksumChanged(bytes));
    ProcessResult differs = RunProcess(Game({"--replay", changed}));
    EXPECT_EQ(differs.exitCode, 1) << differs.errors;
    EXPECT_NE(differs.errors.find("replay differs"), std::string::npos) << differs.errors;
}

TEST_F(RealWindowReplayTest, AReplayIsMarkedAndSaysHowItEndedUntilAKey)
{
    // A second of the title, recorded; its screen is the frame without a label.
    std::string file = tree_ / "title.vrp";
    auto game = std::async(std::launch::async, RunProcess, Game({"--record", file}));
    std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";
    std::this_thread::sleep_for(1000ms);
    std::string plain = Shot(window, "recording");
    X("xdotool windowfocus --sync " + window);
    Hold("Escape", 200ms);
    ProcessResult recorded = game.get();
    ASSERT_EQ(recorded.exitCode, 0) << recorded.errors;
    std::string changed = tree_ / "changed-title.vrp";
    Write(changed, WithFinalChecksumChanged(Read(file)));

    struct Ending {
        std::string file;
        int exitCode;
        std::string shot;
    };
    Ending endings[] = {{file, 0, ""}, {changed, 1, ""}};
    for (Ending& ending : endings) {
        SCOPED_TRACE(ending.file);
        std::string log = ending.file + ".log";
        auto replay = std::async(std::launch::async, RunProcess, LoggedGame({"--replay", ending.file}, log));
        window = WaitForWindow();
        ASSERT_FALSE(window.empty()) << "no window appeared";
        // A key pressed while the records still play is the record's to ignore;
        // the window's first, unpainted frames differ from the title too.
        ASSERT_TRUE(WaitForLine(log, {"ended; every checksum agreed", "replay differs"})) << "the records never end";
        ending.shot = WaitForChange(window, ENDING, plain, "ending" + std::to_string(ending.exitCode));
        ASSERT_FALSE(ending.shot.empty()) << "the replay's end is not shown";
        EXPECT_GT(Difference(LABEL, plain, ending.shot), 0) << "no label marks the replay";
        // It waits for the player: the process has not ended by itself.
        EXPECT_EQ(replay.wait_for(0s), std::future_status::timeout);
        X("xdotool windowfocus --sync " + window);
        Hold("x", 300ms);  // any key, not only the game's own
        ProcessResult replayed = replay.get();
        EXPECT_FALSE(replayed.timedOut);
        EXPECT_EQ(replayed.exitCode, ending.exitCode) << replayed.errors;
    }
    // The two endings read differently.
    EXPECT_GT(Difference(ENDING, endings[0].shot, endings[1].shot), 0);
}

}  // namespace
