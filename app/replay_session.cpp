#include "app/replay_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "game/frame_input.h"
#include "game/netplay_rules.h"
#include "game/replay_caption.h"
#include "game/snapshot.h"
#include "input/input.h"
#include "platform/video/window.h"
#include "replay/replay.h"
#include "system/file_io.h"
#include "system/printable.h"

#ifndef VOLTARINK_VERSION
#error "VOLTARINK_VERSION comes from the project's version in CMake"
#endif

namespace {

constexpr int EXIT_REPLAY_MISMATCH = 1;

// Recording
int g_recordFile = -1;
std::optional<ReplayWriter> g_writer;
bool g_writeFailed = false;

// Replay
std::vector<uint8_t> g_replayBytes;
ReplayReader g_reader;
bool g_replayStarted = false;
std::optional<int> g_replayExit;

// A path as the player typed it, but safe on a terminal.
std::string Shown(const std::string& path)
{
    return Printable(path, PATH_MAX);
}

std::string SystemError(const char* what, const std::string& path)
{
    return std::string(what) + " " + Shown(path) + ": " + std::strerror(errno);
}

// Said once: a recording that has failed writes nothing more.
void WriteFailed()
{
    std::fprintf(stderr, "voltarink: the recording cannot be written: %s\n", std::strerror(errno));
    g_writeFailed = true;
}

void WriteOut()
{
    std::vector<uint8_t> bytes = g_writer->TakeBytes();
    if (!g_writeFailed && !WriteAll(g_recordFile, bytes.data(), bytes.size()))
        WriteFailed();
}

void RecordFrame()
{
    if (!g_writer) {
        // Taken here, after the start-up toolkit has seeded the generator.
        ReplayHeader header = {};
        std::snprintf(header.gameVersion, sizeof header.gameVersion, "%s", VOLTARINK_VERSION);
        header.startChecksum = GameStateChecksum();
        if (TakeRandomState()) {
            header.flags = REPLAY_HAS_RANDOM;
            SaveRandomState(&header.random);
        } else {
            std::fprintf(stderr, "voltarink: this C library's generator cannot be saved; "
                                 "a VS CPU match will not replay\n");
        }
        g_writer.emplace(header);
    }
    // The stream's own rule for the previous record, so the replay steps
    // exactly what was stepped here.
    FrameInput input = ReadFrameInput(false);
    g_writer->AddFrame(input);
    StepGame(input);
    if (g_writer->Frames() % REPLAY_CHECKSUM_FRAMES == 0) {
        g_writer->AddChecksum(GameStateChecksum());
        // What deflate has finished: it gives out whole blocks, minutes of
        // play apart, and holds no more than its own state until then.
        WriteOut();
    }
}

// Whether a key or button of the device array went down in this frame.
bool FreshPress(const uint8_t* now, const uint8_t* before, size_t count)
{
    for (size_t n = 0; n < count; ++n)
        if (IsDown(now[n]) && !IsDown(before[n]))
            return true;
    return false;
}

// Any key, mouse button or pad button, not only the game's own.
bool AnyFreshPress()
{
    bool pressed = FreshPress(g_keyState, g_keyStatePrev, sizeof g_keyState) ||
                   FreshPress(g_mouseState.rgbButtons, g_mouseStatePrev.rgbButtons, sizeof g_mouseState.rgbButtons);
    for (int pad = 0; pad < PAD_SLOTS; ++pad)
        pressed = pressed || FreshPress(g_padState[pad].rgbButtons, g_padStatePrev[pad].rgbButtons,
                                        sizeof g_padState[pad].rgbButtons);
    return pressed;
}

// The frame driver once the records have ended: the game steps no more, so
// the last frame stays with its ending until the player presses something
// (or closes the window, which ends with the replay's code all the same).
void HoldEnding()
{
    if (AnyFreshPress())
        PlatPostQuitMessage(*g_replayExit);
}

// `ending` is the line the last frame shows; tests that need the process to
// end by itself ask for today's immediate end.
void EndReplay(int exitCode, const std::string& ending)
{
    g_replayExit = exitCode;
    const char* exitAtEnd = std::getenv("VOLTARINK_REPLAY_EXIT_AT_END");
    if (exitAtEnd != nullptr && *exitAtEnd != '\0') {
        SetFrameDriver(nullptr);
        PlatPostQuitMessage(exitCode);
        return;
    }
    SetReplayEnding((ending + "\nPress any key to close.").c_str());
    SetFrameDriver(HoldEnding);
}

void Mismatch(uint32_t recorded)
{
    std::fprintf(stderr, "voltarink: replay differs after frame %u: checksum %08x, recorded %08x\n",
                 g_reader.Frames(), GameStateChecksum(), recorded);
    EndReplay(EXIT_REPLAY_MISMATCH,
              "Replay ended: checksums differ after frame " + std::to_string(g_reader.Frames()) + ".");
}

void ReplayFrame()
{
    if (!g_replayStarted) {
        g_replayStarted = true;
        const ReplayHeader& header = g_reader.Header();
        if (header.flags & REPLAY_HAS_RANDOM) {
            if (!TakeRandomState()) {
                std::fprintf(stderr, "voltarink: this C library's generator cannot be set; "
                                     "the replay cannot run\n");
                EndReplay(EXIT_REPLAY_MISMATCH, "Replay cannot run: the generator cannot be set.");
                return;
            }
            LoadRandomState(header.random);
        }
        if (header.flags & REPLAY_NET_SESSION)
            StartSessionState();
        if (GameStateChecksum() != header.startChecksum) {
            Mismatch(header.startChecksum);
            return;
        }
    }
    FrameInput input;
    uint32_t checksum = 0;
    for (;;) {
        switch (g_reader.Next(&input, &checksum)) {
        case ReplayReader::Event::Frame:
            if (g_reader.Header().flags & REPLAY_NET_SESSION)
                StepSessionFrame(input);
            else
                StepGame(input);
            return;
        case ReplayReader::Event::Checksum:
            if (checksum != GameStateChecksum()) {
                Mismatch(checksum);
                return;
            }
            break;
        case ReplayReader::Event::End:
            if (checksum != GameStateChecksum()) {
                Mismatch(checksum);
                return;
            }
            std::fprintf(stderr, "voltarink: replay of %u frames ended; every checksum agreed (%08x)\n",
                         g_reader.Frames(), checksum);
            EndReplay(0, "Replay ended: every checksum agrees.");
            return;
        case ReplayReader::Event::Bad:
            // Checked whole at the start, so only a broken reader gets here.
            std::fprintf(stderr, "voltarink: %s\n", g_reader.Error().c_str());
            EndReplay(EXIT_REPLAY_MISMATCH,
                      "Replay cut short after frame " + std::to_string(g_reader.Frames()) + ".");
            return;
        }
    }
}

}  // namespace

