// --invite and --accept CODE: a session between two games behind NATs. The
// inviting game hosts; its code goes to the friend, whose game answers with
// a code of its own, pasted back into the inviting game's window. Both then
// check every way between them, and the answering game connects the usual
// session on the first that works.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "net/netplay_session.h"
#include "net/netplay_state.h"
#include "net/protocol.h"
#include "platform/video/clipboard.h"
#include "system/clock.h"
#include "system/printable.h"

namespace netplay {

namespace {

// A pasted code is read up to this many bytes; the decoder refuses longer.
constexpr size_t PASTE_BYTES = INVITE_MAX_TEXT + 2;
// After the friend's code, this long to find a way, then the session gives up.
constexpr uint32_t REACH_MS = 30000;
// A joiner cannot tell whether its answer was pasted; after this long it
// says what to try if it was.
constexpr uint32_t HINT_MS = 45000;

std::string FailedText()
{
    std::string text = "No way to your friend was found.\nUse a relay (--turn) or forward UDP port " +
                       std::to_string(g_net->link.LocalPort()) + " and use --host.";
    return text;
}

void ShowCode()
{
    NatTraversal& traversal = *g_net->traversal;
    const std::string& code = traversal.Code();
    // The code alone on standard output, for a player at a terminal.
    std::printf("%s\n", code.c_str());
    std::fflush(stdout);
    if (!traversal.ServerNotes().empty())
        std::fprintf(stderr, "voltarink: %s\n", traversal.ServerNotes().c_str());
    // The code on a line of its own, where it fits whole.
    std::string copied = PlatSetClipboardText(code.c_str()) ? "Copied. " : "";
    if (g_net->isHost)
        Say(code + "\n" + copied + "Send it to your friend, then paste theirs here: Ctrl+V", false);
    else
        Say(code + "\n" + copied + "Send it back to your friend, then wait for their game", false);
    g_net->codeShown = true;
}

void ReadPastedAnswer(uint32_t now)
{
    char pasted[PASTE_BYTES];
    if (PlatTakePastedText(pasted, sizeof pasted) == 0)
        return;
    Invite answer;
    InviteError error = DecodeInvite(pasted, static_cast<uint64_t>(std::time(nullptr)), InviteRole::Answer, &answer);
    if (error != InviteError::None) {
        Say(g_net->traversal->Code() + "\n" + InviteErrorText(error), false);
        return;
    }
    g_net->traversal->SetPeer(answer, now);
    g_net->answerAt = now;
    Say("Reaching your friend...", false);
}

void ConnectFound(uint32_t now)
{
    NatTraversal& traversal = *g_net->traversal;
    std::string error;
    if (!g_net->link.Connect(traversal.FoundAddress(), traversal.FoundPort(), &error))
        return EndSession("Cannot connect to your friend: " + error);
    g_net->shownHost = traversal.FoundThroughRelay() ? "your friend through the relay" : "your friend";
    g_net->stage = Stage::Connecting;
    g_net->stageSince = now;
    g_net->joinStarted = now;
    Say("Connecting to " + g_net->shownHost + "...", false);
}

}  // namespace

void InviteFrame(uint32_t now)
{
    NatTraversal& traversal = *g_net->traversal;
    traversal.Poll(now);
    if (traversal.state() == NatTraversal::State::Gathering)
        return;
    if (!g_net->codeShown)
        ShowCode();
    if (g_net->stage == Stage::Playing)
        return;
    if (g_net->isHost) {
        if (!traversal.HasPeer()) {
            if (static_cast<uint32_t>(std::time(nullptr)) > traversal.Own().expiresAt)
                return EndSession("Your code has expired: start again with --invite");
            return ReadPastedAnswer(now);
        }
        if (now - g_net->answerAt > REACH_MS)
            EndSession(FailedText());
        return;
    }
    if (g_net->stage != Stage::Checking)
        return;
    if (traversal.state() == NatTraversal::State::Found)
        return ConnectFound(now);
    if (!g_net->hinted && now - g_net->stageSince > HINT_MS) {
        g_net->hinted = true;
        Say(traversal.Code() + "\nNo way found yet. If your friend has pasted it, one of you needs --turn", false);
    }
    if (static_cast<uint32_t>(std::time(nullptr)) > traversal.Own().expiresAt)
        EndSession(FailedText());
}

std::string JoinedText()
{
    if (!g_net->traversal)
        return g_net->isHost ? "A player has joined: PRESS ENTER for VS 2P"
                             : "Connected to " + g_net->shownHost + ": PRESS ENTER for VS 2P";
    g_net->traversal->Settle();
    if (g_net->isHost && g_net->stats)
        std::fprintf(stderr, "voltarink: reached in %u ms from the friend's code\n",
                     static_cast<unsigned>(PlatTime() - g_net->answerAt));
    return g_net->isHost ? "Your friend has joined: PRESS ENTER for VS 2P"
                         : "Connected to " + g_net->shownHost + ": PRESS ENTER for VS 2P";
}

}  // namespace netplay

