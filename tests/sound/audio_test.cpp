// The audio layer itself: the MIDI check, volumes, voices and wrong calls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio_probe.h"
#include "platform/audio/audio.h"
#include "system/formats/audio_limits.h"
#include "sound_files.h"
#include "subprocess.h"

using namespace std::chrono_literals;

namespace {

// Each test gets a started audio layer on SDL's dummy driver, one performance and one loader that
// searches a fresh temporary directory; the device is opened only by tests that call Open.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Pointing the cache variable at a temporary directory keeps whatever the layer writes
        // there out of the user's cache and separate for each test.
        setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
        ASSERT_EQ(PlatAudioStartup(), PLAT_AUDIO_OK);
        ASSERT_EQ(PlatAudioCreatePerformance(&performance_), PLAT_AUDIO_OK);
        ASSERT_EQ(PlatAudioCreateLoader(&loader_), PLAT_AUDIO_OK);
        ASSERT_EQ(PlatAudioSetSearchDirectory(loader_, dir_.path().c_str()), PLAT_AUDIO_OK);
    }

    void TearDown() override
    {
        // Closes the device before releasing anything it may still be playing, then releases the
        // path, segments, loader and performance, and shuts the layer down last.
        PlatAudioClose(performance_);
        PlatAudioReleasePath(&path_);
        for (PlatAudioSegment*& segment : segments_)
            PlatAudioReleaseSegment(&segment);
        PlatAudioReleaseLoader(&loader_);
        PlatAudioReleasePerformance(&performance_);
        PlatAudioShutdown();
    }

    void Open(int32_t voices = 16) { ASSERT_EQ(PlatAudioOpen(performance_, voices), PLAT_AUDIO_OK); }

    // Writes `bytes` as `name` and loads it; the segment is released at the end.
    int32_t Load(const char* name, const std::vector<uint8_t>& bytes, PlatAudioSegment** segment)
    {
        WriteBytes(dir_ / name, bytes);
        int32_t result = PlatAudioLoadSegment(loader_, name, segment);
        // The segment is kept even when the load failed, so TearDown's release loop sees every
        // load a test made.
        segments_.push_back(*segment);
        return result;
    }

    // Loads the segment and downloads it into the performance; the download gives NOT_READY unless
    // Open was called first.
    PlatAudioSegment* Ready(const char* name, const std::vector<uint8_t>& bytes)
    {
        PlatAudioSegment* segment = nullptr;
        EXPECT_EQ(Load(name, bytes, &segment), PLAT_AUDIO_OK);
        EXPECT_EQ(PlatAudioDownload(segment, performance_), PLAT_AUDIO_OK);
        return segment;
    }

    // Reads a sound file that ships with the game, from the sound directory the build defines.
    std::vector<uint8_t> GameSound(const char* name) { return ReadBytes(std::string(VOLTARINK_SOUND_DIR) + "/" + name); }

    TempDir dir_;
    TempDir cache_;
    PlatAudioPerformance* performance_ = nullptr;
    PlatAudioLoader* loader_ = nullptr;
    PlatAudioPath* path_ = nullptr;
    std::vector<PlatAudioSegment*> segments_;
};

// The limits on sound files, each met and then passed by one: a file past a
// limit fails its load, quickly and without a large allocation.
struct LimitCase {
    const char* what;
    std::vector<uint8_t> (*make)();
    bool loads;
};

// 0x80 is the midpoint of unsigned 8-bit PCM, so for 8-bit files this is silence.
std::vector<uint8_t> Silence(size_t bytes) { return std::vector<uint8_t>(bytes, 0x80); }

