// The songs' renderings kept on disk: a second start renders nothing and makes
// no synthesizer, and no state of the cache folder, however hostile, is
// followed or waited on: each ends with the song rendered again and played
// as it should be.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_internal.h"
#include "platform/audio/audio_synth.h"
#include "sound_files.h"
#include "subprocess.h"

namespace {

namespace fs = std::filesystem;

constexpr int RATE = 48000;

struct Outcome {
    std::vector<int16_t> out;  // the song's first pass as played
    int64_t renderings = 0;    // songs rendered meanwhile
    int64_t synthesizers = 0;  // FluidSynth synthesizers made meanwhile
    bool ready = false;
};

int16_t Clamp(int value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

class RenderCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        fonts_ = PlatAudioSoundFonts();
        ASSERT_FALSE(fonts_.empty()) << "no General MIDI sound font installed";
        midi_ = MidiNote(2, 4);
        ASSERT_TRUE(PlatSynthRenderSong(midi_, RATE, fonts_, reference_));
        // A valid entry for the song, made by a first start elsewhere.
        Outcome first = Start(valid_.path(), midi_);
        ASSERT_TRUE(first.ready);
        std::vector<std::string> names = Entries(valid_ / "voltarink");
        ASSERT_EQ(names.size(), 1u);
        entryName_ = names[0];
        entryBytes_ = ReadBytes(valid_ / ("voltarink/" + entryName_));
    }

    // A start of the game's music with the cache under `home`: the song is
    // added, its rendering awaited, and its first pass played.
    Outcome Start(const std::string& home, const std::vector<uint8_t>& midi,
                  const std::vector<std::string>* fonts = nullptr)
    {
        setenv("XDG_CACHE_HOME", home.c_str(), 1);
        Outcome outcome;
        int64_t renderings = PlatSynthRenderings(), synthesizers = PlatSynthFluidStarts();
        PlatSynth* synth = nullptr;
        EXPECT_EQ(PlatSynthCreate(RATE, fonts ? *fonts : fonts_, PlatSynthPrerender::Worker, &synth), PLAT_AUDIO_OK);
        if (!synth)
            return outcome;
        PlatSynthSong* song = PlatSynthAddSong(synth, midi);
        outcome.ready = PlatSynthWaitPrerendered(synth, 20000);
        EXPECT_EQ(PlatSynthPlay(synth, song, PLAT_AUDIO_REPEAT_INFINITE, 1.0f), PLAT_AUDIO_OK);
        outcome.out = Play(synth, reference_.passFrames);
        // A rendering found bad when read is made again; let it finish.
        EXPECT_TRUE(PlatSynthWaitPrerendered(synth, 20000));
        PlatSynthRelease(&synth);
        outcome.renderings = PlatSynthRenderings() - renderings;
        outcome.synthesizers = PlatSynthFluidStarts() - synthesizers;
        return outcome;
    }

    // Renders as the audio thread does, a buffer at a time, but never ahead of
    // a stream's reading: a test renders faster than real time.
    static std::vector<int16_t> Play(PlatSynth* synth, int64_t frames)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0);
        for (int64_t at = 0; at < frames; at += 512) {
            for (int wait = 0; wait < 5000 && !PlatSynthReadAhead(synth); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            PlatSynthRender(synth, out.data() + at * 2, static_cast<int>(std::min<int64_t>(512, frames - at)));
        }
        return out;
    }

    void ExpectPlayedRight(const Outcome& outcome)
    {
        EXPECT_TRUE(outcome.ready);
        ASSERT_EQ(outcome.out.size(), reference_.firstPass.size());
        int largest = 0;
        for (size_t i = 0; i < outcome.out.size(); ++i)
            largest = std::max(largest, std::abs(outcome.out[i] - reference_.firstPass[i]));
        EXPECT_LE(largest, 2) << "the song's first pass differs from its rendering";
    }

    std::vector<std::string> fonts_;
    std::vector<uint8_t> midi_;
    PlatSynthPcm reference_;
    TempDir valid_;
    std::string entryName_;
    std::vector<uint8_t> entryBytes_;
};

