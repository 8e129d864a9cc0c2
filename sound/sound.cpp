/*
 * Drives the platform audio layer for the game's numbered sounds. InitSound runs its steps in
 * order, each needing the one before: start the audio layer, create and open the performance,
 * create the loader and point it at the start folder, load every file of g_segmentTable into
 * g_segments, create the audio path, set looping for the music entries, and set the path volume.
 * The first failing step shows a warning box and returns its negative result. PlaySegment and
 * StopSegment ask g_soundCueGate first and then check the index before calling the platform layer.
 */
#include "sound/sound.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/video/message_box.h"
#include "sound/sound_state.h"

PlatAudioPerformance* g_performance = nullptr;
PlatAudioLoader* g_loader = nullptr;
std::array<PlatAudioSegment*, SEGMENT_COUNT> g_segments{};
PlatAudioPath* g_audioPath = nullptr;
int32_t g_musicVolume = 0;

// Indexed by the SEG_ numbers of sound.h, so the order here must match them; loops marks the
// entries SetLoops makes repeat forever.
const std::array<SegmentEntry, SEGMENT_COUNT> g_segmentTable = {{
    {"BGM/patinko.mid", true},       // SEG_BGM_TITLE
    {"BGM/exciting.mid", true},      // SEG_BGM_MATCH
    {"SE/Sound_Decide.wav", false},  // SEG_SE_DECIDE
    {"SE/shot0.wav", false},         // SEG_SE_SHOT
    {"SE/p.wav", false},             // SEG_SE_CURSOR
    {"SE/8.wav", false},             // SEG_SE_GOAL
    {"SE/se22.wav", false},          // SEG_SE_BOUNCE
    {"SE/αブレードSE.wav", false},   // SEG_SE_BLADE
    {"BGM/mario4_goal.mid", true},   // SEG_BGM_WIN
    {"SE/ex.wav", false},            // SEG_SE_SLOWDOWN
}};

namespace {

constexpr int32_t PERFORMANCE_CHANNELS = 64;
// Positive, so a caller testing with Failed does not count an out-of-range index as an error.
constexpr int32_t OUT_OF_RANGE = 1;

// Any negative value is a failure; zero and positive values pass.
bool Failed(int32_t result) { return result < 0; }

// Shows a warning box and passes the result through, so a failing step can return in one line.
int32_t Warn(PlatWindow* window, const char* message, int32_t result)
{
    PlatMessageBox(window, message, "警告", MB_OK);
    return result;
}

// The folder the process started in: the game changes folder later, but the
// sound files stay relative to this one.
std::string StartFolder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    // On error an empty string is returned and passed on as the search directory.
    return error ? std::string() : folder.string();
}

// The box keeps the designed words; standard error also names the file.
void SayWhichFile(const char* fileName, int32_t result)
{
    // The missing-file and missing-path results read the same; any result other than these and a
    // bad format reads as unreadable.
    const char* why = result == PLAT_AUDIO_FILE_NOT_FOUND || result == PLAT_AUDIO_PATH_NOT_FOUND ? "it is missing"
                      : result == PLAT_AUDIO_BAD_FORMAT                                           ? "it is damaged"
                                                                                                  : "it cannot be read";
    // The result prints as unsigned hex, so a negative code shows as its full 32-bit pattern.
    std::fprintf(stderr, "voltarink: the sound file %s cannot be loaded: %s (0x%08X)\n", fileName, why,
                 static_cast<unsigned>(result));
}

int32_t LoadSegments()
{
    // Stops at the first file that fails, leaving the segments loaded before it in g_segments;
    // each loaded segment is downloaded to the performance before the next is loaded.
    for (int32_t number = 0; number < SEGMENT_COUNT; ++number) {
        int32_t result = PlatAudioLoadSegment(g_loader, g_segmentTable[number].fileName, &g_segments[number]);
        if (Failed(result)) {
            SayWhichFile(g_segmentTable[number].fileName, result);
            return result;
        }
        PlatAudioDownload(g_segments[number], g_performance);
    }
    return 0;
}

