#include "net/protocol.h"

#include <cstring>

namespace {

constexpr uint8_t MAGIC[4] = {'V', 'L', 'T', 'K'};
constexpr uint32_t CURSOR_FOLLOWS = 1u << 23;
constexpr uint8_t HAS_CHECKSUM = 1;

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
    void Bytes(const void* data, size_t size)
    {
        std::memcpy(out_ + size_, data, size);
        size_ += size;
    }
    size_t Size() const { return size_; }

private:
    uint8_t* out_;
    size_t size_ = 0;
};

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
    bool Bytes(void* out, size_t size)
    {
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

bool ParseInput(Reader& in, InputPacket* input)
{
    uint8_t flags = 0;
    if (!in.U32(&input->ack) || !in.U32(&input->firstFrame) || !in.U8(&input->count) || !in.U8(&flags))
        return false;
    if (input->count > NET_MAX_INPUTS || (flags & ~HAS_CHECKSUM) != 0)
        return false;
    // Frames count from 1 and stay inside 31 bits, so sums of them cannot wrap.
    if (input->firstFrame == 0 || input->firstFrame > 0x7FFFFFFF - NET_MAX_INPUTS || input->ack > 0x7FFFFFFF)
        return false;
    input->hasChecksum = (flags & HAS_CHECKSUM) != 0;
    input->checksumFrame = input->checksum = 0;
    if (input->hasChecksum && (!in.U32(&input->checksumFrame) || !in.U32(&input->checksum)))
        return false;
    for (uint8_t i = 0; i < input->count; ++i) {
        uint32_t bits = 0;
        if (!in.U24(&bits))
            return false;
        if ((bits & ~(FI_ALL | CURSOR_FOLLOWS)) != 0)
            return false;
        FrameInput& record = input->inputs[i];
        record = {bits & FI_ALL, 0, 0};
        // A cursor follows exactly the records whose left button is down.
        if (((bits & CURSOR_FOLLOWS) != 0) != ((bits & FI_MOUSE_LEFT) != 0))
            return false;
        if ((bits & CURSOR_FOLLOWS) && (!in.U16(&record.cursorX) || !in.U16(&record.cursorY)))
            return false;
    }
    return true;
}

}  // namespace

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

size_t WriteInput(const InputPacket& input, uint8_t* out)
{
    Writer w(out);
    w.U8(PACKET_INPUT);
    w.U32(input.ack);
    w.U32(input.firstFrame);
    uint8_t count = input.count > NET_MAX_INPUTS ? NET_MAX_INPUTS : input.count;
    w.U8(count);
    w.U8(input.hasChecksum ? HAS_CHECKSUM : 0);
    if (input.hasChecksum) {
        w.U32(input.checksumFrame);
        w.U32(input.checksum);
    }
    for (uint8_t i = 0; i < count; ++i) {
        const FrameInput& record = input.inputs[i];
        bool cursor = (record.buttons & FI_MOUSE_LEFT) != 0;
        w.U24((record.buttons & FI_ALL) | (cursor ? CURSOR_FOLLOWS : 0));
        if (cursor) {
            w.U16(record.cursorX);
            w.U16(record.cursorY);
        }
    }
    return w.Size();
}

bool ParsePacket(std::span<const uint8_t> bytes, Packet* packet)
{
    if (bytes.empty() || bytes.size() > NET_MAX_PACKET)
        return false;
    Reader in(bytes);
    uint8_t type = 0;
    in.U8(&type);
    bool ok = false;
    switch (type) {
    case PACKET_HELLO:
        ok = ParseHello(in, &packet->hello);
        break;
    case PACKET_REFUSE: {
        uint8_t reason = 0;
        ok = in.U8(&reason) && reason >= REFUSE_PROTOCOL && reason <= REFUSE_BUILD;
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
    packet->type = static_cast<PacketType>(type);
    return ok && in.AtEnd();
}
