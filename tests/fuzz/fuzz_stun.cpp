// STUN and TURN ChannelData readers on arbitrary bytes, and a TURN client
// with a relay and a peer fed the same bytes as if from its server. Beyond
// the sanitizers: every view lies inside the datagram, a message taken is
// built again and reads back with the same fields, ChannelData likewise, and
// the client hands out payloads only from inside the datagram.
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_stdin.h"
#include "net/stun.h"
#include "net/turn_client.h"

namespace {

// Long-term key for user "u", realm "test" and password "p", made once; it checks integrity on
// parsed input, signs every rebuilt message and signs the scripted Allocate success, and it
// matches the user and password the client below is built with and the realm Ready sends.
const std::array<uint8_t, 16> KEY = TurnLongTermKey("u", "test", "p");

// An empty part counts as inside whatever its pointer; otherwise both ends must lie in the whole,
// and ending exactly at its end is allowed: in a 20-byte whole, 4 bytes from offset 16 pass and 5
// fail.
bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Text views are taken as bytes so that string attributes are checked against the datagram the
// same way.
bool Inside(std::string_view part, std::span<const uint8_t> whole)
{
    return Inside(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(part.data()), part.size()), whole);
}

void CheckMessage(std::span<const uint8_t> datagram)
{
    StunMessage m;
    if (!ParseStun(datagram, &m))
        return;
    // Whenever the full parser takes a datagram, the cheaper shape check must agree.
    if (!LooksLikeStun(datagram))
        FuzzFail("a message taken that does not look like one");
    if (!Inside(m.realm, datagram) || !Inside(m.nonce, datagram) || !Inside(m.username, datagram) ||
        !Inside(m.software, datagram) || !Inside(m.errorReason, datagram) || !Inside(m.data, datagram))
        FuzzFail("a view outside the datagram");
    // The attribute's 4-byte header plus its STUN_INTEGRITY_BYTES of hash must end inside the
    // datagram.
    if (m.hasIntegrity && m.integrityOffset + 4 + STUN_INTEGRITY_BYTES > datagram.size())
        FuzzFail("MESSAGE-INTEGRITY at %zu past the end", m.integrityOffset);
    // The result is not checked here; the call runs the hash over whatever offset the parser
    // reported, so the sanitizers see it.
    CheckIntegrity(datagram, m, KEY);

    // Only what the builder can write is copied: the has-flags gate the addresses and lifetime,
    // and an errorCode of 0 means no error attribute.
    StunBuilder b(m.method, m.cls, m.id);
    if (m.hasMapped)
        b.AddXorAddress(STUN_ATTR_XOR_MAPPED_ADDRESS, m.mapped);
    if (m.hasRelayed)
        b.AddXorAddress(STUN_ATTR_XOR_RELAYED_ADDRESS, m.relayed);
    if (m.hasPeer)
        b.AddXorAddress(STUN_ATTR_XOR_PEER_ADDRESS, m.peer);
    if (m.errorCode != 0)
        b.AddErrorCode(m.errorCode, m.errorReason);
    b.AddString(STUN_ATTR_USERNAME, m.username);
    b.AddString(STUN_ATTR_REALM, m.realm);
    b.AddString(STUN_ATTR_NONCE, m.nonce);
    if (m.hasLifetime)
        b.AddU32(STUN_ATTR_LIFETIME, m.lifetime);
    b.AddBytes(STUN_ATTR_DATA, m.data);
    b.AddIntegrity(KEY);
    b.AddFingerprint();
    // What one datagram held fits again, but for the padding and the three
    // text attributes, hashes and addresses the builder always writes.
    if (!b.Ok()) {
        // The slack adds up to 93 bytes, so rebuilding may fail only for a datagram within 93
        // bytes of STUN_MAX_MESSAGE.
        if (datagram.size() + 3 * 4 + 3 * 3 + 24 + 8 + 3 * 12 + 4 <= STUN_MAX_MESSAGE)
            FuzzFail("a message of %zu bytes could not be built again", datagram.size());
        return;
    }
    StunMessage again;
    // The rebuilt bytes must parse, and the integrity signed with KEY must verify.
    if (!ParseStun(b.Bytes(), &again) || !CheckIntegrity(b.Bytes(), again, KEY))
        FuzzFail("a message built again does not read back");
    // Data is compared by bytes, and memcmp only runs on non-empty data, since an empty view's
    // pointer may be null.
    if (again.method != m.method || again.cls != m.cls || !(again.id == m.id) || again.hasMapped != m.hasMapped ||
        !(again.mapped == m.mapped) || again.hasRelayed != m.hasRelayed || !(again.relayed == m.relayed) ||
        again.hasPeer != m.hasPeer || !(again.peer == m.peer) || again.errorCode != m.errorCode ||
        again.errorReason != m.errorReason || again.username != m.username || again.realm != m.realm ||
        again.nonce != m.nonce || again.lifetime != m.lifetime || again.data.size() != m.data.size() ||
        (!m.data.empty() && std::memcmp(again.data.data(), m.data.data(), m.data.size()) != 0))
        FuzzFail("a message built again reads back different");
}

