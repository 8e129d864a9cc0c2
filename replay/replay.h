// The replay file: a header that says where a run started, then the run's
// input records as a stream of changes, with the state's checksum every
// REPLAY_CHECKSUM_FRAMES frames and at the end. From version 2 the cursor is
// coded as its difference from a prediction and the stream is deflated.
// docs/replay-format.md describes the bytes. Everything read here is
// untrusted: each read is bounded by the bytes given, the unpacked stream by
// REPLAY_MAX_STREAM_BYTES, and nothing is allocated by what they say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/frame_input.h"
#include "game/random_state.h"

// The version written; the reader also takes the first version.
constexpr uint16_t REPLAY_FORMAT_VERSION = 2;
constexpr uint16_t REPLAY_FIRST_FORMAT_VERSION = 1;
constexpr size_t REPLAY_VERSION_BYTES = 16;
constexpr size_t REPLAY_HEADER_BYTES = 8 + 2 + 2 + REPLAY_VERSION_BYTES + 4 + 4 + RANDOM_STATE_BYTES;
constexpr uint32_t REPLAY_CHECKSUM_FRAMES = 60;
// The longest replay read: about 16 hours of lively play.
constexpr size_t REPLAY_MAX_BYTES = 1 << 20;
// The longest stream a replay may unpack to: well above what a file of
// REPLAY_MAX_BYTES holds of play, far below what a deflate bomb would make.
constexpr size_t REPLAY_MAX_STREAM_BYTES = 16 << 20;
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

// The cursor a version 2 stream expects in a frame: 0, 0 while the left
// button is up (the record's own rule), otherwise where the last move would
// take it, the move counting only while the button stayed down.
struct ReplayCursorPrediction {
    FrameInput last = {};
    uint16_t moveX = 0;
    uint16_t moveY = 0;

    void Predict(uint32_t buttons, uint16_t* x, uint16_t* y) const;
    // The frame's record becomes the last one.
    void Advance(const FrameInput& input);
};

// Writes a version 2 replay as the frames come: the memory it holds is the
// deflater's own and what was made since the last TakeBytes.
class ReplayWriter {
public:
    explicit ReplayWriter(const ReplayHeader& header);
    ~ReplayWriter();
    ReplayWriter(ReplayWriter&&) noexcept;
    ReplayWriter& operator=(ReplayWriter&&) noexcept;
    // One frame's record, in frame order.
    void AddFrame(const FrameInput& input);
    // The state's checksum after the frames added so far.
    void AddChecksum(uint32_t checksum);
    // The last token: the number of frames and the final checksum. Nothing
    // is added after it.
    void End(uint32_t checksum);
    uint32_t Frames() const { return frames_; }
    // Bytes made since the last TakeBytes, to be written out.
    std::vector<uint8_t> TakeBytes();

private:
    struct Packer;

    void FlushRun();
    void Byte(uint8_t byte);
    void Varint(uint32_t value);
    void Word(uint32_t value);
    void Pack(int flush);

    std::vector<uint8_t> bytes_;
    std::unique_ptr<Packer> packer_;
    ReplayCursorPrediction prediction_;
    uint32_t run_ = 0;
    uint32_t frames_ = 0;
    bool ended_ = false;
};

class ReplayReader {
public:
    enum class Event { Frame, Checksum, End, Bad };

    ReplayReader();
    ~ReplayReader();
    ReplayReader(ReplayReader&&) noexcept;
    ReplayReader& operator=(ReplayReader&&) noexcept;

    // Reads the header; false with a reason when the bytes are no replay of
    // a format read here. The bytes must outlive the reader.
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
    struct Unpacker;

    // Reads one token's worth, of either version; an event to give back, or
    // none to read on.
    std::optional<Event> Token(uint8_t token, uint32_t* checksum);
    Event ReadEnd(uint32_t* checksum);
    Event Fail(const char* what);
    bool ReadByte(uint8_t* byte);
    bool Unpack();
    bool ReadVarint(uint32_t* value);
    bool ReadWord(uint32_t* value);

    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    uint16_t version_ = 0;
    std::unique_ptr<Unpacker> unpacker_;
    ReplayHeader header_ = {};
    FrameInput current_ = {};
    ReplayCursorPrediction prediction_;
    // The cursor's difference from the prediction in the next frame.
    uint16_t offsetX_ = 0;
    uint16_t offsetY_ = 0;
    uint32_t run_ = 0;
    uint32_t frames_ = 0;
    bool ended_ = false;
    uint32_t endChecksum_ = 0;
    std::string error_;
};
