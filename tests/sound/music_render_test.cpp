// The game's songs played from their one-time rendering sound as they do when
// synthesized live: each song is played both ways through the synthesizer's
// own output function, offline, for two and a half passes, and compared.
//
// The measures: level (RMS) within 1 dB over the whole span and over each
// pass; the first pass equal to within the synthesizer's dither (difference
// 30 dB under the song); each later pass's loudness envelope correlated at
// 0.95 or as well as the live passes with one another (same length and loop
// points, see ExpectAlike); no step
// between samples at the move from live synthesis onto the rendering larger
// than the music's own; and the long-term spectrum in third-octave bands
// (4096-point Hann frames) within 1 dB in every band that carries energy.
//
// A song that is still in its first pass when its rendering becomes ready
// moves onto it there: checked at several points of the pass and with mixer
// buffers that do not fall on the synthesizer's blocks, for the same samples
// as the live song, for no click (second-difference energy in 1 ms windows no
// more than twice the music's own) and for no live block afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_internal.h"
#include "platform/audio/audio_synth.h"
#include "sound_files.h"

namespace {

constexpr int RATE = 48000;
constexpr int DEVICE_FRAMES = 512;  // what the mixer asks for at a time

using Samples = std::vector<int16_t>;

struct Song {
    const char* file;
};

class MusicRender : public ::testing::TestWithParam<Song> {
protected:
    void SetUp() override
    {
        fonts_ = PlatAudioSoundFonts();
        ASSERT_FALSE(fonts_.empty()) << "no General MIDI sound font installed";
        midi_ = ReadBytes(std::string(VOLTARINK_SOUND_DIR) + "/" + GetParam().file);
        ASSERT_TRUE(PlatSynthRenderSong(midi_, RATE, fonts_, pcm_));
    }

    // How the song is played: from its top for `frames` frames as the mixer
    // pulls them, `deviceFrames` at a time. `readyAt`: the frame at which the
    // rendering becomes ready (never when negative). `before`: another song
    // the same synthesizer played live for a while first.
    struct Run {
        PlatSynthPrerender mode = PlatSynthPrerender::Off;
        int64_t frames = 0;
        int64_t readyAt = -1;
        float gain = 1.0f;
        const std::vector<uint8_t>* before = nullptr;
        int deviceFrames = DEVICE_FRAMES;
    };
    struct Played {
        Samples out;
        int64_t liveUntil = -1;   // end of the last device buffer with the song still live
        int64_t liveFrames = 0;   // frames the live synthesizer rendered for the song
        int64_t liveBlocksAfter = 0;  // live blocks rendered after the device buffer that moved onto the PCM
    };

    Played PlayWith(const Run& run)
    {
        Played played;
        PlatSynth* synth = nullptr;
        EXPECT_EQ(PlatSynthCreate(RATE, fonts_, run.mode, &synth), PLAT_AUDIO_OK);
        if (!synth)
            return played;
        if (run.before) {
            PlatSynthSong* other = PlatSynthAddSong(synth, *run.before);
            EXPECT_EQ(PlatSynthPlay(synth, other, PLAT_AUDIO_REPEAT_INFINITE, 1.0f), PLAT_AUDIO_OK);
            Samples scratch(static_cast<size_t>(run.deviceFrames) * 2);
            for (int64_t at = 0; at < 2 * RATE; at += run.deviceFrames) {
                int count = static_cast<int>(std::min<int64_t>(run.deviceFrames, 2 * RATE - at));
                PlatSynthRender(synth, scratch.data(), count);
            }
        }
        PlatSynthSong* song = PlatSynthAddSong(synth, midi_);
        if (run.readyAt == 0) {
            EXPECT_TRUE(PlatSynthPrerenderNow(synth, song));
        }
        EXPECT_EQ(PlatSynthPlay(synth, song, PLAT_AUDIO_REPEAT_INFINITE, run.gain), PLAT_AUDIO_OK);
        int64_t blocksAtStart = PlatSynthLiveBlocks(synth);
        played.out.assign(static_cast<size_t>(run.frames) * 2, 0);
        bool wasLive = true;
        int64_t blocksWhenMoved = -1;
        for (int64_t at = 0; at < run.frames; at += run.deviceFrames) {
            if (run.readyAt > 0 && at >= run.readyAt && at - run.deviceFrames < run.readyAt) {
                EXPECT_TRUE(PlatSynthPrerenderNow(synth, song));
            }
            int count = static_cast<int>(std::min<int64_t>(run.deviceFrames, run.frames - at));
            PlatSynthRender(synth, played.out.data() + at * 2, count);
            bool live = PlatSynthRendersLive(synth);
            if (live)
                played.liveUntil = at + count;
            if (wasLive && !live)
                blocksWhenMoved = PlatSynthLiveBlocks(synth);
            wasLive = live;
        }
        played.liveFrames = (PlatSynthLiveBlocks(synth) - blocksAtStart) * 64;
        if (blocksWhenMoved >= 0)
            played.liveBlocksAfter = PlatSynthLiveBlocks(synth) - blocksWhenMoved;
        PlatSynthRelease(&synth);
        return played;
    }

