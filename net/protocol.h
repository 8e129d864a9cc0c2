// The packets of a network session, and their bounded reading: every packet
// is untrusted, is read only within its own bytes, and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/frame_input.h"

constexpr uint16_t NET_PROTOCOL_VERSION = 2;
constexpr uint16_t NET_DEFAULT_PORT = 47310;
constexpr size_t NET_VERSION_BYTES = 16;
// Larger packets are no packets of ours.
constexpr size_t NET_MAX_PACKET = 512;
// The most records one input packet carries.
constexpr uint8_t NET_MAX_INPUTS = 32;

enum PacketType : uint8_t {
    PACKET_HELLO = 1,
    PACKET_REFUSE = 2,
    PACKET_START = 3,
    PACKET_INPUT = 4,
};

enum RefuseReason : uint8_t {
    REFUSE_PROTOCOL = 1,
    REFUSE_VERSION = 2,
    REFUSE_BUILD = 3,
    // The host already plays a session, or has as many players in the
    // handshake as it takes at once.
    REFUSE_FULL = 4,
};

struct HelloPacket {
    uint16_t protocol;
    char gameVersion[NET_VERSION_BYTES];  // NUL-terminated
    // Fingerprint of the game's rules in this build (BuildFingerprint).
    uint32_t build;
};

struct InputPacket {
    // How many of the receiver's records the sender holds, from frame 1 on.
    uint32_t ack;
    // Frame of inputs[0] (1 and up); the records follow frame by frame.
    uint32_t firstFrame;
    uint8_t count;
    FrameInput inputs[NET_MAX_INPUTS];
    // The sender's checksum of a confirmed frame, when it has one to tell.
    bool hasChecksum;
    uint32_t checksumFrame;
    uint32_t checksum;
};

struct Packet {
    PacketType type;
    HelloPacket hello;
    RefuseReason reason;
    InputPacket input;
};

// Each writes into out (NET_MAX_PACKET bytes) and returns the size.
size_t WriteHello(const HelloPacket& hello, uint8_t* out);
size_t WriteRefuse(RefuseReason reason, uint8_t* out);
size_t WriteStart(uint8_t* out);
size_t WriteInput(const InputPacket& input, uint8_t* out);

// False for anything that is not exactly one well-formed packet.
bool ParsePacket(std::span<const uint8_t> bytes, Packet* packet);
