// Audio performance over SDL_mixer and FluidSynth: a performance that owns the
// output device, a loader that reads MIDI and WAV files into segments, audio
// paths with a volume, and primary/secondary playback.
//
// One primary slot plays at a time (a MIDI segment on its own synthesizer, or a
// WAV segment on a reserved mixer channel); each new primary replaces it.
// Secondary WAV segments mix over it on free channels, any number of instances.
// All calls come from one thread; mixing runs on SDL's audio thread.
#pragma once

#include <cstdint>

struct PlatAudioPerformance;
struct PlatAudioLoader;
struct PlatAudioSegment;
struct PlatAudioPath;

// Results in the HRESULT style: negative means failure.
constexpr int32_t PLAT_AUDIO_OK = 0;
constexpr int32_t PLAT_AUDIO_FAIL = static_cast<int32_t>(0x80004005);
constexpr int32_t PLAT_AUDIO_NOT_IMPLEMENTED = static_cast<int32_t>(0x80004001);
constexpr int32_t PLAT_AUDIO_POINTER = static_cast<int32_t>(0x80004003);      // a null object
constexpr int32_t PLAT_AUDIO_INVALID_ARG = static_cast<int32_t>(0x80070057);
constexpr int32_t PLAT_AUDIO_OUT_OF_MEMORY = static_cast<int32_t>(0x8007000E);
constexpr int32_t PLAT_AUDIO_FILE_NOT_FOUND = static_cast<int32_t>(0x80070002);
constexpr int32_t PLAT_AUDIO_PATH_NOT_FOUND = static_cast<int32_t>(0x80070003);
constexpr int32_t PLAT_AUDIO_BAD_FORMAT = static_cast<int32_t>(0x8007000D);   // unreadable content
constexpr int32_t PLAT_AUDIO_NO_SOUND_FONT = static_cast<int32_t>(0x80070490); // MIDI without instruments
constexpr int32_t PLAT_AUDIO_NOT_READY = static_cast<int32_t>(0x80070015);     // segment not downloaded
constexpr int32_t PLAT_AUDIO_NO_VOICE = static_cast<int32_t>(0x8007001F);      // every channel busy
constexpr int32_t PLAT_AUDIO_NOT_STARTED = static_cast<int32_t>(0x800401F0);   // PlatAudioStartup not called

constexpr uint32_t PLAT_AUDIO_REPEAT_INFINITE = 0xFFFFFFFF;
constexpr int32_t PLAT_AUDIO_VOLUME_MIN = -9600;  // hundredths of a decibel; 0 is full

// Start and end of the layer on the calling thread; nested pairs are counted.
// Performances and loaders are created only while the layer is started.
int32_t PlatAudioStartup();
void PlatAudioShutdown();

// The performance. Open starts the output device (with a default path) and
// mixes `voices` channels; Close stops everything, unloads every downloaded
// segment and closes the device. Release closes it first when still open.
int32_t PlatAudioCreatePerformance(PlatAudioPerformance** performance);
int32_t PlatAudioOpen(PlatAudioPerformance* performance, int32_t voices);
void PlatAudioClose(PlatAudioPerformance* performance);
void PlatAudioReleasePerformance(PlatAudioPerformance** performance);

// The loader. Relative file names resolve against the search directory; a
// load reads and checks the whole file, so a damaged file fails here.
int32_t PlatAudioCreateLoader(PlatAudioLoader** loader);
int32_t PlatAudioSetSearchDirectory(PlatAudioLoader* loader, const char* directory);
int32_t PlatAudioLoadSegment(PlatAudioLoader* loader, const char* fileName, PlatAudioSegment** segment);
void PlatAudioReleaseLoader(PlatAudioLoader** loader);

// Makes a loaded segment playable on an open performance: converts WAV data to
// the device format, readies a synthesizer with the sound font for MIDI.
int32_t PlatAudioDownload(PlatAudioSegment* segment, PlatAudioPerformance* performance);
// Loop points in the segment's own time; only (0, 0), the whole segment, is offered.
int32_t PlatAudioSetLoopPoints(PlatAudioSegment* segment, int64_t start, int64_t end);
// How many times the loop plays again after the first pass; PLAT_AUDIO_REPEAT_INFINITE: without end.
int32_t PlatAudioSetRepeats(PlatAudioSegment* segment, uint32_t repeats);
void PlatAudioReleaseSegment(PlatAudioSegment** segment);

// Audio paths: a volume that the sounds played on them take.
int32_t PlatAudioCreatePath(PlatAudioPerformance* performance, PlatAudioPath** path);
int32_t PlatAudioSetPathVolume(PlatAudioPath* path, int32_t volume);
void PlatAudioReleasePath(PlatAudioPath** path);

// Starts a segment at once on `path` (null: the performance's default path).
int32_t PlatAudioPlay(PlatAudioPerformance* performance, PlatAudioSegment* segment, bool secondary,
                      PlatAudioPath* path);
// Stops every playing instance of the segment at once.
int32_t PlatAudioStop(PlatAudioPerformance* performance, PlatAudioSegment* segment);
void PlatAudioStopAll(PlatAudioPerformance* performance);

// Observation, for tests and benchmarks.
int32_t PlatAudioInstanceCount(const PlatAudioPerformance* performance, const PlatAudioSegment* segment);
bool PlatAudioIsPrimary(const PlatAudioPerformance* performance, const PlatAudioSegment* segment);
bool PlatAudioIsDownloaded(const PlatAudioSegment* segment);
bool PlatAudioIsMidi(const PlatAudioSegment* segment);
uint32_t PlatAudioRepeats(const PlatAudioSegment* segment);
// The loudest sample (0 to 32767) of the mixed output since the last reset.
// The peak is taken only while the output is observed: from a reset (or
// PlatAudioObserveOutput(true)) until PlatAudioObserveOutput(false) or the
// device closes; unobserved, the audio thread does not look at the samples.
void PlatAudioObserveOutput(bool observe);
void PlatAudioResetOutputPeak();
int32_t PlatAudioOutputPeak();
// The device's rate and buffer length in frames, 0 when not open.
int32_t PlatAudioOutputRate(const PlatAudioPerformance* performance);
int32_t PlatAudioBufferFrames(const PlatAudioPerformance* performance);
// Songs are rendered once into PCM on a worker thread and played from it when
// ready; off, every song plays live on the synthesizer. Read when a
// performance makes its synthesizer (at its first MIDI download).
void PlatAudioSetMusicPrerender(bool prerender);
// Waits until every MIDI segment downloaded so far is rendered (or refused).
bool PlatAudioWaitMusicPrerendered(const PlatAudioPerformance* performance, int32_t milliseconds);
// The synthesizer renders the playing song live now.
bool PlatAudioMusicRendersLive(const PlatAudioPerformance* performance);
int64_t PlatAudioMusicPcmBytes(const PlatAudioPerformance* performance);
// Blocks of 64 frames the synthesizer has rendered live so far.
int64_t PlatAudioMusicLiveBlocks(const PlatAudioPerformance* performance);