// At these rates a few bytes stand for long sounds: 4096 frames at 1 Hz last 4096 seconds, and
// 65536 frames at 100 Hz last 655 seconds.
const LimitCase LIMIT_CASES[] = {
    {"8-bit mono WAV at 1 Hz, 4 KB", [] { return WaveFile(1, 1, 1, 8, Silence(4096)); }, false},
    {"8-bit mono WAV at 100 Hz, 64 KB", [] { return WaveFile(1, 1, 100, 8, Silence(65536)); }, false},
    {"WAV just under the lowest rate", [] { return WaveFile(1, 1, PLAT_AUDIO_MIN_WAVE_RATE - 1, 8, Silence(64)); }, false},
    {"WAV at the lowest rate", [] { return WaveFile(1, 1, PLAT_AUDIO_MIN_WAVE_RATE, 8, Silence(64)); }, true},
    {"WAV at the highest rate", [] { return WaveFile(1, 2, PLAT_AUDIO_MAX_WAVE_RATE, 16, Silence(64)); }, true},
    {"WAV just over the highest rate", [] { return WaveFile(1, 2, PLAT_AUDIO_MAX_WAVE_RATE + 1, 16, Silence(64)); }, false},
    {"WAV of the longest length", [] { return WaveFile(1, 1, 8000, 8, Silence(8000 * PLAT_AUDIO_MAX_WAVE_SECONDS)); }, true},
    {"WAV a frame longer", [] { return WaveFile(1, 1, 8000, 8, Silence(8000 * PLAT_AUDIO_MAX_WAVE_SECONDS + 1)); }, false},
    {"WAV larger than any sound file", [] { return WaveFile(1, 2, 48000, 16, Silence(PLAT_AUDIO_MAX_FILE_BYTES)); }, false},
    {"MIDI with the most tracks", [] { return MidiChord(PLAT_AUDIO_MAX_MIDI_TRACKS, 4); }, true},
    {"MIDI with a track more", [] { return MidiChord(PLAT_AUDIO_MAX_MIDI_TRACKS + 1, 4); }, false},
    {"MIDI with 65,535 empty tracks", [] { return MidiChord(65535, 1); }, false},
    {"MIDI with the most notes at once", [] { return MidiChord(1, PLAT_AUDIO_MAX_MIDI_NOTES); }, true},
    {"MIDI with a note more", [] { return MidiChord(1, PLAT_AUDIO_MAX_MIDI_NOTES + 1); }, false},
    {"MIDI with 200,000 notes at once", [] { return MidiChord(1, 200000); }, false},
    {"MIDI with the most events on one tick", [] { return MidiEventsOnOneTick(PLAT_AUDIO_MAX_MIDI_EVENTS_PER_TICK - 1); }, true},
    {"MIDI with more events on one tick", [] { return MidiEventsOnOneTick(PLAT_AUDIO_MAX_MIDI_EVENTS_PER_TICK + 1); }, false},
};

// Every case reuses the name limit.bin and overwrites the file; a case that loads must also
// download into the opened device.
TEST_F(AudioTest, SoundFilesPastTheLimitsFailTheirLoad)
{
    Open();
    for (const LimitCase& c : LIMIT_CASES) {
        SCOPED_TRACE(c.what);
        PlatAudioSegment* segment = nullptr;
        int32_t result = Load("limit.bin", c.make(), &segment);
        // A nonnegative result counts as a load; on a mismatch the result is printed in hex.
        EXPECT_EQ(result >= 0, c.loads) << std::hex << result;
        EXPECT_EQ(segment != nullptr, c.loads);
        if (segment) {
            EXPECT_EQ(PlatAudioDownload(segment, performance_), PLAT_AUDIO_OK);
        }
    }
}

// Every strict prefix of a valid MIDI file is refused; the whole file is taken.
TEST_F(AudioTest, EveryCutOfAMidiFileIsRefused)
{
    std::vector<uint8_t> song = GameSound("BGM/mario4_goal.mid");
    // Lengths 0 through size minus one cover every strict prefix, the empty file included.
    for (size_t length = 0; length < song.size(); ++length) {
        PlatAudioSegment* segment = nullptr;
        ASSERT_EQ(Load("cut.mid", std::vector<uint8_t>(song.begin(), song.begin() + length), &segment),
                  PLAT_AUDIO_BAD_FORMAT)
            << length;
        EXPECT_EQ(segment, nullptr);
    }
    PlatAudioSegment* whole = nullptr;
    EXPECT_EQ(Load("whole.mid", song, &whole), PLAT_AUDIO_OK);
    EXPECT_TRUE(PlatAudioIsMidi(whole));
}

