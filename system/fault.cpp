/*
 * Holds one on/off flag per PlatFault, set directly by tests or from the comma-separated names in
 * the VOLTARINK_FAULTS variable. PlatShouldFail reads back what was stored; a flag is cleared only
 * by PlatSetFault with false or by PlatClearFaults.
 */
#include "system/fault.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Indexed by the enum's value; all false until set.
std::array<bool, static_cast<size_t>(PlatFault::Count)> g_faults{};

// Same order as PlatFault, since a name's position is the index it sets: "font" is the sixth name
// and sets Font.
constexpr std::array<std::string_view, static_cast<size_t>(PlatFault::Count)> FAULT_NAMES = {
    "graphics-object", "display-mode", "device-hardware", "device-hardware-second",
    "device-software", "font", "warning-box-font",
    "input-object", "keyboard-create", "keyboard-format", "keyboard-cooperative",
    "mouse-create", "mouse-format", "mouse-cooperative", "pad-enumerate", "pad-open",
    "pad-capabilities", "pad-format", "pad-cooperative",
    "sound-com-init", "sound-performance", "sound-init-audio", "sound-loader",
    "sound-search-directory", "sound-load", "sound-audio-path", "sound-loop-points",
    "sound-repeats",
};

}  // namespace

void PlatSetFault(PlatFault fault, bool fail)
{
    g_faults[static_cast<size_t>(fault)] = fail;
}

bool PlatShouldFail(PlatFault fault)
{
    return g_faults[static_cast<size_t>(fault)];
}

void PlatClearFaults()
{
    g_faults.fill(false);
}

void PlatLoadFaultsFromEnvironment()
{
    const char* list = std::getenv("VOLTARINK_FAULTS");
    // Unset leaves every flag as it is; names only ever turn flags on.
    if (!list)
        return;
    std::string_view firstUnknown;
    size_t unknown = 0;
    std::string_view rest(list);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        // The text after the comma, or nothing once the last name is taken; empty names from ",,"
        // or a trailing comma are skipped.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty())
            continue;
        bool found = false;
        for (size_t i = 0; i < FAULT_NAMES.size(); ++i) {
            if (FAULT_NAMES[i] == name) {
                g_faults[i] = true;
                found = true;
            }
        }
        // Only the first unknown name is kept for the message; the rest are only counted.
        if (!found && unknown++ == 0)
            firstUnknown = name;
    }
    // One line however long the variable: the names are not ours to trust.
    if (unknown == 1)
        std::fprintf(stderr, "voltarink: VOLTARINK_FAULTS: unknown fault \"%.*s\" ignored\n",
                     static_cast<int>(std::min<size_t>(firstUnknown.size(), 64)), firstUnknown.data());
    else if (unknown > 1)
        std::fprintf(stderr, "voltarink: VOLTARINK_FAULTS: %zu unknown faults ignored, the first \"%.*s\"\n",
                     unknown, static_cast<int>(std::min<size_t>(firstUnknown.size(), 64)), firstUnknown.data());
}
