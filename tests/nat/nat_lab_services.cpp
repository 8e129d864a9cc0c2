// The lab's two processes: the lossy wire in the internet router, and coturn
// in the server namespace.
#include "nat_lab_state.h"
#include "netns_tools.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace nat_lab;

namespace {

using Clock = std::chrono::steady_clock;

// Keeps only the last 300 characters of a log, with newlines turned into spaces, so the tail fits
// at the end of a one-line error; a missing log gives an empty tail.
std::string LogTail(const std::string& path)
{
    std::string text = FileExists(path) ? ReadFileText(path) : "";
    if (text.size() > 300)
        text = text.substr(text.size() - 300);
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// All of a share's digits: to_string would round a small one to nothing.
std::string Exact(double share)
{
    char text[32];
    // %.17g writes enough significant digits to give back the same double: 0.03 becomes
    // 0.029999999999999999 and 1e-7 becomes 9.9999999999999995e-08.
    snprintf(text, sizeof text, "%.17g", share);
    return text;
}

bool StillRunning(pid_t pid)
{
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and leaves it alone; once the
    // child has ended, waitpid reaps it and returns its pid, so a false here has already reaped
    // it.
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Whether a STUN Binding request from inside the server namespace gets its
// success response: the same path a player's request takes into coturn, less
// the wire, whose losses would only slow the wait.
bool AnswersStun(int fd)
{
    // The 20-byte STUN header: Binding request type, zero attribute length, the magic cookie, then
    // a 12-byte transaction id that the loop below fills.
    uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    std::random_device device;
    // Each call gets a fresh random transaction id, so an answer to an earlier probe fails the
    // reply check and is skipped.
    for (int i = 8; i < 20; ++i)
        request[i] = static_cast<uint8_t>(device());
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(STUN_PORT);
    inet_pton(AF_INET, SERVER_ADDRESS, &server.sin_addr);
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0)
        return false;
    pollfd entry = {fd, POLLIN, 0};
    uint8_t reply[1500];
    // Each poll waits up to 100 ms. A short reply, a failed recv, or a reply that is not a Binding
    // success for this transaction is read, dropped and waited past. So a call ends only on a
    // match or after 100 ms of silence.
    while (poll(&entry, 1, 100) > 0) {
        ssize_t got = recv(fd, reply, sizeof reply, 0);
        if (got >= 20 && reply[0] == 0x01 && reply[1] == 0x01 && memcmp(reply + 8, request + 8, 12) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::string nat_lab::StartWire(NatLab::State& state)
{
    const WireLink& wire = state.options.wire;
    const std::string ns = NamespaceName(state, NatLab::Internet);
    const std::string log = *state.dir / "wire.log";
    std::vector<std::string> argv = {NAT_LOSSY_WIRE,
                                     "--queue", std::to_string(WIRE_QUEUE),
                                     "--delay", std::to_string(wire.delayMs),
                                     "--jitter", std::to_string(wire.jitterMs),
                                     "--loss", Exact(wire.loss),
                                     "--max-held", std::to_string(wire.maxHeld),
                                     "--seed", std::to_string(state.options.seed)};
    std::string error;
    NamespaceChild child = StartInNamespace(ns, argv, log, true, error);
    if (child.pid < 0)
        return error;
    // The service is recorded before the readiness wait, so teardown stops the wire even when it
    // never reports ready.
    state.services.push_back({"nat_lossy_wire", child.pid, true});
    // The rule goes in only once the wire listens: before that the kernel
    // would drop every datagram it queues.
    bool ready = WaitForLine(child.output, "ready", std::chrono::milliseconds(5000));
    // The output pipe is needed only for the ready line.
    close(child.output);
    if (!ready)
        return "nat_lossy_wire did not report ready: " + LogTail(log);
    // Sends every forwarded UDP datagram to the wire's queue. The result is RunCommand's text,
    // which is empty when the rule went in.
    return RunCommand({"ip", "netns", "exec", ns, "iptables", "-A", "FORWARD", "-p", "udp", "-j", "NFQUEUE",
                       "--queue-num", std::to_string(WIRE_QUEUE)});
}

std::string nat_lab::StartTurnServer(NatLab::State& state)
{
    const std::string program = FindProgram("turnserver");
    if (program.empty())
        return "turnserver not found";
    const TempDir& dir = *state.dir;
    const std::string log = dir / "turnserver.log";
    std::vector<std::string> argv = {program, "-n", "--no-tls", "--no-dtls", "--no-cli",
                                     "--lt-cred-mech", "--user", state.options.turnUser + ":" + state.options.turnPassword,
                                     "--realm", TURN_REALM,
                                     "--listening-ip", SERVER_ADDRESS, "--relay-ip", SERVER_ADDRESS,
                                     "--listening-port", std::to_string(STUN_PORT),
                                     "--min-port", "49152", "--max-port", "49251", "--relay-threads", "1",
                                     // Its own files in the lab's folder, never the system's.
                                     "--userdb", dir / "turndb", "--pidfile", dir / "turnserver.pid",
                                     "--log-file", log, "--simple-log", "--no-stdout-log"};
    std::string error;
    // The readiness check below is a STUN probe, not an output line, so no line is awaited here.
    NamespaceChild child = StartInNamespace(NamespaceName(state, NatLab::Server), argv, log, false, error);
    if (child.pid < 0)
        return error;
    state.services.push_back({"turnserver", child.pid, false});

    // Port 0 lets the kernel choose the probe socket's local port.
    int fd = UdpSocketIn(NamespaceName(state, NatLab::Server), 0);
    if (fd < 0)
        return "no socket in the server namespace";
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    bool answered = false;
    bool running = true;
    // Each round sends one probe and then checks the process, so a server that dies at start ends
    // the wait at once instead of after 10 s.
    while (!answered && running && Clock::now() < deadline) {
        answered = AnswersStun(fd);
        running = StillRunning(child.pid);
    }
    close(fd);
    if (answered)
        return "";
    if (!running) {
        // StillRunning has already reaped this child, so its entry is dropped and teardown never
        // signals or waits for that pid.
        state.services.pop_back();
        return "turnserver ended at start: " + LogTail(log);
    }
    return "turnserver did not answer STUN within 10 s: " + LogTail(log);
}
