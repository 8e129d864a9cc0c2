// --host [PORT] and --join HOST[:PORT]: VS 2P with a peer over the network;
// --invite and --accept CODE: the same, found through NATs.
// The host plays the left side, the joiner the right side, each with the left
// side's keys (or a pad) on their own machine.
#pragma once

#include <string>

// Opens the link now (before the window); false with a reason. The session
// itself starts when the handshake with the peer has passed.
bool StartHosting(const std::string& port, std::string* error);
bool StartJoining(const std::string& address, std::string* error);
// --invite and --accept CODE, each with an optional STUN server
// ("HOST[:PORT]") and TURN relay ("USER@HOST[:PORT]", its password from
// VOLTARINK_TURN_PASSWORD); empty when not given.
bool StartInviting(const std::string& stun, const std::string& turn, std::string* error);
bool StartAccepting(const std::string& code, const std::string& stun, const std::string& turn,
                    std::string* error);
// After the frame loop: says goodbye to the peer.
void FinishNetplaySession();
