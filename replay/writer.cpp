/*
 * Turns a replay into bytes: a fixed header written raw, then a stream of frame tokens packed by
 * deflate. AddFrame compares each frame with what prediction_ expects and writes only button
 * toggles, cursor offsets and counts of frames that matched. AddChecksum and End put checksums
 * into the same stream. Tokens gather in the Packer's input buffer and go to deflate whenever it
 * fills. End finishes the stream and drops the Packer, after which every adding call is ignored,
 * and TakeBytes hands over whatever output has built up so far.
 */
#include "replay/replay.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "replay/tokens.h"

using namespace replay;

namespace {

// zlib's best: the writer packs a few bytes a frame, so its time is nothing.
constexpr int PACK_LEVEL = 9;
// Tokens gather in an input buffer of the first size before deflate sees them, and deflate's
// output is collected in chunks of the second size.
constexpr size_t PACK_INPUT_BYTES = 1024;
constexpr size_t PACK_OUTPUT_BYTES = 1024;

}  // namespace

// Owns the deflate stream and the tokens not yet handed to it; copying is deleted because a copied
// z_stream would share deflate's internal state.
struct ReplayWriter::Packer {
    z_stream stream = {};
    uint8_t input[PACK_INPUT_BYTES];
    size_t inputBytes = 0;

    Packer()
    {
        // Any failed init is reported as bad_alloc, so constructing the writer throws.
        if (deflateInit(&stream, PACK_LEVEL) != Z_OK)
            throw std::bad_alloc();
    }
    ~Packer() { deflateEnd(&stream); }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;
};

ReplayWriter::ReplayWriter(const ReplayHeader& header) : packer_(std::make_unique<Packer>())
{
    // The header takes REPLAY_HEADER_BYTES uncompressed at the front of bytes_, and deflate's
    // output is appended after it: format version at 8, header size at 10, game version text from
    // 12, start checksum at 28, flags at 32, random state from 36.
    bytes_.resize(REPLAY_HEADER_BYTES);
    uint8_t* at = bytes_.data();
    std::memcpy(at, MAGIC, sizeof MAGIC);
    PutU16(at + 8, REPLAY_FORMAT_VERSION);
    PutU16(at + 10, static_cast<uint16_t>(REPLAY_HEADER_BYTES));
    std::memcpy(at + 12, header.gameVersion, REPLAY_VERSION_BYTES);
    // The last byte of the game version is forced to zero, so the field ends in a terminator even
    // when the caller's text fills it.
    at[12 + REPLAY_VERSION_BYTES - 1] = 0;
    PutU32(at + 28, header.startChecksum);
    PutU32(at + 32, header.flags);
    std::memcpy(at + 36, header.random.bytes, RANDOM_STATE_BYTES);
}

ReplayWriter::~ReplayWriter() = default;
ReplayWriter::ReplayWriter(ReplayWriter&&) noexcept = default;
ReplayWriter& ReplayWriter::operator=(ReplayWriter&&) noexcept = default;

void ReplayWriter::AddFrame(const FrameInput& frame)
{
    // Frames after End or past REPLAY_MAX_FRAMES are dropped silently and not counted.
    if (ended_ || frames_ >= REPLAY_MAX_FRAMES)
        return;
    // Button bits outside FI_ALL are cleared before comparing, so they never produce toggles.
    FrameInput input = {frame.buttons & FI_ALL, frame.cursorX, frame.cursorY};
    // One bit for each button that differs from the previous frame; each is written as a token
    // whose value is its bit number.
    uint32_t changed = input.buttons ^ prediction_.last.buttons;
    uint16_t x = 0;
    uint16_t y = 0;
    prediction_.Predict(input.buttons, &x, &y);
    int16_t dx = Offset(input.cursorX, x);
    int16_t dy = Offset(input.cursorY, y);
    if (changed != 0 || dx != 0 || dy != 0) {
        // Any pending run of matching frames is written first, so tokens stay in frame order.
        FlushRun();
        for (uint8_t bit = 0; bit <= TOKEN_TOGGLE_LAST; ++bit)
            if (changed & (1u << bit))
                Byte(bit);
        uint8_t step = 0;
        // With toggles but no cursor offset, this frame opens a run of one, so following matching
        // frames join its count instead of each needing a token.
        if (dx == 0 && dy == 0) {
            run_ = 1;
        } else if (StepToken(dx, dy, &step)) {
            Byte(step);
        } else {
            Byte(TOKENS.cursor);
            Varint(ZigZag(dx));
            Varint(ZigZag(dy));
        }
    } else {
        ++run_;
    }
    // The prediction advances from the masked input as it really was, so the next frame is
    // compared against what happened.
    prediction_.Advance(input);
    ++frames_;
}

