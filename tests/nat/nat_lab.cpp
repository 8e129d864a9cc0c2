/*
 * Builds the lab as six network namespaces: an internet router, a server, two NAT routers and two
 * players. They are linked by veth pairs, given addresses, default routes and forwarding, and each
 * NAT gets its nft rules; then the wire and the TURN server are started. Everything lives in the
 * shared NatLab::State: the name prefix, the namespaces in creation order, the running services,
 * the temp folder and the first error. The constructor stops at the first failing stage and
 * records it for Ok and Error instead of throwing. Close undoes the work in reverse and runs only
 * once.
 */
#include "nat_lab.h"

#include "nat_lab_state.h"
#include "netns_tools.h"

#include <unistd.h>

#include <atomic>
#include <random>

using namespace nat_lab;

namespace {

// Joined with the pid, it gives each lab in this process its own prefix; atomic so labs built on
// different threads still get distinct numbers.
std::atomic<int> g_labCounter{0};

// One home: the NAT router and the player behind it.
struct Home {
    NatLab::Where player;
    const char* internetLink;  // the internet router's end of the NAT's WAN wire
    // Also the NAT's default route.
    const char* internetSide;  // its address there, the NAT's gateway
    const char* wan;           // the NAT's public address
    // The NAT's LAN address, which is the player's gateway.
    const char* lanRouter;
    const char* lanPlayer;
};

// Index 0 is PlayerA and index 1 is PlayerB, the mapping HomeOf relies on.
const Home HOMES[] = {
    {NatLab::PlayerA, "to-a", "203.0.113.1", "203.0.113.2", "10.1.0.1", "10.1.0.2"},
    {NatLab::PlayerB, "to-b", "192.0.2.1", "192.0.2.2", "10.2.0.1", "10.2.0.2"},
};

// Any Where other than PlayerB maps to A's home; the callers here pass only players.
const Home& HomeOf(NatLab::Where player)
{
    return HOMES[player == NatLab::PlayerB ? 1 : 0];
}

std::string NatNamespace(const NatLab::State& state, NatLab::Where player)
{
    return state.prefix + (player == NatLab::PlayerB ? "-natb" : "-nata");
}

// Conntrack does the filtering: only replies to what the player sent come in,
// and nothing unsolicited reaches the router itself. Dropping those matters:
// a peer's early punch, answered by the router, would leave a conntrack entry
// that makes the NAT pick another port for the player's own punch.
std::string NatRules(NatKind kind)
{
    // Symmetric adds "random" to masquerade, so the NAT's source port is not kept per socket. The
    // forward chain drops by default and lets through only LAN-to-WAN traffic and conntrack
    // replies; the input chain drops anything new from the WAN.
    return std::string("table ip nat {\n"
                       "  chain postrouting {\n"
                       "    type nat hook postrouting priority srcnat; policy accept;\n"
                       "    oifname \"wan\" masquerade") +
           (kind == NatKind::Symmetric ? " random" : "") +
           "\n"
           "  }\n"
           "}\n"
           "table ip filter {\n"
           "  chain forward {\n"
           "    type filter hook forward priority filter; policy drop;\n"
           "    ct state established,related accept\n"
           "    iifname \"lan\" oifname \"wan\" accept\n"
           "  }\n"
           "  chain input {\n"
           "    type filter hook input priority filter; policy accept;\n"
           "    iifname \"wan\" ct state established,related accept\n"
           "    iifname \"wan\" drop\n"
           "  }\n"
           "}\n";
}

// Sixteen hex digits drawn from std::random_device, used when no TURN password was given.
std::string RandomPassword()
{
    std::random_device device;
    std::string password;
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        password += digits[device() % 16];
    return password;
}

// Runs the steps in order and stops at the first that fails.
class Steps {
public:
    // Holds the caller's error string: once a step fails, later Run calls are skipped, so a chain
    // of steps needs no checks and the first error survives.
    explicit Steps(std::string& error) : error_(error) {}
    bool Run(const std::vector<std::string>& argv, const std::string& input = "")
    {
        if (error_.empty())
            error_ = RunCommand(argv, input);
        return error_.empty();
    }
    bool Address(const std::string& ns, const std::string& link, const std::string& cidr)
    {
        return Run({"ip", "-n", ns, "addr", "add", cidr, "dev", link}) &&
               Run({"ip", "-n", ns, "link", "set", link, "up"});
    }

private:
    std::string& error_;
};

// Each namespace is recorded in state.namespaces as soon as it exists, so Close deletes it even if
// a later step fails; returns the first error or "".
std::string BuildNamespaces(NatLab::State& state)
{
    std::string error;
    Steps steps(error);
    const std::string inet = state.prefix + "-inet";
    const std::string server = NamespaceName(state, NatLab::Server);
    // The first name equals NamespaceName for Internet, since both append "-inet".
    for (const std::string& ns : {inet, server, NatNamespace(state, NatLab::PlayerA), NatNamespace(state, NatLab::PlayerB),
                                  NamespaceName(state, NatLab::PlayerA), NamespaceName(state, NatLab::PlayerB)}) {
        // Only a crashed run of a process that had our pid before can have left this.
        if (NamespaceExists(ns))
            steps.Run({"ip", "netns", "del", ns});
        // Returning here keeps a namespace that was never created out of state.namespaces; a
        // failed stale delete also lands here, because Run skips once an error is set.
        if (!steps.Run({"ip", "netns", "add", ns}))
            return error;
        state.namespaces.push_back(ns);
        steps.Run({"ip", "-n", ns, "link", "set", "lo", "up"});
    }

    // The to-srv end stays in the internet router while eth0 moves into the server namespace.
    steps.Run({"ip", "-n", inet, "link", "add", "to-srv", "type", "veth", "peer", "name", "eth0", "netns", server});
    steps.Address(inet, "to-srv", std::string(INTERNET_ADDRESS) + "/24");
    steps.Address(server, "eth0", std::string(SERVER_ADDRESS) + "/24");
    steps.Run({"ip", "-n", server, "route", "add", "default", "via", INTERNET_ADDRESS});
    // Forwarding lets the internet router route between the server and both NAT WANs.
    steps.Run({"ip", "netns", "exec", inet, "sysctl", "-qw", "net.ipv4.ip_forward=1"});

    for (const Home& home : HOMES) {
        const std::string nat = NatNamespace(state, home.player);
        const std::string player = NamespaceName(state, home.player);
        NatKind kind = home.player == NatLab::PlayerA ? state.options.natA : state.options.natB;
        // The NAT's ends are named "wan" and "lan" because NatRules matches those interface names.
        steps.Run({"ip", "-n", inet, "link", "add", home.internetLink, "type", "veth", "peer", "name", "wan", "netns", nat});
        steps.Address(inet, home.internetLink, std::string(home.internetSide) + "/24");
        steps.Address(nat, "wan", std::string(home.wan) + "/24");
        steps.Run({"ip", "-n", nat, "route", "add", "default", "via", home.internetSide});
        steps.Run({"ip", "-n", nat, "link", "add", "lan", "type", "veth", "peer", "name", "eth0", "netns", player});
        steps.Address(nat, "lan", std::string(home.lanRouter) + "/24");
        steps.Address(player, "eth0", std::string(home.lanPlayer) + "/24");
        steps.Run({"ip", "-n", player, "route", "add", "default", "via", home.lanRouter});
        steps.Run({"ip", "netns", "exec", nat, "sysctl", "-qw", "net.ipv4.ip_forward=1"});
        // The rules go to nft on stdin through "-f -".
        steps.Run({"ip", "netns", "exec", nat, "nft", "-f", "-"}, NatRules(kind));
    }
    return error;
}

}  // namespace

