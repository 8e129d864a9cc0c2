// What a NatLab holds, shared by the files that build it and its services.
#pragma once

#include "nat_lab.h"
#include "subprocess.h"

#include <memory>
#include <string>
#include <vector>

struct LabService {
    std::string name;
    pid_t pid = -1;
    bool mustExitZero = false;  // ours: a clean SIGTERM is exit 0
};

struct NatLab::State {
    NatLabOptions options;
    std::string prefix;                   // carries the pid and a counter
    std::string error;
    bool ok = false;
    bool closed = false;
    std::unique_ptr<TempDir> dir;         // logs, pid file and the server's database
    std::vector<std::string> namespaces;  // made so far, deleted at the end
    std::vector<LabService> services;     // started so far, stopped first
};

// The lab's fixed addresses and names.
namespace nat_lab {

constexpr uint16_t STUN_PORT = 3478;
constexpr const char* TURN_REALM = "voltarink.test";
constexpr const char* SERVER_ADDRESS = "198.51.100.3";
constexpr const char* INTERNET_ADDRESS = "198.51.100.1";
// The wire's queue in the internet router's namespace (queues are per namespace).
constexpr int WIRE_QUEUE = 0;

std::string NamespaceName(const NatLab::State& state, NatLab::Where where);

// Start the wire in the internet router and send UDP through it, and start
// coturn in the server namespace and wait until it answers; "" or what failed.
std::string StartWire(NatLab::State& state);
std::string StartTurnServer(NatLab::State& state);

}  // namespace nat_lab