void ReplayWriter::AddChecksum(uint32_t checksum)
{
    if (ended_)
        return;
    // The pending run is written first so the checksum lands between the right frames.
    FlushRun();
    Byte(TOKENS.checksum);
    Word(checksum);
}

void ReplayWriter::End(uint32_t checksum)
{
    if (ended_)
        return;
    // The end token carries the frame count and a final checksum; Z_FINISH then drains deflate
    // into bytes_, and once the Packer is freed only the ended_ checks keep Byte from using it.
    FlushRun();
    Byte(TOKENS.end);
    Varint(frames_);
    Word(checksum);
    Pack(Z_FINISH);
    packer_.reset();
    ended_ = true;
}

std::vector<uint8_t> ReplayWriter::TakeBytes()
{
    // Before End this returns the header and only what deflate has given out so far; bytes_ is
    // left empty, so later output is appended to an empty vector, not after the header.
    std::vector<uint8_t> taken;
    taken.swap(bytes_);
    return taken;
}

void ReplayWriter::FlushRun()
{
    if (run_ == 0)
        return;
    // Runs up to SHORT_RUN_MAX take one token each, a run of 3 being shortRun + 2; longer runs
    // take the run token and a varint count.
    if (run_ <= SHORT_RUN_MAX) {
        Byte(static_cast<uint8_t>(TOKENS.shortRun + run_ - 1));
    } else {
        Byte(TOKENS.run);
        Varint(run_);
    }
    run_ = 0;
}

void ReplayWriter::Byte(uint8_t byte)
{
    packer_->input[packer_->inputBytes++] = byte;
    if (packer_->inputBytes == sizeof packer_->input)
        Pack(Z_NO_FLUSH);
}

void ReplayWriter::Varint(uint32_t value)
{
    // Seven bits a byte, least significant first, with the top bit marking that more follow: 300
    // is written 0xAC 0x02.
    while (value >= 0x80) {
        Byte(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    Byte(static_cast<uint8_t>(value));
}

void ReplayWriter::Word(uint32_t value)
{
    // Four bytes, least significant first.
    for (int i = 0; i < 4; ++i)
        Byte(static_cast<uint8_t>(value >> (8 * i)));
}

// Hands the tokens made so far to deflate; what it gives out waits for
// TakeBytes. Without a forced flush deflate keeps a block until it is full,
// which keeps the stream smallest.
void ReplayWriter::Pack(int flush)
{
    // Deflate reads the whole input buffer; the loop runs again whenever a call filled all of out,
    // since more output may be waiting, and stops on the first call that leaves room.
    z_stream& stream = packer_->stream;
    stream.next_in = packer_->input;
    stream.avail_in = static_cast<uInt>(packer_->inputBytes);
    uint8_t out[PACK_OUTPUT_BYTES];
    do {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        // Only a misuse of the stream fails here, and there is none.
        deflate(&stream, flush);
        bytes_.insert(bytes_.end(), out, out + (sizeof out - stream.avail_out));
    } while (stream.avail_out == 0);
    // The input is emptied only after deflate has taken all of it.
    packer_->inputBytes = 0;
}