TEST_F(AudioTest, MalformedMidiEventsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> events;
    };
    // Each event list sits alone in a format-0 track. The quantity case has five bytes where a
    // MIDI variable-length quantity allows at most four, and the meta event claims 0x7F bytes with
    // only one left.
    const Case cases[] = {
        {"data byte without a status", {0x00, 0x3C, 0x40}},
        {"a quantity of five bytes", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x40}},
        {"a status byte where data belongs", {0x00, 0x90, 0x3C, 0x90}},
        {"a meta event longer than the track", {0x00, 0xFF, 0x01, 0x7F, 0x41}},
        {"no end of track", {0x00, 0x90, 0x3C, 0x40}},
        {"bytes after the end of track", {0x00, 0xFF, 0x2F, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        // A header chunk of length 6 (format 0, one track, 96 ticks per quarter note), then a
        // track chunk whose four-byte big-endian length has its upper three bytes zero.
        std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0};
        // The last length byte is the size of the event list, so each list must stay under 256
        // bytes.
        file.push_back(static_cast<uint8_t>(c.events.size()));
        file.insert(file.end(), c.events.begin(), c.events.end());
        PlatAudioSegment* segment = nullptr;
        EXPECT_EQ(Load("bad.mid", file, &segment), PLAT_AUDIO_BAD_FORMAT) << c.what;
    }
}

// Whatever encoding SDL reads is converted to the device's format and heard.
TEST_F(AudioTest, WaveEncodingsPlayAtTheDeviceFormat)
{
    struct Case {
        const char* what;
        int formatTag, channels, rate, bits;
        std::vector<uint8_t> loudFrame;  // repeated for a tenth of a second
    };
    const Case cases[] = {
        {"8-bit mono at 8 kHz", 1, 1, 8000, 8, {0xF0}},
        {"16-bit stereo at 22.05 kHz", 1, 2, 22050, 16, {0x00, 0x60, 0x00, 0xA0}},
        {"24-bit mono at 48 kHz", 1, 1, 48000, 24, {0x00, 0x00, 0x60}},
        {"32-bit float mono at 44.1 kHz", 3, 1, 44100, 32, {0x00, 0x00, 0x40, 0x3F}},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data;
        // A tenth of a second of the loud frame: at 22.05 kHz that is 2205 frames of four bytes,
        // or 8820 bytes.
        for (int frame = 0; frame < c.rate / 10; ++frame)
            data.insert(data.end(), c.loudFrame.begin(), c.loudFrame.end());
        PlatAudioSegment* segment = Ready("tone.wav", WaveFile(c.formatTag, c.channels, c.rate, c.bits, data));
        PlatAudioResetOutputPeak();
        EXPECT_EQ(PlatAudioPlay(performance_, segment, true, nullptr), PLAT_AUDIO_OK);
        // The threshold of 10000 is far above HeardWithin's default of 200, so a conversion that
        // scaled the samples far down fails here.
        EXPECT_TRUE(HeardWithin(300ms, 10000));
        // Stopping each tone keeps it from sounding into the next case.
        PlatAudioStopAll(performance_);
    }
}

TEST_F(AudioTest, AWaveWithoutSamplesLoadsButHasNothingToPlay)
{
    Open();
    PlatAudioSegment* segment = Ready("empty.wav", WaveFile(1, 1, 48000, 16, {}));
    EXPECT_TRUE(PlatAudioIsDownloaded(segment));
    EXPECT_LT(PlatAudioPlay(performance_, segment, true, nullptr), 0);
    EXPECT_EQ(PlatAudioInstanceCount(performance_, segment), 0);
}

TEST_F(AudioTest, MissingFilesAndFoldersAreReported)
{
    PlatAudioSegment* segment = nullptr;
    EXPECT_EQ(PlatAudioLoadSegment(loader_, "SE/none.wav", &segment), PLAT_AUDIO_FILE_NOT_FOUND);
    // A directory name is reported the same way as a missing file.
    EXPECT_EQ(PlatAudioLoadSegment(loader_, ".", &segment), PLAT_AUDIO_FILE_NOT_FOUND);
    EXPECT_EQ(segment, nullptr);
    EXPECT_EQ(PlatAudioSetSearchDirectory(loader_, ""), PLAT_AUDIO_PATH_NOT_FOUND);
    EXPECT_EQ(PlatAudioSetSearchDirectory(loader_, (dir_ / "none").c_str()), PLAT_AUDIO_PATH_NOT_FOUND);
}

