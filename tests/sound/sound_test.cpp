// The sound subsystem over the real mixer on SDL's dummy audio driver: what
// InitSound loads and reports, and what PlaySegment and StopSegment do to the
// mixed output.
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_probe.h"
#include "system/fault.h"
#include "platform/video/message_box.h"
#include "sound/sound_state.h"
#include "sound_files.h"
#include "subprocess.h"

using namespace std::chrono_literals;

namespace {

struct ShownBox {
    std::string text;
    std::string caption;
    uint32_t flags;
};
std::vector<ShownBox> g_boxes;

void RecordBox(const char* text, const char* caption, uint32_t flags)
{
    g_boxes.push_back({text, caption, flags});
}

constexpr uint32_t MUSIC_FLAGS = 1;  // what the game passes for the title and match music
constexpr uint32_t PRIMARY = 0;
constexpr uint32_t SECONDARY = DMUS_SEGF_SECONDARY;

int32_t Instances(int32_t number)
{
    return PlatAudioInstanceCount(g_performance, g_segments[static_cast<size_t>(number)]);
}

bool Primary(int32_t number)
{
    return PlatAudioIsPrimary(g_performance, g_segments[static_cast<size_t>(number)]);
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Renderings are kept in a folder of the test's own, empty at its start.
        setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
        PlatClearFaults();
        g_boxes.clear();
        PlatSetMessageBoxHook(RecordBox);
        CopyGameSounds(dir_.path());
        startFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }

    void TearDown() override
    {
        ReleaseSound();
        std::filesystem::current_path(startFolder_);
        PlatClearFaults();
        PlatSetMessageBoxHook(nullptr);
        Mix_SetSoundFonts(nullptr);
        PlatAudioSetMusicPrerender(true);
    }

    std::string File(int32_t number) const { return dir_ / g_segmentTable[static_cast<size_t>(number)].fileName; }

    TempDir dir_;
    TempDir cache_;
    std::filesystem::path startFolder_;
};

TEST_F(SoundTest, StartUpLoadsEveryNumberAndLoopsTheMusic)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    EXPECT_TRUE(g_boxes.empty());
    ASSERT_NE(g_audioPath, nullptr);
    EXPECT_EQ(g_musicVolume, 0);
    for (int32_t number = 0; number < SEGMENT_COUNT; ++number) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(PlatAudioIsDownloaded(g_segments[static_cast<size_t>(number)]));
        bool music = number == SEG_BGM_TITLE || number == SEG_BGM_MATCH || number == SEG_BGM_WIN;
        EXPECT_EQ(PlatAudioIsMidi(g_segments[static_cast<size_t>(number)]), music);
        EXPECT_EQ(PlatAudioRepeats(g_segments[static_cast<size_t>(number)]), music ? PLAT_AUDIO_REPEAT_INFINITE : 0u);
    }
}

// Every number, as the game cues it, is heard, and stopping it silences it.
class EverySound : public SoundTest, public ::testing::WithParamInterface<std::pair<int32_t, uint32_t>> {};

TEST_P(EverySound, IsHeardAndStops)
{
    auto [number, flags] = GetParam();
    ASSERT_EQ(InitSound(nullptr), 0);
    ASSERT_TRUE(QuietFor(50ms));
    EXPECT_GE(PlaySegment(number, flags), 0);
    EXPECT_EQ(Instances(number), 1);  // now: the shortest effects are over in a tenth of a second
    EXPECT_TRUE(HeardWithin(500ms));
    EXPECT_GE(StopSegment(number), 0);
    EXPECT_EQ(Instances(number), 0);
    EXPECT_TRUE(QuietFor(60ms));
}

INSTANTIATE_TEST_SUITE_P(Cues, EverySound,
                         ::testing::Values(std::pair{SEG_BGM_TITLE, MUSIC_FLAGS}, std::pair{SEG_BGM_MATCH, MUSIC_FLAGS},
                                           std::pair{SEG_SE_DECIDE, PRIMARY}, std::pair{SEG_SE_SHOT, SECONDARY},
                                           std::pair{SEG_SE_CURSOR, SECONDARY}, std::pair{SEG_SE_GOAL, SECONDARY},
                                           std::pair{SEG_SE_BOUNCE, SECONDARY}, std::pair{SEG_SE_BLADE, SECONDARY},
                                           std::pair{SEG_BGM_WIN, PRIMARY}, std::pair{SEG_SE_SLOWDOWN, SECONDARY}));

