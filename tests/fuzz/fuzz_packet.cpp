// The network packet parser on arbitrary bytes. Beyond the sanitizers: a
// packet taken, written back, reads again as the same packet (a record can be
// written more than one way, so the bytes themselves may differ). The same
// bytes as a peer's or a player's text go through the sanitiser that stands
// between them and a terminal or the screen.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "system/printable.h"
#include "fuzz_stdin.h"
#include "net/protocol.h"

namespace {

// Printable ASCII only, never longer than asked, and text that needed no
// change is left as it was.
void CheckPrintable(const uint8_t* data, size_t size)
{
    size_t most = size > 0 ? 3 + data[0] % 64 : PRINTABLE_DEFAULT_MOST;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string shown = Printable(text, most);
    if (shown.size() > most)
        FuzzFail("%zu characters shown where %zu were allowed", shown.size(), most);
    bool plain = size <= most;
    for (char c : text)
        plain = plain && c >= ' ' && c <= '~';
    for (char c : shown)
        if (c < ' ' || c > '~')
            FuzzFail("a byte %02x reaches the screen", static_cast<unsigned char>(c));
    if (plain && shown != text)
        FuzzFail("plain text was changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckPrintable(data, size);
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
    Packet again;
    if (!ParsePacket({out, written}, &again) || again.type != packet.type)
        FuzzFail("a packet taken does not read back");
    if (written > size && packet.type == PACKET_INPUT)
        FuzzFail("an input packet of %zu bytes writes back larger, as %zu", size, written);
    switch (packet.type) {
    case PACKET_HELLO:
        // The version text is compared up to its end: bytes after it are not kept.
        if (std::strcmp(again.hello.gameVersion, packet.hello.gameVersion) != 0 ||
            again.hello.build != packet.hello.build || again.hello.protocol != packet.hello.protocol)
            FuzzFail("a hello does not read back");
        break;
    case PACKET_REFUSE:
        if (again.reason != packet.reason)
            FuzzFail("a refusal does not read back");
        break;
    case PACKET_START:
        break;
    case PACKET_INPUT: {
        const InputPacket& a = packet.input;
        const InputPacket& b = again.input;
        if (a.ack != b.ack || a.firstFrame != b.firstFrame || a.count != b.count || a.hasChecksum != b.hasChecksum ||
            a.checksumFrame != b.checksumFrame || a.checksum != b.checksum)
            FuzzFail("an input packet's fields do not read back");
        for (uint8_t i = 0; i < a.count; ++i)
            if (!(a.inputs[i] == b.inputs[i]))
                FuzzFail("record %u does not read back", i);
        break;
    }
    }
    return 0;
}