TEST_F(AudioTest, CallsWithoutObjectsOrBeforeOpenFail)
{
    // Open is called only at the end, with a voice count it refuses, so every earlier call meets a
    // performance that has no device; null objects give POINTER instead of NOT_READY.
    PlatAudioSegment* segment = nullptr;
    ASSERT_EQ(Load("p.wav", GameSound("SE/p.wav"), &segment), PLAT_AUDIO_OK);
    EXPECT_EQ(PlatAudioDownload(segment, performance_), PLAT_AUDIO_NOT_READY);
    EXPECT_FALSE(PlatAudioIsDownloaded(segment));
    EXPECT_EQ(PlatAudioPlay(performance_, segment, true, nullptr), PLAT_AUDIO_NOT_READY);
    EXPECT_EQ(PlatAudioPlay(nullptr, segment, true, nullptr), PLAT_AUDIO_POINTER);
    EXPECT_EQ(PlatAudioPlay(performance_, nullptr, true, nullptr), PLAT_AUDIO_POINTER);
    EXPECT_EQ(PlatAudioStop(nullptr, segment), PLAT_AUDIO_POINTER);
    EXPECT_EQ(PlatAudioCreatePath(performance_, &path_), PLAT_AUDIO_NOT_READY);
    EXPECT_EQ(PlatAudioSetRepeats(nullptr, 1), PLAT_AUDIO_POINTER);
    EXPECT_EQ(PlatAudioSetLoopPoints(segment, 0, 100), PLAT_AUDIO_NOT_IMPLEMENTED);
    EXPECT_EQ(PlatAudioOpen(performance_, 1), PLAT_AUDIO_INVALID_ARG);
    PlatAudioStopAll(performance_);
}

TEST_F(AudioTest, NothingIsCreatedWhileTheLayerIsNotStarted)
{
    // Shuts down the layer that SetUp started, so the two creations below run with the layer
    // stopped and must leave their outputs null.
    PlatAudioShutdown();
    PlatAudioPerformance* performance = nullptr;
    PlatAudioLoader* loader = nullptr;
    EXPECT_EQ(PlatAudioCreatePerformance(&performance), PLAT_AUDIO_NOT_STARTED);
    EXPECT_EQ(PlatAudioCreateLoader(&loader), PLAT_AUDIO_NOT_STARTED);
    EXPECT_EQ(performance, nullptr);
    EXPECT_EQ(loader, nullptr);
    ASSERT_EQ(PlatAudioStartup(), PLAT_AUDIO_OK);  // for TearDown's shutdown
}

TEST_F(AudioTest, OnlyOnePerformanceOpensTheDevice)
{
    Open();
    PlatAudioPerformance* second = nullptr;
    ASSERT_EQ(PlatAudioCreatePerformance(&second), PLAT_AUDIO_OK);
    // performance_ already holds the device, so the second performance cannot open it, and
    // performance_ cannot open it a second time.
    EXPECT_EQ(PlatAudioOpen(second, 8), PLAT_AUDIO_FAIL);
    EXPECT_EQ(PlatAudioOpen(performance_, 8), PLAT_AUDIO_FAIL);
    PlatAudioReleasePerformance(&second);
    EXPECT_EQ(second, nullptr);
}

TEST_F(AudioTest, MidiPlaysOnlyAsThePrimarySegment)
{
    Open();
    PlatAudioSegment* song = Ready("song.mid", MidiNote(2, 4));
    // Passing true plays the segment as a secondary sound, which is refused for MIDI; passing
    // false plays it as the primary segment.
    EXPECT_EQ(PlatAudioPlay(performance_, song, true, nullptr), PLAT_AUDIO_NOT_IMPLEMENTED);
    EXPECT_EQ(PlatAudioInstanceCount(performance_, song), 0);
    EXPECT_EQ(PlatAudioPlay(performance_, song, false, nullptr), PLAT_AUDIO_OK);
    EXPECT_EQ(PlatAudioInstanceCount(performance_, song), 1);
}