TEST_F(RenderCache, ASecondStartRendersNothingAndMakesNoSynthesizer)
{
    TempDir home;
    Outcome first = Start(home.path(), midi_);
    ExpectPlayedRight(first);
    EXPECT_EQ(first.renderings, 1);
    std::vector<std::string> names = Entries(home / "voltarink");
    ASSERT_EQ(names.size(), 1u) << "one entry, no temporary file left";
    EXPECT_EQ(names[0], entryName_);
    struct stat info = {};
    ASSERT_EQ(stat((home / "voltarink").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home / "voltarink/" + entryName_).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Outcome second = Start(home.path(), midi_);
    ExpectPlayedRight(second);
    EXPECT_EQ(second.renderings, 0);
    EXPECT_EQ(second.synthesizers, 0);
}

struct HostileCase {
    const char* what;
    // Puts the hostile state in place under `home` (the cache folder is
    // home/voltarink); `entry` is the song's file name, `bytes` a valid entry.
    void (*prepare)(const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes,
                    const std::string& elsewhere);
    bool rootBypasses = false;  // a permission that root does not meet
};

void MakeFolder(const std::string& home) { fs::create_directories(home + "/voltarink"); chmod((home + "/voltarink").c_str(), 0700); }

std::vector<uint8_t> Flipped(std::vector<uint8_t> bytes, size_t at)
{
    bytes[at] ^= 0x55;
    return bytes;
}

const HostileCase HOSTILE_CASES[] = {
    {"the folder is a link to a folder holding a valid entry",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes,
        const std::string& elsewhere) {
         WriteBytes(elsewhere + "/" + entry, bytes);
         fs::create_directory_symlink(elsewhere, home + "/voltarink");
     }},
    {"the entry is a link to a valid entry elsewhere",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes,
        const std::string& elsewhere) {
         MakeFolder(home);
         WriteBytes(elsewhere + "/" + entry, bytes);
         fs::create_symlink(elsewhere + "/" + entry, home + "/voltarink/" + entry);
     }},
    {"the entry is a FIFO",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>&, const std::string&) {
         MakeFolder(home);
         ASSERT_EQ(mkfifo((home + "/voltarink/" + entry).c_str(), 0600), 0);
     }},
    {"the entry is a folder",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>&, const std::string&) {
         MakeFolder(home);
         fs::create_directory(home + "/voltarink/" + entry);
     }},
    {"the entry is cut short",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes, const std::string&) {
         MakeFolder(home);
         WriteBytes(home + "/voltarink/" + entry, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
     }},
    {"the entry is only a header",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes, const std::string&) {
         MakeFolder(home);
         WriteBytes(home + "/voltarink/" + entry, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 96));
     }},
    {"the entry is one byte longer",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes, const std::string&) {
         MakeFolder(home);
         std::vector<uint8_t> longer = bytes;
         longer.push_back(0);
         WriteBytes(home + "/voltarink/" + entry, longer);
     }},
    {"the entry's header is damaged",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes, const std::string&) {
         MakeFolder(home);
         WriteBytes(home + "/voltarink/" + entry, Flipped(bytes, 60));
     }},
    {"the entry's samples fail their checksum",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes, const std::string&) {
         MakeFolder(home);
         WriteBytes(home + "/voltarink/" + entry, Flipped(bytes, bytes.size() - 3));
     }},
    {"the entry is empty",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>&, const std::string&) {
         MakeFolder(home);
         WriteBytes(home + "/voltarink/" + entry, {});
     }},
    {"a file stands where the folder should be",
     [](const std::string& home, const std::string&, const std::vector<uint8_t>&, const std::string&) {
         WriteBytes(home + "/voltarink", {1, 2, 3});
     }},
    {"the folder is open to others",
     [](const std::string& home, const std::string& entry, const std::vector<uint8_t>& bytes, const std::string&) {
         MakeFolder(home);
         WriteBytes(home + "/voltarink/" + entry, bytes);
         chmod((home + "/voltarink").c_str(), 0777);
     }},
    {"the folder cannot be written",
     [](const std::string& home, const std::string&, const std::vector<uint8_t>&, const std::string&) {
         MakeFolder(home);
         chmod((home + "/voltarink").c_str(), 0500);
     },
     true},
};

TEST_F(RenderCache, NoHostileStateIsFollowedOrWaitedOn)
{
    for (const HostileCase& row : HOSTILE_CASES) {
        SCOPED_TRACE(row.what);
        if (row.rootBypasses && geteuid() == 0)
            continue;  // root writes whatever the mode says
        TempDir home, elsewhere;
        row.prepare(home.path(), entryName_, entryBytes_, elsewhere.path());
        std::vector<std::string> outside = Entries(elsewhere.path());
        Outcome outcome = Start(home.path(), midi_);
        ExpectPlayedRight(outcome);
        EXPECT_EQ(outcome.renderings, 1) << "the hostile entry was used";
        // Nothing was written through a link out of the cache folder.
        EXPECT_EQ(Entries(elsewhere.path()), outside);
        for (const std::string& name : outside)
            EXPECT_EQ(ReadBytes(elsewhere / name), entryBytes_);
        chmod((home / "voltarink").c_str(), 0700);
    }
}

// Entries made for another song, and with another font (a copy of the same
// font under another name), put under this song's name.
TEST_F(RenderCache, AnEntryForAnotherSongOrFontIsNotUsed)
{
    TempDir fontCopy;
    std::string copied = fontCopy / "copy.sf2";
    fs::copy_file(fonts_[0], copied);
    std::vector<std::string> otherFonts = {copied};
    struct Other {
        const char* what;
        std::vector<uint8_t> midi;
        const std::vector<std::string>* fonts;
    } others[] = {{"another song", MidiNote(1, 4), nullptr}, {"another font", midi_, &otherFonts}};
    for (const Other& other : others) {
        SCOPED_TRACE(other.what);
        TempDir made, home;
        Start(made.path(), other.midi, other.fonts);
        std::vector<std::string> names = Entries(made / "voltarink");
        ASSERT_EQ(names.size(), 1u);
        EXPECT_NE(names[0], entryName_);
        MakeFolder(home.path());
        fs::copy_file(made / "voltarink/" + names[0], home / "voltarink/" + entryName_);
        Outcome outcome = Start(home.path(), midi_);
        ExpectPlayedRight(outcome);
        EXPECT_EQ(outcome.renderings, 1);
    }
}

