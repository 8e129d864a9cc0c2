#include "net/netplay_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "net/netplay_state.h"
#include "system/printable.h"
#include "game/frame_input.h"
#include "game/game_state.h"
#include "game/title_notice.h"
#include "net/fingerprint.h"
#include "net/link.h"
#include "net/local_addresses.h"
#include "net/name_lookup.h"
#include "net/protocol.h"
#include "net/rollback.h"
#include "platform/video/window.h"
#include "system/clock.h"

#ifndef VOLTARINK_VERSION
#error "VOLTARINK_VERSION comes from the project's version in CMake"
#endif

namespace netplay {

Netplay* g_net = nullptr;

// What the screen says, and the same words on standard error.
void Say(const std::string& text, bool untilNextKey)
{
    SetTitleNotice(text.c_str(), untilNextKey);
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "voltarink: %s\n", line.c_str());
}

void Send(NetPeerId peer, const uint8_t* bytes, size_t size, bool reliable)
{
    g_net->link.Send(peer, {bytes, size}, reliable);
}

// Back to the title of a local game, HI POW kept; the window stays and says
// why until the player's next key. Hosting ends here too.
void EndSession(const std::string& why)
{
    Say(why, true);
    g_net->link.Close();
    g_net->lookup.Abandon();
    g_net->stage = Stage::Over;
    SetFrameDriver(nullptr);
    // A test's run that ends at a set frame also ends with its session.
    if (g_net->quitAt != 0)
        PlatPostQuitMessage(3);
    int16_t hiPow = g_hiPow;
    ResetGameState();
    g_hiPow = hiPow;
    g_frameInput = g_frameInputPrev = {};
}

