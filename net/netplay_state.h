// The state of a network session that its parts share: the session (link
// events, the handshake, what the title says; netplay_session.cpp), its play
// (rollback frames, records both ways, checksums; netplay_play.cpp), its
// replay (netplay_replay.cpp) and its figures (netplay_stats.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "replay/replay.h"
#include "net/link.h"
#include "net/name_lookup.h"
#include "net/rollback.h"
#include "net/traversal.h"

namespace netplay {

// Packets taken from one peer in one second; the rest are dropped unread.
constexpr uint32_t RATE_LIMIT_PACKETS = 250;
constexpr uint32_t RATE_WINDOW_MS = 1000;
// Strangers the host talks to at once before one has passed the handshake;
// one more takes the place of the one silent longest.
constexpr size_t MAX_CANDIDATES = 4;

// Checking: an invited joiner tries every way to its friend before it
// connects.
enum class Stage { LookingUp, Checking, Connecting, Waiting, Playing, Over };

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
    bool peerLeft = false;
    // When a test's run reached its last frame on both sides (0: not yet).
    uint32_t finishedAt = 0;
    RateWindow peerRate;
    uint64_t packetsDropped = 0;
    uint32_t peerAck = 0;  // our records the peer holds
    uint32_t packetsSent = 0;
    // How far the peer's game ran ahead of our records when it last sent.
    int64_t peerLead = 0;
    // When the peer's records last moved on.
    uint32_t remoteFramesSeen = 0;
    uint32_t remoteProgressAt = 0;
    // Found through NATs with invite codes (--invite, --accept).
    std::unique_ptr<NatTraversal> traversal;
    bool codeShown = false;
    bool hinted = false;
    uint32_t answerAt = 0;  // when the friend's code was entered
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

extern Netplay* g_net;

// In the session: what the title says (and standard error), and the end of
// the session with its reason.
void Say(const std::string& text, bool untilNextKey);
void EndSession(const std::string& why);
void Send(NetPeerId peer, const uint8_t* bytes, size_t size, bool reliable);

// The session's state, made once; and its frames begun.
Netplay* PrepareNetplay(bool isHost);
void StartNetplayFrames();

// With invite codes: the codes, the checks and the relay, each frame.
void InviteFrame(uint32_t now);
// The first words once the session has begun.
std::string JoinedText();

// In its play: the rollback session and its replay from the start state, a
// packet from the session's peer, and one frame.
void StartPlay(uint32_t now);
void OnSessionPacket(const uint8_t* data, size_t size);
void PlayFrame(uint32_t now);
// A test's run that has played to its last frame ends (exit 0).
void FinishRun();

// In its replay: begun from the start state, one confirmed frame at a time,
// and written where the program was started when the peers disagree.
void StartSessionReplay();
void RecordReplayFrame(uint32_t frame);
void WriteDisagreementReplay();

// In its figures: each frame of play, whether this side stepped, waited for
// the peer or balance, or stood at a test's last frame; and the statistics
// line on standard error.
enum class FramePlay { Stepped, Stalled, Finishing };
void CountFrame(uint32_t now, FramePlay play);
void PrintStats();

}  // namespace netplay
