/*
 * Resolves a name to one IPv4 address without blocking the caller. A dotted literal is answered at
 * once; any other name is resolved by getaddrinfo on a detached thread, which writes into atomics
 * in a shared block. Poll reads the answer on a later call and then lets go of the block. Start
 * abandons any earlier lookup first.
 */
#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <system_error>
#include <thread>

// `name` is set before the thread starts and only read afterwards.
struct NameLookup::Shared {
    std::string name;
    std::atomic<int> state{static_cast<int>(State::Busy)};
    std::atomic<uint32_t> address{0};
};

namespace {

// The thread holds its own share, so its answer has somewhere to go after
// the caller has given up.
void Resolve(std::shared_ptr<NameLookup::Shared> shared)
{
    const std::string& name = shared->name;
    addrinfo hints = {};
    hints.ai_family = AF_INET;  // the network library speaks IPv4 only
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    NameLookup::State answer = NameLookup::State::NotFound;
    // Only the first result is used.
    if (result == 0 && found != nullptr && found->ai_addr != nullptr && found->ai_family == AF_INET) {
        shared->address.store(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        answer = NameLookup::State::Found;
    }
    if (found != nullptr)
        freeaddrinfo(found);
    // The state is stored after the address, so a Poll that sees a final state also reads the
    // address that was stored.
    shared->state.store(static_cast<int>(answer));
}

}  // namespace

NameLookup::~NameLookup()
{
    Abandon();
}

void NameLookup::Start(const std::string& name)
{
    Abandon();
    in_addr literal = {};
    // A dotted-quad literal needs no thread.
    if (inet_pton(AF_INET, name.c_str(), &literal) == 1) {
        address_ = literal.s_addr;
        state_ = State::Found;
        return;
    }
    auto shared = std::make_shared<Shared>();
    shared->name = name;
    shared_ = shared;
    state_ = State::Busy;
    try {
        std::thread(Resolve, shared).detach();
    } catch (const std::system_error&) {
        shared_.reset();
        state_ = State::NotFound;
    }
}

NameLookup::State NameLookup::Poll(uint32_t* ipv4)
{
    if (state_ == State::Busy && shared_) {
        auto answer = static_cast<State>(shared_->state.load());
        if (answer != State::Busy) {
            address_ = shared_->address.load();
            state_ = answer;
            shared_.reset();
        }
    }
    // `*ipv4` is written only when the name was found.
    if (state_ == State::Found)
        *ipv4 = address_;
    return state_;
}

void NameLookup::Abandon()
{
    // This does not stop the thread: it keeps its own share, finishes, and its answer is never
    // read.
    shared_.reset();
    state_ = State::Idle;
}
