// The replay file: a header that says where a run started, then the run's
// input records as a stream of changes, with the state's checksum every
// REPLAY_CHECKSUM_FRAMES frames and at the end. docs/replay-format.md
// describes the bytes. Everything read here is untrusted: each read is
// bounded by the bytes given, and nothing is allocated by what they say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/frame_input.h"
#include "game/random_state.h"

constexpr uint16_t REPLAY_FORMAT_VERSION = 1;
constexpr size_t REPLAY_VERSION_BYTES = 16;
constexpr size_t REPLAY_HEADER_BYTES = 8 + 2 + 2 + REPLAY_VERSION_BYTES + 4 + 4 + RANDOM_STATE_BYTES;
constexpr uint32_t REPLAY_CHECKSUM_FRAMES = 60;
// The longest replay read: about 16 hours of lively play.
constexpr size_t REPLAY_MAX_BYTES = 1 << 20;
// The most frames one replay may hold (more than a year at 62.5 a second):
// keeps every count inside 32 bits.
constexpr uint32_t REPLAY_MAX_FRAMES = 0x7FFFFFFF;

constexpr uint32_t REPLAY_HAS_RANDOM = 1;
// A network session's frames: its start state and its step (netplay_rules.h).
constexpr uint32_t REPLAY_NET_SESSION = 2;

struct ReplayHeader {
    // The game's version, as --version gives it, at most 15 bytes.
    char gameVersion[REPLAY_VERSION_BYTES];
    // The state's checksum before the first frame.
    uint32_t startChecksum;
    uint32_t flags;
    RandomState random;
};

class ReplayWriter {
public:
    explicit ReplayWriter(const ReplayHeader& header);
    // One frame's record, in frame order.
    void AddFrame(const FrameInput& input);
    // The state's checksum after the frames added so far.
    void AddChecksum(uint32_t checksum);
    // The last token: the number of frames and the final checksum.
    void End(uint32_t checksum);
    uint32_t Frames() const { return frames_; }
    // Bytes made since the last TakeBytes, to be written out.
    std::vector<uint8_t> TakeBytes();

private:
    void FlushRun();
    void Byte(uint8_t byte);
    void Varint(uint32_t value);
    void Word(uint32_t value);

    std::vector<uint8_t> bytes_;
    FrameInput last_ = {};
    uint32_t run_ = 0;
    uint32_t frames_ = 0;
};

class ReplayReader {
public:
    enum class Event { Frame, Checksum, End, Bad };

    // Reads the header; false with a reason when the bytes are no replay of
    // this format. The bytes must outlive the reader.
    bool Open(std::span<const uint8_t> bytes, std::string* error);
    const ReplayHeader& Header() const { return header_; }

    // The next event: a frame to step with *input; the checksum (*checksum)
    // of the state after Frames() frames; the end, whose checksum is that of
    // the state after the last frame; or a malformed stream (Error() says
    // where). After End or Bad it keeps answering the same.
    Event Next(FrameInput* input, uint32_t* checksum);
    uint32_t Frames() const { return frames_; }
    const std::string& Error() const { return error_; }

    // Runs through the whole stream without stepping anything: the frame
    // count, or false with the reason when it is malformed or cut short.
    static bool Check(std::span<const uint8_t> bytes, uint32_t* frames, std::string* error);

private:
    Event Fail(const char* what);
    bool ReadByte(uint8_t* byte);
    bool ReadVarint(uint32_t* value);
    bool ReadWord(uint32_t* value);

    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    ReplayHeader header_ = {};
    FrameInput current_ = {};
    uint32_t run_ = 0;
    uint32_t frames_ = 0;
    bool ended_ = false;
    uint32_t endChecksum_ = 0;
    std::string error_;
};
