// Unpredictable bytes from the kernel (getrandom(2)): the secrets of invite
// codes and the transaction ids of STUN and TURN.
#pragma once

#include <cstdint>
#include <span>

void FillRandomBytes(std::span<uint8_t> bytes);