TEST_F(SoundTest, APrimarySegmentReplacesThePrimaryThatPlays)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_MATCH, MUSIC_FLAGS);
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);  // music replaces music
    EXPECT_EQ(Instances(SEG_BGM_MATCH), 0);
    EXPECT_EQ(Instances(SEG_BGM_TITLE), 1);
    EXPECT_TRUE(Primary(SEG_BGM_TITLE));

    PlaySegment(SEG_SE_DECIDE, PRIMARY);  // an effect replaces music
    EXPECT_EQ(Instances(SEG_BGM_TITLE), 0);
    EXPECT_EQ(Instances(SEG_SE_DECIDE), 1);

    PlaySegment(SEG_BGM_WIN, PRIMARY);  // music replaces an effect
    EXPECT_EQ(Instances(SEG_SE_DECIDE), 0);
    EXPECT_EQ(Instances(SEG_BGM_WIN), 1);
    EXPECT_TRUE(HeardWithin(500ms));
}

TEST_F(SoundTest, ASecondaryEffectLeavesTheMusicPlaying)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_MATCH, MUSIC_FLAGS);
    for (int32_t effect : {SEG_SE_BOUNCE, SEG_SE_SHOT, SEG_SE_SLOWDOWN}) {
        EXPECT_GE(PlaySegment(effect, SECONDARY), 0);
        EXPECT_EQ(Instances(effect), 1);
    }
    EXPECT_EQ(Instances(SEG_BGM_MATCH), 1);
    EXPECT_TRUE(Primary(SEG_BGM_MATCH));
    std::this_thread::sleep_for(300ms);  // the effects end by themselves; the music goes on
    EXPECT_EQ(Instances(SEG_SE_BOUNCE), 0);
    EXPECT_EQ(Instances(SEG_BGM_MATCH), 1);
    EXPECT_TRUE(HeardWithin(500ms));
}

TEST_F(SoundTest, TheSameEffectTwicePlaysTwiceAndOneStopSilencesBoth)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_SE_GOAL, SECONDARY);
    PlaySegment(SEG_SE_GOAL, SECONDARY);
    EXPECT_EQ(Instances(SEG_SE_GOAL), 2);
    EXPECT_TRUE(HeardWithin(300ms));
    EXPECT_GE(StopSegment(SEG_SE_GOAL), 0);
    EXPECT_EQ(Instances(SEG_SE_GOAL), 0);
    EXPECT_TRUE(QuietFor(100ms));
}

TEST_F(SoundTest, StoppingANumberThatIsNotPlayingChangesNothing)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);
    EXPECT_GE(StopSegment(SEG_SE_SHOT), 0);
    EXPECT_GE(StopSegment(SEG_BGM_MATCH), 0);
    EXPECT_EQ(Instances(SEG_BGM_TITLE), 1);
    EXPECT_TRUE(HeardWithin(500ms));
}

TEST_F(SoundTest, NumbersOutsideZeroToNineReturnOneAndChangeNothing)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_MATCH, MUSIC_FLAGS);
    PlaySegment(SEG_SE_GOAL, SECONDARY);
    for (int32_t number : {-1, 10, 11, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(PlaySegment(number, 0), 1);
        EXPECT_EQ(PlaySegment(number, SECONDARY), 1);
        EXPECT_EQ(StopSegment(number), 1);
    }
    EXPECT_EQ(Instances(SEG_BGM_MATCH), 1);
    EXPECT_EQ(Instances(SEG_SE_GOAL), 1);
}

TEST_F(SoundTest, LoopingMusicStartsAgainAtItsEndAndEffectsEndByThemselves)
{
    // A one-second piece: a half-second note, then silence to its end.
    WriteBytes(File(SEG_BGM_WIN), MidiNote(1, 2));
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_WIN, PRIMARY);
    PlaySegment(SEG_SE_CURSOR, SECONDARY);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(Instances(SEG_SE_CURSOR), 0);
    EXPECT_TRUE(HeardWithin(600ms));  // a pass without the loop would have ended in silence
}

