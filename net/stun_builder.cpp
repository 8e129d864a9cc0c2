// Writing STUN messages and TURN ChannelData. Every attribute is checked
// against the room left and the limits the reader holds others to, so that
// whatever is built here also parses.
#include <cstring>

#include "net/stun.h"
#include "net/stun_internal.h"

// Writes the fixed header with a zero length; each Attribute call then raises that length, so
// Bytes() holds a complete message after any call.
StunBuilder::StunBuilder(StunMethod method, StunClass cls, const StunTransactionId& id)
{
    StunPutU16(&buffer_[0], StunMessageType(method, cls));
    StunPutU16(&buffer_[2], 0);
    StunPutU32(&buffer_[4], STUN_MAGIC_COOKIE);
    std::memcpy(&buffer_[8], id.bytes.data(), id.bytes.size());
}

void StunBuilder::SetLength(size_t bodyBytes)
{
    StunPutU16(&buffer_[2], static_cast<uint16_t>(bodyBytes));
}

// Room for an attribute of `length` bytes (padding zeroed), its header
// written and the message's length counting it; nullptr once not Ok.
uint8_t* StunBuilder::Attribute(uint16_t type, size_t length)
{
    // Once FINGERPRINT is added nothing more fits, and after MESSAGE-INTEGRITY only FINGERPRINT
    // does; breaking that order, like any failure, makes every later call fail too.
    bool allowed = !fingerprintAdded_ && (!integrityAdded_ || type == STUN_ATTR_FINGERPRINT);
    if (!ok_ || !allowed || length > 0xFFFF || 4 + StunPadded(length) > buffer_.size() - size_) {
        ok_ = false;
        return nullptr;
    }
    uint8_t* at = &buffer_[size_];
    StunPutU16(at, type);
    StunPutU16(at + 2, static_cast<uint16_t>(length));
    // The header, zeroed padding and new length are written before the caller fills the value, so
    // AddIntegrity and AddFingerprint hash a header that already counts their own attribute.
    std::memset(at + 4 + length, 0, StunPadded(length) - length);
    // For length 5, the 4 header bytes plus 8 padded value bytes add 12 to size_.
    size_ += 4 + StunPadded(length);
    SetLength(size_ - STUN_HEADER_BYTES);
    return at + 4;
}

void StunBuilder::AddXorAddress(uint16_t type, StunAddress address)
{
    uint8_t* value = Attribute(type, 8);
    if (value == nullptr)
        return;
    value[0] = 0;
    value[1] = 1;  // IPv4
    // This is the same XOR the reader undoes: the port with the cookie's top 16 bits, and the
    // network-order address bytes with the cookie's bytes.
    StunPutU16(value + 2, static_cast<uint16_t>(address.port ^ (STUN_MAGIC_COOKIE >> 16)));
    uint8_t cookie[4];
    StunPutU32(cookie, STUN_MAGIC_COOKIE);
    std::memcpy(value + 4, &address.ipv4, 4);
    for (int i = 0; i < 4; ++i)
        value[4 + i] ^= cookie[i];
}

void StunBuilder::AddString(uint16_t type, std::string_view text)
{
    // Held to the reader's own limit for this type.
    if (text.size() > StunTextLimit(type)) {
        ok_ = false;
        return;
    }
    AddBytes(type, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void StunBuilder::AddU32(uint16_t type, uint32_t number)
{
    if (uint8_t* value = Attribute(type, 4))
        StunPutU32(value, number);
}

void StunBuilder::AddBytes(uint16_t type, std::span<const uint8_t> bytes)
{
    uint8_t* value = Attribute(type, bytes.size());
    if (value != nullptr && !bytes.empty())
        std::memcpy(value, bytes.data(), bytes.size());
}

void StunBuilder::AddErrorCode(int code, std::string_view reason)
{
    if (code < 300 || code > 699 || reason.size() > STUN_MAX_TEXT) {
        ok_ = false;
        return;
    }
    uint8_t* value = Attribute(STUN_ATTR_ERROR_CODE, 4 + reason.size());
    if (value == nullptr)
        return;
    StunPutU16(value, 0);
    // The class digit and the rest: 438 becomes bytes 4 and 38, with the reserved bits left zero.
    value[2] = static_cast<uint8_t>(code / 100);
    value[3] = static_cast<uint8_t>(code % 100);
    if (!reason.empty())
        std::memcpy(value + 4, reason.data(), reason.size());
}

void StunBuilder::AddIntegrity(std::span<const uint8_t> key)
{
    // The header's length already counts this attribute, as the hash needs.
    uint8_t* value = Attribute(STUN_ATTR_MESSAGE_INTEGRITY, STUN_INTEGRITY_BYTES);
    if (value == nullptr)
        return;
    // The offset of this MESSAGE-INTEGRITY's header; the HMAC covers everything before it in one
    // part, since no header needs rewriting.
    size_t before = size_ - 4 - STUN_INTEGRITY_BYTES;
    StunHmacSha1(key, std::span<const uint8_t>(buffer_.data(), before), {}, value);
    integrityAdded_ = true;
}

void StunBuilder::AddFingerprint()
{
    uint8_t* value = Attribute(STUN_ATTR_FINGERPRINT, 4);
    if (value == nullptr)
        return;
    // size_ - 8 is the offset of the FINGERPRINT header, so the CRC covers every byte before it.
    StunPutU32(value, StunFingerprint(std::span<const uint8_t>(buffer_.data(), size_ - 8)));
    fingerprintAdded_ = true;
}

std::span<const uint8_t> StunBuilder::Bytes() const
{
    // A failed build yields an empty view, never a partial message.
    if (!ok_)
        return {};
    return {buffer_.data(), size_};
}

size_t WriteChannelData(uint16_t channel, std::span<const uint8_t> payload, std::span<uint8_t> out)
{
    // Refuses rather than truncates: a channel out of range, a payload too long for the 16-bit
    // length, or an out buffer too small. Otherwise it returns the bytes written, with no padding
    // added.
    if (channel < TURN_CHANNEL_FIRST || channel > TURN_CHANNEL_LAST || payload.size() > 0xFFFF ||
        out.size() < TURN_CHANNEL_HEADER_BYTES || payload.size() > out.size() - TURN_CHANNEL_HEADER_BYTES)
        return 0;
    StunPutU16(out.data(), channel);
    StunPutU16(out.data() + 2, static_cast<uint16_t>(payload.size()));
    if (!payload.empty())
        std::memcpy(out.data() + TURN_CHANNEL_HEADER_BYTES, payload.data(), payload.size());
    return TURN_CHANNEL_HEADER_BYTES + payload.size();
}