void CheckChannelData(std::span<const uint8_t> datagram)
{
    // A ChannelData frame must give a channel in TURN_CHANNEL_FIRST..TURN_CHANNEL_LAST and a
    // payload view inside the datagram, and writing it again must read back the same channel and
    // bytes; a written size of 0 counts as failure.
    uint16_t channel = 0;
    std::span<const uint8_t> payload;
    if (!ParseChannelData(datagram, &channel, &payload))
        return;
    if (!Inside(payload, datagram) || channel < TURN_CHANNEL_FIRST || channel > TURN_CHANNEL_LAST)
        FuzzFail("ChannelData taken out of range");
    uint8_t out[70000];
    size_t size = WriteChannelData(channel, payload, out);
    uint16_t channelAgain = 0;
    std::span<const uint8_t> payloadAgain;
    if (size == 0 || !ParseChannelData({out, size}, &channelAgain, &payloadAgain) || channelAgain != channel ||
        payloadAgain.size() != payload.size() ||
        (!payload.empty() && std::memcmp(payloadAgain.data(), payload.data(), payload.size()) != 0))
        FuzzFail("ChannelData does not read back");
}

// Every scripted server reply ends with FINGERPRINT; the view is handed to Receive at once, while
// the builder is still alive.
std::span<const uint8_t> Answer(StunBuilder& b)
{
    b.AddFingerprint();
    return b.Bytes();
}

// A client with its relay and one peer, through the usual login.
void Ready(TurnClient* client)
{
    // Times 0, 1, 2 and 3 serve as a rising clock. The unsigned first Allocate gets a 401 with
    // realm and nonce, so the second Allocate is signed, and its reply reuses that request's id so
    // it matches the open transaction.
    client->Start(0);
    std::span<const uint8_t> request;
    StunMessage m;
    if (!client->NextToSend(0, &request) || !ParseStun(request, &m))
        FuzzFail("no first Allocate");
    StunBuilder unauthorized(TURN_ALLOCATE, STUN_ERROR, m.id);
    unauthorized.AddErrorCode(401, "Unauthorized");
    unauthorized.AddString(STUN_ATTR_REALM, "test");
    unauthorized.AddString(STUN_ATTR_NONCE, "n");
    StunAddress peer;
    std::span<const uint8_t> payload;
    client->Receive(Answer(unauthorized), 1, &peer, &payload);
    if (!client->NextToSend(1, &request) || !ParseStun(request, &m))
        FuzzFail("no signed Allocate");
    StunBuilder granted(TURN_ALLOCATE, STUN_SUCCESS, m.id);
    granted.AddXorAddress(STUN_ATTR_XOR_RELAYED_ADDRESS, {0x0100007f, 50000});
    granted.AddIntegrity(KEY);
    client->Receive(Answer(granted), 2, &peer, &payload);
    if (client->state() != TURN_READY)
        FuzzFail("the scripted login failed");
    // After one permission, every queued request is sent and none is answered, so the fuzzed
    // datagram meets a client with nothing else pending.
    client->Permit({0x0100007f, 9000});
    while (client->NextToSend(3, &request)) {
    }
}

void CheckClient(std::span<const uint8_t> datagram)
{
    TurnClient client({0x0100007f, 3478}, "u", "p", [](std::span<uint8_t> out) {
        // Static, so the counter carries on across inputs in one process and transaction ids
        // differ from run to run.
        static uint8_t next = 0;
        for (uint8_t& byte : out)
            byte = next++;
    });
    Ready(&client);
    StunAddress peer;
    std::span<const uint8_t> payload;
    // The same datagram is received twice: a payload may only come from inside it, and a refused
    // datagram must leave the payload empty.
    if (client.Receive(datagram, 4, &peer, &payload) && !Inside(payload, datagram))
        FuzzFail("a payload outside the datagram");
    if (!client.Receive(datagram, 5, &peer, &payload) && !payload.empty())
        FuzzFail("a payload from a datagram not taken");
    std::span<const uint8_t> request;
    // Fails as soon as more than 2 * TURN_MAX_PEERS + 2 requests come out without a pause.
    for (int sent = 0; client.NextToSend(6, &request); ++sent)
        if (sent > 2 * static_cast<int>(TURN_MAX_PEERS) + 2)
            FuzzFail("more requests at once than the client has transactions");
}

}  // namespace

// All three checks run on the same bytes for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> datagram(data, size);
    CheckMessage(datagram);
    CheckChannelData(datagram);
    CheckClient(datagram);
    return 0;
}
