/*
 * Writes and reads the replay stream: a fixed 164-byte header, then tokens that flip single input
 * bits, move the cursor, mark runs of unchanged frames, carry checksums and end the stream.
 * ReplayWriter keeps the last record it wrote and a pending run count, and flushes the run before
 * writing any other token. ReplayReader keeps the current record and the frames left in the run,
 * and applies the same tokens in the same order. Fixed-width numbers are little-endian; counts and
 * cursor moves are varints.
 */
#include "game/replay.h"

#include <cstring>

namespace {

constexpr char MAGIC[8] = {'V', 'O', 'L', 'T', 'R', 'P', 'L', 'Y'};

// Tokens of the stream; see docs/replay-format.md.
constexpr uint8_t TOKEN_TOGGLE_LAST = FRAME_INPUT_BITS - 1;  // 0x00..: flip that bit
// A run of n frames is the single byte 0x20 + n - 1, so 1 gives 0x20 and 64 gives 0x5F; longer
// runs use TOKEN_RUN followed by a varint.
constexpr uint8_t TOKEN_SHORT_RUN = 0x20;                    // 0x20..0x5F: 1..64 frames
constexpr uint32_t SHORT_RUN_MAX = 64;
constexpr uint8_t TOKEN_RUN = 0x60;
constexpr uint8_t TOKEN_CURSOR = 0x61;
constexpr uint8_t TOKEN_CHECKSUM = 0x62;
constexpr uint8_t TOKEN_END = 0x63;

// Folds the sign into the low bit so that small moves stay small: 0, -1, 1 and -2 give 0, 1, 2 and
// 3, and -3 gives 5.
uint32_t ZigZag(int32_t value)
{
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}

// Reverses ZigZag: 5 gives 2 xor -1, which is -3.
int32_t UnZigZag(uint32_t value)
{
    return static_cast<int32_t>(value >> 1) ^ -static_cast<int32_t>(value & 1);
}

void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetU16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t GetU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

// The header is laid out at fixed offsets: the magic at 0, the format version at 8, the header
// size at 10, the game version at 12, the start checksum at 28, the flags at 32 and the random
// state at 36.
ReplayWriter::ReplayWriter(const ReplayHeader& header)
{
    bytes_.resize(REPLAY_HEADER_BYTES);
    uint8_t* at = bytes_.data();
    std::memcpy(at, MAGIC, sizeof MAGIC);
    PutU16(at + 8, REPLAY_FORMAT_VERSION);
    PutU16(at + 10, static_cast<uint16_t>(REPLAY_HEADER_BYTES));
    std::memcpy(at + 12, header.gameVersion, REPLAY_VERSION_BYTES);
    // The version field is always terminated, even when the source fills all 16 bytes, because
    // Open refuses a field that is not.
    at[12 + REPLAY_VERSION_BYTES - 1] = 0;
    PutU32(at + 28, header.startChecksum);
    PutU32(at + 32, header.flags);
    std::memcpy(at + 36, header.random.bytes, RANDOM_STATE_BYTES);
}

void ReplayWriter::AddFrame(const FrameInput& input)
{
    // Frames past the limit are dropped, so frames_ and every run stay within REPLAY_MAX_FRAMES.
    if (frames_ >= REPLAY_MAX_FRAMES)
        return;
    if (input != last_) {
        FlushRun();
        // Bits outside FI_ALL are never written, and last_ keeps them cleared, so the writer and
        // the reader track the same masked record.
        uint32_t changed = (input.buttons ^ last_.buttons) & FI_ALL;
        for (uint8_t bit = 0; bit <= TOKEN_TOGGLE_LAST; ++bit)
            if (changed & (1u << bit))
                Byte(bit);
        if (input.cursorX != last_.cursorX || input.cursorY != last_.cursorY) {
            Byte(TOKEN_CURSOR);
            // Deltas are taken in 32 bits; a 16-bit cursor moves at most 65535 either way, which
            // zigzags to at most 131070, within the reader's bound.
            Varint(ZigZag(int32_t{input.cursorX} - int32_t{last_.cursorX}));
            Varint(ZigZag(int32_t{input.cursorY} - int32_t{last_.cursorY}));
        }
        last_ = {input.buttons & FI_ALL, input.cursorX, input.cursorY};
    }
    // A frame joins the run after its changes are written, so the reader applies the changes and
    // then yields the frame. For example, frames A, A, A, B write A's toggles, then 0x22, then B's
    // toggles, and leave B's run pending.
    ++run_;
    ++frames_;
}

void ReplayWriter::AddChecksum(uint32_t checksum)
{
    // The run is flushed first so that the checksum lands after the frames it covers.
    FlushRun();
    Byte(TOKEN_CHECKSUM);
    Word(checksum);
}

void ReplayWriter::End(uint32_t checksum)
{
    FlushRun();
    Byte(TOKEN_END);
    Varint(frames_);
    Word(checksum);
}

std::vector<uint8_t> ReplayWriter::TakeBytes()
{
    std::vector<uint8_t> taken;
    // The swap leaves bytes_ empty, so the next call returns only bytes made after this one; the
    // header goes out with the first call.
    taken.swap(bytes_);
    return taken;
}

void ReplayWriter::FlushRun()
{
    if (run_ == 0)
        return;
    if (run_ <= SHORT_RUN_MAX) {
        Byte(static_cast<uint8_t>(TOKEN_SHORT_RUN + run_ - 1));
    } else {
        Byte(TOKEN_RUN);
        Varint(run_);
    }
    run_ = 0;
}

void ReplayWriter::Byte(uint8_t byte)
{
    bytes_.push_back(byte);
}

// Seven bits per byte, lowest first, with the high bit set while more bytes follow: 300 becomes
// 0xAC 0x02.
void ReplayWriter::Varint(uint32_t value)
{
    while (value >= 0x80) {
        Byte(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    Byte(static_cast<uint8_t>(value));
}

void ReplayWriter::Word(uint32_t value)
{
    uint8_t bytes[4];
    PutU32(bytes, value);
    bytes_.insert(bytes_.end(), bytes, bytes + 4);
}

bool ReplayReader::Open(std::span<const uint8_t> bytes, std::string* error)
{
    *this = ReplayReader();
    // The size is tested before the magic, so memcmp never reads past the given bytes.
    if (bytes.size() < REPLAY_HEADER_BYTES || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) {
        *error = "not a replay file";
        return false;
    }
    if (bytes.size() > REPLAY_MAX_BYTES) {
        *error = "too long for a replay";
        return false;
    }
    const uint8_t* at = bytes.data();
    uint16_t version = GetU16(at + 8);
    if (version != REPLAY_FORMAT_VERSION) {
        *error = "replay format version " + std::to_string(version) + " is not supported (this game reads " +
                 std::to_string(REPLAY_FORMAT_VERSION) + ")";
        return false;
    }
    if (GetU16(at + 10) != REPLAY_HEADER_BYTES) {
        *error = "replay header of the wrong size";
        return false;
    }
    std::memcpy(header_.gameVersion, at + 12, REPLAY_VERSION_BYTES);
    // A version that fills all 16 bytes has no terminator and is refused; the rest of the version
    // must be printable ASCII.
    size_t length = strnlen(header_.gameVersion, REPLAY_VERSION_BYTES);
    if (length == REPLAY_VERSION_BYTES) {
        *error = "replay header's game version is not terminated";
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(header_.gameVersion[i]);
        if (c < 0x20 || c > 0x7E) {
            *error = "replay header's game version is not plain text";
            return false;
        }
    }
    header_.startChecksum = GetU32(at + 28);
    header_.flags = GetU32(at + 32);
    if ((header_.flags & ~(REPLAY_HAS_RANDOM | REPLAY_NET_SESSION)) != 0) {
        *error = "replay header has unknown flags";
        return false;
    }
    std::memcpy(header_.random.bytes, at + 36, RANDOM_STATE_BYTES);
    bytes_ = bytes;
    at_ = REPLAY_HEADER_BYTES;
    return true;
}

ReplayReader::Event ReplayReader::Next(FrameInput* input, uint32_t* checksum)
{
    if (!error_.empty())
        return Event::Bad;
    if (ended_) {
        *checksum = endChecksum_;
        return Event::End;
    }
    // Each pass takes at least one byte, so the loop ends with the bytes.
    while (run_ == 0) {
        uint8_t token = 0;
        if (!ReadByte(&token))
            return Fail("cut short");
        if (token <= TOKEN_TOGGLE_LAST) {
            current_.buttons ^= 1u << token;
        } else if (token >= TOKEN_SHORT_RUN && token < TOKEN_SHORT_RUN + SHORT_RUN_MAX) {
            run_ = token - TOKEN_SHORT_RUN + 1u;
        } else if (token == TOKEN_RUN) {
            if (!ReadVarint(&run_))
                return Fail("cut short");
            // The writer never writes an empty run.
            if (run_ == 0)
                return Fail("empty run of frames");
        } else if (token == TOKEN_CURSOR) {
            uint32_t dx = 0;
            uint32_t dy = 0;
            if (!ReadVarint(&dx) || !ReadVarint(&dy))
                return Fail("cut short");
            // Cursor moves stay within 16 bits each way; wider is no record of ours.
            if (dx > 0x1FFFF || dy > 0x1FFFF)
                return Fail("cursor move out of range");
            current_.cursorX = static_cast<uint16_t>(current_.cursorX + UnZigZag(dx));
            current_.cursorY = static_cast<uint16_t>(current_.cursorY + UnZigZag(dy));
        } else if (token == TOKEN_CHECKSUM) {
            if (!ReadWord(checksum))
                return Fail("cut short");
            // A checksum returns with run_ still 0, so the next call goes on reading tokens
            // without using up a frame.
            return Event::Checksum;
        } else if (token == TOKEN_END) {
            uint32_t frames = 0;
            if (!ReadVarint(&frames) || !ReadWord(&endChecksum_))
                return Fail("cut short");
            // The end is accepted only when no run is pending, every frame has been read and no
            // byte follows.
            if (frames != frames_)
                return Fail("frame count at the end disagrees with the stream");
            if (at_ != bytes_.size())
                return Fail("bytes after the end");
            ended_ = true;
            *checksum = endChecksum_;
            return Event::End;
        } else {
            return Fail("unknown token");
        }
        // Keeps frames_ + run_ within REPLAY_MAX_FRAMES, so neither the count here nor Check's
        // skip can overflow.
        if (run_ > REPLAY_MAX_FRAMES - frames_)
            return Fail("too many frames");
    }
    --run_;
    ++frames_;
    *input = current_;
    return Event::Frame;
}

bool ReplayReader::Check(std::span<const uint8_t> bytes, uint32_t* frames, std::string* error)
{
    ReplayReader reader;
    if (!reader.Open(bytes, error))
        return false;
    FrameInput input;
    uint32_t checksum;
    for (;;) {
        switch (reader.Next(&input, &checksum)) {
        case Event::Frame:
            // The rest of a run needs no stepping here.
            reader.frames_ += reader.run_;
            reader.run_ = 0;
            break;
        case Event::Checksum:
            break;
        case Event::End:
            *frames = reader.frames_;
            return true;
        case Event::Bad:
            *error = reader.error_;
            return false;
        }
    }
}

ReplayReader::Event ReplayReader::Fail(const char* what)
{
    // at_ is the offset just past the bytes read when the fault was found.
    error_ = std::string("replay ") + what + " at byte " + std::to_string(at_);
    return Event::Bad;
}

bool ReplayReader::ReadByte(uint8_t* byte)
{
    if (at_ >= bytes_.size())
        return false;
    *byte = bytes_[at_++];
    return true;
}

bool ReplayReader::ReadVarint(uint32_t* value)
{
    uint32_t result = 0;
    // A varint takes at most five bytes, and the fifth may carry only the top four bits, so
    // 0xFFFFFFFF is the largest value and any longer varint is refused.
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t byte = 0;
        if (!ReadByte(&byte))
            return false;
        if (shift == 28 && byte > 0x0F)
            return false;
        result |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            *value = result;
            return true;
        }
    }
    return false;
}

bool ReplayReader::ReadWord(uint32_t* value)
{
    if (bytes_.size() - at_ < 4)
        return false;
    *value = GetU32(bytes_.data() + at_);
    at_ += 4;
    return true;
}