    Samples Play(PlatSynthPrerender mode, int64_t frames, int64_t readyAt, int64_t* liveUntil = nullptr)
    {
        Run run;
        run.mode = mode;
        run.frames = frames;
        run.readyAt = readyAt;
        Played played = PlayWith(run);
        if (liveUntil)
            *liveUntil = played.liveUntil;
        return std::move(played.out);
    }

    std::vector<std::string> fonts_;
    std::vector<uint8_t> midi_;
    PlatSynthPcm pcm_;
};

double Rms(const Samples& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(to - from, 1)));
}

double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// How far under the reference the difference lies, in dB, over frames
// [from, to), with `other` read `shift` frames later.
double DifferenceBelow(const Samples& reference, const Samples& other, int64_t from, int64_t to, int64_t shift = 0)
{
    double signal = 0, error = 0;
    int64_t frames = static_cast<int64_t>(std::min(reference.size(), other.size()) / 2);
    for (int64_t i = std::max<int64_t>(from, -shift) * 2; i < std::min(to, frames - shift) * 2; ++i) {
        double r = reference[static_cast<size_t>(i)];
        double d = r - other[static_cast<size_t>(i + shift * 2)];
        signal += r * r;
        error += d * d;
    }
    return 10.0 * std::log10(std::max(signal, 1.0) / std::max(error, 1.0));
}

// The loudness envelope: RMS of each 1024-frame window (21 ms) of the mono sum.
std::vector<double> Envelope(const Samples& s, int64_t from, int64_t to)
{
    constexpr int64_t WINDOW = 1024;
    std::vector<double> envelope;
    for (int64_t at = from; at + WINDOW <= to; at += WINDOW) {
        double sum = 0;
        for (int64_t i = at; i < at + WINDOW; ++i) {
            double mono = static_cast<double>(s[static_cast<size_t>(i * 2)]) + s[static_cast<size_t>(i * 2 + 1)];
            sum += mono * mono;
        }
        envelope.push_back(std::sqrt(sum / WINDOW));
    }
    return envelope;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(std::max(aa * bb, 1e-12));
}

// The largest step between neighbouring samples of one channel in frames [from, to).
int32_t LargestStep(const Samples& s, int64_t from, int64_t to)
{
    int32_t step = 0;
    for (int64_t i = std::max<int64_t>(from, 1) * 2; i < to * 2; ++i)
        step = std::max(step, std::abs(s[static_cast<size_t>(i)] - s[static_cast<size_t>(i - 2)]));
    return step;
}

void Fft(std::vector<std::complex<double>>& a)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Power in third-octave bands from 50 Hz to 16 kHz of the mono sum, in dB.
std::vector<double> BandLevels(const Samples& s)
{
    constexpr size_t N = 4096;
    std::vector<double> power(N / 2, 0.0);
    std::vector<std::complex<double>> frame(N);
    for (size_t start = 0; start + N <= s.size() / 2; start += N / 2) {
        for (size_t i = 0; i < N; ++i) {
            double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / N);
            frame[i] = hann * (static_cast<double>(s[(start + i) * 2]) + s[(start + i) * 2 + 1]);
        }
        Fft(frame);
        for (size_t k = 0; k < N / 2; ++k)
            power[k] += std::norm(frame[k]);
    }
    std::vector<double> bands;
    for (double low = 50.0; low < 16000.0; low *= std::pow(2.0, 1.0 / 3.0)) {
        double high = low * std::pow(2.0, 1.0 / 3.0);
        double sum = 0;
        for (size_t k = 0; k < N / 2; ++k) {
            double f = static_cast<double>(k) * RATE / N;
            if (f >= low && f < high)
                sum += power[k];
        }
        bands.push_back(10.0 * std::log10(sum + 1e-9));
    }
    return bands;
}

