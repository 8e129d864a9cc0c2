/*
 * Reads a replay: Open checks the fixed header in the caller's bytes and readies the body, which
 * is the token stream itself in the first format version and a zlib stream of it in later ones.
 * Next takes tokens through ReadByte, which reads the raw bytes or refills the Unpacker's buffer
 * through Unpack, and hands out one frame per call from the current run. Token turns each token
 * into a button, run, cursor, checksum or end change. The first failure is kept in error_ through
 * Fail, with its position, and ends all reading. Check runs the whole stream to count its frames.
 */
#include "replay/replay.h"

#include <zlib.h>

#include <cstring>

#include "replay/tokens.h"

using namespace replay;

namespace {

constexpr size_t UNPACK_OUTPUT_BYTES = 4096;

// The first format version has its own token layout; every later version reads with TOKENS.
const TokenSet& TokensOf(uint16_t version)
{
    return version == REPLAY_FIRST_FORMAT_VERSION ? FIRST_VERSION_TOKENS : TOKENS;
}

}  // namespace

// Owns the inflate state. ready is set only after inflateInit succeeds, so the destructor ends
// only a started stream; output[outputAt, outputEnd) holds the unpacked bytes not yet read.
struct ReplayReader::Unpacker {
    z_stream stream = {};
    bool ready = false;
    bool ended = false;
    // Why the packed stream cannot be read on, when it cannot.
    const char* fault = nullptr;
    std::string faultDetail;
    uint8_t output[UNPACK_OUTPUT_BYTES];
    size_t outputAt = 0;
    size_t outputEnd = 0;

    Unpacker() = default;
    ~Unpacker()
    {
        if (ready)
            inflateEnd(&stream);
    }
    // A copy would let two destructors end the same inflate state; the reader holds it through a
    // unique_ptr instead.
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;
};

ReplayReader::ReplayReader() = default;
ReplayReader::~ReplayReader() = default;
ReplayReader::ReplayReader(ReplayReader&&) noexcept = default;
ReplayReader& ReplayReader::operator=(ReplayReader&&) noexcept = default;

bool ReplayReader::Open(std::span<const uint8_t> bytes, std::string* error)
{
    *this = ReplayReader();
    // The size is checked before memcmp, so the magic comparison stays inside the bytes.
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
    if (version < REPLAY_FIRST_FORMAT_VERSION || version > REPLAY_FORMAT_VERSION) {
        *error = "replay format version " + std::to_string(version) + " is not supported (this game reads " +
                 std::to_string(REPLAY_FIRST_FORMAT_VERSION) + " to " + std::to_string(REPLAY_FORMAT_VERSION) +
                 ")";
        return false;
    }
    if (GetU16(at + 10) != REPLAY_HEADER_BYTES) {
        *error = "replay header of the wrong size";
        return false;
    }
    std::memcpy(header_.gameVersion, at + 12, REPLAY_VERSION_BYTES);
    // A length equal to the field's width means the field has no terminating zero.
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
    // Only the two known flag bits may be set.
    if ((header_.flags & ~(REPLAY_HAS_RANDOM | REPLAY_NET_SESSION)) != 0) {
        *error = "replay header has unknown flags";
        return false;
    }
    std::memcpy(header_.random.bytes, at + 36, RANDOM_STATE_BYTES);
    // Later versions unpack the body; next_in points into the caller's bytes and bytes_ is a span,
    // so those bytes must outlive the reader.
    if (version > REPLAY_FIRST_FORMAT_VERSION) {
        unpacker_ = std::make_unique<Unpacker>();
        z_stream& stream = unpacker_->stream;
        stream.next_in = const_cast<Bytef*>(at + REPLAY_HEADER_BYTES);
        stream.avail_in = static_cast<uInt>(bytes.size() - REPLAY_HEADER_BYTES);
        if (inflateInit(&stream) != Z_OK) {
            *error = "replay cannot be unpacked: out of memory";
            return false;
        }
        unpacker_->ready = true;
    }
    version_ = version;
    bytes_ = bytes;
    at_ = REPLAY_HEADER_BYTES;
    return true;
}