bool StartRecording(const std::string& path, std::string* error)
{
    // Only a new file: a recording never takes the place of anything, and
    // O_EXCL also refuses a link (even one that leads nowhere), a folder and
    // a special file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        *error = Shown(path) + " already exists: choose another name for the recording";
        return false;
    }
    if (fd < 0) {
        *error = SystemError("cannot create", path);
        return false;
    }
    g_recordFile = fd;
    SetFrameDriver(RecordFrame);
    return true;
}

bool StartReplay(const std::string& path, std::string* error)
{
    // One byte more than the largest replay tells a longer file apart.
    switch (ReadRegularFile(path.c_str(), REPLAY_MAX_BYTES + 1, &g_replayBytes)) {
    case FileRead::Ok:
        break;
    case FileRead::CannotOpen:
        *error = SystemError("cannot open", path);
        return false;
    case FileRead::NotRegular:
        *error = Shown(path) + " is not a regular file";
        return false;
    case FileRead::ReadFailed:
        *error = SystemError("cannot read", path);
        return false;
    }
    uint32_t frames = 0;
    if (!ReplayReader::Check(g_replayBytes, &frames, error)) {
        *error = Shown(path) + ": " + *error;
        return false;
    }
    if (!g_reader.Open(g_replayBytes, error))
        return false;
    if (std::strcmp(g_reader.Header().gameVersion, VOLTARINK_VERSION) != 0) {
        *error = Shown(path) + ": recorded by voltarink " + g_reader.Header().gameVersion + ", this is " +
                 VOLTARINK_VERSION;
        return false;
    }
    SetFrameDriver(ReplayFrame);
    ShowReplayLabel(true);
    return true;
}

int FinishReplaySession(int exitCode)
{
    if (g_writer) {
        g_writer->End(GameStateChecksum());
        WriteOut();
    }
    if (g_recordFile >= 0) {
        if (close(g_recordFile) != 0 && !g_writeFailed)
            WriteFailed();
        g_recordFile = -1;
    }
    SetFrameDriver(nullptr);
    if (g_replayExit)
        return *g_replayExit;
    return exitCode;
}