// The first pass is the same synthesis both ways and must agree sample for
// sample. Later passes cannot: the live player's clock counts whole
// milliseconds, so from its second pass on each note lands up to one 64-frame
// synthesizer block (1.3 ms) away from where it fell in the first. There the
// loop points are checked on the loudness envelope, which a wrong loop point
// or a dropped or doubled stretch would decorrelate.
void ExpectAlike(const Samples& live, const Samples& other, int64_t passFrames, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(live.size(), other.size());
    int64_t frames = static_cast<int64_t>(live.size() / 2);
    EXPECT_NEAR(Db(Rms(live, 0, live.size())), Db(Rms(other, 0, other.size())), 1.0);
    EXPECT_GE(DifferenceBelow(live, other, 0, passFrames), 30.0) << "first pass";
    for (int64_t start = passFrames; start < frames; start += passFrames) {
        int64_t end = std::min(frames, start + passFrames);
        size_t from = static_cast<size_t>(start * 2), to = static_cast<size_t>(end * 2);
        EXPECT_NEAR(Db(Rms(live, from, to)), Db(Rms(other, from, to)), 1.0) << "pass from frame " << start;
        // Notes that sound together beat differently when they shift against
        // each other, so the live passes differ among themselves as well: a
        // pass need only be as alike as the live one is to the live pass before.
        double floor = 0.95;
        {
            double livePasses = Correlation(Envelope(live, start, end),
                                            Envelope(live, start - passFrames, end - passFrames));
            floor = std::min(floor, livePasses - 0.05);
        }
        EXPECT_GE(Correlation(Envelope(live, start, end), Envelope(other, start, end)), floor)
            << "pass from frame " << start;
    }
    std::vector<double> a = BandLevels(live), b = BandLevels(other);
    double loudest = *std::max_element(a.begin(), a.end());
    for (size_t band = 0; band < a.size(); ++band) {
        if (a[band] < loudest - 60.0)
            continue;  // no energy worth comparing
        EXPECT_NEAR(a[band], b[band], 1.0) << "band " << band;
    }
}

TEST_P(MusicRender, TheRenderingHasTheSongsLengthAndLoopsAsItsPlayer)
{
    // The pass is the song's length up to its last event, to a synthesizer block.
    EXPECT_GT(pcm_.passFrames, RATE);
    EXPECT_EQ(pcm_.passFrames % 64, 0);
    EXPECT_EQ(static_cast<int64_t>(pcm_.firstPass.size()), pcm_.passFrames * 2);
    EXPECT_LE(pcm_.tail.size(), pcm_.firstPass.size());
    EXPECT_GT(Rms(pcm_.firstPass, 0, pcm_.firstPass.size()), 100.0);  // not silence
}

TEST_P(MusicRender, PlayedFromTheRenderingItSoundsAsLive)
{
    int64_t frames = pcm_.passFrames * 5 / 2;
    Samples live = Play(PlatSynthPrerender::Off, frames, -1);
    Samples rendered = Play(PlatSynthPrerender::OnRequest, frames, 0);
    ExpectAlike(live, rendered, pcm_.passFrames, "from the top");
}

TEST_P(MusicRender, ALiveSongMovesOntoItsRenderingAtTheNextLoopWithoutAClick)
{
    int64_t frames = pcm_.passFrames * 5 / 2;
    Samples live = Play(PlatSynthPrerender::Off, frames, -1);
    int64_t liveUntil = 0;
    // Ready during the second pass, where the live player's clock has moved
    // off the rendering's: the move waits for the next loop boundary.
    Samples switched = Play(PlatSynthPrerender::OnRequest, frames, pcm_.passFrames * 3 / 2, &liveUntil);
    // Live until the first loop boundary after the rendering was ready, then never again.
    EXPECT_GE(liveUntil, 2 * pcm_.passFrames - DEVICE_FRAMES);
    EXPECT_LE(liveUntil, 2 * pcm_.passFrames + DEVICE_FRAMES);
    ExpectAlike(live, switched, pcm_.passFrames, "switched at the loop");
    // No click: no step between samples around the switch that the music itself does not make.
    int64_t around = RATE / 100;
    EXPECT_LE(LargestStep(switched, liveUntil - around, liveUntil + around),
              LargestStep(live, 0, static_cast<int64_t>(live.size() / 2)));
}

