// A small internet on this one machine, in network namespaces that the lab
// makes and deletes: two players, each behind a home router's NAT, a server
// namespace where coturn answers STUN and TURN, and an internet router between
// them whose wire delays and loses UDP datagrams. Needs root (or
// CAP_NET_ADMIN and CAP_SYS_ADMIN); Unavailable() says why a machine cannot.
// Its processes end with the thread that made it: keep a lab on that thread.
//
//   player A 10.1.0.2 -- NAT A 203.0.113.2 --+
//                                             internet router -- server 198.51.100.3
//   player B 10.2.0.2 -- NAT B 192.0.2.2   --+
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class NatKind {
    EndpointIndependent,  // one public port per local socket, whatever the destination: hole punching works
    Symmetric,            // a fresh public port per destination: hole punching fails
};

// What the internet router's wire does to each UDP datagram, in each direction.
struct WireLink {
    int delayMs = 0;
    int jitterMs = 0;     // added to the delay, 0 to this, drawn per datagram
    double loss = 0;      // share of datagrams dropped
    int maxHeld = 1024;   // datagrams the wire holds at once; beyond it, dropped
};

struct NatLabOptions {
    NatKind natA = NatKind::EndpointIndependent;
    NatKind natB = NatKind::EndpointIndependent;
    WireLink wire;
    uint32_t seed = 1;                 // the wire's draws of jitter and loss
    std::string turnUser = "vk";
    std::string turnPassword;          // empty: a random one per lab
};

class NatLab {
public:
    // "" when namespaces, nft masquerading, iptables NFQUEUE and turnserver all
    // work here; else why not, for a test's skip line. Probed once a process.
    static std::string Unavailable();

    explicit NatLab(const NatLabOptions& options);
    ~NatLab();
    NatLab(const NatLab&) = delete;
    NatLab& operator=(const NatLab&) = delete;

    bool Ok() const;
    const std::string& Error() const;  // what failed while building it

    enum Where { PlayerA, PlayerB, Server, Internet };
    std::string Namespace(Where where) const;
    std::string Address(Where where) const;        // a player's LAN address, the server's address
    std::string PublicAddress(Where where) const;  // a player's NAT's WAN address, the server's address
    uint16_t StunPort() const;                     // STUN and TURN, UDP
    std::string TurnUser() const;
    std::string TurnPassword() const;
    std::string TurnRealm() const;

    // argv to run inside a namespace: {path of ip, "netns", "exec", namespace, argv...},
    // ready for RunProcess.
    std::vector<std::string> InNamespace(Where where, std::vector<std::string> argv) const;

    // A UDP socket made inside the namespace and bound to port (0: any) on
    // every address there; it stays in that namespace. -1 on failure.
    int UdpSocket(Where where, uint16_t port = 0) const;

    // The lab's own processes (the wire, the server), while they run.
    std::vector<pid_t> ProcessIds() const;
    // Their logs (wire.log, turnserver.log) and the server's files; removed with the lab.
    std::string LogFolder() const;

    // Stops the processes and deletes the namespaces (the destructor does it
    // too). "" when all went cleanly: the wire exited 0 on SIGTERM, the server
    // ended on it, and every namespace went; else what did not.
    std::string Close();

    struct State;

private:
    std::unique_ptr<State> state_;
};
