/*
 * Writes and reads replay files: a fixed header, then a stream of tokens that flip input bits,
 * repeat frames in runs, place the cursor or record checksums. ReplayWriter lays out the header at
 * construction and turns each frame into tokens. Those tokens pass through a deflate stream into
 * bytes that TakeBytes hands out, and End closes that stream. ReplayReader::Open checks the header
 * and, for version 2, starts inflate; Next then pulls tokens through ReadByte until one yields a
 * frame, a checksum, the end or a fault. Writer and reader each keep a ReplayCursorPrediction and
 * must advance it on the same frames so that the cursor offsets agree.
 */
#include "replay/replay.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

constexpr char MAGIC[8] = {'V', 'O', 'L', 'T', 'R', 'P', 'L', 'Y'};

// Tokens of both versions' streams; see docs/replay-format.md.
constexpr uint8_t TOKEN_TOGGLE_LAST = FRAME_INPUT_BITS - 1;  // 0x00..: flip that bit
// Runs of 1 to SHORT_RUN_MAX frames fit in one short-run token; a longer run takes the run token
// and a varint count, so a run of 65 costs two bytes.
constexpr uint32_t SHORT_RUN_MAX = 64;

// The first version: cursor moves as plain differences, nothing packed.
constexpr uint8_t V1_SHORT_RUN = 0x20;  // 0x20..0x5F: 1..64 frames
constexpr uint8_t V1_RUN = 0x60;
constexpr uint8_t V1_CURSOR = 0x61;
constexpr uint8_t V1_CHECKSUM = 0x62;
constexpr uint8_t V1_END = 0x63;

// Version 2. A frame whose cursor is off the prediction by at most
// STEP_REACH each way is one byte, so that a moving cursor costs a byte a
// frame before deflate, and deflate finds the common small offsets.
constexpr uint8_t TOKEN_CURSOR = 0x14;
constexpr uint8_t TOKEN_RUN = 0x15;
constexpr uint8_t TOKEN_CHECKSUM = 0x16;
constexpr uint8_t TOKEN_END = 0x17;
constexpr uint8_t TOKEN_SHORT_RUN = 0x18;  // 0x18..0x57: 1..64 frames
constexpr uint8_t TOKEN_STEP = 0x58;       // 0x58..0xFF: one frame, a small offset
constexpr int STEP_REACH = 6;
// Step offsets fill a 13 by 13 square centred on 0, 0, with cell index (dy + STEP_REACH) *
// STEP_SIDE + dx + STEP_REACH, so STEP_CENTRE is 6 * 13 + 6 = 84.
constexpr int STEP_SIDE = 2 * STEP_REACH + 1;
// The offset 0, 0 is a run of one frame, so the square leaves it out.
constexpr int STEP_CENTRE = STEP_REACH * STEP_SIDE + STEP_REACH;
// Short runs end exactly where step tokens begin, 0x18 + 64 = 0x58, so no value has two meanings.
static_assert(TOKEN_SHORT_RUN + SHORT_RUN_MAX == TOKEN_STEP);
// 0x58 + 169 cells - 1 left-out centre = 0x100, so step tokens use 0x58..0xFF, 168 values.
static_assert(TOKEN_STEP + STEP_SIDE * STEP_SIDE - 1 == 0x100, "the square fills the last token values");

// zlib's best: the writer packs a few bytes a frame, so its time is nothing.
constexpr int PACK_LEVEL = 9;
// Tokens gather in a buffer of this size and go to deflate only when it fills or at End, so
// deflate runs about once per kilobyte of tokens rather than once per byte.
constexpr size_t PACK_INPUT_BYTES = 1024;
constexpr size_t PACK_OUTPUT_BYTES = 1024;
// The unpacked total is checked after each fill of this buffer, so it can pass
// REPLAY_MAX_STREAM_BYTES by at most this much before the fault is raised.
constexpr size_t UNPACK_OUTPUT_BYTES = 4096;