// The largest difference between two renderings over frames [from, to), in steps of 16 bits.
int32_t LargestDifference(const Samples& a, const Samples& b, int64_t from, int64_t to)
{
    int32_t largest = 0;
    for (int64_t i = std::max<int64_t>(from, 0) * 2; i < to * 2; ++i)
        largest = std::max(largest, std::abs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]));
    return largest;
}

// Energy of the second difference (what a click is made of: a step or a kink
// between neighbouring samples) in each 1 ms window of frames [from, to).
std::vector<double> KinkEnergy(const Samples& s, int64_t from, int64_t to)
{
    constexpr int64_t WINDOW = RATE / 1000;
    std::vector<double> energy;
    for (int64_t at = std::max<int64_t>(from, 2); at + WINDOW <= to; at += WINDOW) {
        double sum = 0;
        for (int64_t i = at * 2; i < (at + WINDOW) * 2; ++i) {
            double kink = static_cast<double>(s[static_cast<size_t>(i)]) - 2.0 * s[static_cast<size_t>(i - 2)] +
                          s[static_cast<size_t>(i - 4)];
            sum += kink * kink;
        }
        energy.push_back(sum);
    }
    return energy;
}

// No click in frames [from, to) of `played`: in every 1 ms window its second
// difference carries at most twice the energy that the song has there played
// either way, live or from the rendering. A hard cut between the two makes a
// step of their whole difference, thousands of times the music's own kinks.
void ExpectNoClick(const Samples& played, const Samples& live, const Samples& rendered, int64_t from, int64_t to)
{
    std::vector<double> p = KinkEnergy(played, from, to), l = KinkEnergy(live, from, to),
                        r = KinkEnergy(rendered, from, to);
    ASSERT_FALSE(p.empty());
    for (size_t w = 0; w < p.size(); ++w) {
        // The floor: a kink of 8 steps in every sample of the window, the music's quietest.
        double allowed = 2.0 * std::max({l[w], r[w], 64.0 * 2 * (RATE / 1000)});
        EXPECT_LE(p[w], allowed) << "1 ms window from frame " << from + static_cast<int64_t>(w) * (RATE / 1000);
    }
}

// Where the song moves onto its rendering within the first pass, as a share of the pass, and the
// mixer's buffer size (441: the move falls inside a buffer, between two of the synthesizer's blocks).
struct Move {
    int64_t perMille;
    int deviceFrames;
};
constexpr Move FIRST_PASS_MOVES[] = {{50, DEVICE_FRAMES}, {300, 441}, {550, DEVICE_FRAMES}, {930, 1024}};

// A synthesizer that played nothing before the song renders its first pass
// exactly as the rendering holds it: the same events on the same blocks, from silence.
TEST_P(MusicRender, OnAFreshSynthesizerTheLiveFirstPassIsTheRenderingSampleForSample)
{
    Samples live = Play(PlatSynthPrerender::Off, pcm_.passFrames, -1);
    EXPECT_LE(LargestDifference(live, pcm_.firstPass, 0, pcm_.passFrames), 2);
}

TEST_P(MusicRender, ALiveSongMovesOntoItsRenderingWithinItsFirstPassWithoutAClick)
{
    int64_t frames = pcm_.passFrames + RATE / 4;
    Samples live = Play(PlatSynthPrerender::Off, frames, -1);
    Samples rendered = Play(PlatSynthPrerender::OnRequest, frames, 0);
    for (const Move& move : FIRST_PASS_MOVES) {
        int64_t readyAt = pcm_.passFrames * move.perMille / 1000 + 7;
        SCOPED_TRACE(::testing::Message() << "ready at frame " << readyAt << ", buffers of " << move.deviceFrames);
        Run run;
        run.mode = PlatSynthPrerender::OnRequest;
        run.frames = frames;
        run.readyAt = readyAt;
        run.deviceFrames = move.deviceFrames;
        Played played = PlayWith(run);
        // Off the synthesizer within a few milliseconds of being ready, then it never renders again.
        int64_t movedAt = played.liveFrames;
        EXPECT_GE(movedAt, readyAt);
        EXPECT_LE(movedAt, readyAt + move.deviceFrames + RATE / 50);
        EXPECT_LT(played.liveUntil, frames);
        EXPECT_EQ(played.liveBlocksAfter, 0);
        // The live song's first pass, sample for sample, through the move; from the
        // move on exactly what the rendering plays from its top, the next pass too.
        EXPECT_LE(LargestDifference(played.out, live, 0, pcm_.passFrames), 2);
        EXPECT_EQ(LargestDifference(played.out, rendered, movedAt, frames), 0);
        size_t from = static_cast<size_t>(movedAt * 2), to = static_cast<size_t>(pcm_.passFrames * 2);
        EXPECT_NEAR(Db(Rms(played.out, from, to)), Db(Rms(live, from, to)), 0.1);
        ExpectNoClick(played.out, live, rendered, readyAt - RATE / 100, movedAt + RATE / 100);
    }
}

