// A host name looked up to an IPv4 address without holding the frame loop:
// the system's resolver runs on a thread of its own, and the caller gives up
// waiting when it likes. A look-up given up on finishes (or hangs) on its own
// thread, which owns what it uses, and is forgotten.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class NameLookup {
public:
    enum class State { Idle, Busy, Found, NotFound };

    NameLookup() = default;
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // A dotted IPv4 address is found at once; a name starts the look-up.
    void Start(const std::string& name);
    // Busy until the resolver answers; Found with the address in network
    // byte order.
    State Poll(uint32_t* ipv4);
    // Stops waiting for an answer.
    void Abandon();

    // What a look-up's thread and its caller share.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    State state_ = State::Idle;
    uint32_t address_ = 0;
};