namespace {

// Events handled in one frame at most, so a flood cannot hold the frame.
constexpr int EVENTS_PER_FRAME = 64;
// From connection to a passed handshake: a real game sends its hello at once.
constexpr uint32_t HANDSHAKE_TIMEOUT_MS = 3000;
// The name server's answer, then the host's, each waited for this long.
constexpr uint32_t LOOKUP_TIMEOUT_MS = 5000;
constexpr uint32_t CONNECT_TIMEOUT_MS = 8000;
// Lines on standard error about refused strangers, at most; a flood of them
// is one more line.
constexpr uint32_t REFUSAL_LINES = 10;
// Shown and echoed names are cut to this many characters.
constexpr size_t SHOWN_NAME = 40;
constexpr size_t SHOWN_VERSION = 16;

uint32_t EnvNumber(const char* name)
{
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

}  // namespace

Netplay* PrepareNetplay(bool isHost)
{
    static Netplay netplay;
    netplay.isHost = isHost;
    // Replays of a disagreement go where the program was started.
    netplay.startFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    netplay.scriptSeed = EnvNumber("VOLTARINK_NET_SCRIPT");
    netplay.scriptMouse = std::getenv("VOLTARINK_NET_SCRIPT_MOUSE") != nullptr;
    netplay.quitAt = EnvNumber("VOLTARINK_NET_QUIT_AT");
    netplay.quitAfterMatches = EnvNumber("VOLTARINK_NET_MATCHES");
    netplay.desyncAt = EnvNumber("VOLTARINK_NET_DESYNC_AT");
    netplay.stats = std::getenv("VOLTARINK_NET_STATS") != nullptr;
    netplay.stageSince = PlatTime();
    return &netplay;
}

namespace {

void SayWaiting()
{
    std::string addresses = LocalAddresses();
    Say("Waiting for a player on UDP port " + std::to_string(g_net->port) +
            (addresses.empty() ? "" : "\nYour addresses: " + addresses),
        false);
}

// A refused stranger: one line each, up to a bound, then one line for the rest.
void NoteRefusal(const std::string& why)
{
    ++g_net->refusals;
    if (g_net->refusals <= REFUSAL_LINES)
        std::fprintf(stderr, "voltarink: a player was turned away: %s\n", why.c_str());
    else if (g_net->refusals == REFUSAL_LINES + 1)
        std::fprintf(stderr, "voltarink: more players were turned away; no more is said of them\n");
}

void SendRefuse(NetPeerId peer, RefuseReason reason)
{
    uint8_t bytes[NET_MAX_PACKET];
    Send(peer, bytes, WriteRefuse(reason, bytes), true);
}

void BeginPlaying(NetPeerId peer)
{
    uint32_t now = PlatTime();
    g_net->stage = Stage::Playing;
    g_net->peer = peer;
    g_net->candidates = {};
    StartPlay(now);
    if (!g_net->isHost)
        g_net->connectMs = now - g_net->joinStarted;
    Say(JoinedText(), false);
}

void SendHello(NetPeerId peer)
{
    HelloPacket hello = {};
    hello.protocol = NET_PROTOCOL_VERSION;
    std::snprintf(hello.gameVersion, sizeof hello.gameVersion, "%s", VOLTARINK_VERSION);
    hello.build = RulesFingerprint();
    uint8_t bytes[NET_MAX_PACKET];
    Send(peer, bytes, WriteHello(hello, bytes), true);
}

// Why a peer's hello cannot be played with; nullopt when it can.
std::optional<std::pair<RefuseReason, std::string>> HelloMismatch(const HelloPacket& hello)
{
    if (hello.protocol != NET_PROTOCOL_VERSION)
        return std::pair{REFUSE_PROTOCOL, "network protocols differ: theirs " + std::to_string(hello.protocol) +
                                              ", ours " + std::to_string(NET_PROTOCOL_VERSION)};
    if (std::strcmp(hello.gameVersion, VOLTARINK_VERSION) != 0)
        return std::pair{REFUSE_VERSION, "versions differ: theirs " + Printable(hello.gameVersion, SHOWN_VERSION) +
                                             ", ours " + std::string(VOLTARINK_VERSION)};
    if (hello.build != RulesFingerprint())
        return std::pair{REFUSE_BUILD, std::string("the other game's build plays by other rules")};
    return std::nullopt;
}

const char* RefusalText(RefuseReason reason)
{
    switch (reason) {
    case REFUSE_PROTOCOL:
        return "the host speaks another network protocol version";
    case REFUSE_VERSION:
        return "the host runs another version of the game";
    case REFUSE_BUILD:
        return "the host's build plays by other rules";
    case REFUSE_FULL:
        break;
    }
    return "the game is full: the host already has a player";
}

Candidate* FindCandidate(NetPeerId peer)
{
    for (Candidate& candidate : g_net->candidates)
        if (candidate.peer == peer && peer != 0)
            return &candidate;
    return nullptr;
}

void DropCandidate(Candidate* candidate)
{
    g_net->link.Drop(candidate->peer);
    *candidate = {};
}

// The host's stranger in the handshake: one well-formed hello that matches,
// and nothing else first. Anything else drops it, and the host goes on waiting.
void OnCandidatePacketAtHost(Candidate* candidate, const uint8_t* data, size_t size)
{
    Packet packet;
    if (!candidate->rate.Allows(PlatTime()) || !ParsePacket({data, size}, &packet) ||
        packet.type != PACKET_HELLO) {
        NoteRefusal("it sent something other than a hello");
        return DropCandidate(candidate);
    }
    if (auto mismatch = HelloMismatch(packet.hello)) {
        NoteRefusal(mismatch->second);
        SendRefuse(candidate->peer, mismatch->first);
        return DropCandidate(candidate);
    }
    NetPeerId peer = candidate->peer;
    for (Candidate& other : g_net->candidates) {
        if (other.peer != 0 && other.peer != peer) {
            SendRefuse(other.peer, REFUSE_FULL);
            DropCandidate(&other);
        }
    }
    uint8_t bytes[NET_MAX_PACKET];
    Send(peer, bytes, WriteStart(bytes), true);
    BeginPlaying(peer);
}

// The joiner's host in the handshake: its hello, then its start.
void OnHostPacketAtJoiner(Candidate* candidate, const uint8_t* data, size_t size)
{
    Packet packet;
    if (!candidate->rate.Allows(PlatTime()) || !ParsePacket({data, size}, &packet))
        return;
    switch (packet.type) {
    case PACKET_HELLO:
        if (candidate->helloOk)
            return;
        if (auto mismatch = HelloMismatch(packet.hello)) {
            SendRefuse(candidate->peer, mismatch->first);
            std::string why = mismatch->second;
            why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
            return EndSession(why);
        }
        candidate->helloOk = true;
        return;
    case PACKET_REFUSE:
        return EndSession(std::string(RefusalText(packet.reason)));
    case PACKET_START:
        if (candidate->helloOk)
            BeginPlaying(candidate->peer);
        return;
    case PACKET_INPUT:
        return;
    }
}

void OnConnected(NetPeerId peer)
{
    if (!g_net->isHost) {
        // Only the connection this side opened; a stranger's is closed.
        if (g_net->stage != Stage::Connecting || g_net->candidates[0].peer != 0) {
            g_net->link.Drop(peer);
            return;
        }
        g_net->candidates[0] = Candidate{peer, PlatTime(), false, {}};
        SendHello(peer);
        return;
    }
    if (g_net->stage == Stage::Waiting) {
        // A newcomer always gets its chance: when every place is taken, the
        // stranger that has been silent longest makes room (a real game's
        // hello comes one round trip after it connects).
        uint32_t now = PlatTime();
        Candidate* place = nullptr;
        for (Candidate& candidate : g_net->candidates) {
            if (candidate.peer == 0) {
                place = &candidate;
                break;
            }
            if (place == nullptr || now - candidate.since > now - place->since)
                place = &candidate;
        }
        if (place->peer != 0) {
            NoteRefusal("no hello before others came");
            DropCandidate(place);
        }
        *place = Candidate{peer, now, false, {}};
        SendHello(peer);
        return;
    }
    NoteRefusal("the game is full");
    SendRefuse(peer, REFUSE_FULL);
    g_net->link.Drop(peer);
}

void OnDisconnected(NetPeerId peer)
{
    // The session ends after this frame's play: a peer that has finished a
    // test's run leaves right after its last records, which come first.
    if (g_net->stage == Stage::Playing && peer == g_net->peer) {
        g_net->peerLeft = true;
        return;
    }
    if (Candidate* candidate = FindCandidate(peer)) {
        *candidate = {};
        if (!g_net->isHost)
            EndSession("The host closed the connection");
    } else if (!g_net->isHost && g_net->stage == Stage::Connecting) {
        EndSession("No answer from " + g_net->shownHost);
    }
}

void PollLink()
{
    NetLink::Event event;
    for (int i = 0; i < EVENTS_PER_FRAME && g_net->stage != Stage::Over; ++i) {
        g_net->link.Poll(&event);
        switch (event.kind) {
        case NetLink::Event::None:
            return;
        case NetLink::Event::Connected:
            OnConnected(event.peer);
            break;
        case NetLink::Event::Disconnected:
            OnDisconnected(event.peer);
            break;
        case NetLink::Event::Received:
            if (g_net->stage == Stage::Playing && event.peer == g_net->peer) {
                if (event.size > 0)
                    OnSessionPacket(event.data, event.size);
            } else if (Candidate* candidate = FindCandidate(event.peer)) {
                if (g_net->isHost)
                    OnCandidatePacketAtHost(candidate, event.data, event.size);
                else
                    OnHostPacketAtJoiner(candidate, event.data, event.size);
            }
            break;
        }
    }
}

// Strangers that have not passed the handshake in time are dropped; the
// joiner gives up on a host that has not let it in.
void EnforceHandshakeDeadlines(uint32_t now)
{
    if (!g_net->isHost) {
        // An invited joiner checks for as long as its code is good.
        if (g_net->stage != Stage::Checking && now - g_net->stageSince > CONNECT_TIMEOUT_MS)
            EndSession("No answer from " + g_net->shownHost);
        return;
    }
    for (Candidate& candidate : g_net->candidates) {
        if (candidate.peer != 0 && now - candidate.since > HANDSHAKE_TIMEOUT_MS) {
            NoteRefusal("no hello in time");
            DropCandidate(&candidate);
        }
    }
}

void LookUpHost(uint32_t now)
{
    uint32_t address = 0;
    switch (g_net->lookup.Poll(&address)) {
    case NameLookup::State::Found: {
        std::string error;
        if (!g_net->link.Connect(address, g_net->port, &error))
            return EndSession("Cannot connect to " + g_net->shownHost + ": " + error);
        g_net->stage = Stage::Connecting;
        g_net->stageSince = now;
        Say("Connecting to " + g_net->shownHost + "...", false);
        return;
    }
    case NameLookup::State::NotFound:
    case NameLookup::State::Idle:
        return EndSession("Cannot find the host " + g_net->shownHost);
    case NameLookup::State::Busy:
        if (now - g_net->stageSince > LOOKUP_TIMEOUT_MS)
            EndSession("No answer from the name server for " + g_net->shownHost);
        return;
    }
}

void NetplayFrame()
{
    if (g_net->traversal && g_net->stage != Stage::Over) {
        InviteFrame(PlatTime());
        if (g_net->stage == Stage::Over)
            return;
    }
    if (g_net->stage == Stage::LookingUp) {
        uint32_t now = PlatTime();
        if (g_net->joinStarted == 0)
            g_net->joinStarted = now;
        LookUpHost(now);
        return;  // the title stands still until the session starts
    }
    PollLink();
    if (g_net->stage == Stage::Over)
        return;
    // Read after the events: a session they started counts from its own start.
    uint32_t now = PlatTime();
    if (g_net->stage != Stage::Playing)
        return EnforceHandshakeDeadlines(now);
    PlayFrame(now);
    if (g_net->stage == Stage::Playing && g_net->peerLeft) {
        if (g_net->finishedAt != 0)
            FinishRun();
        else
            EndSession("The other player left or stopped answering");
    }
}

}  // namespace

void StartNetplayFrames()
{
    SetFrameDriver(NetplayFrame);
}

}  // namespace netplay