using namespace netplay;

namespace {

// "HOST[:PORT]"; the port is STUN's and TURN's own by default.
bool ParseServer(const std::string& text, const char* option, std::string* host, uint16_t* port, std::string* error)
{
    std::string name;
    uint16_t given = 0;
    if (!SplitHostPort(text, &name, &given) || name.find(':') != std::string::npos) {
        *error = std::string(option) + " needs HOST or HOST:PORT (IPv4), not '" + Printable(text, 40) + "'";
        return false;
    }
    *host = name;
    *port = text.find(':') == std::string::npos ? 3478 : given;
    return true;
}

bool ParseServers(const std::string& stun, const std::string& turn, TraversalServers* servers, std::string* error)
{
    if (!stun.empty() && !ParseServer(stun, "--stun", &servers->stunHost, &servers->stunPort, error))
        return false;
    if (turn.empty())
        return true;
    size_t at = turn.rfind('@');
    if (at == std::string::npos || at == 0) {
        *error = "--turn needs USER@HOST or USER@HOST:PORT, not '" + Printable(turn, 40) + "'";
        return false;
    }
    servers->turnUser = turn.substr(0, at);
    if (servers->turnUser.find(':') != std::string::npos) {
        // Other users of the machine can read a command line.
        *error = "--turn takes no password: put it in VOLTARINK_TURN_PASSWORD";
        return false;
    }
    const char* password = std::getenv("VOLTARINK_TURN_PASSWORD");
    if (password == nullptr || *password == '\0') {
        *error = "--turn needs the relay's password in VOLTARINK_TURN_PASSWORD";
        return false;
    }
    servers->turnPassword = password;
    return ParseServer(turn.substr(at + 1), "--turn", &servers->turnHost, &servers->turnPort, error);
}

}  // namespace

bool StartInviting(const std::string& stun, const std::string& turn, std::string* error)
{
    TraversalServers servers;
    if (!ParseServers(stun, turn, &servers, error))
        return false;
    g_net = PrepareNetplay(true);
    // The usual port, so that forwarding it still works; any other when it is taken.
    const char* bind = std::getenv("VOLTARINK_NET_BIND");
    std::string ignored;
    if (!g_net->link.Host(NET_DEFAULT_PORT, bind ? bind : "", &ignored) &&
        !g_net->link.Host(0, bind ? bind : "", error))
        return false;
    g_net->port = g_net->link.LocalPort();
    g_net->traversal = std::make_unique<NatTraversal>();
    g_net->traversal->Start(&g_net->link, servers, InviteRole::Invite, PlatTime());
    g_net->stage = Stage::Waiting;
    Say("Finding your addresses...", false);
    StartNetplayFrames();
    return true;
}

bool StartAccepting(const std::string& code, const std::string& stun, const std::string& turn, std::string* error)
{
    Invite invite;
    InviteError refused = DecodeInvite(code, static_cast<uint64_t>(std::time(nullptr)), InviteRole::Invite, &invite);
    if (refused != InviteError::None) {
        *error = std::string("--accept: ") + InviteErrorText(refused);
        return false;
    }
    TraversalServers servers;
    if (!ParseServers(stun, turn, &servers, error))
        return false;
    g_net = PrepareNetplay(false);
    if (!g_net->link.OpenBound(error))
        return false;
    g_net->shownHost = "your friend";
    g_net->traversal = std::make_unique<NatTraversal>();
    g_net->traversal->Start(&g_net->link, servers, InviteRole::Answer, PlatTime());
    g_net->traversal->SetPeer(invite, PlatTime());
    g_net->stage = Stage::Checking;
    g_net->stageSince = PlatTime();
    Say("Finding your addresses...", false);
    StartNetplayFrames();
    return true;
}