// An out-of-range value falls through to "".
std::string nat_lab::NamespaceName(const NatLab::State& state, NatLab::Where where)
{
    switch (where) {
    case NatLab::PlayerA: return state.prefix + "-pla";
    case NatLab::PlayerB: return state.prefix + "-plb";
    case NatLab::Server: return state.prefix + "-srv";
    case NatLab::Internet: return state.prefix + "-inet";
    }
    return "";
}

// The prefix is "vknat", the pid, "-" and the counter, so pid 4242's second lab is "vknat4242-1".
// Each stage runs only if the one before it left no error.
NatLab::NatLab(const NatLabOptions& options) : state_(std::make_unique<State>())
{
    state_->options = options;
    if (state_->options.turnPassword.empty())
        state_->options.turnPassword = RandomPassword();
    state_->prefix = "vknat" + std::to_string(getpid()) + "-" + std::to_string(g_labCounter++);
    state_->dir = std::make_unique<TempDir>();
    std::string error = BuildNamespaces(*state_);
    if (error.empty())
        error = StartWire(*state_);
    if (error.empty())
        error = StartTurnServer(*state_);
    state_->error = error;
    state_->ok = error.empty();
}

NatLab::~NatLab()
{
    Close();
}

// The closed flag makes a second call, such as the destructor's after an explicit Close, return ""
// and touch nothing.
std::string NatLab::Close()
{
    if (state_->closed)
        return "";
    state_->closed = true;
    std::string problems;
    // Services stop newest first, each given 3000 ms; one that had to be killed, or that must exit
    // 0 and did not, is reported, and the loop goes on.
    for (auto service = state_->services.rbegin(); service != state_->services.rend(); ++service) {
        bool killed = false;
        int code = StopChild(service->pid, std::chrono::milliseconds(3000), killed);
        if (killed)
            problems += service->name + " ignored SIGTERM; ";
        else if (service->mustExitZero && code != 0)
            problems += service->name + " exited " + std::to_string(code) + " on SIGTERM; ";
    }
    state_->services.clear();
    // Deleting in reverse creation order removes players before NATs and the internet router last;
    // failures are collected, not fatal.
    for (auto ns = state_->namespaces.rbegin(); ns != state_->namespaces.rend(); ++ns) {
        std::string error = RunCommand({"ip", "netns", "del", *ns});
        if (!error.empty())
            problems += error + "; ";
    }
    state_->namespaces.clear();
    // Removes the log folder, so LogFolder returns "" after Close.
    state_->dir.reset();
    return problems;
}

