// nat_lossy_wire: the lab's internet router queues every UDP datagram it
// forwards to this program (iptables NFQUEUE); it holds each for a delay plus
// a jitter drawn per datagram, drops a share, and then lets it on. The draws
// come from a seed, so a lab is the same wire each run. Prints "ready" once
// it listens; ends on SIGTERM or SIGINT with exit 0.
//
//   nat_lossy_wire --queue N --delay MS --jitter MS --loss SHARE --max-held N --seed N
// The C library's network headers first: the kernel's that netfilter.h
// brings step aside for them, but not the other way round.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    long queue = 0;
    long delayMs = 0;
    long jitterMs = 0;
    double loss = 0;
    long maxHeld = 1024;
    long seed = 1;
};

bool ParseNumber(const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    struct Field {
        const char* name;
        double low, high;
        long* whole;
        double* share;
    };
    const Field fields[] = {
        {"--queue", 0, 65535, &options.queue, nullptr},
        {"--delay", 0, 60000, &options.delayMs, nullptr},
        {"--jitter", 0, 60000, &options.jitterMs, nullptr},
        {"--loss", 0, 1, nullptr, &options.loss},
        {"--max-held", 1, 65536, &options.maxHeld, nullptr},
        {"--seed", 0, 4294967295.0, &options.seed, nullptr},
    };
    for (int i = 1; i < argc; i += 2) {
        const Field* field = nullptr;
        for (const Field& candidate : fields)
            if (strcmp(argv[i], candidate.name) == 0)
                field = &candidate;
        double value = 0;
        if (!field || i + 1 >= argc || !ParseNumber(argv[i + 1], field->low, field->high, value))
            return false;
        if (field->whole) {
            if (value != std::floor(value))
                return false;
            *field->whole = static_cast<long>(value);
        } else {
            *field->share = value;
        }
    }
    return true;
}

struct Held {
    Clock::time_point due;
    uint64_t order;  // equal dues leave in the order they came
    uint32_t id;
};

struct LeavesLater {
    bool operator()(const Held& a, const Held& b) const
    {
        return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
};

struct Wire {
    Options options;
    std::mt19937 random;
    nfq_q_handle* queue = nullptr;
    std::priority_queue<Held, std::vector<Held>, LeavesLater> held;
    uint64_t arrived = 0, passed = 0, lost = 0, overflowed = 0, missed = 0;
};

void Verdict(Wire& wire, uint32_t id, uint32_t verdict)
{
    nfq_set_verdict(wire.queue, id, verdict, 0, nullptr);
}

int OnDatagram(nfq_q_handle*, nfgenmsg*, nfq_data* data, void* context)
{
    Wire& wire = *static_cast<Wire*>(context);
    nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
    if (!header)
        return 0;
    uint32_t id = ntohl(header->packet_id);
    // Both draws for every datagram, so one datagram's fate never shifts the
    // draws of the ones after it.
    bool lose = std::uniform_real_distribution<double>(0, 1)(wire.random) < wire.options.loss;
    long jitter = std::uniform_int_distribution<long>(0, wire.options.jitterMs)(wire.random);
    ++wire.arrived;
    if (lose) {
        ++wire.lost;
        Verdict(wire, id, NF_DROP);
    } else if (wire.held.size() >= static_cast<size_t>(wire.options.maxHeld)) {
        ++wire.overflowed;
        Verdict(wire, id, NF_DROP);
    } else if (wire.options.delayMs + jitter == 0) {
        ++wire.passed;
        Verdict(wire, id, NF_ACCEPT);
    } else {
        wire.held.push({Clock::now() + std::chrono::milliseconds(wire.options.delayMs + jitter), wire.arrived, id});
    }
    return 0;
}

void ReleaseDue(Wire& wire)
{
    Clock::time_point now = Clock::now();
    while (!wire.held.empty() && wire.held.top().due <= now) {
        ++wire.passed;
        Verdict(wire, wire.held.top().id, NF_ACCEPT);
        wire.held.pop();
    }
}

// Milliseconds until the next datagram is due, rounded up so none leaves early; -1: none held.
int WaitMs(const Wire& wire)
{
    if (wire.held.empty())
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wire.held.top().due - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what the kernel queued; false on a failure of the socket itself.
bool ReadQueued(Wire& wire, nfq_handle* handle, int fd)
{
    static char buffer[65536 + 4096];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            nfq_handle_packet(handle, buffer, static_cast<int>(got));
        } else if (got < 0 && errno == ENOBUFS) {
            ++wire.missed;  // the kernel dropped what did not fit our socket
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        } else {
            return false;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Wire wire;
    if (!ParseOptions(argc, argv, wire.options)) {
        fprintf(stderr, "usage: nat_lossy_wire --queue N --delay MS --jitter MS --loss SHARE --max-held N --seed N\n");
        return 2;
    }
    wire.random.seed(static_cast<uint32_t>(wire.options.seed));

    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    int stopFd = signalfd(-1, &stops, SFD_CLOEXEC);

    nfq_handle* handle = nfq_open();
    if (stopFd < 0 || !handle) {
        fprintf(stderr, "nat_lossy_wire: cannot open the netfilter queue: %s\n", strerror(errno));
        return 1;
    }
    wire.queue = nfq_create_queue(handle, static_cast<uint16_t>(wire.options.queue), &OnDatagram, &wire);
    // The kernel counts held datagrams against its queue too: room for ours and a burst on its way.
    if (!wire.queue || nfq_set_mode(wire.queue, NFQNL_COPY_META, 0) < 0 ||
        nfq_set_queue_maxlen(wire.queue, static_cast<uint32_t>(wire.options.maxHeld + 1024)) < 0) {
        fprintf(stderr, "nat_lossy_wire: cannot bind queue %ld: %s\n", wire.options.queue, strerror(errno));
        nfq_close(handle);
        return 1;
    }
    nfnl_rcvbufsiz(nfq_nfnlh(handle), 4 << 20);
    int fd = nfq_fd(handle);

    if (printf("ready\n") < 0 || fflush(stdout) != 0)
        return 1;

    bool failed = false;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, WaitMs(wire)) < 0 && errno != EINTR) {
            failed = true;
            break;
        }
        if (fds[1].revents)
            break;
        if ((fds[0].revents & POLLIN) && !ReadQueued(wire, handle, fd)) {
            failed = true;
            break;
        }
        ReleaseDue(wire);
    }
    // What is still held never left the wire.
    for (; !wire.held.empty(); wire.held.pop())
        Verdict(wire, wire.held.top().id, NF_DROP);
    nfq_destroy_queue(wire.queue);
    nfq_close(handle);
    fprintf(stderr, "nat_lossy_wire: %llu arrived, %llu passed, %llu lost, %llu over the bound, %llu missed\n",
            static_cast<unsigned long long>(wire.arrived), static_cast<unsigned long long>(wire.passed),
            static_cast<unsigned long long>(wire.lost), static_cast<unsigned long long>(wire.overflowed),
            static_cast<unsigned long long>(wire.missed));
    return failed ? 1 : 0;
}