ReplayReader::Event ReplayReader::Next(FrameInput* input, uint32_t* checksum)
{
    // A failure is final: every later call returns Bad.
    if (!error_.empty())
        return Event::Bad;
    // After the end, each call returns End again with the same checksum.
    if (ended_) {
        *checksum = endChecksum_;
        return Event::End;
    }
    // Each pass takes at least one byte, so the loop ends with the bytes.
    while (run_ == 0) {
        uint8_t token = 0;
        if (!ReadByte(&token))
            return Fail("cut short");
        if (std::optional<Event> event = Token(token, checksum))
            return *event;
        // Written as a subtraction so the check cannot overflow when a run is added to frames_.
        if (run_ > REPLAY_MAX_FRAMES - frames_)
            return Fail("too many frames");
    }
    --run_;
    ++frames_;
    // Here the cursor is the prediction plus the offset a step or cursor token gave; that offset
    // holds for this frame only and is then cleared.
    if (TokensOf(version_).predicted) {
        uint16_t x = 0;
        uint16_t y = 0;
        prediction_.Predict(current_.buttons, &x, &y);
        // The sum wraps in 16 bits: a prediction of 5 with an offset of 0xFFFE gives 3.
        current_.cursorX = static_cast<uint16_t>(x + offsetX_);
        current_.cursorY = static_cast<uint16_t>(y + offsetY_);
        offsetX_ = offsetY_ = 0;
        prediction_.Advance(current_);
    }
    *input = current_;
    return Event::Frame;
}

// Both versions' tokens mean the same; only where they lie and what the
// cursor token does differ (TokenSet).
std::optional<ReplayReader::Event> ReplayReader::Token(uint8_t token, uint32_t* checksum)
{
    const TokenSet& tokens = TokensOf(version_);
    if (token <= TOKEN_TOGGLE_LAST) {
        // Token n flips button bit n; token 2, for example, flips bit 2.
        current_.buttons ^= 1u << token;
    } else if (token >= tokens.step) {
        StepOffset(token, &offsetX_, &offsetY_);
        run_ = 1;
    } else if (token >= tokens.shortRun && token < tokens.shortRun + SHORT_RUN_MAX) {
        // Token shortRun + k stands for k + 1 frames, so shortRun itself is one frame.
        run_ = token - tokens.shortRun + 1u;
    } else if (token == tokens.run) {
        if (!ReadVarint(&run_))
            return Fail("cut short");
        if (run_ == 0)
            return Fail("empty run of frames");
    } else if (token == tokens.cursor) {
        uint32_t dx = 0;
        uint32_t dy = 0;
        if (!ReadVarint(&dx) || !ReadVarint(&dy))
            return Fail("cut short");
        // A difference within 16 bits (either way in version 1); wider is no
        // record of ours.
        if (dx > tokens.cursorWidest || dy > tokens.cursorWidest)
            return Fail(tokens.cursorTooWide);
        // In predicted versions the difference is an offset to the next frame's prediction;
        // otherwise it moves the cursor for good.
        if (tokens.predicted) {
            offsetX_ = static_cast<uint16_t>(UnZigZag(dx));
            offsetY_ = static_cast<uint16_t>(UnZigZag(dy));
            run_ = 1;
        } else {
            current_.cursorX = static_cast<uint16_t>(current_.cursorX + UnZigZag(dx));
            current_.cursorY = static_cast<uint16_t>(current_.cursorY + UnZigZag(dy));
        }
    } else if (token == tokens.checksum) {
        if (!ReadWord(checksum))
            return Fail("cut short");
        return Event::Checksum;
    } else if (token == tokens.end) {
        return ReadEnd(checksum);
    } else {
        return Fail("unknown token");
    }
    return std::nullopt;
}

