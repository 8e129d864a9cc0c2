// What the music costs the process: the sound subsystem alone, on the real
// mixer with SDL's dummy driver (which mixes in real time), with the title
// music, the match music and no music, each for a span of seconds; once with
// every song synthesized live and once played from its rendering (there also
// how long the title, started live as at the game's start, stays on the
// synthesizer before it moves onto its rendering). Then each
// song rendered offline, as processor time per second of music.
//
//   music_bench [seconds per state, default 10] [folder to write the renderings as WAV]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_internal.h"
#include "platform/audio/audio_synth.h"
#include "platform/video/message_box.h"
#include "sound/sound_state.h"

namespace {

double Seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Quiet(const char*, const char*, uint32_t) {}

// Processor time of the whole process over `seconds` of wall time, in per cent of a core.
double ShareOver(double seconds)
{
    double wall = Seconds(CLOCK_MONOTONIC);
    double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 100.0 * (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / (Seconds(CLOCK_MONOTONIC) - wall);
}

void MeasurePlayback(bool prerender, double seconds)
{
    PlatAudioSetMusicPrerender(prerender);
    double start = Seconds(CLOCK_MONOTONIC);
    double startCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    if (InitSound(nullptr) != 0) {
        std::printf("InitSound failed\n");
        std::exit(1);
    }
    double initMs = 1000.0 * (Seconds(CLOCK_MONOTONIC) - start);
    const char* how = prerender ? "from the rendering" : "live synthesis";
    if (prerender) {
        // The title plays live while the worker renders, as at the game's start.
        PlaySegment(SEG_BGM_TITLE, 1);
        bool ready = PlatAudioWaitMusicPrerendered(g_performance, 30000);
        double readyS = Seconds(CLOCK_MONOTONIC) - start;
        std::printf("%-20s songs rendered %s after %.2f s, %.2f s of processor since InitSound, %.1f MB of PCM\n",
                    how, ready ? "" : "(NOT ALL)", readyS, Seconds(CLOCK_PROCESS_CPUTIME_ID) - startCpu,
                    static_cast<double>(PlatAudioMusicPcmBytes(g_performance)) / (1 << 20));
        // How long the title, started live, stays on the synthesizer (at most a minute is watched).
        double leftS = -1;
        while (Seconds(CLOCK_MONOTONIC) - start < 60) {
            if (!PlatAudioMusicRendersLive(g_performance)) {
                leftS = Seconds(CLOCK_MONOTONIC) - start;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf("%-20s the title left the synthesizer %.2f s after InitSound (-1: not within a minute), "
                    "%lld live blocks\n",
                    how, leftS, static_cast<long long>(PlatAudioMusicLiveBlocks(g_performance)));
        StopSegment(SEG_BGM_TITLE);
    }
    std::printf("%-20s InitSound %.1f ms\n", how, initMs);
    double silent = ShareOver(seconds);
    PlaySegment(SEG_BGM_TITLE, 1);
    double title = ShareOver(seconds);
    bool titleLive = PlatAudioMusicRendersLive(g_performance);
    PlaySegment(SEG_BGM_MATCH, 1);
    double match = ShareOver(seconds);
    bool matchLive = PlatAudioMusicRendersLive(g_performance);
    StopSegment(SEG_BGM_MATCH);
    double silenced = ShareOver(seconds);
    std::printf("%-20s no music %.3f %%, title %.3f %% (%s), match %.3f %% (%s), silenced again %.3f %% of a core\n",
                how, silent, title, titleLive ? "live" : "PCM", match, matchLive ? "live" : "PCM", silenced);
    double quiet = (silent + silenced) / 2;
    std::printf("%-20s music share: title %.3f %%, match %.3f %% of a core; peak RSS so far %.1f MB\n", how,
                title - quiet, match - quiet, PeakRssMb());
    ReleaseSound();
}

void WriteWave(const std::string& path, const std::vector<int16_t>& samples, int rate)
{
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate) * 4);
    put16(4);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Two passes of a song through the synthesizer's output, as the mixer pulls them.
std::vector<int16_t> TwoPasses(const std::vector<uint8_t>& file, const std::vector<std::string>& fonts, int rate,
                               int64_t passFrames, bool prerender)
{
    PlatSynth* synth = nullptr;
    PlatSynthCreate(rate, fonts, prerender ? PlatSynthPrerender::OnRequest : PlatSynthPrerender::Off, &synth);
    PlatSynthSong* song = PlatSynthAddSong(synth, file);
    if (prerender)
        PlatSynthPrerenderNow(synth, song);
    PlatSynthPlay(synth, song, PLAT_AUDIO_REPEAT_INFINITE, 1.0f);
    std::vector<int16_t> out(static_cast<size_t>(passFrames) * 4);
    for (size_t at = 0; at < out.size(); at += 1024)
        PlatSynthRender(synth, out.data() + at, static_cast<int>(std::min<size_t>(512, (out.size() - at) / 2)));
    PlatSynthRelease(&synth);
    return out;
}

void MeasureOffline(const std::string& wavFolder)
{
    constexpr int RATE = 48000;
    std::vector<std::string> fonts = PlatAudioSoundFonts();
    for (int32_t number : {SEG_BGM_TITLE, SEG_BGM_MATCH, SEG_BGM_WIN}) {
        std::string name = g_segmentTable[static_cast<size_t>(number)].fileName;
        std::ifstream in(std::string(VOLTARINK_SOUND_DIR) + "/" + name, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PlatSynthPcm pcm;
        double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
        bool ok = PlatSynthRenderSong(file, RATE, fonts, pcm);
        cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
        double music = static_cast<double>(pcm.passFrames) / RATE;
        double tail = static_cast<double>(pcm.tail.size() / 2) / RATE;
        std::printf("offline %-22s %s pass %.2f s, tail %.2f s, processor %.3f s (sound font load included): "
                    "%.2f %% of a core per second of music\n",
                    name.c_str(), ok ? "ok" : "FAILED", music, tail, cpu, 100.0 * cpu / (music + tail));
        if (ok && !wavFolder.empty()) {
            std::string base = wavFolder + "/" + std::filesystem::path(name).stem().string();
            WriteWave(base + "-live.wav", TwoPasses(file, fonts, RATE, pcm.passFrames, false), RATE);
            WriteWave(base + "-pcm.wav", TwoPasses(file, fonts, RATE, pcm.passFrames, true), RATE);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::string wavFolder = argc > 2 ? argv[2] : "";
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    PlatSetMessageBoxHook(Quiet);
    std::filesystem::current_path(VOLTARINK_SOUND_DIR);
    MeasurePlayback(false, seconds);
    MeasurePlayback(true, seconds);
    MeasureOffline(wavFolder);
    std::printf("peak RSS %.1f MB\n", PeakRssMb());
    return 0;
}