int32_t SetLoops(PlatWindow* window)
{
    for (int32_t number = 0; number < SEGMENT_COUNT; ++number) {
        if (!g_segmentTable[number].loops)
            continue;
        // Only entries marked loops are touched; effects keep their defaults.
        int32_t result = PlatAudioSetLoopPoints(g_segments[number], 0, 0);
        if (Failed(result))
            return Warn(window, "ループポイントの設定に失敗しました。", result);
        result = PlatAudioSetRepeats(g_segments[number], PLAT_AUDIO_REPEAT_INFINITE);
        if (Failed(result))
            return Warn(window, "ループのリピート回数の設定に失敗しました。", result);
    }
    return 0;
}

bool InRange(int32_t index) { return index >= 0 && index < SEGMENT_COUNT; }

}  // namespace

int32_t InitSound(PlatWindow* window)
{
    int32_t result = PlatAudioStartup();
    if (Failed(result))
        return Warn(window, "COMの初期化に失敗しました。", result);
    result = PlatAudioCreatePerformance(&g_performance);
    if (Failed(result))
        return Warn(window, "パフォーマンスの作成に失敗しました。", result);
    result = PlatAudioOpen(g_performance, PERFORMANCE_CHANNELS);
    if (Failed(result))
        return Warn(window, "パフォーマンスの初期化に失敗しました。", result);
    result = PlatAudioCreateLoader(&g_loader);
    if (Failed(result))
        return Warn(window, "ローダの作成に失敗しました。", result);
    std::string searchPath = StartFolder();
    result = PlatAudioSetSearchDirectory(g_loader, searchPath.c_str());
    if (Failed(result))
        return Warn(window, "検索ディレクトリの設定に失敗しました。", result);
    result = LoadSegments();
    // LoadSegments has already written the file name to standard error; the box only says that
    // loading failed.
    if (Failed(result))
        return Warn(window, "セグメントのロードに失敗しました。", result);
    result = PlatAudioCreatePath(g_performance, &g_audioPath);
    if (Failed(result))
        return Warn(window, "オーディオパスの作成に失敗しました。", result);
    // SetLoops shows its own warning, so its result is returned as it is.
    result = SetLoops(window);
    if (Failed(result))
        return result;
    // Music starts at full volume.
    g_musicVolume = 0;
    PlatAudioSetPathVolume(g_audioPath, g_musicVolume);
    return 0;
}

void ReleaseSound()
{
    // The performance is stopped and closed only when it exists; the release calls after this are
    // made for every global in any case.
    if (g_performance) {
        PlatAudioStopAll(g_performance);
        PlatAudioClose(g_performance);
    }
    PlatAudioReleasePath(&g_audioPath);
    PlatAudioReleaseLoader(&g_loader);
    PlatAudioReleasePerformance(&g_performance);
    for (PlatAudioSegment*& segment : g_segments)
        PlatAudioReleaseSegment(&segment);
    PlatAudioShutdown();
}

int32_t PlaySegment(int32_t index, uint32_t flags)
{
    // The gate is asked before the range check, so it also sees out-of-range numbers; a refused
    // cue returns 0, the same as a success.
    if (g_soundCueGate && !g_soundCueGate(true, index, flags))
        return 0;
    if (!InRange(index))
        return OUT_OF_RANGE;
    // Only the DMUS_SEGF_SECONDARY bit of flags is passed on; any other bits matter only to the
    // gate.
    bool secondary = (flags & DMUS_SEGF_SECONDARY) != 0;
    return PlatAudioPlay(g_performance, g_segments[index], secondary, g_audioPath);
}

int32_t StopSegment(int32_t index)
{
    // A stop is gated like a play, with false for play and zero flags.
    if (g_soundCueGate && !g_soundCueGate(false, index, 0))
        return 0;
    if (!InRange(index))
        return OUT_OF_RANGE;
    return PlatAudioStop(g_performance, g_segments[index]);
}