TEST_F(SoundTest, MusicPlayedAgainStartsFromItsBeginning)
{
    // A half-second note, then silence to the end of four seconds.
    std::vector<uint8_t> song = MidiNote(1, 8);
    WriteBytes(File(SEG_BGM_TITLE), song);
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(QuietFor(100ms, 50));
    StopSegment(SEG_BGM_TITLE);
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);
    EXPECT_TRUE(HeardWithin(400ms));  // the opening note again, not the silence where it stopped
}

TEST_F(SoundTest, SoundsStayFoundAfterTheGameChangesFolder)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    std::filesystem::current_path(startFolder_);
    EXPECT_GE(PlaySegment(SEG_SE_SHOT, SECONDARY), 0);
    EXPECT_TRUE(HeardWithin(300ms));
}

TEST_F(SoundTest, AMissingFileIsReportedOnceAndTheNumbersBeforeItStillPlay)
{
    std::filesystem::remove(File(SEG_SE_GOAL));
    ::testing::internal::CaptureStderr();
    EXPECT_LT(InitSound(nullptr), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    // The box keeps the designed words; standard error names the file.
    EXPECT_NE(said.find("voltarink: the sound file SE/8.wav cannot be loaded: it is missing"), std::string::npos)
        << said;
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "セグメントのロードに失敗しました。");
    EXPECT_EQ(g_boxes[0].caption, "警告");
    EXPECT_EQ(g_boxes[0].flags, MB_OK);
    for (int32_t number = 0; number < SEGMENT_COUNT; ++number)
        EXPECT_EQ(g_segments[static_cast<size_t>(number)] != nullptr, number < SEG_SE_GOAL) << number;
    EXPECT_EQ(g_audioPath, nullptr);

    EXPECT_GE(PlaySegment(SEG_SE_CURSOR, SECONDARY), 0);  // on the default path
    EXPECT_TRUE(HeardWithin(300ms));
    EXPECT_LT(PlaySegment(SEG_SE_BOUNCE, SECONDARY), 0);  // empty: nothing to play
    EXPECT_LT(StopSegment(SEG_SE_BOUNCE), 0);
    EXPECT_GE(PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS), 0);
    EXPECT_EQ(PlatAudioRepeats(g_segments[SEG_BGM_TITLE]), 0u);  // the loops were never set
}

// Damaged files fail their load like missing ones: never a crash, never a half-loaded sound.
struct DamagedFile {
    const char* what;
    int32_t number;
    std::vector<uint8_t> (*damage)(std::vector<uint8_t>);
};

class DamagedFiles : public SoundTest, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedFiles, FailTheirLoad)
{
    const DamagedFile& c = GetParam();
    WriteBytes(File(c.number), c.damage(ReadBytes(File(c.number))));
    EXPECT_LT(InitSound(nullptr), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "セグメントのロードに失敗しました。");
    EXPECT_EQ(g_segments[static_cast<size_t>(c.number)], nullptr);
    EXPECT_LT(PlaySegment(c.number, SECONDARY), 0);
}