bool NatLab::Ok() const
{
    return state_->ok;
}

const std::string& NatLab::Error() const
{
    return state_->error;
}

std::string NatLab::Namespace(Where where) const
{
    return NamespaceName(*state_, where);
}

std::string NatLab::Address(Where where) const
{
    switch (where) {
    case PlayerA:
    case PlayerB: return HomeOf(where).lanPlayer;
    case Server: return SERVER_ADDRESS;
    case Internet: return INTERNET_ADDRESS;
    }
    return "";
}

std::string NatLab::PublicAddress(Where where) const
{
    // For the server and internet router, the public address is the plain address.
    if (where == PlayerA || where == PlayerB)
        return HomeOf(where).wan;
    return Address(where);
}

uint16_t NatLab::StunPort() const
{
    return STUN_PORT;
}

std::string NatLab::TurnUser() const
{
    return state_->options.turnUser;
}

std::string NatLab::TurnPassword() const
{
    return state_->options.turnPassword;
}

std::string NatLab::TurnRealm() const
{
    return TURN_REALM;
}

std::vector<std::string> NatLab::InNamespace(Where where, std::vector<std::string> argv) const
{
    // Uses the full path of ip as found by FindProgram, with the caller's argv appended.
    std::vector<std::string> full = {FindProgram("ip"), "netns", "exec", Namespace(where)};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

int NatLab::UdpSocket(Where where, uint16_t port) const
{
    return UdpSocketIn(Namespace(where), port);
}

std::vector<pid_t> NatLab::ProcessIds() const
{
    std::vector<pid_t> pids;
    for (const LabService& service : state_->services)
        pids.push_back(service.pid);
    return pids;
}

std::string NatLab::LogFolder() const
{
    return state_->dir ? state_->dir->path() : "";
}