// Small magnitudes of either sign become small unsigned values, hence short varints: 0 to 0, -1 to
// 1, 1 to 2, -2 to 3; value >> 31 is all ones for a negative value and zero otherwise.
uint32_t ZigZag(int32_t value)
{
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}

// The low bit carries the sign: 3 becomes 1 ^ -1 = -2.
int32_t UnZigZag(uint32_t value)
{
    return static_cast<int32_t>(value >> 1) ^ -static_cast<int32_t>(value & 1);
}

// The difference of two cursor coordinates, wrapping at 16 bits.
int16_t Offset(uint16_t to, uint16_t from)
{
    // Going from 65534 to 2 gives 4, and from 5 to 0 gives -5, so a move across the wrap point
    // stays small.
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

// Header numbers are stored low byte first, whatever the host's byte order.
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

// buttons is the frame's own state, so the writer passes the new buttons and the reader passes
// current_ after that frame's toggle tokens; both must see the same buttons for the predictions to
// match.
void ReplayCursorPrediction::Predict(uint32_t buttons, uint16_t* x, uint16_t* y) const
{
    if (!(buttons & FI_MOUSE_LEFT)) {
        *x = *y = 0;
    } else if ((buttons ^ last.buttons) & FI_MOUSE_LEFT) {
        // Just pressed: the cursor jumps in from 0, 0, and no move is known.
        *x = last.cursorX;
        *y = last.cursorY;
    } else {
        *x = static_cast<uint16_t>(last.cursorX + moveX);
        *y = static_cast<uint16_t>(last.cursorY + moveY);
    }
}

// held compares only the left button, so a frame with it up on both sides records a move too; a
// press or release zeroes the move, so the jump to or from 0, 0 is never repeated as a prediction.
void ReplayCursorPrediction::Advance(const FrameInput& input)
{
    bool held = ((input.buttons ^ last.buttons) & FI_MOUSE_LEFT) == 0;
    moveX = held ? static_cast<uint16_t>(input.cursorX - last.cursorX) : 0;
    moveY = held ? static_cast<uint16_t>(input.cursorY - last.cursorY) : 0;
    last = input;
}

// Keeps the deflate stream and token buffer on the heap, so moving the writer moves only the
// pointer and the z_stream keeps its address.
struct ReplayWriter::Packer {
    z_stream stream = {};
    uint8_t input[PACK_INPUT_BYTES];
    size_t inputBytes = 0;

    Packer()
    {
        // A failed init throws, so any writer that exists has a working stream until End.
        if (deflateInit(&stream, PACK_LEVEL) != Z_OK)
            throw std::bad_alloc();
    }
    ~Packer() { deflateEnd(&stream); }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;
};

ReplayWriter::ReplayWriter(const ReplayHeader& header) : packer_(std::make_unique<Packer>())
{
    // The header goes into bytes_ first, so the first TakeBytes returns it ahead of any packed
    // bytes; fields sit at magic 0, version 8, header size 10, game version 12, start checksum 28,
    // flags 32, random state 36.
    bytes_.resize(REPLAY_HEADER_BYTES);
    uint8_t* at = bytes_.data();
    std::memcpy(at, MAGIC, sizeof MAGIC);
    PutU16(at + 8, REPLAY_FORMAT_VERSION);
    PutU16(at + 10, static_cast<uint16_t>(REPLAY_HEADER_BYTES));
    std::memcpy(at + 12, header.gameVersion, REPLAY_VERSION_BYTES);
    // The last byte is forced to zero so the reader's termination test passes; a 16-character game
    // version is cut to 15.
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
    // Frames after End or past REPLAY_MAX_FRAMES are dropped, so frames_ and the count End writes
    // never exceed the limit the reader enforces.
    if (ended_ || frames_ >= REPLAY_MAX_FRAMES)
        return;
    // Bits outside FI_ALL are cleared before the comparison, so they neither make toggle tokens
    // nor break a run.
    FrameInput input = {frame.buttons & FI_ALL, frame.cursorX, frame.cursorY};
    uint32_t changed = input.buttons ^ prediction_.last.buttons;
    uint16_t x = 0;
    uint16_t y = 0;
    prediction_.Predict(input.buttons, &x, &y);
    int16_t dx = Offset(input.cursorX, x);
    int16_t dy = Offset(input.cursorY, y);
    // A frame that differs from the last one in buttons, or from the prediction in cursor, ends
    // the pending run; otherwise it only lengthens it.
    if (changed != 0 || dx != 0 || dy != 0) {
        FlushRun();
        // Toggles come first: the reader applies them to current_ and reads on until a run, step
        // or cursor token makes the frame.
        for (uint8_t bit = 0; bit <= TOKEN_TOGGLE_LAST; ++bit)
            if (changed & (1u << bit))
                Byte(bit);
        // On the prediction: the frame opens a new run of one that later unchanged frames
        // lengthen, rather than taking a token of its own.
        if (dx == 0 && dy == 0) {
            run_ = 1;
        } else if (dx >= -STEP_REACH && dx <= STEP_REACH && dy >= -STEP_REACH && dy <= STEP_REACH) {
            // dx 1, dy 0 gives 6 * 13 + 7 = 85, above the centre, so the token is 0x58 + 84 =
            // 0xAC; dx -6, dy -6 gives index 0, token 0x58.
            int index = (dy + STEP_REACH) * STEP_SIDE + dx + STEP_REACH;
            Byte(static_cast<uint8_t>(TOKEN_STEP + index - (index > STEP_CENTRE ? 1 : 0)));
        } else {
            // Like a step token, the cursor token is itself the frame, so run_ stays 0.
            Byte(TOKEN_CURSOR);
            Varint(ZigZag(dx));
            Varint(ZigZag(dy));
        }
    } else {
        ++run_;
    }
    // Advanced on every frame, runs included, as the reader's Next advances once for each frame it
    // hands out.
    prediction_.Advance(input);
    ++frames_;
}

void ReplayWriter::AddChecksum(uint32_t checksum)
{
    // packer_ is gone after End, so nothing may reach Byte.
    if (ended_)
        return;
    // The pending run is written first so the checksum lands after the frames it covers.
    FlushRun();
    Byte(TOKEN_CHECKSUM);
    Word(checksum);
}

void ReplayWriter::End(uint32_t checksum)
{
    if (ended_)
        return;
    FlushRun();
    Byte(TOKEN_END);
    // frames_ is at most 0x7FFFFFFF, so the count fits a five-byte varint; the reader compares it
    // with the frames it handed out.
    Varint(frames_);
    Word(checksum);
    // Z_FINISH drains the token buffer and closes the deflate stream; the Packer is then freed and
    // ended_ keeps every later call away from it.
    Pack(Z_FINISH);
    packer_.reset();
    ended_ = true;
}

std::vector<uint8_t> ReplayWriter::TakeBytes()
{
    std::vector<uint8_t> taken;
    // Swapping leaves bytes_ empty, so each call returns only what was made since the one before.
    taken.swap(bytes_);
    return taken;
}

void ReplayWriter::FlushRun()
{
    if (run_ == 0)
        return;
    // A run of 5 is 0x18 + 4 = 0x1C; a run of 300 is TOKEN_RUN then 0xAC 0x02.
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
    // The buffer is packed the moment it fills, so inputBytes never passes its end.
    packer_->input[packer_->inputBytes++] = byte;
    if (packer_->inputBytes == sizeof packer_->input)
        Pack(Z_NO_FLUSH);
}

void ReplayWriter::Varint(uint32_t value)
{
    // Seven bits at a time, lowest first, with the top bit set on every byte but the last; value |
    // 0x80 cut to a byte keeps just the low seven bits and that flag.
    while (value >= 0x80) {
        Byte(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    Byte(static_cast<uint8_t>(value));
}

// A fixed four bytes, low byte first, which ReadWord reads back.
void ReplayWriter::Word(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        Byte(static_cast<uint8_t>(value >> (8 * i)));
}

// Hands the tokens made so far to deflate; what it gives out waits for
// TakeBytes. Without a forced flush deflate keeps a block until it is full,
// which keeps the stream smallest.
void ReplayWriter::Pack(int flush)
{
    z_stream& stream = packer_->stream;
    // Every buffered token is offered at once; output is gathered in fixed pieces until a call
    // leaves room in out, meaning deflate had no more to give for this flush mode.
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
    // Output room was left over, so deflate has taken every input byte and the buffer can refill
    // from its start.
    packer_->inputBytes = 0;
}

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
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;
};

ReplayReader::ReplayReader() = default;
ReplayReader::~ReplayReader() = default;
// Moving moves only the Unpacker pointer, so its z_stream and output buffer keep their addresses.
ReplayReader::ReplayReader(ReplayReader&&) noexcept = default;
ReplayReader& ReplayReader::operator=(ReplayReader&&) noexcept = default;

bool ReplayReader::Open(std::span<const uint8_t> bytes, std::string* error)
{
    *this = ReplayReader();
    // The size is tested before memcmp, so the comparison never reads past the bytes given.
    if (bytes.size() < REPLAY_HEADER_BYTES || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) {
        *error = "not a replay file";
        return false;
    }
    // This cap also keeps the packed length within the uInt that avail_in takes below.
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
    // Every later field and the stream's start sit at fixed offsets, so the stored size must equal
    // this build's.
    if (GetU16(at + 10) != REPLAY_HEADER_BYTES) {
        *error = "replay header of the wrong size";
        return false;
    }
    std::memcpy(header_.gameVersion, at + 12, REPLAY_VERSION_BYTES);
    // strnlen stops at the buffer's end; a length of 16 means no terminator was found.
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
    // Version 1 streams are read straight from the bytes; later ones are inflated from just after
    // the header.
    if (version > REPLAY_FIRST_FORMAT_VERSION) {
        unpacker_ = std::make_unique<Unpacker>();
        z_stream& stream = unpacker_->stream;
        stream.next_in = const_cast<Bytef*>(at + REPLAY_HEADER_BYTES);
        stream.avail_in = static_cast<uInt>(bytes.size() - REPLAY_HEADER_BYTES);
        // ready is set only after a successful init, so the Unpacker's destructor calls inflateEnd
        // only on an initialised stream.
        if (inflateInit(&stream) != Z_OK) {
            *error = "replay cannot be unpacked: out of memory";
            return false;
        }
        unpacker_->ready = true;
    }
    version_ = version;
    bytes_ = bytes;
    // at_ is a file offset, so version 1 errors give file positions; version 2 positions come from
    // the unpacked stream.
    at_ = REPLAY_HEADER_BYTES;
    return true;
}

ReplayReader::Event ReplayReader::Next(FrameInput* input, uint32_t* checksum)
{
    // error_ is set only by Fail, so after any fault every call returns Bad without reading.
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
        // Toggle tokens return nothing and the loop reads on; run, step and cursor tokens set run_
        // and end the loop; checksums, the end and faults return at once.
        std::optional<Event> event =
            version_ == REPLAY_FIRST_FORMAT_VERSION ? FirstVersionToken(token, checksum) : Token(token, checksum);
        if (event)
            return *event;
        // Written as a subtraction so it cannot overflow: with frames_ at 0x7FFFFFF0, any run
        // above 15 fails.
        if (run_ > REPLAY_MAX_FRAMES - frames_)
            return Fail("too many frames");
    }
    // One frame of the run per call; the rest stay in run_ for later calls.
    --run_;
    ++frames_;
    if (version_ != REPLAY_FIRST_FORMAT_VERSION) {
        uint16_t x = 0;
        uint16_t y = 0;
        // Every frame of a run is predicted, but the offset is cleared after the first, so later
        // frames sit exactly on their predictions.
        prediction_.Predict(current_.buttons, &x, &y);
        // The 16-bit sum wraps, undoing the writer's Offset: offset 0xFFFD from prediction 10
        // gives 7.
        current_.cursorX = static_cast<uint16_t>(x + offsetX_);
        current_.cursorY = static_cast<uint16_t>(y + offsetY_);
        offsetX_ = offsetY_ = 0;
        prediction_.Advance(current_);
    }
    *input = current_;
    return Event::Frame;
}

std::optional<ReplayReader::Event> ReplayReader::FirstVersionToken(uint8_t token, uint32_t* checksum)
{
    // Version 1: cursor tokens move current_ directly and make no frame; a value in none of the
    // ranges below is a fault.
    if (token <= TOKEN_TOGGLE_LAST) {
        current_.buttons ^= 1u << token;
    } else if (token >= V1_SHORT_RUN && token < V1_SHORT_RUN + SHORT_RUN_MAX) {
        // 0x20 is a run of 1 and 0x5F a run of 64.
        run_ = token - V1_SHORT_RUN + 1u;
    } else if (token == V1_RUN) {
        if (!ReadVarint(&run_))
            return Fail("cut short");
        // A run token must cover at least one frame.
        if (run_ == 0)
            return Fail("empty run of frames");
    } else if (token == V1_CURSOR) {
        uint32_t dx = 0;
        uint32_t dy = 0;
        if (!ReadVarint(&dx) || !ReadVarint(&dy))
            return Fail("cut short");
        // Cursor moves stay within 16 bits each way; wider is no record of ours.
        if (dx > 0x1FFFF || dy > 0x1FFFF)
            return Fail("cursor move out of range");
        // The signed move wraps at 16 bits: -1 from 0 gives 65535.
        current_.cursorX = static_cast<uint16_t>(current_.cursorX + UnZigZag(dx));
        current_.cursorY = static_cast<uint16_t>(current_.cursorY + UnZigZag(dy));
    } else if (token == V1_CHECKSUM) {
        if (!ReadWord(checksum))
            return Fail("cut short");
        return Event::Checksum;
    } else if (token == V1_END) {
        return ReadEnd(checksum);
    } else {
        return Fail("unknown token");
    }
    return std::nullopt;
}

std::optional<ReplayReader::Event> ReplayReader::Token(uint8_t token, uint32_t* checksum)
{
    // The tests go by range, so their order matters: toggles at the bottom, steps from 0x58, short
    // runs from 0x18, and the four named tokens between.
    if (token <= TOKEN_TOGGLE_LAST) {
        current_.buttons ^= 1u << token;
    } else if (token >= TOKEN_STEP) {
        // Indices from the centre up move up one to skip 0, 0: token 0xAC gives 84, then 85, so dx
        // = 85 % 13 - 6 = 1 and dy = 85 / 13 - 6 = 0.
        int index = token - TOKEN_STEP;
        if (index >= STEP_CENTRE)
            ++index;
        // A negative offset is kept as its wrapped 16-bit value, which Next adds to the
        // prediction.
        offsetX_ = static_cast<uint16_t>(index % STEP_SIDE - STEP_REACH);
        offsetY_ = static_cast<uint16_t>(index / STEP_SIDE - STEP_REACH);
        // A step or cursor token makes exactly one frame, with the offset applied to it.
        run_ = 1;
    } else if (token >= TOKEN_SHORT_RUN) {
        run_ = token - TOKEN_SHORT_RUN + 1u;
    } else if (token == TOKEN_RUN) {
        if (!ReadVarint(&run_))
            return Fail("cut short");
        if (run_ == 0)
            return Fail("empty run of frames");
    } else if (token == TOKEN_CURSOR) {
        uint32_t dx = 0;
        uint32_t dy = 0;
        if (!ReadVarint(&dx) || !ReadVarint(&dy))
            return Fail("cut short");
        // An offset is a 16-bit difference; wider is no record of ours.
        if (dx > 0xFFFF || dy > 0xFFFF)
            return Fail("cursor offset out of range");
        offsetX_ = static_cast<uint16_t>(UnZigZag(dx));
        offsetY_ = static_cast<uint16_t>(UnZigZag(dy));
        run_ = 1;
    } else if (token == TOKEN_CHECKSUM) {
        if (!ReadWord(checksum))
            return Fail("cut short");
        return Event::Checksum;
    } else {  // TOKEN_END: every byte value is a token of this version
        return ReadEnd(checksum);
    }
    return std::nullopt;
}

ReplayReader::Event ReplayReader::ReadEnd(uint32_t* checksum)
{
    // The count must match the frames handed out, and nothing may follow the end token, in the
    // token stream or, for version 2, in the file after the packed stream.
    uint32_t frames = 0;
    if (!ReadVarint(&frames) || !ReadWord(&endChecksum_))
        return Fail("cut short");
    if (frames != frames_)
        return Fail("frame count at the end disagrees with the stream");
    uint8_t byte = 0;
    // For version 2 this read also runs inflate on to the end of the packed stream, so ended and
    // avail_in below are up to date.
    if (ReadByte(&byte))
        return Fail("bytes after the end");
    if (unpacker_) {
        // The packed stream, its check value included, must end here too.
        if (unpacker_->fault)
            return Fail("");
        // ReadByte also fails when the file runs out inside the packed stream, which leaves ended
        // false.
        if (!unpacker_->ended)
            return Fail("cut short");
        if (unpacker_->stream.avail_in != 0) {
            unpacker_->fault = "has bytes after its packed stream";
            return Fail("");
        }
    }
    // From here Next keeps returning End with this checksum.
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
        // total_out counts every byte inflated; taking off those still unread gives the position
        // just past the last byte read, e.g. 5000 with outputAt 900 of outputEnd 904 gives 4996.
        size_t at = unpacker_->stream.total_out - (unpacker_->outputEnd - unpacker_->outputAt);
        error_ = std::string("replay ") + what + " at byte " + std::to_string(at) + " of the unpacked stream";
    } else {
        // Version 1 positions count from the file's start, header included.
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
    // A false Unpack means the stream's end, a file cut short or a fault; ReadEnd and Fail tell
    // these apart through the Unpacker.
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
        // Each pass offers a fresh full output buffer; the input is the rest of the file, set once
        // in Open.
        int result = inflate(&stream, Z_NO_FLUSH);
        unpacker.outputAt = 0;
        unpacker.outputEnd = sizeof unpacker.output - stream.avail_out;
        // The cap is tested before the result, so a stream that keeps producing stops within one
        // buffer of the limit, and the piece just made is dropped.
        if (stream.total_out > REPLAY_MAX_STREAM_BYTES) {
            unpacker.fault = "unpacks to more than ";
            unpacker.faultDetail = std::to_string(REPLAY_MAX_STREAM_BYTES) + " bytes";
            unpacker.outputEnd = 0;
            return false;
        }
        // inflate returns Z_STREAM_END only after checking the zlib stream's check value.
        if (result == Z_STREAM_END) {
            unpacker.ended = true;
        } else if (result == Z_BUF_ERROR) {
            // No progress with room to write: the file ends inside the stream.
            if (unpacker.outputEnd == 0)
                return false;
        } else if (result == Z_MEM_ERROR) {
            // A fault ends the loop, but output made in the same call is still returned; the next
            // Unpack returns false and Fail reports the fault.
            unpacker.fault = "cannot be unpacked: out of memory";
        } else if (result != Z_OK) {
            unpacker.fault = "packed stream is corrupt";
            if (stream.msg)
                unpacker.faultDetail = std::string(": ") + stream.msg;
        }
        // A pass that took input but made no output, such as one that read only the zlib header,
        // loops again.
        if (unpacker.outputEnd > 0)
            return true;
    }
    return false;
}

bool ReplayReader::ReadVarint(uint32_t* value)
{
    uint32_t result = 0;
    // At most five bytes: 4 × 7 = 28 bits, then a fifth byte above 0x0F is refused, since it would
    // carry bits past 32 or a continue flag.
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
    // Low byte first, matching the writer's Word.
    for (int shift = 0; shift < 32; shift += 8) {
        uint8_t byte = 0;
        if (!ReadByte(&byte))
            return false;
        word |= static_cast<uint32_t>(byte) << shift;
    }
    *value = word;
    return true;
}