// Two games starting at once write the same entry: each writes a file of its
// own and renames it into place, so the entry left is whole.
TEST_F(RenderCache, TwoWritersAtOnceLeaveAValidEntry)
{
    for (int round = 0; round < 3; ++round) {
        TempDir home;
        setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
        auto writer = [&] {
            PlatSynth* synth = nullptr;
            EXPECT_EQ(PlatSynthCreate(RATE, fonts_, PlatSynthPrerender::Worker, &synth), PLAT_AUDIO_OK);
            PlatSynthAddSong(synth, midi_);
            EXPECT_TRUE(PlatSynthWaitPrerendered(synth, 20000));
            PlatSynthRelease(&synth);
        };
        std::thread a(writer), b(writer);
        a.join();
        b.join();
        std::vector<std::string> names = Entries(home / "voltarink");
        ASSERT_EQ(names.size(), 1u) << "one entry, no temporary file left";
        EXPECT_EQ(ReadBytes(home / "voltarink/" + names[0]), entryBytes_);
        Outcome after = Start(home.path(), midi_);
        ExpectPlayedRight(after);
        EXPECT_EQ(after.renderings, 0);
    }
}

// A song read from disk holds its tail and two seconds of its pass, not the
// whole pass, and plays three passes (each later one with the tail before it
// added) as its rendering says; a chunk rewritten on disk after the check
// ends the song instead of being played.
TEST_F(RenderCache, ASongFromDiskPlaysItsPassesHoldingTwoChunks)
{
    std::vector<uint8_t> long_ = MidiNote(14, 14);  // a pass of 7 s (seven chunks), its note released at the end
    PlatSynthPcm rendering;
    ASSERT_TRUE(PlatSynthRenderSong(long_, RATE, fonts_, rendering));
    int64_t pass = rendering.passFrames, tail = static_cast<int64_t>(rendering.tail.size() / 2);
    ASSERT_GT(pass, 5 * RATE);
    ASSERT_GT(tail, 0);
    std::vector<int16_t> expected;
    for (int round = 0; round < 3; ++round)
        for (int64_t i = 0; i < pass * 2; ++i)
            expected.push_back(Clamp(rendering.firstPass[i] + (round > 0 && i < tail * 2 ? rendering.tail[i] : 0)));
    TempDir home;
    ASSERT_TRUE(Start(home.path(), long_).ready);
    std::string entry = Entries(home / "voltarink").at(0);

    for (bool rewritten : {false, true}) {
        SCOPED_TRACE(rewritten ? "a chunk rewritten after the check" : "the file as it was");
        PlatSynth* synth = nullptr;
        ASSERT_EQ(PlatSynthCreate(RATE, fonts_, PlatSynthPrerender::Worker, &synth), PLAT_AUDIO_OK);
        PlatSynthSong* song = PlatSynthAddSong(synth, long_);
        ASSERT_EQ(PlatSynthPlay(synth, song, PLAT_AUDIO_REPEAT_INFINITE, 1.0f), PLAT_AUDIO_OK);
        int64_t held = PlatSynthPcmBytes(synth);
        EXPECT_LE(held, (tail + 2 * RATE) * 4);
        EXPECT_GE(held, (tail + RATE) * 4) << "the tail and the playing chunk are held";
        if (rewritten) {
            // Samples of the fifth chunk, in place: the inode and size stay.
            std::vector<uint8_t> bytes = ReadBytes(home / ("voltarink/" + entry));
            size_t at = bytes.size() - static_cast<size_t>(tail * 4) - static_cast<size_t>((pass - 4 * RATE) * 4) + 8;
            bytes[at] ^= 0x55;
            WriteBytes(home / ("voltarink/" + entry), bytes);
        }
        std::vector<int16_t> out = Play(synth, pass * 3);
        EXPECT_LE(PlatSynthPcmBytes(synth), held);
        EXPECT_EQ(PlatSynthIsPlaying(synth, song), !rewritten);
        size_t differing = 0, sounding = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            differing += std::abs(out[i] - expected[i]) > 2;
            sounding += i >= static_cast<size_t>(4 * RATE * 2) && out[i] != 0;
        }
        if (rewritten) {
            EXPECT_EQ(sounding, 0u) << "the rewritten chunk or anything after it was played";
        } else {
            EXPECT_EQ(differing, 0u);
        }
        PlatSynthRelease(&synth);
    }
}

}  // namespace