TEST_F(AudioTest, SecondarySoundsTakeFreeChannelsUntilNoneIsLeft)
{
    Open(4);  // one primary channel and three for secondary sounds
    PlatAudioSegment* goal = Ready("8.wav", GameSound("SE/8.wav"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PlatAudioPlay(performance_, goal, true, nullptr), PLAT_AUDIO_OK);
    // All three secondary channels are playing this sound, so a fourth gets NO_VOICE and the count
    // stays at three.
    EXPECT_EQ(PlatAudioPlay(performance_, goal, true, nullptr), PLAT_AUDIO_NO_VOICE);
    EXPECT_EQ(PlatAudioInstanceCount(performance_, goal), 3);
    EXPECT_EQ(PlatAudioPlay(performance_, goal, false, nullptr), PLAT_AUDIO_OK);  // the primary slot is its own
    EXPECT_EQ(PlatAudioInstanceCount(performance_, goal), 4);
}

// Hundredths of a decibel: -600 is half the amplitude, the minimum is silence.
TEST_F(AudioTest, PathVolumeScalesTheOutputInDecibels)
{
    Open();
    PlatAudioSegment* hum = Ready("ex.wav", GameSound("SE/ex.wav"));
    ASSERT_EQ(PlatAudioCreatePath(performance_, &path_), PLAT_AUDIO_OK);
    // Waits 40 ms after starting the sound before resetting the peak, so the window covers sound
    // that is already playing, then reads 400 ms of it.
    auto peakAt = [&](int32_t volume) {
        PlatAudioSetPathVolume(path_, volume);
        PlatAudioPlay(performance_, hum, true, path_);
        std::this_thread::sleep_for(40ms);
        PlatAudioResetOutputPeak();
        std::this_thread::sleep_for(400ms);
        PlatAudioStopAll(performance_);
        return PlatAudioOutputPeak();
    };
    int32_t full = peakAt(0);
    int32_t half = peakAt(-600);
    int32_t none = peakAt(-10000);  // below the minimum: taken as the minimum
    ASSERT_GT(full, 10000);
    // -600 hundredths is -6 dB, and 10^(-6/20) ≈ 0.501, so the half peak should be close to half
    // the full one.
    EXPECT_NEAR(static_cast<double>(half) / full, 0.5, 0.05);
    EXPECT_EQ(none, 0);
}

// The output's peak is taken only while someone observes it; afterwards the
// audio thread leaves the samples alone again.
TEST_F(AudioTest, TheOutputPeakIsTakenOnlyWhileObserved)
{
    Open();
    PlatAudioSegment* hum = Ready("ex.wav", GameSound("SE/ex.wav"));
    ASSERT_EQ(PlatAudioCreatePath(performance_, &path_), PLAT_AUDIO_OK);
    // Unlike peakAt, this never resets the peak, so its value carries over from one call to the
    // next.
    auto peakOf = [&](int32_t volume) {
        PlatAudioSetPathVolume(path_, volume);
        PlatAudioPlay(performance_, hum, true, path_);
        std::this_thread::sleep_for(300ms);
        PlatAudioStopAll(performance_);
        return PlatAudioOutputPeak();
    };
    // No reset has been made in this test yet, and the peak stays 0 while the hum plays at full
    // volume.
    EXPECT_EQ(peakOf(0), 0);  // sounding, but not observed
    // The reset starts the observation that the next call records.
    PlatAudioResetOutputPeak();
    int32_t quiet = peakOf(-1200);
    // -1200 hundredths is -12 dB, about a quarter of the amplitude, yet still above 1000.
    EXPECT_GT(quiet, 1000);
    PlatAudioObserveOutput(false);
    // With observation off the peak is left as it was, so the louder sound does not raise it above
    // the quieter one's value.
    EXPECT_EQ(peakOf(0), quiet);  // full volume now, but nobody looks
    PlatAudioObserveOutput(true);
    // Once observation is back on, the full-volume hum raises the carried-over peak past the quiet
    // value.
    EXPECT_GT(peakOf(0), quiet);
}

TEST_F(AudioTest, ReleasingASegmentThatPlaysStopsIt)
{
    Open();
    PlatAudioSegment* song = Ready("song.mid", MidiNote(4, 8));
    PlatAudioSegment* goal = Ready("8.wav", GameSound("SE/8.wav"));
    PlatAudioPlay(performance_, song, false, nullptr);
    PlatAudioPlay(performance_, goal, true, nullptr);
    // Output must be heard before the release, or the quiet check below would show nothing.
    ASSERT_TRUE(HeardWithin(300ms));
    for (PlatAudioSegment*& segment : segments_)
        PlatAudioReleaseSegment(&segment);
    EXPECT_FALSE(PlatAudioIsPrimary(performance_, song));
    EXPECT_TRUE(QuietFor(100ms));
}

}  // namespace
