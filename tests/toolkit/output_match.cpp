/*
 * Checks program output against a template by walking both texts at once: "{{" stands for one "{",
 * "{NAME}" lets TakePlaceholder move the output position over that kind of value, and every other
 * byte must be equal. The first mismatch is reported by Describe with context from both texts, and
 * output left over after the template ends is reported as well. Literal prepares plain text for a
 * template by doubling each "{".
 */
#include "output_match.h"

#include <cctype>
#include <cstring>
#include <functional>

namespace {

using ByteTest = std::function<bool(unsigned char)>;

bool IsHex(unsigned char c) { return std::isxdigit(c) != 0; }
bool IsDigit(unsigned char c) { return std::isdigit(c) != 0; }
// Any run of these bytes passes, not only a well-formed number.
bool IsReal(unsigned char c) { return std::isdigit(c) || std::strchr("+-.eEinfaINFA", c) != nullptr; }

// Consumes the placeholder's text at pos; false when none is there.
bool TakePlaceholder(const std::string& name, const std::string& out, size_t& pos)
{
    // Placeholders are greedy and never back off: "{INT}5" against "125" fails, because INT takes
    // all of "125" and nothing is left for the 5.
    auto run = [&](const ByteTest& test) {
        size_t start = pos;
        while (pos < out.size() && test(static_cast<unsigned char>(out[pos])))
            ++pos;
        return pos > start;
    };
    if (name == "BYTE") {
        if (pos >= out.size())
            return false;
        ++pos;
        return true;
    }
    if (name == "INT") {
        // On failure pos may already be past the minus sign, so the reported position can be one
        // byte further on.
        if (pos < out.size() && out[pos] == '-')
            ++pos;
        return run(IsDigit);
    }
    if (name == "HEX")
        return run(IsHex);
    if (name == "REAL")
        return run(IsReal);
    if (name == "PTR") {
        if (out.compare(pos, 5, "(nil)") == 0) {
            pos += 5;
            return true;
        }
        if (out.compare(pos, 2, "0x") != 0)
            return false;
        pos += 2;
        return run(IsHex);
    }
    // An unknown placeholder name never matches.
    return false;
}

std::string Describe(const std::string& expected, size_t e, const std::string& output, size_t o)
{
    auto around = [](const std::string& text, size_t at) {
        // Up to 60 bytes on either side of the marker: at 100 the excerpt is bytes 40 to 99, the
        // marker, then bytes 100 to 159.
        size_t from = at > 60 ? at - 60 : 0;
        return text.substr(from, at - from) + "<<HERE>>" + text.substr(at, 60);
    };
    return "output differs at byte " + std::to_string(o) + "\n  expected: " + around(expected, e) +
           "\n  actual:   " + around(output, o);
}

}  // namespace

std::string MatchOutput(const std::string& expected, const std::string& output)
{
    size_t e = 0, o = 0;
    while (e < expected.size()) {
        if (expected.compare(e, 2, "{{") == 0) {
            if (o >= output.size() || output[o] != '{')
                return Describe(expected, e, output, o);
            e += 2;
            ++o;
            continue;
        }
        if (expected[e] == '{') {
            size_t close = expected.find('}', e);
            std::string name = expected.substr(e + 1, close - e - 1);
            if (!TakePlaceholder(name, output, o))
                return Describe(expected, e, output, o);
            e = close + 1;
            continue;
        }
        if (o >= output.size() || output[o] != expected[e])
            return Describe(expected, e, output, o);
        ++e;
        ++o;
    }
    // Output shorter than the template is caught inside the loop; only extra output can be left
    // here, shown up to 200 bytes.
    if (o != output.size())
        return "output goes on after the expected end:\n  " + output.substr(o, 200);
    return {};
}

std::string Literal(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '{')
            escaped += '{';
    }
    return escaped;
}
