// Crafted files in place of the game's own assets, each in a real process of
// the installed game: it starts, shows its window, plays a frame of the
// match, ends with 0 on Esc, stays within its memory budget and does not
// flood standard error. A refused file takes its step's designed failure
// path: an image leaves its quad untextured, a sound shows its one warning.
//
// Each row makes one crafted file with a shell command (writing to
// "$CRAFTED", in the copied tree's root) and names the files of the tree it
// replaces. Crafted files that fit are kept in the fuzz corpora and copied
// from there, so the fuzzers start from every one of them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "game_run.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

struct HostileAsset {
    std::string name{};
    std::string make{};                  // shell command writing "$CRAFTED"
    std::vector<std::string> replaces{}; // files of the tree, from its root
    std::vector<std::string> messages{}; // every message box, in order
};

void PrintTo(const HostileAsset& asset, std::ostream* out)
{
    *out << asset.name;
}

// Resident memory of the whole game at its peak.
constexpr long MEMORY_BUDGET_KB = 128 * 1024;
// More than a few lines, or a few kilobytes, would be a flood.
constexpr size_t MOST_ERROR_BYTES = 4096;
constexpr int MOST_ERROR_LINES = 8;

std::string FromCorpus(const std::string& target, const std::string& file)
{
    return "cp '" FUZZ_CORPUS "/" + target + "/" + file + "' \"$CRAFTED\"";
}

const std::string IMG = "garbage/Brenmoor/img/";
const std::string SOUND_LOAD_FAILED = "警告: セグメントのロードに失敗しました。";
const std::string GROUND = IMG + "red_and_blue_ground.png";

std::vector<HostileAsset> Assets()
{
    return {
        // The measure of everything else.
        {.name = "NothingReplaced"},
        // Images. Each is refused from its header or size, before decoding,
        // except the largest one taken.
        {.name = "ThreeImages8192Square",
         .make = FromCorpus("fuzz_texture", "oom_png_8192x8192_full"),
         .replaces = {GROUND, IMG + "hockey_bar.png", IMG + "cheen.png"}},
        {.name = "Image4000SquareWithShortData",
         .make = FromCorpus("fuzz_texture", "slow_png_4000x4000_short_data"),
         .replaces = {GROUND}},
        // Within the limits but broken: the decoder complains once, not every frame.
        {.name = "Image1000SquareWithShortData",
         .make = FromCorpus("fuzz_texture", "slow_png_1000x1000_short_data"),
         .replaces = {GROUND}},
        {.name = "ImageOfOneGigabyte", .make = "truncate -s 1G \"$CRAFTED\"", .replaces = {GROUND}},
        {.name = "LargestImageTaken", .make = FromCorpus("fuzz_texture", "limit_png_2048x2048"), .replaces = {GROUND}},
        // Sounds (game/bin/SE/*.wav, game/bin/BGM/*.mid): a refused file fails
        // its load, which shows the one warning and leaves the later numbers empty.
        {.name = "EffectWaveAt1Hz",
         .make = FromCorpus("fuzz_segment", "oom_wav_8bit_mono_1hz_4k"),
         .replaces = {"game/bin/SE/shot0.wav"},
         .messages = {SOUND_LOAD_FAILED}},
        {.name = "EveryEffectWaveAt100Hz",
         .make = FromCorpus("fuzz_segment", "oom_wav_8bit_mono_100hz_64k"),
         .replaces = {"game/bin/SE/Sound_Decide.wav", "game/bin/SE/shot0.wav", "game/bin/SE/p.wav",
                      "game/bin/SE/8.wav", "game/bin/SE/se22.wav", "game/bin/SE/ex.wav"},
         .messages = {SOUND_LOAD_FAILED}},
        {.name = "SoundOfOneGigabyte", .make = "truncate -s 1G \"$CRAFTED\"", .replaces = {"game/bin/SE/p.wav"},
         .messages = {SOUND_LOAD_FAILED}},
        {.name = "SongWith65535Tracks",
         .make = FromCorpus("fuzz_segment", "hang_midi_65535_empty_tracks"),
         .replaces = {"game/bin/BGM/patinko.mid"},
         .messages = {SOUND_LOAD_FAILED}},
        {.name = "SongWith200000NotesAtOnce",
         .make = FromCorpus("fuzz_segment", "hang_midi_200000_notes_on_one_tick"),
         .replaces = {"game/bin/BGM/exciting.mid"},
         .messages = {SOUND_LOAD_FAILED}},
    };
}

int Lines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

class HostileAssetTest : public testing::TestWithParam<HostileAsset> {};

TEST_P(HostileAssetTest, GameStartsPlaysAndEndsWithinItsBudget)
{
    const HostileAsset& asset = GetParam();
    TempDir tree;
    TempDir report;
    GameRun run;
    run.startFolder = CopyRuntimeTree(tree.path());
    if (!asset.make.empty()) {
        std::string place;
        for (const std::string& file : asset.replaces)
            place += " && cp --sparse=always \"$CRAFTED\" '" + file + "'";
        ASSERT_EQ(CommandOutput("cd '" + tree.path() + "' && CRAFTED=crafted.bin && { " + asset.make + "; }" + place +
                                " && rm crafted.bin && echo done"),
                  "done");
    }
    const std::string peakFile = report / "peak_kb";
    run.wrapper = {PEAK_RSS, peakFile};
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    run.display = x.display();

    GameOutcome outcome = RunGame(run);
    const ProcessResult& result = outcome.process;
    ASSERT_FALSE(result.timedOut) << result.errors;
    EXPECT_TRUE(outcome.windowAppeared) << result.errors;
    EXPECT_TRUE(outcome.titleDrawn) << "the title was never presented";
    EXPECT_TRUE(outcome.matchDrawn) << "Enter did not lead to the match scene";
    EXPECT_GT(outcome.framesLogged, 0);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(MessageBoxLines(result.errors), asset.messages) << result.errors;
    EXPECT_LE(result.errors.size(), MOST_ERROR_BYTES) << result.errors.substr(0, MOST_ERROR_BYTES);
    EXPECT_LE(Lines(result.errors), MOST_ERROR_LINES) << result.errors.substr(0, MOST_ERROR_BYTES);

    ASSERT_TRUE(FileExists(peakFile));
    long peakKb = std::stol(ReadFileText(peakFile));
    // Figures for the record; how fast the window comes is the benchmarks' business.
    RecordProperty("peak_rss_kb", std::to_string(peakKb));
    RecordProperty("window_ms", std::to_string(outcome.windowMs));
    std::cout << asset.name << ": peak " << peakKb / 1024 << " MB, window after " << outcome.windowMs << " ms\n";
#ifndef VOLTARINK_SANITIZED
    EXPECT_LT(peakKb, MEMORY_BUDGET_KB);
#endif
}

INSTANTIATE_TEST_SUITE_P(Assets, HostileAssetTest, testing::ValuesIn(Assets()),
                         [](const testing::TestParamInfo<HostileAsset>& info) { return info.param.name; });

}  // namespace