// After another song and at another volume, FluidSynth's chorus and reverb
// modulation and its reused voices leave the live song a little off the
// rendering made from silence; the move is then a crossfade between the two.
TEST_P(MusicRender, AfterAnotherSongTheMoveWithinTheFirstPassIsWithoutAClick)
{
    std::string otherName = std::string(GetParam().file) == "BGM/exciting.mid" ? "BGM/patinko.mid"
                                                                                 : "BGM/exciting.mid";
    std::vector<uint8_t> other = ReadBytes(std::string(VOLTARINK_SOUND_DIR) + "/" + otherName);
    Run run;
    run.frames = pcm_.passFrames;
    run.before = &other;
    run.gain = 0.5f;
    run.deviceFrames = 441;
    Samples live = PlayWith(run).out;
    run.mode = PlatSynthPrerender::OnRequest;
    run.readyAt = 0;
    Samples rendered = PlayWith(run).out;
    // The block edge where the two differ most: a hard cut there would click the loudest.
    int64_t worst = 0;
    int32_t worstGap = -1;
    for (int64_t f = RATE / 10 / 64 * 64; f + RATE / 10 < run.frames; f += 64) {
        size_t i = static_cast<size_t>(f * 2);
        int32_t gap = std::abs(live[i] - rendered[i]) + std::abs(live[i + 1] - rendered[i + 1]);
        if (gap > worstGap) {
            worstGap = gap;
            worst = f;
        }
    }
    EXPECT_GT(worstGap, 1000) << "the live song should differ from the rendering for this case to mean anything";
    std::vector<std::pair<int64_t, int>> moves;  // ready at, mixer buffer size
    for (int64_t perMille : {50, 400, 900})
        moves.emplace_back(run.frames * perMille / 1000 + 3, 441);
    moves.emplace_back(worst, 64);
    for (auto [readyAt, deviceFrames] : moves) {
        run.readyAt = readyAt;
        run.deviceFrames = deviceFrames;
        SCOPED_TRACE(::testing::Message() << "ready at frame " << run.readyAt << ", buffers of " << deviceFrames);
        Played played = PlayWith(run);
        int64_t movedAt = played.liveFrames;
        EXPECT_GE(movedAt, run.readyAt);
        EXPECT_LE(movedAt, run.readyAt + run.deviceFrames + RATE / 50);
        EXPECT_EQ(played.liveBlocksAfter, 0);
        EXPECT_EQ(LargestDifference(played.out, live, 0, run.readyAt), 0);
        EXPECT_EQ(LargestDifference(played.out, rendered, movedAt, run.frames), 0);
        // The level across the move lies between the live song's and the
        // rendering's there (no dip, no bump); over the rest of the pass it is the live song's.
        size_t from = static_cast<size_t>(std::max<int64_t>(run.readyAt - RATE / 50, 0) * 2),
               to = static_cast<size_t>((movedAt + RATE / 50) * 2);
        double levels[] = {Db(Rms(live, from, to)), Db(Rms(rendered, from, to))};
        double level = Db(Rms(played.out, from, to));
        EXPECT_GE(level, std::min(levels[0], levels[1]) - 0.5) << "live " << levels[0] << " dB, rendered " << levels[1];
        EXPECT_LE(level, std::max(levels[0], levels[1]) + 0.5) << "live " << levels[0] << " dB, rendered " << levels[1];
        to = static_cast<size_t>(run.frames * 2);
        EXPECT_NEAR(Db(Rms(played.out, from, to)), Db(Rms(live, from, to)), 1.0);
        ExpectNoClick(played.out, live, rendered, run.readyAt - RATE / 100, movedAt + RATE / 100);
    }
}

INSTANTIATE_TEST_SUITE_P(GameSongs, MusicRender,
                         ::testing::Values(Song{"BGM/patinko.mid"}, Song{"BGM/exciting.mid"},
                                           Song{"BGM/mario4_goal.mid"}),
                         [](const auto& info) {
                             std::string name = info.param.file + 4;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
