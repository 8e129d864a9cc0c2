/*
 * Encodes the four packet kinds into a caller's buffer and decodes received bytes into a Packet,
 * checking every field against its range. Writer appends little-endian integers and LEB128
 * varints, while Reader returns false instead of reading past its span. An input packet stores
 * each record as its changes from the one before, and a run of equal records shares one tag
 * through its repeat count. ParsePacket accepts only a known type whose body is well formed and
 * fills the bytes exactly.
 */
#include "net/protocol.h"

#include <cstring>

namespace {

constexpr uint8_t MAGIC[4] = {'V', 'L', 'T', 'K'};
constexpr uint8_t HAS_CHECKSUM = 1;
// Frame numbers stay inside 31 bits, so sums of them cannot wrap.
constexpr uint32_t FRAME_LIMIT = 0x7FFFFFFF;

// A record in an input packet is a tag byte, then what changed since the
// record before it (the first is compared with an empty record):
constexpr uint8_t TAG_BUTTONS = 0x01;      // 3 bytes: the buttons
constexpr uint8_t TAG_CURSOR_STEP = 0x02;  // 2 signed bytes: the cursor's move
constexpr uint8_t TAG_CURSOR_AT = 0x04;    // 2 + 2 bytes: the cursor
// The low three bits of a tag hold the kind flags and the upper five the repeat count, so
// TAG_REPEAT_MAX is 31 and one tag covers at most 32 frames, which is NET_MAX_INPUTS.
constexpr int TAG_REPEAT_SHIFT = 3;        // the rest: frames more with the same record
constexpr uint32_t TAG_REPEAT_MAX = 0xFF >> TAG_REPEAT_SHIFT;

// Writes with no room check. The largest input packet is 22 header bytes plus 32 records of at
// most 8 bytes, 278 in all, and a hello is 27, both within NET_MAX_PACKET.
class Writer {
public:
    explicit Writer(uint8_t* out) : out_(out) {}
    void U8(uint8_t value) { out_[size_++] = value; }
    void U16(uint16_t value)
    {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void U24(uint32_t value)
    {
        U16(static_cast<uint16_t>(value));
        U8(static_cast<uint8_t>(value >> 16));
    }
    void U32(uint32_t value)
    {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02.
    void Varint(uint32_t value)
    {
        while (value >= 0x80) {
            U8(static_cast<uint8_t>(value | 0x80));
            value >>= 7;
        }
        U8(static_cast<uint8_t>(value));
    }
    void Bytes(const void* data, size_t size)
    {
        std::memcpy(out_ + size_, data, size);
        size_ += size;
    }
    uint8_t* At(size_t offset) { return out_ + offset; }
    size_t Size() const { return size_; }

private:
    uint8_t* out_;
    size_t size_ = 0;
};

// A read that runs out of bytes returns false, and every caller then gives up on the whole packet,
// so a partly read value is never used.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool U8(uint8_t* value)
    {
        if (at_ >= bytes_.size())
            return false;
        *value = bytes_[at_++];
        return true;
    }
    bool U16(uint16_t* value)
    {
        uint8_t a, b;
        if (!U8(&a) || !U8(&b))
            return false;
        *value = static_cast<uint16_t>(a | b << 8);
        return true;
    }
    bool U24(uint32_t* value)
    {
        uint16_t low;
        uint8_t high;
        if (!U16(&low) || !U8(&high))
            return false;
        *value = low | static_cast<uint32_t>(high) << 16;
        return true;
    }
    bool U32(uint32_t* value)
    {
        uint16_t low, high;
        if (!U16(&low) || !U16(&high))
            return false;
        *value = low | static_cast<uint32_t>(high) << 16;
        return true;
    }
    // An unsigned LEB128 number of at most 5 bytes that fits in 31 bits.
    bool Varint(uint32_t* value)
    {
        uint32_t result = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint8_t byte = 0;
            // At the fifth byte (shift 28) only values up to 7 pass, which both ends the number
            // and keeps it below 2^31.
            if (!U8(&byte) || (shift == 28 && byte > 0x07))
                return false;
            result |= static_cast<uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                *value = result;
                return true;
            }
        }
        return false;
    }
    bool Bytes(void* out, size_t size)
    {
        // Compared as the bytes remaining, so a large size cannot wrap a sum; at_ never passes the
        // span's size.
        if (bytes_.size() - at_ < size)
            return false;
        std::memcpy(out, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// The version field must hold a NUL within its 16 bytes and only printable ASCII before it.
bool ParseHello(Reader& in, HelloPacket* hello)
{
    uint8_t magic[4];
    if (!in.Bytes(magic, 4) || std::memcmp(magic, MAGIC, 4) != 0)
        return false;
    if (!in.U16(&hello->protocol) || !in.Bytes(hello->gameVersion, NET_VERSION_BYTES) || !in.U32(&hello->build))
        return false;
    if (strnlen(hello->gameVersion, NET_VERSION_BYTES) == NET_VERSION_BYTES)
        return false;
    for (size_t i = 0; hello->gameVersion[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(hello->gameVersion[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Starts from the previous record and applies the tag's changes. Example: tag 0x1A has kind 2 (a
// cursor step) and repeat 3, so the record stands for 4 frames.
bool ParseRecord(Reader& in, const FrameInput& before, FrameInput* record, uint32_t* frames)
{
    uint8_t tag = 0;
    if (!in.U8(&tag))
        return false;
    uint8_t kind = tag & ((1u << TAG_REPEAT_SHIFT) - 1);
    if ((kind & TAG_CURSOR_STEP) && (kind & TAG_CURSOR_AT))
        return false;
    *record = before;
    if (kind & TAG_BUTTONS) {
        if (!in.U24(&record->buttons) || (record->buttons & ~FI_ALL) != 0)
            return false;
    }
    bool dragging = (record->buttons & FI_MOUSE_LEFT) != 0;
    // The cursor counts only while the left button is down: it moves only
    // then, and is 0, 0 otherwise.
    if ((kind & (TAG_CURSOR_STEP | TAG_CURSOR_AT)) && !dragging)
        return false;
    if (!dragging) {
        record->cursorX = record->cursorY = 0;
    } else if (kind & TAG_CURSOR_STEP) {
        uint8_t dx = 0, dy = 0;
        if (!in.U8(&dx) || !in.U8(&dy))
            return false;
        // The step is added as a signed byte and wraps at 16 bits: a cursorX of 5 with dx 0xFE
        // gives 3.
        record->cursorX = static_cast<uint16_t>(record->cursorX + static_cast<int8_t>(dx));
        record->cursorY = static_cast<uint16_t>(record->cursorY + static_cast<int8_t>(dy));
    } else if (kind & TAG_CURSOR_AT) {
        if (!in.U16(&record->cursorX) || !in.U16(&record->cursorY))
            return false;
    }
    *frames = 1 + (tag >> TAG_REPEAT_SHIFT);
    return true;
}

// The header is ack, firstFrame, count and flags, then the checksum frame and value only when the
// flag is set; a count of 0 is allowed and leaves no records.
bool ParseInput(Reader& in, InputPacket* input)
{
    uint8_t flags = 0;
    if (!in.Varint(&input->ack) || !in.Varint(&input->firstFrame) || !in.U8(&input->count) || !in.U8(&flags))
        return false;
    if (input->count > NET_MAX_INPUTS || (flags & ~HAS_CHECKSUM) != 0)
        return false;
    // Keeping firstFrame between 1 and FRAME_LIMIT minus 32 keeps firstFrame plus count within 31
    // bits.
    if (input->firstFrame == 0 || input->firstFrame > FRAME_LIMIT - NET_MAX_INPUTS)
        return false;
    input->hasChecksum = (flags & HAS_CHECKSUM) != 0;
    input->checksumFrame = input->checksum = 0;
    if (input->hasChecksum && (!in.Varint(&input->checksumFrame) || !in.U32(&input->checksum)))
        return false;
    FrameInput before = {};
    // Each record stands for at least one frame, so this ends within count tags.
    for (uint32_t filled = 0; filled < input->count;) {
        FrameInput record;
        uint32_t frames = 0;
        // Since filled is below count, count minus filled cannot wrap, and a repeat that would
        // pass count is refused before inputs is overrun.
        if (!ParseRecord(in, before, &record, &frames) || frames > input->count - filled)
            return false;
        for (uint32_t i = 0; i < frames; ++i)
            input->inputs[filled++] = record;
        before = record;
    }
    return true;
}

}  // namespace

// At most 15 bytes of gameVersion are copied into a zeroed field, so the 16th byte is always NUL,
// as ParseHello requires.
size_t WriteHello(const HelloPacket& hello, uint8_t* out)
{
    Writer w(out);
    w.U8(PACKET_HELLO);
    w.Bytes(MAGIC, 4);
    w.U16(hello.protocol);
    char version[NET_VERSION_BYTES] = {};
    std::memcpy(version, hello.gameVersion, NET_VERSION_BYTES - 1);
    w.Bytes(version, NET_VERSION_BYTES);
    w.U32(hello.build);
    return w.Size();
}

size_t WriteRefuse(RefuseReason reason, uint8_t* out)
{
    Writer w(out);
    w.U8(PACKET_REFUSE);
    w.U8(reason);
    return w.Size();
}

size_t WriteStart(uint8_t* out)
{
    Writer w(out);
    w.U8(PACKET_START);
    return w.Size();
}

// The count is clamped to NET_MAX_INPUTS. Each record is first made as the reader will rebuild it,
// with unknown buttons dropped and the cursor zeroed while not dragging, so records that differ
// only there still share a run.
size_t WriteInput(const InputPacket& input, uint8_t* out)
{
    Writer w(out);
    w.U8(PACKET_INPUT);
    w.Varint(input.ack);
    w.Varint(input.firstFrame);
    uint8_t count = input.count > NET_MAX_INPUTS ? NET_MAX_INPUTS : input.count;
    w.U8(count);
    w.U8(input.hasChecksum ? HAS_CHECKSUM : 0);
    if (input.hasChecksum) {
        w.Varint(input.checksumFrame);
        w.U32(input.checksum);
    }
    FrameInput before = {};
    size_t lastTag = 0;
    for (uint8_t i = 0; i < count; ++i) {
        FrameInput record = input.inputs[i];
        record.buttons &= FI_ALL;
        bool dragging = (record.buttons & FI_MOUSE_LEFT) != 0;
        if (!dragging)
            record.cursorX = record.cursorY = 0;
        // An equal record adds one to the previous tag's repeat count in place. Once it holds 31,
        // the record falls through to a new tag with no change flags: 32 equal frames with buttons
        // down take one 4-byte record.
        if (i > 0 && record == before && (*w.At(lastTag) >> TAG_REPEAT_SHIFT) < TAG_REPEAT_MAX) {
            *w.At(lastTag) = static_cast<uint8_t>(*w.At(lastTag) + (1u << TAG_REPEAT_SHIFT));
            continue;
        }
        uint8_t tag = record.buttons != before.buttons ? TAG_BUTTONS : 0;
        // Moves wrap at 16 bits as the reader adds them.
        auto dx = static_cast<int16_t>(record.cursorX - before.cursorX);
        auto dy = static_cast<int16_t>(record.cursorY - before.cursorY);
        // When a drag begins the cursor before it is 0, 0, so pressing at 50, 60 is sent as a step
        // of 50, 60; a move of more than 127 either way is sent as the absolute position.
        bool moved = dragging && (dx != 0 || dy != 0);
        bool small = dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127;
        if (moved)
            tag |= small ? TAG_CURSOR_STEP : TAG_CURSOR_AT;
        lastTag = w.Size();
        w.U8(tag);
        if (tag & TAG_BUTTONS)
            w.U24(record.buttons);
        if (tag & TAG_CURSOR_STEP) {
            w.U8(static_cast<uint8_t>(dx));
            w.U8(static_cast<uint8_t>(dy));
        } else if (tag & TAG_CURSOR_AT) {
            w.U16(record.cursorX);
            w.U16(record.cursorY);
        }
        before = record;
    }
    return w.Size();
}

bool ParsePacket(std::span<const uint8_t> bytes, Packet* packet)
{
    if (bytes.empty() || bytes.size() > NET_MAX_PACKET)
        return false;
    Reader in(bytes);
    uint8_t type = 0;
    // Cannot fail, since empty bytes were refused above.
    in.U8(&type);
    bool ok = false;
    switch (type) {
    case PACKET_HELLO:
        ok = ParseHello(in, &packet->hello);
        break;
    case PACKET_REFUSE: {
        uint8_t reason = 0;
        ok = in.U8(&reason) && reason >= REFUSE_PROTOCOL && reason <= REFUSE_FULL;
        packet->reason = static_cast<RefuseReason>(reason);
        break;
    }
    case PACKET_START:
        ok = true;
        break;
    case PACKET_INPUT:
        ok = ParseInput(in, &packet->input);
        break;
    default:
        return false;
    }
    // The type is set for every known type even when its body fails; only the return value says
    // the packet can be used.
    packet->type = static_cast<PacketType>(type);
    return ok && in.AtEnd();
}