// The end token carries the frame count and a four-byte checksum. The count must equal the frames
// read, and nothing may follow, neither token bytes nor file bytes after the packed stream.
ReplayReader::Event ReplayReader::ReadEnd(uint32_t* checksum)
{
    uint32_t frames = 0;
    if (!ReadVarint(&frames) || !ReadWord(&endChecksum_))
        return Fail("cut short");
    if (frames != frames_)
        return Fail("frame count at the end disagrees with the stream");
    uint8_t byte = 0;
    if (ReadByte(&byte))
        return Fail("bytes after the end");
    if (unpacker_) {
        // The packed stream, its check value included, must end here too.
        if (unpacker_->fault)
            return Fail("");
        if (!unpacker_->ended)
            return Fail("cut short");
        // Input left over after the stream ended means the file has bytes past it.
        if (unpacker_->stream.avail_in != 0) {
            unpacker_->fault = "has bytes after its packed stream";
            return Fail("");
        }
    }
    ended_ = true;
    *checksum = endChecksum_;
    return Event::End;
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
            // The rest of a run needs no stepping here: no later token's
            // meaning depends on the records.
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
    if (unpacker_ && unpacker_->fault) {
        // The packed stream's own fault says more than the token it cut.
        error_ = std::string("replay ") + unpacker_->fault + unpacker_->faultDetail;
    } else if (unpacker_) {
        // The position is the bytes unpacked so far less those not yet read: with total_out 5000,
        // outputEnd 904 and outputAt 100, it is byte 4196.
        size_t at = unpacker_->stream.total_out - (unpacker_->outputEnd - unpacker_->outputAt);
        error_ = std::string("replay ") + what + " at byte " + std::to_string(at) + " of the unpacked stream";
    } else {
        // at_ counts from the start of the file, header included.
        error_ = std::string("replay ") + what + " at byte " + std::to_string(at_);
    }
    return Event::Bad;
}

bool ReplayReader::ReadByte(uint8_t* byte)
{
    if (!unpacker_) {
        if (at_ >= bytes_.size())
            return false;
        *byte = bytes_[at_++];
        return true;
    }
    // The buffer is refilled only once every byte in it has been read.
    if (unpacker_->outputAt == unpacker_->outputEnd && !Unpack())
        return false;
    *byte = unpacker_->output[unpacker_->outputAt++];
    return true;
}

// Unpacks the next piece of the token stream into the fixed output buffer;
// false at its end, when the file ends first, or on a fault.
bool ReplayReader::Unpack()
{
    Unpacker& unpacker = *unpacker_;
    z_stream& stream = unpacker.stream;
    // Every pass either takes input or ends, so the loop ends with the file.
    while (!unpacker.ended && !unpacker.fault) {
        stream.next_out = unpacker.output;
        stream.avail_out = sizeof unpacker.output;
        int result = inflate(&stream, Z_NO_FLUSH);
        unpacker.outputAt = 0;
        unpacker.outputEnd = sizeof unpacker.output - stream.avail_out;
        // The limit is checked after each inflate call, so at most one buffer's worth passes it;
        // that output is thrown away.
        if (stream.total_out > REPLAY_MAX_STREAM_BYTES) {
            unpacker.fault = "unpacks to more than ";
            unpacker.faultDetail = std::to_string(REPLAY_MAX_STREAM_BYTES) + " bytes";
            unpacker.outputEnd = 0;
            return false;
        }
        // Z_STREAM_END comes only after zlib has also checked the stream's check value.
        if (result == Z_STREAM_END) {
            unpacker.ended = true;
        } else if (result == Z_BUF_ERROR) {
            // No progress with room to write: the file ends inside the stream.
            if (unpacker.outputEnd == 0)
                return false;
        } else if (result == Z_MEM_ERROR) {
            unpacker.fault = "cannot be unpacked: out of memory";
        } else if (result != Z_OK) {
            unpacker.fault = "packed stream is corrupt";
            if (stream.msg)
                unpacker.faultDetail = std::string(": ") + stream.msg;
        }
        // Any output ends the call; only a pass that produced nothing goes round again.
        if (unpacker.outputEnd > 0)
            return true;
    }
    return false;
}

bool ReplayReader::ReadVarint(uint32_t* value)
{
    uint32_t result = 0;
    // Seven bits a byte, lowest first, in at most five bytes: 0x96 0x01 is 0x16 | 1 << 7 = 150.
    // The fifth byte may hold only four bits and no continuation, so every value fits in 32 bits.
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
    // Built up in a number, not a byte array: GCC 12's optimiser warns
    // falsely about writing past such an array once ReadByte is inlined.
    uint32_t word = 0;
    // The first byte read is the lowest of the word.
    for (int shift = 0; shift < 32; shift += 8) {
        uint8_t byte = 0;
        if (!ReadByte(&byte))
            return false;
        word |= static_cast<uint32_t>(byte) << shift;
    }
    *value = word;
    return true;
}
