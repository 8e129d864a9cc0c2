// The network packet parser on arbitrary bytes. Beyond the sanitizers: a
// packet taken is written back to the same bytes (one meaning per packet).
#include <cstdint>
#include <cstring>

#include "fuzz_stdin.h"
#include "net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Packet packet;
    if (!ParsePacket({data, size}, &packet))
        return 0;
    uint8_t out[NET_MAX_PACKET];
    size_t written = 0;
    switch (packet.type) {
    case PACKET_HELLO:
        written = WriteHello(packet.hello, out);
        break;
    case PACKET_REFUSE:
        written = WriteRefuse(packet.reason, out);
        break;
    case PACKET_START:
        written = WriteStart(out);
        break;
    case PACKET_INPUT:
        if (packet.input.count > NET_MAX_INPUTS)
            FuzzFail("%u records taken", packet.input.count);
        for (uint8_t i = 0; i < packet.input.count; ++i)
            if (packet.input.inputs[i].buttons & ~FI_ALL)
                FuzzFail("a record with bits past the last input");
        written = WriteInput(packet.input, out);
        break;
    }
    // The version text is compared up to its end: bytes after it are not kept.
    if (packet.type == PACKET_HELLO) {
        Packet again;
        if (!ParsePacket({out, written}, &again) || std::strcmp(again.hello.gameVersion, packet.hello.gameVersion) != 0 ||
            again.hello.build != packet.hello.build || again.hello.protocol != packet.hello.protocol)
            FuzzFail("a hello does not read back");
        return 0;
    }
    if (written != size || std::memcmp(out, data, size) != 0)
        FuzzFail("a packet of %zu bytes writes back as %zu other bytes", size, written);
    return 0;
}
