#include "app/netplay_session.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/netplay_script.h"
#include "app/printable.h"
#include "game/frame_input.h"
#include "game/game_state.h"
#include "game/replay.h"
#include "game/snapshot.h"
#include "game/title_notice.h"
#include "net/fingerprint.h"
#include "net/link.h"
#include "net/local_addresses.h"
#include "net/name_lookup.h"
#include "net/protocol.h"
#include "net/rollback.h"
#include "platform/window.h"

#ifndef VOLTARINK_VERSION
#error "VOLTARINK_VERSION comes from the project's version in CMake"
#endif

namespace {

// Packets taken from one peer in one second; the rest are dropped unread.
constexpr uint32_t RATE_LIMIT_PACKETS = 250;
constexpr uint32_t RATE_WINDOW_MS = 1000;
// Events handled in one frame at most, so a flood cannot hold the frame.
constexpr int EVENTS_PER_FRAME = 64;
// Strangers the host talks to at once before one has passed the handshake;
// one more takes the place of the one silent longest.
constexpr size_t MAX_CANDIDATES = 4;
// From connection to a passed handshake: a real game sends its hello at once.
constexpr uint32_t HANDSHAKE_TIMEOUT_MS = 3000;
// The name server's answer, then the host's, each waited for this long.
constexpr uint32_t LOOKUP_TIMEOUT_MS = 5000;
constexpr uint32_t CONNECT_TIMEOUT_MS = 8000;
// A session whose peer sends no usable record for this long ends, whatever
// keeps its connection alive.
constexpr uint32_t RECORDS_TIMEOUT_MS = 5000;
// Lines on standard error about refused strangers, at most; a flood of them
// is one more line.
constexpr uint32_t REFUSAL_LINES = 10;
// A game leading the other by this many frames more waits one frame in
// every BALANCE_PERIOD.
constexpr int64_t BALANCE_GAP = 3;
constexpr uint32_t BALANCE_PERIOD = 4;
// One packet in this many carries the newest checksum: each is still sent
// about ten times while it is the newest, over half a second, long enough for
// the peer to have confirmed that frame too and compare.
constexpr uint32_t CHECKSUM_EVERY = 3;
// Shown and echoed names are cut to this many characters.
constexpr size_t SHOWN_NAME = 40;
constexpr size_t SHOWN_VERSION = 16;

enum class Stage { LookingUp, Connecting, Waiting, Playing, Over };

struct RateWindow {
    uint32_t start = 0;
    uint32_t count = 0;
    bool Allows(uint32_t now)
    {
        if (now - start >= RATE_WINDOW_MS) {
            start = now;
            count = 0;
        }
        return ++count <= RATE_LIMIT_PACKETS;
    }
};

// A peer in the handshake: the joiner's host, or a stranger at the host.
struct Candidate {
    NetPeerId peer = 0;  // 0: a free place
    uint32_t since = 0;
    bool helloOk = false;
    RateWindow rate;
};

struct Netplay {
    bool isHost = false;
    NetLink link;
    Stage stage = Stage::Waiting;
    uint32_t stageSince = 0;
    // Joining: the host's name as given, and as shown.
    std::string hostName;
    std::string shownHost;
    uint16_t port = 0;
    NameLookup lookup;
    uint32_t joinStarted = 0;
    uint32_t connectMs = 0;
    std::array<Candidate, MAX_CANDIDATES> candidates;
    uint32_t refusals = 0;
    // The peer of the session, once the handshake has passed.
    NetPeerId peer = 0;
    RateWindow peerRate;
    uint64_t packetsDropped = 0;
    uint32_t peerAck = 0;  // our records the peer holds
    uint32_t packetsSent = 0;
    // How far the peer's game ran ahead of our records when it last sent.
    int64_t peerLead = 0;
    // When the peer's records last moved on.
    uint32_t remoteFramesSeen = 0;
    uint32_t remoteProgressAt = 0;
    std::unique_ptr<RollbackSession> session;
    // The session's confirmed frames, for a replay should the peers disagree.
    std::optional<ReplayWriter> replay;
    std::vector<uint8_t> replayBytes;
    int startFolder = -1;
    // Test seams, from the environment.
    uint32_t scriptSeed = 0;
    bool scriptMouse = false;  // the host's scripted player drags with the mouse
    uint32_t quitAt = 0;
    // Whole matches to play before quitting, counted on confirmed frames so
    // both games end on the same frame.
    uint32_t quitAfterMatches = 0;
    uint32_t matchesEnded = 0;
    int16_t confirmedPhase = PHASE_TITLE;
    int16_t lastMatchScore[2] = {};
    uint32_t desyncAt = 0;
    bool stats = false;
    // Figures for the statistics line.
    uint32_t startTime = 0;
    uint32_t stalls = 0;
    uint32_t balanceWaits = 0;
    uint32_t ticks = 0;
    uint32_t stallStart = 0;
    uint32_t longestStallMs = 0;
    uint32_t lastFrameTime = 0;
};

Netplay* g_net = nullptr;

uint32_t EnvNumber(const char* name)
{
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

Netplay* Prepare(bool isHost)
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

// What the screen says, and the same words on standard error.
void Say(const std::string& text, bool untilNextKey)
{
    SetTitleNotice(text.c_str(), untilNextKey);
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "voltarink: %s\n", line.c_str());
}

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

void Send(NetPeerId peer, const uint8_t* bytes, size_t size, bool reliable)
{
    g_net->link.Send(peer, {bytes, size}, reliable);
}

void SendRefuse(NetPeerId peer, RefuseReason reason)
{
    uint8_t bytes[NET_MAX_PACKET];
    Send(peer, bytes, WriteRefuse(reason, bytes), true);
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

void WriteDisagreementReplay()
{
    if (!g_net->replay || g_net->startFolder < 0)
        return;
    ReplayWriter& replay = *g_net->replay;
    replay.End(g_net->session->ChecksumAfter(replay.Frames()));
    std::vector<uint8_t> tail = replay.TakeBytes();
    g_net->replayBytes.insert(g_net->replayBytes.end(), tail.begin(), tail.end());
    const char* name = g_net->isHost ? "voltarink-desync-host.vrp" : "voltarink-desync-join.vrp";
    int fd = openat(g_net->startFolder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0644);
    if (fd < 0) {
        std::fprintf(stderr, "voltarink: cannot write %s: %s\n", name, std::strerror(errno));
        return;
    }
    size_t done = 0;
    while (done < g_net->replayBytes.size()) {
        ssize_t n = write(fd, g_net->replayBytes.data() + done, g_net->replayBytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    std::fprintf(stderr, "voltarink: this side's replay of the session is in %s\n", name);
}

void BeginPlaying(NetPeerId peer)
{
    uint32_t now = PlatTime();
    g_net->stage = Stage::Playing;
    g_net->peer = peer;
    g_net->candidates = {};
    g_net->session = std::make_unique<RollbackSession>(g_net->isHost);
    g_net->session->Start();
    if (g_net->desyncAt)
        g_net->session->SetDesyncFrame(g_net->desyncAt);
    ReplayHeader header = {};
    std::snprintf(header.gameVersion, sizeof header.gameVersion, "%s", VOLTARINK_VERSION);
    header.startChecksum = GameStateChecksum();
    header.flags = REPLAY_NET_SESSION;
    g_net->replay.emplace(header);
    g_net->startTime = g_net->lastFrameTime = g_net->remoteProgressAt = now;
    if (!g_net->isHost)
        g_net->connectMs = now - g_net->joinStarted;
    Say(g_net->isHost ? "A player has joined: PRESS ENTER for VS 2P"
                      : "Connected to " + g_net->shownHost + ": PRESS ENTER for VS 2P",
        false);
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

// Our checksum of a frame, sent reliably: a peer that has not compared that
// frame yet finds the disagreement too before the session closes.
void TellChecksum(uint32_t frame)
{
    RollbackSession& session = *g_net->session;
    InputPacket packet = {};
    packet.ack = session.RemoteFrames();
    packet.firstFrame = session.Frame() + 1;
    packet.hasChecksum = true;
    packet.checksumFrame = frame;
    packet.checksum = session.ChecksumAfter(frame);
    uint8_t bytes[NET_MAX_PACKET];
    Send(g_net->peer, bytes, WriteInput(packet, bytes), true);
}

void OnInput(const InputPacket& input)
{
    RollbackSession& session = *g_net->session;
    if (input.ack > g_net->peerAck && input.ack <= session.Frame())
        g_net->peerAck = input.ack;
    for (uint8_t i = 0; i < input.count; ++i)
        session.AddRemote(input.firstFrame + i, input.inputs[i]);
    // The peer sends every record we lack, up to its own newest frame. Its
    // numbers are only claims: the lead is worked out wide and bounded.
    if (input.count > 0) {
        int64_t lead = static_cast<int64_t>(input.firstFrame) + input.count - 1 - static_cast<int64_t>(input.ack);
        g_net->peerLead = std::clamp<int64_t>(lead, 0, NET_RING);
    }
    if (input.hasChecksum && !session.PeerChecksumAgrees(input.checksumFrame, input.checksum)) {
        std::fprintf(stderr, "voltarink: the two games disagree after frame %u (checksum %08x here, %08x there)\n",
                     input.checksumFrame, session.ChecksumAfter(input.checksumFrame), input.checksum);
        WriteDisagreementReplay();
        TellChecksum(input.checksumFrame);
        EndSession("The two games went out of step; this side's replay is saved");
    }
}

// The session's peer: anything that is not ours is ignored, as a lost
// packet would be.
void OnSessionPacket(const uint8_t* data, size_t size)
{
    if (!g_net->peerRate.Allows(PlatTime())) {
        ++g_net->packetsDropped;
        return;
    }
    Packet packet;
    if (!ParsePacket({data, size}, &packet))
        return;
    if (packet.type == PACKET_INPUT)
        OnInput(packet.input);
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
        if (g_net->stage == Stage::Connecting && g_net->candidates[0].peer == 0)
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
    if (g_net->stage == Stage::Playing && peer == g_net->peer)
        return EndSession("The other player left or stopped answering");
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
        if (now - g_net->stageSince > CONNECT_TIMEOUT_MS)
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

void SendInputs()
{
    RollbackSession& session = *g_net->session;
    InputPacket packet = {};
    packet.ack = session.RemoteFrames();
    uint32_t first = g_net->peerAck + 1;
    uint32_t last = session.Frame();
    if (last >= first + NET_MAX_INPUTS)
        first = last - NET_MAX_INPUTS + 1;
    packet.firstFrame = first;
    packet.count = static_cast<uint8_t>(last >= first ? last - first + 1 : 0);
    if (packet.count == 0)
        packet.firstFrame = last + 1;
    for (uint8_t i = 0; i < packet.count; ++i)
        packet.inputs[i] = session.LocalInput(first + i);
    auto checksum = session.LatestChecksum();
    if (checksum && ++g_net->packetsSent % CHECKSUM_EVERY == 0) {
        packet.hasChecksum = true;
        packet.checksumFrame = checksum->first;
        packet.checksum = checksum->second;
    }
    uint8_t bytes[NET_MAX_PACKET];
    Send(g_net->peer, bytes, WriteInput(packet, bytes), false);
}

// A confirmed frame that brings the title back after a match ends that
// match. When it is the last one wanted, both games stop a little later at
// the same frame: past any frame either may have stepped already.
void CountMatches(uint32_t frame)
{
    const GameSnapshot& state = g_net->session->StateAfter(frame);
    if (state.phase == PHASE_MATCH) {
        g_net->lastMatchScore[0] = state.leftScore;
        g_net->lastMatchScore[1] = state.rightScore;
    } else if (g_net->confirmedPhase == PHASE_MATCH) {
        ++g_net->matchesEnded;
        if (g_net->matchesEnded == g_net->quitAfterMatches && g_net->quitAt == 0)
            g_net->quitAt = frame + NET_MAX_AHEAD + 1;
    }
    g_net->confirmedPhase = state.phase;
}

void RecordConfirmed()
{
    RollbackSession& session = *g_net->session;
    while (uint32_t frame = session.NextNewlyConfirmed()) {
        CountMatches(frame);
        if (g_net->replayBytes.size() > REPLAY_MAX_BYTES)
            continue;
        g_net->replay->AddFrame(session.CombinedInput(frame));
        if (frame % REPLAY_CHECKSUM_FRAMES == 0) {
            g_net->replay->AddChecksum(session.ChecksumAfter(frame));
            std::vector<uint8_t> bytes = g_net->replay->TakeBytes();
            g_net->replayBytes.insert(g_net->replayBytes.end(), bytes.begin(), bytes.end());
        }
    }
}

void PrintStats()
{
    RollbackSession& session = *g_net->session;
    uint32_t ms = PlatTime() - g_net->startTime;
    double seconds = ms > 0 ? ms / 1000.0 : 1.0;
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr,
                 "voltarink: session frames %u confirmed %u checksum %08x score %d-%d matches %u last-match %d-%d hipow %d "
                 "resimulated %llu longest-rollback %u balance-waits %u stalls %u longest-stall-ms %u "
                 "sent-bytes-per-s %.0f received-bytes-per-s %.0f dropped %llu connect-ms %u peak-rss-kb %ld\n",
                 session.Frame(), session.ConfirmedFrame(), session.ChecksumAfter(session.ConfirmedFrame()),
                 g_leftScore, g_rightScore, g_net->matchesEnded, g_net->lastMatchScore[0],
                 g_net->lastMatchScore[1], g_hiPow, static_cast<unsigned long long>(session.ResimulatedFrames()),
                 session.LongestRollback(), g_net->balanceWaits, g_net->stalls, g_net->longestStallMs,
                 static_cast<double>(g_net->link.BytesSent()) / seconds,
                 static_cast<double>(g_net->link.BytesReceived()) / seconds,
                 static_cast<unsigned long long>(g_net->packetsDropped), g_net->connectMs, usage.ru_maxrss);
}

void PlayFrame(uint32_t now)
{
    RollbackSession& session = *g_net->session;
    session.Reconcile();
    bool done = g_net->quitAt != 0 && session.Frame() >= g_net->quitAt;
    if (session.RemoteFrames() != g_net->remoteFramesSeen) {
        g_net->remoteFramesSeen = session.RemoteFrames();
        g_net->remoteProgressAt = now;
    } else if (!done && now - g_net->remoteProgressAt > RECORDS_TIMEOUT_MS) {
        return EndSession("No moves from the other player for " + std::to_string(RECORDS_TIMEOUT_MS / 1000) +
                          " seconds");
    }
    // With equal clocks both games lead the other's records by the same few
    // frames; the one that leads by more waits a frame now and then, so the
    // two stay level in short waits instead of one long wait at the limit.
    int64_t lead = static_cast<int64_t>(session.Frame()) - session.RemoteFrames();
    bool balance = lead - g_net->peerLead >= BALANCE_GAP && ++g_net->ticks % BALANCE_PERIOD == 0;
    if (balance)
        ++g_net->balanceWaits;
    if (!done && !balance && session.CanAdvance()) {
        if (g_net->stallStart != 0) {
            g_net->longestStallMs = std::max(g_net->longestStallMs, now - g_net->stallStart);
            g_net->stallStart = 0;
        }
        uint32_t frame = session.Frame() + 1;
        session.AdvanceLocal(g_net->scriptSeed
                                 ? ScriptedInput(frame, g_net->scriptSeed, g_net->isHost, g_net->scriptMouse)
                                 : ReadFrameInput(false));
    } else if (!done) {
        ++g_net->stalls;
        if (g_net->stallStart == 0)
            g_net->stallStart = g_net->lastFrameTime;
    }
    g_net->lastFrameTime = now;
    RecordConfirmed();
    SendInputs();
    if (done && session.ConfirmedFrame() >= g_net->quitAt && g_net->peerAck >= g_net->quitAt) {
        if (g_net->stats)
            PrintStats();
        PlatPostQuitMessage(0);
        SetFrameDriver(nullptr);
    }
}

void NetplayFrame()
{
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
}

}  // namespace

bool StartHosting(const std::string& portText, std::string* error)
{
    uint16_t port = NET_DEFAULT_PORT;
    if (!portText.empty() && !ParsePort(portText, &port)) {
        *error = "--host needs a port from 1 to 65535, not '" + Printable(portText, SHOWN_NAME) + "'";
        return false;
    }
    g_net = Prepare(true);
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
    g_net = Prepare(false);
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