std::vector<uint8_t> Truncate(std::vector<uint8_t> bytes)
{
    bytes.resize(bytes.size() / 2);
    return bytes;
}
std::vector<uint8_t> HeaderOnly(std::vector<uint8_t> bytes)
{
    bytes.resize(std::min<size_t>(bytes.size(), 30));
    return bytes;
}
std::vector<uint8_t> Empty(std::vector<uint8_t>) { return {}; }
std::vector<uint8_t> Garbage(std::vector<uint8_t> bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}
std::vector<uint8_t> HugeChunkLength(std::vector<uint8_t> bytes)
{
    // The first chunk after the header claims far more bytes than the file holds.
    size_t at = bytes[0] == 'M' ? 18 : 16;
    for (size_t i = at; i < at + 4; ++i)
        bytes[i] = 0x7F;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    ::testing::Values(DamagedFile{"truncated WAV", SEG_SE_SHOT, Truncate},
                      DamagedFile{"WAV header only", SEG_SE_CURSOR, HeaderOnly},
                      DamagedFile{"empty WAV", SEG_SE_SLOWDOWN, Empty},
                      DamagedFile{"garbage WAV", SEG_SE_BLADE, Garbage},
                      DamagedFile{"WAV chunk longer than the file", SEG_SE_BOUNCE, HugeChunkLength},
                      DamagedFile{"truncated MIDI", SEG_BGM_MATCH, Truncate},
                      DamagedFile{"MIDI header only", SEG_BGM_WIN, HeaderOnly},
                      DamagedFile{"empty MIDI", SEG_BGM_TITLE, Empty},
                      DamagedFile{"MIDI track longer than the file", SEG_BGM_MATCH, HugeChunkLength}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Each start-up step that fails shows its own message once and stops there.
struct FailingStep {
    PlatFault fault;
    const char* message;
    int32_t segmentsLoaded;
    bool pathMade;
};

class FailingSteps : public SoundTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(FailingSteps, ShowTheirMessageAndStop)
{
    const FailingStep& c = GetParam();
    PlatSetFault(c.fault, true);
    EXPECT_LT(InitSound(nullptr), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, c.message);
    EXPECT_EQ(g_boxes[0].caption, "警告");
    EXPECT_EQ(g_boxes[0].flags, MB_OK);
    int32_t loaded = 0;
    for (PlatAudioSegment* segment : g_segments)
        loaded += segment != nullptr;
    EXPECT_EQ(loaded, c.segmentsLoaded);
    EXPECT_EQ(g_audioPath != nullptr, c.pathMade);

    // Whatever was made still works; the rest answers with a failure.
    int32_t played = PlaySegment(SEG_SE_SHOT, SECONDARY);
    EXPECT_EQ(played >= 0, c.segmentsLoaded == SEGMENT_COUNT);
    if (played >= 0) {
        EXPECT_TRUE(HeardWithin(300ms));
    }
    StopSegment(SEG_SE_SHOT);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingSteps,
    ::testing::Values(FailingStep{PlatFault::SoundComInit, "COMの初期化に失敗しました。", 0, false},
                      FailingStep{PlatFault::SoundPerformance, "パフォーマンスの作成に失敗しました。", 0, false},
                      FailingStep{PlatFault::SoundInitAudio, "パフォーマンスの初期化に失敗しました。", 0, false},
                      FailingStep{PlatFault::SoundLoader, "ローダの作成に失敗しました。", 0, false},
                      FailingStep{PlatFault::SoundSearchDirectory, "検索ディレクトリの設定に失敗しました。", 0, false},
                      FailingStep{PlatFault::SoundLoad, "セグメントのロードに失敗しました。", 0, false},
                      FailingStep{PlatFault::SoundAudioPath, "オーディオパスの作成に失敗しました。", 10, false},
                      FailingStep{PlatFault::SoundLoopPoints, "ループポイントの設定に失敗しました。", 10, true},
                      FailingStep{PlatFault::SoundRepeats, "ループのリピート回数の設定に失敗しました。", 10, true}));

TEST_F(SoundTest, WithoutAnAudioDeviceTheGameRunsSilent)
{
    // The disk driver cannot open a file in a folder that does not exist.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ / "missing/out.raw").c_str(), 1);
    EXPECT_LT(InitSound(nullptr), 0);
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "パフォーマンスの初期化に失敗しました。");
    for (int32_t number = 0; number < SEGMENT_COUNT; ++number) {
        EXPECT_LT(PlaySegment(number, SECONDARY), 0);
        EXPECT_LT(StopSegment(number), 0);
    }
}

// Instruments are the download's business, whose result is ignored: the songs
// load, the music is silent with one line saying why, and every effect plays.
// With no sound card, ALSA's own complaints stay off standard error: the
// designed warning is all the user sees, with one line of ours saying why.
TEST_F(SoundTest, WithoutASoundCardOnlyTheDesignedWarningIsShown)
{
    if (std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has a sound card";
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_LT(InitSound(nullptr), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "パフォーマンスの初期化に失敗しました。");
    EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
    std::istringstream lines(said);
    int others = 0;
    for (std::string line; std::getline(lines, line);)
        others += line.rfind("警告", 0) != 0;  // the designed warning is echoed there too
    EXPECT_LE(others, 1) << said;
}

TEST_F(SoundTest, WithoutASoundFontOnlyTheMusicIsSilent)
{
    Mix_SetSoundFonts((dir_ / "none.sf2").c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(InitSound(nullptr), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("music is silent"), std::string::npos) << said;
    for (int32_t number = 0; number < SEGMENT_COUNT; ++number)
        ASSERT_NE(g_segments[static_cast<size_t>(number)], nullptr) << number;

    EXPECT_LT(PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS), 0);
    EXPECT_TRUE(QuietFor(300ms));
    for (int32_t number : {SEG_SE_DECIDE, SEG_SE_SHOT, SEG_SE_CURSOR, SEG_SE_GOAL, SEG_SE_BOUNCE, SEG_SE_BLADE,
                           SEG_SE_SLOWDOWN}) {
        EXPECT_GE(PlaySegment(number, SECONDARY), 0) << number;
        EXPECT_TRUE(HeardWithin(300ms)) << number;
        StopSegment(number);
        QuietFor(50ms);
    }
}

int64_t LiveBlocks() { return PlatAudioMusicLiveBlocks(g_performance); }

// Once a song is rendered it plays without the synthesizer, and while no music
// plays the synthesizer does nothing at all.
TEST_F(SoundTest, TheSynthesizerWorksOnlyWhileASongPlaysLive)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    ASSERT_TRUE(PlatAudioWaitMusicPrerendered(g_performance, 20000));
    int64_t before = LiveBlocks();
    EXPECT_TRUE(QuietFor(300ms));
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);
    EXPECT_TRUE(HeardWithin(500ms));
    PlaySegment(SEG_BGM_MATCH, MUSIC_FLAGS);
    EXPECT_TRUE(HeardWithin(500ms));
    EXPECT_FALSE(PlatAudioMusicRendersLive(g_performance));
    StopSegment(SEG_BGM_MATCH);
    EXPECT_TRUE(QuietFor(300ms));
    EXPECT_EQ(LiveBlocks(), before);
}

