// A game process of a network test: one run-time tree's game, bound to
// loopback, offscreen unless a display is given.
#pragma once

#include <string>
#include <vector>

#include "subprocess.h"

ProcessOptions NetGame(const std::string& folder, const std::vector<std::string>& args,
                       const std::string& display = "");
