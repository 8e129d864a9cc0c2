// --host [PORT] and --join HOST[:PORT]: VS 2P with a peer over the network.
// The host plays the left side, the joiner the right side, each with the left
// side's keys (or a pad) on their own machine.
#pragma once

#include <string>

// Opens the link now (before the window); false with a reason. The session
// itself starts when the handshake with the peer has passed.
bool StartHosting(const std::string& port, std::string* error);
bool StartJoining(const std::string& address, std::string* error);
// After the frame loop: says goodbye to the peer.
void FinishNetplaySession();
