/*
 * Turns untrusted text into a bounded, printable ASCII string: each byte is copied or replaced by
 * '?', and the text is cut once the output is full.
 */
#include "system/printable.h"

std::string Printable(std::string_view text, size_t most)
{
    constexpr std::string_view ELLIPSIS = "...";
    if (most < ELLIPSIS.size())
        most = ELLIPSIS.size();
    std::string out;
    out.reserve(most);
    for (size_t i = 0; i < text.size(); ++i) {
        if (out.size() == most) {
            // Full with input still left: the last three kept characters become "...", so most 10
            // over 100 letters gives seven letters then "...".
            out.replace(most - ELLIPSIS.size(), ELLIPSIS.size(), ELLIPSIS);
            return out;
        }
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= ' ' && byte <= '~') {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        out.push_back('?');
        // The continuation bytes of a UTF-8 sequence go with its lead byte.
        if (byte >= 0xC0)
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
    }
    return out;
}