// The title starts live, as at the game's start; once its rendering is ready
// it moves onto it within its first pass (27 s; the rendering takes a few
// seconds), not only at its loop point, and the synthesizer stops.
TEST_F(SoundTest, ASongPlayingLiveLeavesTheSynthesizerOnceItsRenderingIsReady)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);
    EXPECT_TRUE(HeardWithin(500ms));
    EXPECT_TRUE(PlatAudioMusicRendersLive(g_performance));
    ASSERT_TRUE(PlatAudioWaitMusicPrerendered(g_performance, 20000));
    bool live = true;
    for (int tries = 0; tries < 100 && live; ++tries) {
        std::this_thread::sleep_for(10ms);
        live = PlatAudioMusicRendersLive(g_performance);
    }
    EXPECT_FALSE(live);
    int64_t moved = LiveBlocks();
    EXPECT_TRUE(HeardWithin(500ms));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(HeardWithin(500ms));
    EXPECT_EQ(LiveBlocks(), moved);
}

TEST_F(SoundTest, WithoutRenderingsTheSynthesizerStopsWithTheMusic)
{
    PlatAudioSetMusicPrerender(false);
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);
    EXPECT_TRUE(HeardWithin(500ms));
    EXPECT_TRUE(PlatAudioMusicRendersLive(g_performance));
    EXPECT_GT(LiveBlocks(), 0);
    StopSegment(SEG_BGM_TITLE);
    EXPECT_TRUE(QuietFor(200ms));
    int64_t stopped = LiveBlocks();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(LiveBlocks(), stopped);
}

TEST_F(SoundTest, PlayAndStopAfterReleaseFailQuietly)
{
    ASSERT_EQ(InitSound(nullptr), 0);
    PlaySegment(SEG_BGM_TITLE, MUSIC_FLAGS);
    ReleaseSound();
    EXPECT_EQ(g_performance, nullptr);
    for (PlatAudioSegment* segment : g_segments)
        EXPECT_EQ(segment, nullptr);
    EXPECT_LT(PlaySegment(SEG_SE_SHOT, SECONDARY), 0);
    EXPECT_LT(StopSegment(SEG_BGM_TITLE), 0);
}

}  // namespace