using namespace netplay;

bool StartHosting(const std::string& portText, std::string* error)
{
    uint16_t port = NET_DEFAULT_PORT;
    if (!portText.empty() && !ParsePort(portText, &port)) {
        *error = "--host needs a port from 1 to 65535, not '" + Printable(portText, SHOWN_NAME) + "'";
        return false;
    }
    g_net = PrepareNetplay(true);
    g_net->port = port;
    const char* bind = std::getenv("VOLTARINK_NET_BIND");
    if (!g_net->link.Host(port, bind ? bind : "", error))
        return false;
    g_net->stage = Stage::Waiting;
    SayWaiting();
    SetFrameDriver(NetplayFrame);
    return true;
}

bool StartJoining(const std::string& address, std::string* error)
{
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(address, &host, &port)) {
        *error = "--join needs HOST or HOST:PORT, not '" + Printable(address, SHOWN_NAME) + "'";
        return false;
    }
    if (host.find(':') != std::string::npos) {
        // The network library speaks IPv4 only.
        *error = "network play needs an IPv4 address or a host name with one, not " + Printable(host, SHOWN_NAME);
        return false;
    }
    g_net = PrepareNetplay(false);
    g_net->hostName = host;
    g_net->port = port;
    g_net->shownHost = Printable(host, SHOWN_NAME);
    if (!g_net->link.OpenForJoin(error))
        return false;
    // The name is looked up once the window shows, which says so.
    g_net->stage = Stage::LookingUp;
    g_net->lookup.Start(host);
    Say("Looking up " + g_net->shownHost + "...", false);
    SetFrameDriver(NetplayFrame);
    return true;
}

void FinishNetplaySession()
{
    if (g_net == nullptr)
        return;
    if (g_net->stats && g_net->session && g_net->stage == Stage::Playing && g_net->quitAt == 0)
        PrintStats();
    g_net->link.Close();
    g_net->lookup.Abandon();
}
